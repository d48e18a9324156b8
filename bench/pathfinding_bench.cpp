// Time of one whole path-finding command (planner set-up, search, path written) on square
// grids. The goal is the reachable cell farthest from the start, so every search crosses
// the grid. Grids come from raw mt19937 output with a fixed seed: the standard fixes the
// engine's output, not that of the distributions.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <deque>
#include <random>
#include <utility>
#include <vector>

#include "pathfinding/grid_planner.h"
#include "pathfinding/path_command.h"

namespace {

enum Kind { kUniform, kBlocked, kMaze };
const char* const kKindNames[] = {"uniform", "blocked25", "maze"};

struct Setup {
  NumberArray cells;
  int32_t goalX = 0, goalY = 0;
  int32_t expanded = 0;  // cells the planner closes at this weight
};

std::vector<double> MakeCells(int32_t n, Kind kind) {
  std::mt19937 rng(0xB41D1E);
  std::vector<double> cells(size_t(n) * n, 1);
  if (kind == kBlocked) {
    for (double& c : cells) c = rng() < 0x40000000u ? 0 : double(rng() % 100 + 1);
  } else if (kind == kMaze) {
    // Depth-first carving over the even cells; walls everywhere else.
    for (double& c : cells) c = 0;
    std::vector<std::pair<int32_t, int32_t>> stack = {{0, 0}};
    cells[0] = 1;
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
      cells[(x + nx) / 2 + size_t((y + ny) / 2) * n] = 1;
      cells[nx + size_t(ny) * n] = 1;
      stack.push_back({nx, ny});
    }
  }
  cells[0] = 1;
  return cells;
}

Setup MakeSetup(int32_t n, Kind kind, double weight) {
  Setup s;
  std::vector<double> cells = MakeCells(n, kind);
  // Farthest reachable cell from (0, 0) in steps.
  std::vector<int32_t> dist(cells.size(), -1);
  std::deque<int32_t> queue = {0};
  dist[0] = 0;
  int32_t far = 0;
  while (!queue.empty()) {
    int32_t i = queue.front();
    queue.pop_front();
    if (dist[i] > dist[far]) far = i;
    int32_t x = i % n, y = i / n;
    const int32_t dirs[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    for (const auto& d : dirs) {
      int32_t nx = x + d[0], ny = y + d[1];
      if (nx < 0 || nx >= n || ny < 0 || ny >= n) continue;
      int32_t j = nx + ny * n;
      if (cells[j] > 0 && dist[j] < 0) {
        dist[j] = dist[i] + 1;
        queue.push_back(j);
      }
    }
  }
  s.goalX = far % n;
  s.goalY = far / n;
  DimNumberArray(s.cells, n, n);
  for (size_t i = 0; i < cells.size(); ++i) s.cells.data[i] = cells[i];

  PathRequest r;
  r.goalX = s.goalX, r.goalY = s.goalY, r.diagonalCost = 1, r.hashBits = 8;
  r.weight = float(weight), r.width = n, r.height = n, r.grid = s.cells.data;
  AStarPlanner planner;
  if (planner.Init(r) && planner.Start() && planner.Step()) s.expanded = planner.ClosedCount();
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

}  // namespace

BENCHMARK_MAIN();
