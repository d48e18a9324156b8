# Loading a 100k-triangle binary model; ray-triangle tests per second; shadow edge adjacency.
add_executable(bench_mesh ${CMAKE_CURRENT_SOURCE_DIR}/mesh_bench.cpp
  ${PROJECT_SOURCE_DIR}/render3d/shadow_volumes_testsupport.cpp $<TARGET_OBJECTS:brindle_test_game>)
target_link_libraries(bench_mesh PRIVATE brindle_render3d benchmark::benchmark)
