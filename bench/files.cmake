# Files: channel line reading against fgets, INI loading and lookups.
add_executable(files_bench ${CMAKE_CURRENT_SOURCE_DIR}/files_bench.cpp)
target_link_libraries(files_bench PRIVATE brindle_system benchmark::benchmark)
