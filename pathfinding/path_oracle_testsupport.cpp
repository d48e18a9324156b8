/*
 * Gives path tests their reference answers by plain means: a Dijkstra search, a cost sum, a path
 * checker and generators of test grids. Costs turns a grid into step costs, and the search, the
 * sum and the checker build on it, with -1 marking a blocked cell. A step costs what the entered
 * cell costs, so the start adds nothing. The grids depend on nothing but their arguments and the
 * generator's state, so a seed repeats them.
 */
#include "pathfinding/path_oracle_testsupport.h"

#include <cmath>
#include <cstdlib>
#include <deque>
#include <functional>
#include <queue>
#include <set>

namespace path_oracle {

// An open cell costs its share of the largest open value, plus 1: with a maximum of 100, a cell of
// 50 costs 1.5, so costs lie between 1 and 2. If no cell is open the maximum stays 0, but then
// nothing is divided by it.
std::vector<float> Costs(const Grid& grid) {
  std::vector<float> costs(grid.cells.size(), -1.0f);
  float maximum = 0;
  for (size_t i = 0; i < costs.size(); ++i) {
    float v = float(grid.cells[i]);
    // Tested after the narrowing, so a double beyond float range has become infinite and counts as
    // blocked, as do NaN, zero and negative values.
    if (v > 0 && std::isfinite(v)) {
      costs[i] = v;
      maximum = std::max(maximum, v);
    }
  }
  for (float& c : costs)
    if (c > 0) c = float(c / maximum) + 1.0f;
  return costs;
}

namespace {

constexpr float kDiagonal = 1.4142137f;

bool Diagonal(Point a, Point b) { return a.first != b.first && a.second != b.second; }

}  // namespace

// Dijkstra's search on (distance, cell index) pairs. Since step costs are positive, the goal's
// distance is final when it first leaves the heap; -1 means it never did.
double CheapestCost(const Grid& grid, Point start, Point goal, bool diagonalMoves, bool diagonalCost) {
  std::vector<float> costs = Costs(grid);
  const int32_t w = grid.width, h = grid.height;
  std::vector<double> dist(costs.size(), INFINITY);
  using Entry = std::pair<double, int64_t>;
  std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> heap;
  int64_t s = start.first + int64_t(start.second) * w;
  dist[s] = 0;
  heap.push({0, s});
  while (!heap.empty()) {
    auto [d, i] = heap.top();
    heap.pop();
    // A cell is pushed again when its distance drops, and the outdated entry is skipped here.
    if (d > dist[i]) continue;
    int32_t x = int32_t(i % w), y = int32_t(i / w);
    if (x == goal.first && y == goal.second) return d;
    for (int32_t dy = -1; dy <= 1; ++dy) {
      for (int32_t dx = -1; dx <= 1; ++dx) {
        if (dx == 0 && dy == 0) continue;
        bool diagonal = dx != 0 && dy != 0;
        if (diagonal && !diagonalMoves) continue;
        int32_t nx = x + dx, ny = y + dy;
        if (nx < 0 || nx >= w || ny < 0 || ny >= h) continue;
        int64_t j = nx + int64_t(ny) * w;
        if (costs[j] < 0) continue;
        // The diagonal product is rounded to float before it is widened, as PathCostInFloat rounds
        // it.
        double step = diagonal && diagonalCost ? double(costs[j] * kDiagonal) : double(costs[j]);
        if (d + step < dist[j]) {
          dist[j] = d + step;
          heap.push({dist[j], j});
        }
      }
    }
  }
  return -1;
}

// Sums in float and in path order, because another order or a wider type could differ in the last
// bits from a planner that adds as it goes. Fewer than two points give 0.
float PathCostInFloat(const Grid& grid, const std::vector<Point>& path, bool diagonalCost) {
  std::vector<float> costs = Costs(grid);
  float g = 0;
  for (size_t i = 1; i < path.size(); ++i) {
    float c = costs[path[i].first + size_t(path[i].second) * grid.width];
    g = Diagonal(path[i - 1], path[i]) && diagonalCost ? g + c * kDiagonal : g + c;
  }
  return g;
}

// Returns an empty string for a sound path, otherwise the first fault found.
std::string CheckPath(const Grid& grid, const std::vector<Point>& path, Point start, Point goal, bool diagonalMoves) {
  if (path.size() < 2) return "fewer than two points";
  if (path.front() != start) return "does not begin at the start";
  if (path.back() != goal) return "does not end at the goal";
  std::vector<float> costs = Costs(grid);
  std::set<Point> seen;
  for (size_t i = 0; i < path.size(); ++i) {
    auto [x, y] = path[i];
    std::string at = " at point " + std::to_string(i);
    if (x < 0 || x >= grid.width || y < 0 || y >= grid.height) return "outside the grid" + at;
    // The bounds test above must come first, as this one indexes the costs. The start is exempt,
    // since a path may begin on a blocked cell.
    if (i > 0 && costs[x + size_t(y) * grid.width] < 0) return "through a blocked cell" + at;
    if (!seen.insert(path[i]).second) return "a repeated cell" + at;
    if (i > 0) {
      int32_t dx = std::abs(x - path[i - 1].first), dy = std::abs(y - path[i - 1].second);
      bool step = diagonalMoves ? std::max(dx, dy) == 1 : dx + dy == 1;
      if (!step) return "a jump" + at;
    }
  }
  return "";
}

// The factor by which a path found at this weight may exceed the cheapest. For axis moves, weight
// 0.5 gives λ = 1 and a bound of 1, and 0.75 gives λ = 3 and a bound of 3. Weight 1 would divide
// by zero and returns 0, which no real factor can be.
double CostBound(double weight, bool diagonalMoves, bool diagonalCost) {
  if (weight >= 1) return 0;
  // Ordering by g + λh with λ = w / (1 − w); Manhattan overestimates a step's cost by at
  // most the ratio r, so λh is within λr of admissible.
  double lambda = weight / (1 - weight);
  // A diagonal step covers a Manhattan distance of 2. At a cost of √2 the ratio is 2 / √2 = √2; at
  // the cost of a plain step it is 2.
  double r = !diagonalMoves ? 1 : diagonalCost ? std::sqrt(2.0) : 2;
  return std::max(1.0, lambda * r);
}

Grid RandomGrid(int32_t width, int32_t height, double density, std::mt19937& rng) {
  Grid grid;
  grid.width = width;
  grid.height = height;
  grid.cells.resize(size_t(width) * height);
  uint32_t threshold = uint32_t(density * 4294967295.0);
  for (double& c : grid.cells) {
    bool blocked = rng() < threshold;
    // Drawn for blocked cells as well, so each cell uses two draws and a change of density leaves
    // the costs of a given seed where they were.
    uint32_t cost = rng() % 100 + 1;
    c = blocked ? 0 : double(cost);
  }
  return grid;
}

Grid TerrainGrid(Terrain terrain, int32_t n) {
  std::mt19937 rng(0xB41D1E);
  Grid grid{n, n, std::vector<double>(size_t(n) * n, 1)};
  std::vector<double>& cells = grid.cells;
  if (terrain == Terrain::kBlocked) {
    // 0x40000000 is a quarter of the generator's range, so about one cell in four is blocked.
    for (double& c : cells) c = rng() < 0x40000000u ? 0 : double(rng() % 100 + 1);
  } else if (terrain == Terrain::kMaze) {
    for (double& c : cells) c = 0;
    std::vector<Point> stack = {{0, 0}};
    cells[0] = 1;
    // Carves the maze depth first. Rooms lie at even coordinates, two apart, and each is entered
    // once, so one route joins any two of them. A room with no uncarved neighbour is popped, which
    // leads back to the last branching.
    while (!stack.empty()) {
      auto [x, y] = stack.back();
      const int32_t dirs[4][2] = {{2, 0}, {-2, 0}, {0, 2}, {0, -2}};
      int32_t options[4], count = 0;
      for (int32_t d = 0; d < 4; ++d) {
        int32_t nx = x + dirs[d][0], ny = y + dirs[d][1];
        if (nx >= 0 && nx < n && ny >= 0 && ny < n && cells[nx + size_t(ny) * n] == 0) options[count++] = d;
      }
      if (count == 0) {
        stack.pop_back();
        continue;
      }
      int32_t d = options[rng() % uint32_t(count)];
      int32_t nx = x + dirs[d][0], ny = y + dirs[d][1];
      // Opens the wall cell halfway between the rooms: going from (2, 0) to (4, 0) opens (3, 0).
      cells[(x + nx) / 2 + size_t((y + ny) / 2) * n] = 1;
      cells[nx + size_t(ny) * n] = 1;
      stack.push_back({nx, ny});
    }
  }
  // The random fill may have blocked the corner, which has to be open as a start.
  cells[0] = 1;
  return grid;
}

// Breadth-first, so the distance counts steps and ignores costs. If nothing can be reached, the
// start itself is returned.
Point FarthestReachable(const Grid& grid, Point start) {
  const int32_t w = grid.width, h = grid.height;
  std::vector<int32_t> dist(grid.cells.size(), -1);
  int64_t from = start.first + int64_t(start.second) * w, far = from;
  std::deque<int64_t> queue = {from};
  dist[from] = 0;
  while (!queue.empty()) {
    int64_t i = queue.front();
    queue.pop_front();
    // The strict comparison keeps the first cell reached among those equally far, so the result is
    // the same on each run.
    if (dist[i] > dist[far]) far = i;
    int32_t x = int32_t(i % w), y = int32_t(i / w);
    const int32_t dirs[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    for (const auto& d : dirs) {
      int32_t nx = x + d[0], ny = y + d[1];
      if (nx < 0 || nx >= w || ny < 0 || ny >= h) continue;
      int64_t j = nx + int64_t(ny) * w;
      if (grid.cells[j] > 0 && dist[j] < 0) {
        dist[j] = dist[i] + 1;
        queue.push_back(j);
      }
    }
  }
  return {int32_t(far % w), int32_t(far / w)};
}

}  // namespace path_oracle
