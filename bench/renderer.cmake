# Transform stack operations per second through the 3D commands, on a renderer made without
# a screen (the stack makes no GL calls):  bench/renderer_bench
add_executable(renderer_bench ${CMAKE_CURRENT_LIST_DIR}/renderer_bench.cpp)
target_link_libraries(renderer_bench PRIVATE
  brindle_program
  benchmark::benchmark)
