# Mixer cost per second of audio with 1 and 32 playing buffers.
add_executable(bench_sound ${CMAKE_CURRENT_SOURCE_DIR}/sound_bench.cpp $<TARGET_OBJECTS:brindle_test_game>)
target_link_libraries(bench_sound PRIVATE brindle_devices benchmark::benchmark)
