# Media archive: unpacking a large entry against the bare LZO library, lookups in a large directory.
pkg_check_modules(BENCH_LZO REQUIRED IMPORTED_TARGET lzo2)
add_executable(archive_bench ${CMAKE_CURRENT_SOURCE_DIR}/archive_bench.cpp)
target_link_libraries(archive_bench PRIVATE brindle_system benchmark::benchmark PkgConfig::BENCH_LZO)
