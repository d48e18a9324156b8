# Frame pacing in real time beside a reference pacer: a timing program of the whole engine, run under Xvfb with
# bench/run_window_bench.sh (not a ctest: it takes 30 s of wall time).
add_executable(frame_pacing_bench ${CMAKE_CURRENT_LIST_DIR}/frame_pacing_bench.cpp)
target_link_libraries(frame_pacing_bench PRIVATE
  brindle_program)
