add_executable(bench_text ${CMAKE_CURRENT_SOURCE_DIR}/text_functions_bench.cpp)
target_link_libraries(bench_text PRIVATE brindle_runtime benchmark::benchmark)
