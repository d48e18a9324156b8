// Loading a 100k-triangle binary model (from disk and from a memory file), the
// ray-triangle test, and the edge adjacency of the stencil shadows: at 12.5k and 50k
// triangles in the same run (time at 4n over time at n), and beside the pairwise form it
// replaced at small sizes.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "render3d/ddd_binary.h"
#include "render3d/geometry_tests.h"
#include "render3d/mesh_model.h"
#include "render3d/shadow_volumes.h"
#include "render3d/shadow_volumes_testsupport.h"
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

// A height field of across × down quads, two triangles each, every corner stored with its
// triangle as frame 0's triangles are.
MeshObjectX HeightField(int across, int down) {
  MeshObjectX mesh;
  ResizeFrames(mesh.frames, 1);
  GrowableArray<MeshVertex>& corners = mesh.frames[0].triangles;
  corners.Reserve(across * down * 6);
  auto at = [](int x, int y) {
    MeshVertex v;
    memset(&v, 0, sizeof v);
    v.position = {float(x) * 0.5f, float(y) * 0.5f, float((x * 7 + y * 13) % 17) * 0.1f};
    return v;
  };
  for (int y = 0; y < down; ++y)
    for (int x = 0; x < across; ++x)
      for (auto [cx, cy] : {std::pair{x, y}, {x, y + 1}, {x + 1, y + 1}, {x, y}, {x + 1, y + 1}, {x + 1, y}})
        corners.Append(at(cx, cy));
  return mesh;
}

double AdjacencySeconds(MeshObjectX& mesh) {
  mesh.edges.Clear(false);
  auto began = std::chrono::steady_clock::now();
  BuildEdgeAdjacency(mesh);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
}

void BM_EdgeAdjacencyScaling(benchmark::State& state) {
  MeshObjectX small = HeightField(125, 50), large = HeightField(250, 100);  // 12.5k and 50k triangles
  double atN = 0, at4N = 0;
  for (auto _ : state) {
    atN += AdjacencySeconds(small);
    at4N += AdjacencySeconds(large);
  }
  state.counters["n_ms"] = atN / double(state.iterations()) * 1e3;
  state.counters["4n_ms"] = at4N / double(state.iterations()) * 1e3;
  state.counters["ratio"] = at4N / atN;
}

void BM_EdgeAdjacencyAgainstPairwise(benchmark::State& state) {
  const int across = int(state.range(0));
  MeshObjectX mesh = HeightField(across, 20);
  AdjacencySeconds(mesh);
  std::vector<int32_t> pairwise = QuadraticEdgeNeighbours(mesh.frames[0].triangles);
  for (int32_t k = 0; k < mesh.edges.count; ++k)
    if (mesh.edges[k].neighbour != pairwise[size_t(k)]) {
      state.SkipWithError("the adjacencies differ");
      return;
    }
  double hashed = 0, quadratic = 0;
  for (auto _ : state) {
    hashed += AdjacencySeconds(mesh);
    auto began = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(QuadraticEdgeNeighbours(mesh.frames[0].triangles).data());
    quadratic += std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  }
  state.counters["triangles"] = mesh.edges.count / 3;
  state.counters["engine_ms"] = hashed / double(state.iterations()) * 1e3;
  state.counters["pairwise_ms"] = quadratic / double(state.iterations()) * 1e3;
  state.counters["ratio"] = hashed / quadratic;
}

}  // namespace

BENCHMARK(BM_EdgeAdjacencyScaling)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EdgeAdjacencyAgainstPairwise)->ArgName("quads_across")->Arg(25)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadBinaryModelFromDisk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadBinaryModelFromMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadAndTriangulate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RayTriangle);
BENCHMARK_MAIN();
