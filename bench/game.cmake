# Parsing the downloaded high-score list against deciphering its lines alone.
add_executable(global_list_bench ${CMAKE_CURRENT_SOURCE_DIR}/global_list_bench.cpp)
target_link_libraries(global_list_bench PRIVATE brindle_game benchmark::benchmark)
