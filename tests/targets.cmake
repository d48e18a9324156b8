# Off-screen screens, screen grabs, saved images, tiled images and the cross-fade read back
# from a real GL context under Xvfb (label gl): as the context comes; through the fallbacks
# (no framebuffer objects, no BGRA read-back); on a multisampled window with alpha (grabs
# keyed by alpha); and the key's stored form on a 16-bit screen.
add_executable(targets_gl_tests ${CMAKE_CURRENT_LIST_DIR}/targets_gl_test.cpp)
target_link_libraries(targets_gl_tests PRIVATE
  brindle_program
  GTest::gtest)
target_compile_definitions(targets_gl_tests PRIVATE
  BRINDLE_IMAGE_DECODE="${CMAKE_CURRENT_LIST_DIR}/image_decode.py")
set(targets_gl_env LIBGL_ALWAYS_SOFTWARE=1 BRINDLE_NO_DIALOGS=1 SDL_AUDIODRIVER=dummy)
foreach(variant IN ITEMS plain fallback alpha)
  set(env ${targets_gl_env})
  set(args "")
  if(variant STREQUAL "fallback")
    list(APPEND env "BRINDLE_TEST_GL_MASK=GL_EXT_framebuffer_object GL_EXT_bgra")
  elseif(variant STREQUAL "alpha")
    list(APPEND env BRINDLE_TEST_SAMPLES=4)
    # Rectangles drawn at the 0.375 offset blend at their edges when multisampled: only
    # the tests that compare with what the window shows.
    set(args --gtest_filter=Targets.KeyProbe*:Targets.Drawing*:Targets.GrabInside*)
  endif()
  add_test(NAME targets_gl_${variant}
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/run_under_xvfb.sh 1024x768x24 $<TARGET_FILE:targets_gl_tests> ${args})
  set_tests_properties(targets_gl_${variant} PROPERTIES LABELS gl TIMEOUT 180 ENVIRONMENT "${env}")
endforeach()
add_test(NAME targets_gl_16bit
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/run_under_xvfb.sh 1024x768x16 $<TARGET_FILE:targets_gl_tests>
    --gtest_filter=Targets.KeyProbe*:Targets.KeptColours*)
# 0x8000FF drawn into 5/6/5 reads back as 0x8400FF (red 255, green 0, blue 132).
set_tests_properties(targets_gl_16bit PROPERTIES LABELS gl TIMEOUT 180
  ENVIRONMENT "${targets_gl_env};BRINDLE_TEST_KEY_READS_AS=8400FF")
