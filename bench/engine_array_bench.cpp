// Checked access must stay close to plain indexing: the program's per-frame loops run every
// element read and write through it.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "runtime/engine_array.h"

namespace {

constexpr int32_t kWidth = 64;
constexpr int32_t kHeight = 64;
constexpr int32_t kCount = kWidth * kHeight;

struct Numbers {
  NumberArray positions, speeds;
  Numbers() {
    DimNumberArray(positions, kCount);
    DimNumberArray(speeds, kCount);
    for (int32_t i = 0; i < kCount; ++i) {
      positions.data[i] = i * 0.25;
      speeds.data[i] = (i % 7) - 3.0;
    }
  }
};

struct Grid {
  IntArray cells;
  Grid() {
    DimIntArray(cells, kWidth, kHeight);
    for (int32_t i = 0; i < kCount; ++i) cells.data[i] = i % 13;
  }
};

struct Indexes {
  IntArray order;
  Indexes() {
    DimIntArray(order, kCount);
    for (int32_t i = 0; i < kCount; ++i) order.data[i] = (i * 331 + 17) % kCount;
  }
};

// Read: sum one array.
void RawSum(benchmark::State& state) {
  Numbers n;
  const double* p = n.positions.data;
  for (auto _ : state) {
    double sum = 0;
    for (int32_t i = 0; i < kCount; ++i) sum += p[i];
    benchmark::DoNotOptimize(sum);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(RawSum);

void CheckedSum(benchmark::State& state) {
  Numbers n;
  for (auto _ : state) {
    double sum = 0;
    for (int32_t i = 0; i < kCount; ++i) sum += NumberArrayAt(n.positions, i);
    benchmark::DoNotOptimize(sum);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(CheckedSum);

// Update: the shape of the game's movement loops, one read and one write per element.
void RawUpdate(benchmark::State& state) {
  Numbers n;
  double* x = n.positions.data;
  const double* v = n.speeds.data;
  for (auto _ : state) {
    for (int32_t i = 0; i < kCount; ++i) x[i] += v[i] * 0.5;
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(RawUpdate);

void CheckedUpdate(benchmark::State& state) {
  Numbers n;
  for (auto _ : state) {
    for (int32_t i = 0; i < kCount; ++i) NumberArrayAt(n.positions, i) += NumberArrayAt(n.speeds, i) * 0.5;
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(CheckedUpdate);

// Two indices over a grid, as the path-finding and tile loops address it.
void RawGrid(benchmark::State& state) {
  Grid g;
  const int32_t* p = g.cells.data;
  for (auto _ : state) {
    int64_t sum = 0;
    for (int32_t y = 0; y < kHeight; ++y)
      for (int32_t x = 0; x < kWidth; ++x) sum += p[x + y * kWidth];
    benchmark::DoNotOptimize(sum);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(RawGrid);

// The same loop kept scalar: a checked loop cannot be vectorised (any element may end the
// program), so this is the per-element comparison.
[[gnu::optimize("no-tree-vectorize")]] void RawGridScalar(benchmark::State& state) {
  Grid g;
  const int32_t* p = g.cells.data;
  for (auto _ : state) {
    int64_t sum = 0;
    for (int32_t y = 0; y < kHeight; ++y)
      for (int32_t x = 0; x < kWidth; ++x) sum += p[x + y * kWidth];
    benchmark::DoNotOptimize(sum);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(RawGridScalar);

void CheckedGrid(benchmark::State& state) {
  Grid g;
  for (auto _ : state) {
    int64_t sum = 0;
    for (int32_t y = 0; y < kHeight; ++y)
      for (int32_t x = 0; x < kWidth; ++x) sum += IntArrayAt(g.cells, x, y, 0, 0);
    benchmark::DoNotOptimize(sum);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(CheckedGrid);

// Scattered reads through an index table: nothing to vectorise on either side.
void RawGather(benchmark::State& state) {
  Numbers n;
  Indexes x;
  const double* p = n.positions.data;
  const int32_t* idx = x.order.data;
  for (auto _ : state) {
    double sum = 0;
    for (int32_t i = 0; i < kCount; ++i) sum += p[idx[i]];
    benchmark::DoNotOptimize(sum);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(RawGather);

void CheckedGather(benchmark::State& state) {
  Numbers n;
  Indexes x;
  for (auto _ : state) {
    double sum = 0;
    for (int32_t i = 0; i < kCount; ++i) sum += NumberArrayAt(n.positions, NumberArrayAt(x.order, i));
    benchmark::DoNotOptimize(sum);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(CheckedGather);

}  // namespace

BENCHMARK_MAIN();
