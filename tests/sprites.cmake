# Sprites and 2D drawing read back from a real GL context under Xvfb (label gl): once as
# the context comes, once without multitexturing.
add_executable(sprites_gl_tests ${CMAKE_CURRENT_LIST_DIR}/sprites_gl_test.cpp)
target_link_libraries(sprites_gl_tests PRIVATE
  brindle_program
  GTest::gtest)
add_test(NAME sprites_gl
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/run_under_xvfb.sh 1024x768x24 $<TARGET_FILE:sprites_gl_tests>)
set_tests_properties(sprites_gl PROPERTIES LABELS gl TIMEOUT 180
  ENVIRONMENT "LIBGL_ALWAYS_SOFTWARE=1;BRINDLE_NO_DIALOGS=1;SDL_AUDIODRIVER=dummy")
add_test(NAME sprites_gl_no_multitexture
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/run_under_xvfb.sh 1024x768x24 $<TARGET_FILE:sprites_gl_tests>)
set_tests_properties(sprites_gl_no_multitexture PROPERTIES LABELS gl TIMEOUT 180
  ENVIRONMENT "LIBGL_ALWAYS_SOFTWARE=1;BRINDLE_NO_DIALOGS=1;SDL_AUDIODRIVER=dummy;BRINDLE_TEST_GL_MASK=GL_ARB_multitexture")
