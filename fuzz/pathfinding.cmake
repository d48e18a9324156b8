# Path finding: the command and planner on random grids against a reference search, and
# the open list and closed set against the standard containers.
brindle_fuzz(pathfinding_grid SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/pathfinding_grid_fuzz.cpp
  ${PROJECT_SOURCE_DIR}/pathfinding/path_oracle_testsupport.cpp
  ${PROJECT_SOURCE_DIR}/pathfinding/sorted_list_search_testsupport.cpp DEPS brindle_pathfinding)
brindle_fuzz(pathfinding_containers SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/pathfinding_containers_fuzz.cpp
  DEPS brindle_pathfinding)
