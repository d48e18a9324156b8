# Image loads against the bare libraries: bench_images prints the two ratios.
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
add_executable(bench_images ${CMAKE_CURRENT_SOURCE_DIR}/images_bench.cpp)
target_link_libraries(bench_images PRIVATE brindle_frame benchmark::benchmark PNG::PNG JPEG::JPEG)
# Files that cost a reader far more than their picture, beside the plain files: bench_image_bombs
# prints the memory of each load and the time ratios.
add_executable(bench_image_bombs ${CMAKE_CURRENT_SOURCE_DIR}/image_bombs_bench.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/process_memory_testsupport.cpp)
target_link_libraries(bench_image_bombs PRIVATE brindle_frame benchmark::benchmark)
target_compile_definitions(bench_image_bombs PRIVATE BOMB_SCRIPT="${PROJECT_SOURCE_DIR}/tools/image_bombs.py")
