# Image loads against the bare libraries: bench_images prints the two ratios.
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
add_executable(bench_images ${CMAKE_CURRENT_SOURCE_DIR}/images_bench.cpp)
target_link_libraries(bench_images PRIVATE brindle_frame benchmark::benchmark PNG::PNG JPEG::JPEG)
