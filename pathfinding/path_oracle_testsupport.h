// Reference answers for the grid search, for tests and fuzz targets: the cost rule
// written out again, a heap Dijkstra over it, and a checker for a returned path.
#pragma once
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace path_oracle {

using Point = std::pair<int32_t, int32_t>;

struct Grid {
  int32_t width = 0, height = 0;
  std::vector<double> cells;  // x fastest
};

// The normalised cost of every cell: -1 blocked, else in (1, 2].
std::vector<float> Costs(const Grid& grid);

// Cheapest cost from start to goal, summed in double, the start's own cost not counted
// (a blocked start is allowed); -1 when the goal cannot be reached.
double CheapestCost(const Grid& grid, Point start, Point goal, bool diagonalMoves, bool diagonalCost);

// The cost the planner gives a path: the step costs added in float, in order.
float PathCostInFloat(const Grid& grid, const std::vector<Point>& path, bool diagonalCost);

// Empty when the path runs from start to goal through open, distinct, neighbouring cells
// inside the grid; else what is wrong with it.
std::string CheckPath(const Grid& grid, const std::vector<Point>& path, Point start, Point goal, bool diagonalMoves);

// The bound on cost / cheapest for a weight, or 0 when there is none.
double CostBound(double weight, bool diagonalMoves, bool diagonalCost);

// width × height cells from raw mt19937 output: blocked with the given probability, else a
// cost 1..100.
Grid RandomGrid(int32_t width, int32_t height, double density, std::mt19937& rng);

// The square grids of the speed measurements, each from its own fixed seed: all cells 1;
// a quarter blocked, the rest costing 1..100; or a maze carved depth-first over the even
// cells with walls everywhere else. Cell (0, 0) is always open.
enum class Terrain { kUniform, kBlocked, kMaze };
Grid TerrainGrid(Terrain terrain, int32_t n);

// The open cell farthest from start in axis steps (the first found of equal distance).
Point FarthestReachable(const Grid& grid, Point start);

}  // namespace path_oracle
