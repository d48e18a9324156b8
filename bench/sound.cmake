# Mixer cost per second of audio with 1 and 32 playing buffers; the loaders' rate
# conversion beside libswresample's doing the same conversion.
pkg_check_modules(BENCH_SWR REQUIRED IMPORTED_TARGET libswresample libavutil)
add_executable(bench_sound ${CMAKE_CURRENT_SOURCE_DIR}/sound_bench.cpp)
target_link_libraries(bench_sound PRIVATE brindle_devices benchmark::benchmark PkgConfig::BENCH_SWR)
