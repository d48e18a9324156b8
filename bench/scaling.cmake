# How loaders and algorithms scale: times at n and 4n with plain references; a timing
# program (scaling_bench [divisor]), not a ctest.
add_executable(scaling_bench ${CMAKE_CURRENT_LIST_DIR}/scaling_bench.cpp)
target_link_libraries(scaling_bench PRIVATE
  brindle_devices brindle_net brindle_render3d)
