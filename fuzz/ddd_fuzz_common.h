// The .ddd readers over memory blocks, then the CPU preparation of what they made.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "render3d/ddd_binary.h"
#include "render3d/mesh_model.h"
#include "render3d/shadow_volumes.h"
#include "render3d/shadow_volumes_testsupport.h"
#include "system/memory_files.h"

// The bytes become a registered memory file, a mesh is loaded by its name, and a successful load
// goes on through triangles, bounds, normals, scaling and shadow edges. Between these steps
// Require ends the process as soon as a relation between their results fails. The name is
// withdrawn whether or not the load succeeded.
inline void Require(bool ok) {
  if (!ok) abort();
}

inline void LoadAndPrepare(const std::string& bytes) {
  auto block = NewMemoryBlock(int32_t(bytes.size()));
  if (!block) return;
  if (!bytes.empty()) memcpy(block->bytes.get(), bytes.data(), bytes.size());
  EngineString name = RegisterMemoryFile(block);
  MeshObjectX mesh;
  if (LoadDddMesh(mesh, name.c_str())) {
    for (int32_t f = 0; f < mesh.frames.count; ++f) {
      const GrowableArray<MeshVertex>& s = mesh.frames[f].stream;
      for (int32_t j = 0; j < s.count; ++j) Require(s[j].paletteIndex < mesh.palette.count || mesh.palette.count > 256);
    }
    mesh.BuildTriangles();
    for (int32_t f = 0; f < mesh.frames.count; ++f) Require(mesh.frames[f].triangles.count % 3 == 0);
    mesh.ComputeBounds();
    mesh.normalsDone = 0;
    mesh.ComputeNormals(true, bytes.size() % 2 == 0, true);
    mesh.Scale(2.0f, -1.0f, 0.5f);
    // One render vertex for each triangle corner of frame 0, and none when there are no frames.
    Require(mesh.renderVertices.count == (mesh.frames.count > 0 ? mesh.frames[0].triangles.count : 0));
    // The shadow adjacency equals the pairwise form, on meshes small enough for that.
    if (mesh.frames.count > 0 && mesh.frames[0].triangles.count <= 6000) {
      BuildEdgeAdjacency(mesh);
      // The limit of 6000 corners is 2000 triangles; the work of a pairwise search grows with the
      // square of that.
      std::vector<int32_t> pairwise = QuadraticEdgeNeighbours(mesh.frames[0].triangles);
      Require(size_t(mesh.edges.count) == pairwise.size());
      for (int32_t k = 0; k < mesh.edges.count; ++k) Require(mesh.edges[k].neighbour == pairwise[size_t(k)]);
    }
  } else {
    // A failed load must leave neither frames nor palette entries behind.
    Require(mesh.frames.count == 0 && mesh.palette.count == 0);
  }
  WithdrawMemoryFile(name.c_str());
}
