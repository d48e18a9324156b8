# Video drawn into a real GL window under Xvfb and read back (label gl).
add_executable(video_gl_tests ${CMAKE_CURRENT_LIST_DIR}/video_gl_test.cpp ${CMAKE_CURRENT_LIST_DIR}/window_pixels.cpp
  ${PROJECT_SOURCE_DIR}/devices/media_testsupport.cpp)
target_link_libraries(video_gl_tests PRIVATE
  brindle_program
  PkgConfig::SDL2 X11 GTest::gtest)
add_test(NAME video_gl
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/run_under_xvfb.sh 1024x768x24 $<TARGET_FILE:video_gl_tests>)
set_tests_properties(video_gl PROPERTIES LABELS gl TIMEOUT 180
  ENVIRONMENT "LIBGL_ALWAYS_SOFTWARE=1;BRINDLE_NO_DIALOGS=1;SDL_AUDIODRIVER=dummy")
