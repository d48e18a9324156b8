/*
 * Runs the A* planner on a grid array and writes the path it finds into an engine array.
 * FindPathOnGrid does the search; FindPathNumbers converts its result and FindPathIntGrid converts
 * its input, so limits on the request are decided in one place.
 */
#include "pathfinding/path_command.h"

#include "pathfinding/grid_planner.h"

int32_t FindPathOnGrid(const NumberArray& grid, IntArray& path, double weight, int32_t startX, int32_t startY,
                       int32_t goalX, int32_t goalY) {
  AStarPlanner planner;
  PathRequest request;
  request.startX = startX;
  request.startY = startY;
  request.goalX = goalX;
  request.goalY = goalY;
  request.diagonalCost = 1;
  request.diagonalMoves = 0;
  request.poolSize = 0;
  request.openCapacity = 0;
  request.hashBits = 8;
  // MinDouble hands a NaN weight its second argument: NaN acts as 1.
  request.weight = float(MaxDouble(0, MinDouble(weight, 1)));
  request.width = grid.dim1;
  request.height = grid.dim2;
  request.grid = grid.data;
  if (!planner.Init(request)) return 0;

  planner.Start();
  planner.Step();
  int32_t n = planner.PathLength();
  if (n == 0) {
    DimIntArray(path, 0, 0);
    return 0;
  }
  DimIntArray(path, n, 2);
  // The parent links lead from the goal back to the start, so the rows are filled from the end:
  // with n = 3 the goal goes to row 2 and the start to row 0. The chain must be as long as
  // PathLength says, or i would leave the array.
  int32_t i = n;
  for (const Node* node = planner.result; node; node = node->parent) {
    --i;
    IntArrayAt(path, i, 0, 0, 0) = node->x;
    IntArrayAt(path, i, 1, 0, 0) = node->y;
  }
  // Reset has to wait until the walk above has read the planner's nodes.
  planner.Reset();
  return path.dim1;
}

int32_t FindPathNumbers(const NumberArray& grid, NumberArray& path, double weight, int32_t startX, int32_t startY,
                        int32_t goalX, int32_t goalY) {
  IntArray points;
  int32_t n = FindPathOnGrid(grid, points, weight, startX, startY, goalX, goalY);
  // A refused search leaves the temporary without elements, so the path is emptied here.
  DimNumberArray(path, points.dim1, 2);
  for (int32_t i = 0; i < points.dim1; ++i) {
    IntArrayAt(path, i, 0, 0, 0) = double(IntArrayAt(points, i, 0, 0, 0));
    IntArrayAt(path, i, 1, 0, 0) = double(IntArrayAt(points, i, 1, 0, 0));
  }
  return n;
}

int32_t FindPathIntGrid(const IntArray& grid, IntArray& path, double weight, int32_t startX, int32_t startY,
                        int32_t goalX, int32_t goalY) {
  NumberArray cells;
  // A grid with dim2 of 0 copies nothing, and the search then refuses it.
  DimNumberArray(cells, grid.dim1, grid.dim2);
  for (int32_t y = 0; y < grid.dim2; ++y)
    for (int32_t x = 0; x < grid.dim1; ++x) IntArrayAt(cells, x, y, 0, 0) = double(IntArrayAt(grid, x, y, 0, 0));
  return FindPathOnGrid(cells, path, weight, startX, startY, goalX, goalY);
}
