# Fonts, text and the 2D commands read back from a real GL context under Xvfb (label gl),
# with media names resolved from an archive the test packs itself.
add_executable(fonts_gl_tests ${CMAKE_CURRENT_LIST_DIR}/fonts_gl_test.cpp)
target_link_libraries(fonts_gl_tests PRIVATE
  brindle_program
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
  ENVIRONMENT "LIBGL_ALWAYS_SOFTWARE=1;BRINDLE_NO_DIALOGS=1;SDL_AUDIODRIVER=dummy;BRINDLE_TEST_GL_MASK=GL_ARB_multitexture")

# Start-up's default font: none, loose in Media/ or beside the program, inside the archive
# appended to the program, and a file that does not load.
add_executable(font_startup_probe ${CMAKE_CURRENT_LIST_DIR}/font_startup_probe.cpp)
target_link_libraries(font_startup_probe PRIVATE
  brindle_program)
add_test(NAME font_startup_default_font
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/run_under_xvfb.sh 1024x768x24
          ${CMAKE_CURRENT_LIST_DIR}/font_startup_test.sh $<TARGET_FILE:font_startup_probe> $<TARGET_FILE:sbx_pack>)
set_tests_properties(font_startup_default_font PROPERTIES LABELS "gl;e2e" TIMEOUT 120
  ENVIRONMENT "LIBGL_ALWAYS_SOFTWARE=1;BRINDLE_NO_DIALOGS=1;SDL_AUDIODRIVER=dummy")
