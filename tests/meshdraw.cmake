# Mesh drawing, shadow volumes and cel ramp textures read back from a real GL context under
# Xvfb (label gl).
add_executable(meshdraw_gl_tests ${CMAKE_CURRENT_LIST_DIR}/meshdraw_gl_test.cpp)
target_link_libraries(meshdraw_gl_tests PRIVATE
  brindle_program
  GTest::gtest)
add_test(NAME meshdraw_gl
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/run_under_xvfb.sh 1024x768x24 $<TARGET_FILE:meshdraw_gl_tests>)
set_tests_properties(meshdraw_gl PROPERTIES LABELS gl TIMEOUT 180
  ENVIRONMENT "LIBGL_ALWAYS_SOFTWARE=1;BRINDLE_NO_DIALOGS=1;SDL_AUDIODRIVER=dummy")
add_test(NAME meshdraw_gl_masked
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/run_under_xvfb.sh 1024x768x24 $<TARGET_FILE:meshdraw_gl_tests>)
set_tests_properties(meshdraw_gl_masked PROPERTIES LABELS gl TIMEOUT 180
  ENVIRONMENT "LIBGL_ALWAYS_SOFTWARE=1;BRINDLE_NO_DIALOGS=1;SDL_AUDIODRIVER=dummy;MESHDRAW_GL_MASK=GL_ARB_vertex_buffer_object GL_ARB_multitexture GL_ARB_shader_objects GL_ARB_texture_env_dot3 GL_EXT_texture_env_dot3")
