# HTTP download throughput from a loopback peer.
add_executable(net_bench ${CMAKE_CURRENT_SOURCE_DIR}/http_download_bench.cpp)
target_link_libraries(net_bench PRIVATE brindle_net benchmark::benchmark)
