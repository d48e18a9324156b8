// The meshes every 3D object is made of, over the frames of render3d/mesh_frame.h, and the
// object slots that own them. Their operations are defined in mesh_model.cpp, over the free
// functions of mesh_normals.h (palette, normals, bounds, scaling), mesh_building.h
// (triangulation) and shadow_volume_store.h (the volumes kept for a mesh).
#pragma once
#include <cstdint>

#include "mesh_frame.h"
#include "mesh_normals.h"

class MeshObject {
 public:
  MeshObject();
  MeshObject(const MeshObject& source) : MeshObject() { *this = source; }
  ~MeshObject();
  MeshObject& operator=(const MeshObject& source);
  MeshObject& operator=(MeshObject&& other) noexcept;

  virtual void BuildTriangles();

  void Clear(bool freeStorage);
  void BuildPalette();
  void ComputeNormals(bool normals, bool smooth, bool tangents);
  void ComputeBounds();
  void Scale(float x, float y, float z);

  GrowableArray<MeshFrame> frames;
  GrowableArray<MeshVertex> renderVertices;
  GrowableArray<uint32_t> palette;
  int32_t normalsDone = 0;
  int32_t tangentsDone = 0;
};

struct EdgeLink {
  int32_t neighbour;   // triangle of frame 0 across this edge, -1 none
  int32_t silhouette;  // a one-byte flag in a 32-bit field
};

// Move-only: a copy would hold the same GPU names and delete them twice.
class MeshObjectX : public MeshObject {
 public:
  MeshObjectX();
  MeshObjectX(const MeshObjectX&) = delete;
  MeshObjectX& operator=(const MeshObjectX&) = delete;
  MeshObjectX(MeshObjectX&& other) noexcept : MeshObjectX() { *this = static_cast<MeshObjectX&&>(other); }
  ~MeshObjectX();
  // Relocation: the GPU names go with the mesh and the one left behind owns nothing.
  MeshObjectX& operator=(MeshObjectX&& other) noexcept;

  void BuildTriangles() override;
  void ReleaseGpuData(bool freeStorage);
  // Scaling also drops the vertex buffer filled once, so the next draw refills it.
  void Scale(float x, float y, float z);
  void DeleteStaticBuffer();

  int32_t hasVertexColours = 0;
  uint32_t staticBuffer = 0;
  uint32_t streamBuffer = 0;
  uint32_t celTexture = 0;
  float celRowStep = 0.0f;
  GrowableArray<EdgeLink> edges;
  GrowableArray<uint8_t> litTriangles;
  int32_t textureA = -1;
  int32_t textureB = -1;
  // What cel shading (flat normals) and bump mapping (normals and tangents) shade with where
  // the mesh has none of its own, made at their first draw and dropped with the triangles
  // they were made for.
  CornerDirections celDirections;
  CornerDirections bumpDirections;
  // Names the mesh's stored shadow volumes (render3d/shadow_volumes.h); unique to the mesh
  // and moved with it.
  uint64_t volumeKey;
};

struct ObjectSlot {
  uint8_t loaded = 0;
  uint8_t isObjectSet = 0;
  GrowableArray<MeshObjectX> meshes;
  GrowableArray<uint32_t> textures;

  ObjectSlot();
  ObjectSlot(const ObjectSlot&) = delete;
  ObjectSlot& operator=(const ObjectSlot&) = delete;
  ObjectSlot(ObjectSlot&& other) noexcept : ObjectSlot() { *this = static_cast<ObjectSlot&&>(other); }
  ObjectSlot& operator=(ObjectSlot&& other) noexcept;
  ~ObjectSlot();

  void Clear(bool freeStorage);
};
