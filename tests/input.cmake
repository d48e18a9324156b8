# The input commands under Xvfb: keys and the pointer sent with xdotool from outside.
add_executable(input_scenario ${CMAKE_CURRENT_LIST_DIR}/input_scenario.cpp)
target_link_libraries(input_scenario PRIVATE
  brindle_program)

foreach(c keys keypoll mouse mouse_turned relative keychar)
  add_test(NAME input_e2e_${c}
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/run_under_xvfb.sh 1024x768x24
            /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/input_harness.py
            --binary $<TARGET_FILE:input_scenario> --case ${c})
  set_tests_properties(input_e2e_${c} PROPERTIES LABELS "gl;e2e" TIMEOUT 120
    ENVIRONMENT "LIBGL_ALWAYS_SOFTWARE=1;BRINDLE_NO_DIALOGS=1;SDL_AUDIODRIVER=dummy;LP_NUM_THREADS=2")
endforeach()
