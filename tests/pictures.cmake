# Pinned pictures: a scene of every 2D drawing in all four orientations against the pictures
# in tests/fixtures/pictures, read back from a real GL context under Xvfb (label gl).
add_executable(pictures_gl_tests ${CMAKE_CURRENT_LIST_DIR}/pictures_gl_test.cpp)
target_link_libraries(pictures_gl_tests PRIVATE
  brindle_program
  GTest::gtest)
target_compile_definitions(pictures_gl_tests PRIVATE BRINDLE_PICTURES="${CMAKE_CURRENT_LIST_DIR}/fixtures/pictures")
add_test(NAME pictures_gl
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/run_under_xvfb.sh 1024x768x24 $<TARGET_FILE:pictures_gl_tests>)
set_tests_properties(pictures_gl PROPERTIES LABELS gl TIMEOUT 180
  ENVIRONMENT "LIBGL_ALWAYS_SOFTWARE=1;BRINDLE_NO_DIALOGS=1;SDL_AUDIODRIVER=dummy")
