// Random grids up to 16 × 16 with random endpoints, some outside the grid, and hostile
// cells (NaN, infinities, values beyond float range): the command and the planner must
// refuse exactly the bad requests, find a path exactly when the reference search reaches
// the goal, and every path must run from start to goal through open neighbouring cells.
// The planner must also search exactly as the sorted-list search it replaced.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

#include "pathfinding/grid_planner.h"
#include "pathfinding/path_command.h"
#include "pathfinding/path_oracle_testsupport.h"
#include "pathfinding/sorted_list_search_testsupport.h"

namespace {

using path_oracle::Point;

void Require(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "pathfinding_grid: %s\n", what);
    abort();
  }
}

// Bytes below 64 give 0, 64 to 71 the special values, and 72 to 255 the costs 1 to 184. Among the
// specials, 1e-50 is positive as a double but becomes zero as a float.
double Cell(uint8_t b) {
  const double specials[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(), 1e300, -1, 1e-50, 1e30, 3.5e38};
  if (b < 64) return 0;
  if (b < 72) return specials[b - 64];
  return double(b - 71);
}

// An endpoint coordinate, two cells either side of the grid included.
int32_t Coordinate(uint8_t b, int32_t size) { return int32_t(b % uint32_t(size + 4)) - 2; }

// Serves both the command's path and the planner's. An empty path with refused false means the
// goal was searched for and not reached, which the reference search has to confirm.
void CheckPlannerPath(const path_oracle::Grid& grid, Point start, Point goal, float weight, bool diagonalMoves,
                      bool diagonalCost, const std::vector<Point>& path, float cost, bool refused, bool anyOpen) {
  bool inside = start.first >= 0 && start.first < grid.width && start.second >= 0 && start.second < grid.height &&
                goal.first >= 0 && goal.first < grid.width && goal.second >= 0 && goal.second < grid.height;
  // The only grounds for refusal are an endpoint outside the grid, equal endpoints, and a grid
  // without an open cell.
  Require(refused == (!inside || start == goal || !anyOpen), "refused the wrong request");
  if (refused) return;
  double cheapest = path_oracle::CheapestCost(grid, start, goal, diagonalMoves, diagonalCost);
  Require(path.empty() == (cheapest < 0), "path found exactly when the goal is reachable");
  if (path.empty()) return;
  Require(path_oracle::CheckPath(grid, path, start, goal, diagonalMoves).empty(), "path unsound");
  Require(cost == path_oracle::PathCostInFloat(grid, path, diagonalCost), "cost is the path's summed cost");
  // Allows one float epsilon per path point, because cost was summed in float and cheapest is a
  // double. A path of 16 points gets a factor of about 1.0000019.
  double rounding = 1 + double(path.size()) * std::ldexp(1.0, -23);
  double bound = path_oracle::CostBound(weight, diagonalMoves, diagonalCost);
  Require(cost * rounding >= cheapest, "cheaper than the cheapest");
  // A bound of zero or less promises nothing for these settings, so only the lower limit is
  // checked then.
  if (bound > 0) Require(cost <= cheapest * bound * rounding, "cost beyond the weight's bound");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Six bytes give the size, weight, flags and start. Without bytes 6 and 7 the goal is the far
  // corner, and cells the input does not reach keep the cost 1.
  if (size < 6) return 0;
  path_oracle::Grid grid;
  grid.width = data[0] % 16 + 1;
  grid.height = data[1] % 16 + 1;
  // Gives 0 to 1 in steps of 0.01: byte 100 is 1, byte 101 is 0 again.
  float weight = float(data[2] % 101) / 100.0f;
  bool diagonalMoves = data[3] & 1, diagonalCost = data[3] & 2;
  Point start{Coordinate(data[4], grid.width), Coordinate(data[5], grid.height)};
  Point goal{size > 6 ? Coordinate(data[6], grid.width) : grid.width - 1,
             size > 7 ? Coordinate(data[7], grid.height) : grid.height - 1};
  grid.cells.assign(size_t(grid.width) * grid.height, 1);
  for (size_t i = 0; i < grid.cells.size() && 8 + i < size; ++i) grid.cells[i] = Cell(data[8 + i]);
  bool anyOpen = false;
  for (float c : path_oracle::Costs(grid)) anyOpen |= c > 0;

  // The command: four neighbours.
  NumberArray cells;
  DimNumberArray(cells, grid.width, grid.height);
  for (size_t i = 0; i < grid.cells.size(); ++i) cells.data[i] = grid.cells[i];
  IntArray path;
  DimIntArray(path, 1, 2);
  // No cell has the coordinate -77, so a path array the command left alone can be told from one it
  // filled.
  path.data[0] = path.data[1] = -77;
  int32_t n = FindPathOnGrid(cells, path, weight, start.first, start.second, goal.first, goal.second);
  std::vector<Point> points;
  // The first column holds x and the second y, stride1 elements further on.
  for (int32_t i = 0; i < path.dim1; ++i) points.push_back({path.data[i], path.data[i + path.stride1]});
  bool untouched = path.dim1 == 1 && path.data[0] == -77 && path.data[1] == -77;
  // Zero covers two outcomes: a refusal keeps the one-row array, while an unreachable goal must
  // leave it with no rows. The checks below tell them apart.
  Require(n == 0 || n == path.dim1, "count is the path's first dimension");

  // The planner on the same request, with the diagonal settings of the input.
  PathRequest r;
  r.startX = start.first, r.startY = start.second, r.goalX = goal.first, r.goalY = goal.second;
  // Bits above 10 only cost time here; the clamp has its unit test.
  r.diagonalMoves = diagonalMoves, r.diagonalCost = diagonalCost, r.hashBits = (data[3] >> 2) % 11;
  // The request points into grid.cells, which must not be resized while a planner uses it.
  r.weight = weight, r.width = grid.width, r.height = grid.height, r.grid = grid.cells.data();
  AStarPlanner planner;
  bool refused = !planner.Init(r);
  std::vector<Point> planned;
  if (!refused) {
    Require(planner.Start(), "start after a good init");
    Require(planner.Step(), "step ends the search");
    // Parents lead from the goal back to the start, so each node goes in at the front. A null
    // result leaves the path empty.
    for (const Node* node = planner.result; node; node = node->parent) planned.insert(planned.begin(), {node->x, node->y});
    // A node taken from the pool but held by neither container would be lost to the search.
    Require(planner.OpenCount() + planner.ClosedCount() == planner.pool.used, "every node in a container");
    SortedListPlanner reference;
    Require(reference.Init(r) && reference.Start() && reference.Step(), "the reference searches too");
    std::vector<Point> referencePath;
    for (const Node* node = reference.result; node; node = node->parent)
      referencePath.insert(referencePath.begin(), {node->x, node->y});
    // The same points are required, not just the same cost, so ties between equally good nodes
    // must also be broken alike.
    Require(planned == referencePath, "the path of the sorted-list search");
    Require(planner.PathCost() == reference.PathCost() && planner.ClosedCount() == reference.ClosedCount() &&
                planner.OpenCount() == reference.OpenCount(),
            "the cost and counts of the sorted-list search");
  }
  // The planner's refusal stands for both: the command must refuse the same requests.
  Require(untouched == refused, "a refusal leaves the path alone");
  // The command moves in four directions only, so the paths are comparable when diagonal moves are
  // off. diagonalCost may still be set, and must then make no difference.
  if (!refused && !diagonalMoves) {
    Require(points == planned, "command and planner agree");
  }
  // After a refusal points holds the -77 row, so an empty path is passed instead.
  CheckPlannerPath(grid, start, goal, weight, false, false, refused ? std::vector<Point>{} : points,
                   path_oracle::PathCostInFloat(grid, points, false), refused, anyOpen);
  CheckPlannerPath(grid, start, goal, weight, diagonalMoves, diagonalCost, planned, planner.PathCost(), refused,
                   anyOpen);
  return 0;
}
