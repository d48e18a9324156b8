# Fonts, text and the 2D commands read back from a real GL context under Xvfb (label gl),
# with media names resolved from an archive the test packs itself.
add_executable(fonts_gl_tests ${CMAKE_CURRENT_LIST_DIR}/fonts_gl_test.cpp $<TARGET_OBJECTS:brindle_test_game>)
target_link_libraries(fonts_gl_tests PRIVATE
  "$<LINK_GROUP:RESCAN,brindle_frame,brindle_system,brindle_devices,brindle_net,brindle_render3d>"
  GTest::gtest)
target_compile_definitions(fonts_gl_tests PRIVATE SBX_PACK="$<TARGET_FILE:sbx_pack>")
add_dependencies(fonts_gl_tests sbx_pack)
add_test(NAME fonts_gl
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/run_under_xvfb.sh 1024x768x24 $<TARGET_FILE:fonts_gl_tests>)
set_tests_properties(fonts_gl PROPERTIES LABELS gl TIMEOUT 180
  ENVIRONMENT "LIBGL_ALWAYS_SOFTWARE=1;BRINDLE_NO_DIALOGS=1;SDL_AUDIODRIVER=dummy")
add_test(NAME fonts_gl_no_multitexture
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/run_under_xvfb.sh 1024x768x24 $<TARGET_FILE:fonts_gl_tests>)
set_tests_properties(fonts_gl_no_multitexture PROPERTIES LABELS gl TIMEOUT 180
  ENVIRONMENT "LIBGL_ALWAYS_SOFTWARE=1;BRINDLE_NO_DIALOGS=1;SDL_AUDIODRIVER=dummy;GL_ARB_multitexture=0")
