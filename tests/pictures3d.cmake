# Pinned 3D pictures: seeded random 3D scenes drawn through the 3D commands against the
# pictures in tests/fixtures/pictures3d, read back from a real GL context under Xvfb (label gl):
# once as the context comes, once without buffer objects, whose client arrays must draw the
# very same pictures, and once without depth clamping, whose shadows counted in front of what
# pixels show must too, from eyes outside every volume. Frames drawn after others against
# themselves drawn alone, in the first two; the random frames in shuffled orders (some
# seconds) once.
add_executable(pictures3d_gl_tests ${CMAKE_CURRENT_LIST_DIR}/pictures3d_gl_test.cpp)
target_link_libraries(pictures3d_gl_tests PRIVATE
  brindle_program
  GTest::gtest)
target_compile_definitions(pictures3d_gl_tests PRIVATE
  BRINDLE_PICTURES3D="${CMAKE_CURRENT_LIST_DIR}/fixtures/pictures3d")
add_test(NAME pictures3d_gl
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/run_under_xvfb.sh 1024x768x24 $<TARGET_FILE:pictures3d_gl_tests>)
add_test(NAME pictures3d_gl_no_buffers
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/run_under_xvfb.sh 1024x768x24 $<TARGET_FILE:pictures3d_gl_tests>
    --gtest_filter=-Frames3D.RandomFrames*)
add_test(NAME pictures3d_gl_no_depth_clamp
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/run_under_xvfb.sh 1024x768x24 $<TARGET_FILE:pictures3d_gl_tests>
    --gtest_filter=Pictures3D.*:Shadows3D.*)
set_tests_properties(pictures3d_gl pictures3d_gl_no_buffers pictures3d_gl_no_depth_clamp PROPERTIES LABELS gl
  TIMEOUT 180 ENVIRONMENT "LIBGL_ALWAYS_SOFTWARE=1;BRINDLE_NO_DIALOGS=1;SDL_AUDIODRIVER=dummy")
set_property(TEST pictures3d_gl_no_buffers APPEND PROPERTY ENVIRONMENT "PICTURES3D_GL_MASK=GL_ARB_vertex_buffer_object")
set_property(TEST pictures3d_gl_no_depth_clamp APPEND PROPERTY ENVIRONMENT
  "PICTURES3D_GL_MASK=GL_ARB_depth_clamp GL_NV_depth_clamp")
