// Time of one whole path-finding command (planner set-up, search, path written) on square
// grids. The goal is the reachable cell farthest from the start, so every search crosses
// the grid. Grids come from raw mt19937 output with a fixed seed: the standard fixes the
// engine's output, not that of the distributions.
//
// BM_AgainstReference runs, on the 256 × 256 grids, the command and a plain binary-heap
// A* written here, alternately in the same loop, and reports both times and their ratio.
// Before timing it checks that the command, the reference and the sorted-list search the
// planner first had all give the same path; the last one's time is reported once as
// sorted_list_ms.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <queue>
#include <utility>
#include <vector>

#include "pathfinding/grid_planner.h"
#include "pathfinding/path_command.h"
#include "pathfinding/path_oracle_testsupport.h"
#include "pathfinding/sorted_list_search_testsupport.h"

namespace {

using path_oracle::Point;

enum Kind { kUniform, kBlocked, kMaze };
const char* const kKindNames[] = {"uniform", "blocked25", "maze"};

struct Setup {
  NumberArray cells;
  int32_t goalX = 0, goalY = 0;
  int32_t expanded = 0;  // cells the planner closes at this weight
};

PathRequest CommandRequest(const Setup& s, double weight) {
  PathRequest r;
  r.goalX = s.goalX, r.goalY = s.goalY, r.diagonalCost = 1, r.hashBits = 8;
  r.weight = float(weight), r.width = s.cells.dim1, r.height = s.cells.dim2, r.grid = s.cells.data;
  return r;
}

Setup MakeSetup(int32_t n, Kind kind, double weight) {
  Setup s;
  const path_oracle::Terrain terrains[] = {path_oracle::Terrain::kUniform, path_oracle::Terrain::kBlocked,
                                           path_oracle::Terrain::kMaze};
  path_oracle::Grid grid = path_oracle::TerrainGrid(terrains[kind], n);
  Point far = path_oracle::FarthestReachable(grid, {0, 0});
  s.goalX = far.first;
  s.goalY = far.second;
  DimNumberArray(s.cells, n, n);
  for (size_t i = 0; i < grid.cells.size(); ++i) s.cells.data[i] = grid.cells[i];
  AStarPlanner planner;
  if (planner.Init(CommandRequest(s, weight)) && planner.Start() && planner.Step()) s.expanded = planner.ClosedCount();
  return s;
}

void BM_FindPath(benchmark::State& state) {
  int32_t n = int32_t(state.range(0));
  Kind kind = Kind(state.range(1));
  double weight = double(state.range(2)) / 100;
  Setup s = MakeSetup(n, kind, weight);
  IntArray path;
  int32_t points = 0;
  for (auto _ : state) {
    points = FindPathOnGrid(s.cells, path, weight, 0, 0, s.goalX, s.goalY);
    benchmark::DoNotOptimize(points);
  }
  state.counters["points"] = points;
  state.counters["expanded"] = s.expanded;
  state.SetLabel(kKindNames[kind]);
}

BENCHMARK(BM_FindPath)
    ->ArgNames({"n", "kind", "w%"})
    ->ArgsProduct({{64, 128, 256}, {kUniform, kBlocked, kMaze}, {0, 50, 100}})
    ->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------------------
// The reference: per-cell arrays and a std::priority_queue whose outdated entries are
// skipped. It keys by (f, entry order) and follows the command's cost rule, neighbour
// order and reopening, so its path must be the command's.

std::vector<Point> ReferenceSearch(const NumberArray& grid, float w, Point start, Point goal) {
  const int32_t width = grid.dim1, height = grid.dim2;
  const size_t cells = size_t(width) * size_t(height);
  std::vector<float> cost(cells);
  float maximum = -1;
  for (size_t i = 0; i < cells; ++i) {
    float v = float(grid.data[i]);
    cost[i] = v > 0 && !std::isinf(v) ? v : -1.0f;
    if (cost[i] > maximum) maximum = cost[i];
  }
  for (float& c : cost)
    if (c > 0) c = float(float(c / maximum) + 1.0f);

  struct Entry {
    float f;
    uint32_t order;
    int32_t cell;
    bool operator<(const Entry& o) const { return f > o.f || (f == o.f && order > o.order); }
  };
  std::vector<float> g(cells, INFINITY);
  std::vector<int32_t> parent(cells, -1);
  std::vector<uint32_t> live(cells, UINT32_MAX);  // order of the cell's current entry
  std::vector<Entry> storage;
  storage.reserve(cells);
  std::priority_queue<Entry> heap(std::less<Entry>(), std::move(storage));
  uint32_t order = 0;
  const int32_t s = start.first + start.second * width;
  g[size_t(s)] = 0;
  live[size_t(s)] = order;
  heap.push({0, order++, s});
  const int32_t dirs[4][2] = {{0, -1}, {1, 0}, {-1, 0}, {0, 1}};
  int32_t found = -1;
  while (!heap.empty()) {
    Entry e = heap.top();
    heap.pop();
    if (live[size_t(e.cell)] != e.order) continue;
    live[size_t(e.cell)] = UINT32_MAX;
    const int32_t x = e.cell % width, y = e.cell / width;
    if (x == goal.first && y == goal.second) {
      found = e.cell;
      break;
    }
    for (const auto& d : dirs) {
      const int32_t nx = x + d[0], ny = y + d[1];
      if (nx < 0 || nx >= width || ny < 0 || ny >= height) continue;
      const int32_t j = nx + ny * width;
      const float c = cost[size_t(j)];
      if (c < 0) continue;
      const float gj = g[size_t(e.cell)] + c;
      if (!(gj < g[size_t(j)])) continue;
      const float h = float(std::abs(goal.first - nx) + std::abs(goal.second - ny));
      g[size_t(j)] = gj;
      parent[size_t(j)] = e.cell;
      live[size_t(j)] = order;
      heap.push({gj + w * (h - gj), order++, j});
    }
  }
  std::vector<Point> path;
  for (int32_t c = found; c >= 0; c = parent[size_t(c)]) path.push_back({c % width, c / width});
  return std::vector<Point>(path.rbegin(), path.rend());
}

std::vector<Point> Points(const IntArray& path) {
  std::vector<Point> out;
  for (int32_t i = 0; i < path.dim1; ++i) out.push_back({path.data[i], path.data[i + path.stride1]});
  return out;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void BM_AgainstReference(benchmark::State& state) {
  const int32_t n = 256;
  Kind kind = Kind(state.range(0));
  double weight = double(state.range(1)) / 100;
  Setup s = MakeSetup(n, kind, weight);
  const Point start{0, 0}, goal{s.goalX, s.goalY};

  IntArray path;
  FindPathOnGrid(s.cells, path, weight, 0, 0, s.goalX, s.goalY);
  const std::vector<Point> engine = Points(path);
  SortedListPlanner before;
  auto began = std::chrono::steady_clock::now();
  before.Init(CommandRequest(s, weight));
  before.Start();
  before.Step();
  const double sortedList = Seconds(began);
  std::vector<Point> old;
  for (const Node* node = before.result; node; node = node->parent) old.insert(old.begin(), {node->x, node->y});
  if (engine.empty() || engine != old || ReferenceSearch(s.cells, float(weight), start, goal) != engine) {
    state.SkipWithError("the paths differ");
    return;
  }

  double engineTime = 0, referenceTime = 0;
  for (auto _ : state) {
    began = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(FindPathOnGrid(s.cells, path, weight, 0, 0, s.goalX, s.goalY));
    engineTime += Seconds(began);
    began = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(ReferenceSearch(s.cells, float(weight), start, goal).size());
    referenceTime += Seconds(began);
  }
  const double runs = double(state.iterations());
  state.counters["engine_ms"] = engineTime / runs * 1e3;
  state.counters["reference_ms"] = referenceTime / runs * 1e3;
  state.counters["ratio"] = engineTime / referenceTime;
  state.counters["sorted_list_ms"] = sortedList * 1e3;
  state.counters["points"] = double(engine.size());
  state.SetLabel(kKindNames[kind]);
}

BENCHMARK(BM_AgainstReference)
    ->ArgNames({"kind", "w%"})
    ->ArgsProduct({{kUniform, kBlocked, kMaze}, {0, 50, 100}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
