// Time of one whole path-finding command (planner set-up, search, path written) on square
// grids. The goal is the reachable cell farthest from the start, so every search crosses
// the grid. Grids come from raw mt19937 output with a fixed seed: the standard fixes the
// engine's output, not that of the distributions.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "pathfinding/grid_planner.h"
#include "pathfinding/path_command.h"
#include "pathfinding/path_oracle_testsupport.h"

namespace {

enum Kind { kUniform, kBlocked, kMaze };
const char* const kKindNames[] = {"uniform", "blocked25", "maze"};

struct Setup {
  NumberArray cells;
  int32_t goalX = 0, goalY = 0;
  int32_t expanded = 0;  // cells the planner closes at this weight
};

Setup MakeSetup(int32_t n, Kind kind, double weight) {
  Setup s;
  const path_oracle::Terrain terrains[] = {path_oracle::Terrain::kUniform, path_oracle::Terrain::kBlocked,
                                           path_oracle::Terrain::kMaze};
  path_oracle::Grid grid = path_oracle::TerrainGrid(terrains[kind], n);
  const std::vector<double>& cells = grid.cells;
  path_oracle::Point far = path_oracle::FarthestReachable(grid, {0, 0});
  s.goalX = far.first;
  s.goalY = far.second;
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
