# Checked engine-array access against raw pointer loops over the same data.
add_executable(engine_array_bench ${CMAKE_CURRENT_LIST_DIR}/engine_array_bench.cpp)
target_link_libraries(engine_array_bench PRIVATE brindle_runtime benchmark::benchmark)
