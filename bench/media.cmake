# Opening media bytes: the decoder's open and close beside the library's own doing the same,
# in turns within each iteration; quote the ratios of three runs:
#   taskset -c 7 build/bench/bench_media
pkg_check_modules(BENCH_MEDIA REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil)
add_executable(bench_media ${CMAKE_CURRENT_SOURCE_DIR}/media_bench.cpp)
target_link_libraries(bench_media PRIVATE brindle_platform benchmark::benchmark PkgConfig::BENCH_MEDIA)
