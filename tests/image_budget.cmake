# The image loading commands under an address-space limit on a real GL context (label gl):
# each caller gives the readers the largest picture it can use.
add_executable(image_budget_gl_tests ${CMAKE_CURRENT_LIST_DIR}/image_budget_gl_test.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/process_memory_testsupport.cpp)
target_link_libraries(image_budget_gl_tests PRIVATE
  brindle_program
  GTest::gtest)
target_compile_definitions(image_budget_gl_tests PRIVATE BOMB_SCRIPT="${PROJECT_SOURCE_DIR}/tools/image_bombs.py")
add_test(NAME image_budget_gl
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/run_under_xvfb.sh 1024x768x24 $<TARGET_FILE:image_budget_gl_tests>)
set_tests_properties(image_budget_gl PROPERTIES LABELS gl TIMEOUT 180
  ENVIRONMENT "LIBGL_ALWAYS_SOFTWARE=1;BRINDLE_NO_DIALOGS=1;SDL_AUDIODRIVER=dummy")
