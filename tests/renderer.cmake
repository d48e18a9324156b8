# The 3D renderer read back from a real GL context under Xvfb (label gl): once as the
# context comes, once with the shader objects masked.
add_executable(renderer_gl_tests ${CMAKE_CURRENT_LIST_DIR}/renderer_gl_test.cpp)
target_link_libraries(renderer_gl_tests PRIVATE
  brindle_program
  GTest::gtest OpenGL::GLU)
add_test(NAME renderer_gl
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/run_under_xvfb.sh 1024x768x24 $<TARGET_FILE:renderer_gl_tests>)
add_test(NAME renderer_gl_no_shaders
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/run_under_xvfb.sh 1024x768x24 $<TARGET_FILE:renderer_gl_tests> --no-shaders)
set_tests_properties(renderer_gl renderer_gl_no_shaders PROPERTIES LABELS gl TIMEOUT 180
  ENVIRONMENT "LIBGL_ALWAYS_SOFTWARE=1;BRINDLE_NO_DIALOGS=1;SDL_AUDIODRIVER=dummy")
