// The transform stack's operations through the commands: each "item" is one command, with
// a read-back (which composes) counted as one.
#include <benchmark/benchmark.h>

#include "system/program_objects.h"
#include "render3d/commands_3d.h"
#include "render3d/renderer3d.h"

namespace {

struct RendererScope {
  RendererScope() { Renderer3D = new Lumivane3D(nullptr); }
  ~RendererScope() {
    delete Renderer3D;
    Renderer3D = nullptr;
  }
};

// Set a translation, add a rotation, compose: the usual placement of one object.
void BM_PlaceAndCompose(benchmark::State& state) {
  RendererScope scope;
  double angle = 0;
  for (auto _ : state) {
    Cmd3DSetTranslation(1, 2, 3);
    Cmd3DRotate(angle, 0, 1, 0);
    benchmark::DoNotOptimize(Renderer3D->Transforms().ModelMatrix());
    angle += 1;
  }
  state.SetItemsProcessed(state.iterations() * 3);
}
BENCHMARK(BM_PlaceAndCompose);

// A child level: push, turn about an arbitrary axis, compose, pop.
void BM_PushRotatePop(benchmark::State& state) {
  RendererScope scope;
  Cmd3DSetTranslation(5, 0, 0);
  double angle = 0;
  for (auto _ : state) {
    Cmd3DPushMatrix();
    Cmd3DRotate(angle, 1, 2, 3);
    benchmark::DoNotOptimize(Renderer3D->Transforms().ModelMatrix());
    Cmd3DPopMatrix();
    angle += 1;
  }
  state.SetItemsProcessed(state.iterations() * 4);
}
BENCHMARK(BM_PushRotatePop);

// A level with all sixteen rotations composed after each change.
void BM_SixteenRotations(benchmark::State& state) {
  RendererScope scope;
  for (auto _ : state) {
    Cmd3DSetScale(2, 2, 2);
    for (int i = 0; i < 16; ++i) Cmd3DRotate(10 * i, 1, 0, 1);
    benchmark::DoNotOptimize(Renderer3D->Transforms().ModelMatrix());
  }
  state.SetItemsProcessed(state.iterations() * 18);
}
BENCHMARK(BM_SixteenRotations);

// Reading back an unchanged level: composition is lazy, so this costs no product.
void BM_ReadUnchanged(benchmark::State& state) {
  RendererScope scope;
  Cmd3DRotate(30, 1, 1, 0);
  NumberArray matrix;
  Cmd3DGetModelMatrix(matrix);
  for (auto _ : state) {
    Cmd3DGetModelMatrix(matrix);
    benchmark::DoNotOptimize(matrix.data[12]);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadUnchanged);

// An extra matrix from a number array, then the read-back.
void BM_MultMatrix(benchmark::State& state) {
  RendererScope scope;
  NumberArray m, out;
  DimNumberArray(m, 16);
  for (int i = 0; i < 16; ++i) m.data[i] = i % 5 == 0 ? 1.0 : 0.0;
  m.data[12] = 0.5;
  for (auto _ : state) {
    Cmd3DPopMatrix();
    Cmd3DMultMatrix(m);
    Cmd3DGetModelMatrix(out);
  }
  state.SetItemsProcessed(state.iterations() * 3);
}
BENCHMARK(BM_MultMatrix);

}  // namespace

BENCHMARK_MAIN();
