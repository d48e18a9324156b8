// Loading a 100k-triangle binary model (from disk and from a memory file) and the
// ray-triangle test.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "render3d/ddd_binary.h"
#include "render3d/geometry_tests.h"
#include "render3d/mesh_model.h"
#include "system/memory_files.h"

namespace {

constexpr int kTriangles = 100000;

struct ModelFiles {
  std::string disk;
  std::string memory;
  ModelFiles() {
    MeshObjectX mesh;
    ResizeFrames(mesh.frames, 1);
    GrowableArray<MeshVertex>& s = mesh.frames[0].stream;
    s.Reserve(kTriangles * 3 + 1);
    s.Append(PrimitiveStartEntry(kStartList));
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> u(-10, 10);
    for (int i = 0; i < kTriangles * 3; ++i) {
      MeshVertex e;
      memset(&e, 0, sizeof e);
      e.position = {u(rng), u(rng), u(rng)};
      e.normal = {0, 0, 1};
      e.u = float(i % 7) / 7;
      e.v = -float(i % 5) / 5;
      SetVertexColour(e, uint32_t(i % 16) * 0x101010u);
      s.Append(e);
    }
    mesh.BuildPalette();
    char folder[] = "/tmp/brindle-mesh-bench-XXXXXX";
    if (!mkdtemp(folder)) abort();
    disk = std::string(folder) + "/model.ddd";
    if (!SaveDddMesh(mesh, disk.c_str())) abort();
    FILE* f = fopen(disk.c_str(), "rb");
    std::string bytes;
    char chunk[65536];
    for (size_t n; (n = fread(chunk, 1, sizeof chunk, f)) > 0;) bytes.append(chunk, n);
    fclose(f);
    auto block = NewMemoryBlock(int32_t(bytes.size()));
    memcpy(block->bytes.get(), bytes.data(), bytes.size());
    memory = RegisterMemoryFile(block).c_str();
  }
};

ModelFiles& Files() {
  static ModelFiles files;
  return files;
}

void LoadModel(benchmark::State& state, const std::string& name) {
  for (auto _ : state) {
    MeshObjectX mesh;
    if (!LoadDddMesh(mesh, name.c_str())) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(mesh.frames[0].stream.data);
  }
  state.SetItemsProcessed(state.iterations() * kTriangles);
}

void BM_LoadBinaryModelFromDisk(benchmark::State& state) { LoadModel(state, Files().disk); }
void BM_LoadBinaryModelFromMemory(benchmark::State& state) { LoadModel(state, Files().memory); }

void BM_LoadAndTriangulate(benchmark::State& state) {
  for (auto _ : state) {
    MeshObjectX mesh;
    LoadDddMesh(mesh, Files().memory.c_str());
    mesh.BuildTriangles();
    mesh.ComputeBounds();
    benchmark::DoNotOptimize(mesh.frames[0].radius);
  }
  state.SetItemsProcessed(state.iterations() * kTriangles);
}

void BM_RayTriangle(benchmark::State& state) {
  std::mt19937 rng(2);
  std::uniform_real_distribution<float> u(-5, 5);
  std::vector<Vec3> triangles(3 * 4096);
  for (Vec3& v : triangles) v = {u(rng), u(rng), u(rng)};
  Vec3 p = {0.1f, 0.2f, -20}, q = {0.3f, -0.1f, 20};
  float sum = 0;
  for (auto _ : state) {
    for (size_t t = 0; t < triangles.size(); t += 3) sum += RayTriangleDistance(&triangles[t], p, q);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * 4096);
}

}  // namespace

BENCHMARK(BM_LoadBinaryModelFromDisk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadBinaryModelFromMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadAndTriangulate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RayTriangle);
BENCHMARK_MAIN();
