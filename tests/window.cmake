# The engine under Xvfb: start-up, frame pacing, pause, the end keys, the close box,
# signals and typed characters, driven by a harness from outside the process.
add_executable(engine_scenario ${CMAKE_CURRENT_LIST_DIR}/engine_scenario.cpp)
target_link_libraries(engine_scenario PRIVATE
  brindle_program PkgConfig::SDL2)

set(WINDOW_CASES startup_log hidden_start escape alt_f4 close_box sigterm pause_resume typed_queue typed_cp1252
    wait_key call_by_name pacing_30 multisample fullscreen_refused driver_text no_window screen_modes
    fullscreen_no_wm fullscreen_wm idle_wait wait_mouse read_line breakpoint message_routine file_dialog
    open_document run_and_exit init_only pump_filter fatal_exception fatal_signal display_lost)
foreach(c ${WINDOW_CASES})
  set(screen 1024x768x24)
  add_test(NAME window_e2e_${c}
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/run_under_xvfb.sh ${screen}
            /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/window_harness.py
            --binary $<TARGET_FILE:engine_scenario> --case ${c})
  set_tests_properties(window_e2e_${c} PROPERTIES LABELS "gl;e2e" TIMEOUT 90
    ENVIRONMENT "LIBGL_ALWAYS_SOFTWARE=1;BRINDLE_NO_DIALOGS=1;SDL_AUDIODRIVER=dummy;LP_NUM_THREADS=2")
endforeach()
# Real-time pacing is measured alone: other GL tests would take the cores it needs.
set_tests_properties(window_e2e_pacing_30 PROPERTIES RUN_SERIAL TRUE)
add_test(NAME window_e2e_fullscreen_exact
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/run_under_xvfb.sh 640x480x24
          /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/window_harness.py
          --binary $<TARGET_FILE:engine_scenario> --case fullscreen_exact)
set_tests_properties(window_e2e_fullscreen_exact PROPERTIES LABELS "gl;e2e" TIMEOUT 90
  ENVIRONMENT "LIBGL_ALWAYS_SOFTWARE=1;BRINDLE_NO_DIALOGS=1;SDL_AUDIODRIVER=dummy;LP_NUM_THREADS=2")
