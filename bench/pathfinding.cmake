# Grid path search through the command: uniform, 25% blocked and maze grids at three weights,
# and on 256 × 256 beside a reference binary-heap search.
add_executable(pathfinding_bench ${CMAKE_CURRENT_SOURCE_DIR}/pathfinding_bench.cpp
  ${PROJECT_SOURCE_DIR}/pathfinding/path_oracle_testsupport.cpp
  ${PROJECT_SOURCE_DIR}/pathfinding/sorted_list_search_testsupport.cpp)
target_link_libraries(pathfinding_bench PRIVATE brindle_pathfinding benchmark::benchmark)
