# Files and system services: the GL command answers under an X display (Xvfb, llvmpipe, GLX).
find_program(BRINDLE_XVFB_RUN xvfb-run)
if(BRINDLE_XVFB_RUN)
  add_test(NAME files_glext_xvfb
    COMMAND ${BRINDLE_XVFB_RUN} -a -s "-screen 0 1024x768x24 -nolisten tcp"
      env LIBGL_ALWAYS_SOFTWARE=1 BRINDLE_NO_DIALOGS=1 SDL_VIDEODRIVER=x11 BRINDLE_REQUIRE_GL=1
      $<TARGET_FILE:brindle_system_tests> --gtest_filter=PlatformInfoTest.GlCommands*)
  set_tests_properties(files_glext_xvfb PROPERTIES LABELS gl TIMEOUT 120)
endif()
