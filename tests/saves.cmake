# The saves that need a screen and a renderer (pictures of the screen and of a sprite, a 3D
# object) beside a copy and a channel, on a real GL context under Xvfb (label gl): each
# tells a save that fails in the one way every save does.
add_executable(saves_gl_tests ${CMAKE_CURRENT_LIST_DIR}/saves_gl_test.cpp)
target_link_libraries(saves_gl_tests PRIVATE
  brindle_program
  GTest::gtest)
add_test(NAME saves_gl
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/run_under_xvfb.sh 1024x768x24 $<TARGET_FILE:saves_gl_tests>)
set_tests_properties(saves_gl PROPERTIES LABELS gl TIMEOUT 180
  ENVIRONMENT "LIBGL_ALWAYS_SOFTWARE=1;BRINDLE_NO_DIALOGS=1;SDL_AUDIODRIVER=dummy")
