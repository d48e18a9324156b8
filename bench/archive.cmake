# Media archive: unpacking a large entry, lookups in a large directory.
add_executable(archive_bench ${CMAKE_CURRENT_SOURCE_DIR}/archive_bench.cpp $<TARGET_OBJECTS:brindle_test_game>)
target_link_libraries(archive_bench PRIVATE brindle_system benchmark::benchmark)
