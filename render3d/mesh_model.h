// The records every 3D object is made of: vertices in the one interleaved layout that
// drawing hands to GL, animation frames, meshes and the object slots that own them. Their
// operations are defined in mesh_model.cpp, over the free functions of mesh_normals.h
// (palette, normals, bounds, scaling) and mesh_building.h (triangulation).
#pragma once
#include <cstddef>
#include <cstdint>

#include "../runtime/growable_array.h"

struct Vec3 {
  float x;
  float y;
  float z;
};

// One record serves as stream entry, triangle corner and drawn vertex. The layout is what
// the interleaved GL arrays read with a stride of 92 bytes, so it must not change.
struct MeshVertex {
  Vec3 position;
  Vec3 normal;
  float u;
  float v;  // AddVertex stores the negated value it is given
  Vec3 bumpColour;
  Vec3 tangent;
  Vec3 bitangent;
  int32_t colour;  // 0x00BBGGRR, or a primitive start code in a stream
  uint8_t paletteIndex;
  uint8_t alignment[3];
  float red;
  float green;
  float blue;
  float alpha;
};
static_assert(sizeof(MeshVertex) == 92);
static_assert(offsetof(MeshVertex, position) == 0);
static_assert(offsetof(MeshVertex, normal) == 12);
static_assert(offsetof(MeshVertex, u) == 24);
static_assert(offsetof(MeshVertex, v) == 28);
static_assert(offsetof(MeshVertex, bumpColour) == 32);
static_assert(offsetof(MeshVertex, tangent) == 44);
static_assert(offsetof(MeshVertex, bitangent) == 56);
static_assert(offsetof(MeshVertex, colour) == 68);
static_assert(offsetof(MeshVertex, paletteIndex) == 72);
static_assert(offsetof(MeshVertex, red) == 76);
static_assert(offsetof(MeshVertex, alpha) == 88);

// Stream entries with these colour words open a primitive; they are never colours.
constexpr int32_t kStartList = -1;
constexpr int32_t kStartStrip = -2;
constexpr int32_t kStartFan = -3;

inline bool IsPrimitiveStart(int32_t colour) { return colour == kStartList || colour == kStartStrip || colour == kStartFan; }

// The colour word unchanged, and its float RGBA; the four words above 0xFFFFFFFB give white.
void SetVertexColour(MeshVertex& vertex, uint32_t colour);
// A stream entry that opens a primitive of the given start code: everything zero, floats 1.
MeshVertex PrimitiveStartEntry(int32_t code);

struct MeshFrame {
  GrowableArray<MeshVertex> stream;
  GrowableArray<MeshVertex> triangles;  // three entries per triangle
  float radius = 0.0f;
  Vec3 centre = {0.0f, 0.0f, 0.0f};

  MeshFrame() = default;
  MeshFrame(const MeshFrame& source) { *this = source; }
  MeshFrame(MeshFrame&& other) noexcept { *this = static_cast<MeshFrame&&>(other); }
  // Copies the entries into the target's own storage; bounds are recomputed, not copied.
  MeshFrame& operator=(const MeshFrame& source);
  // Relocation when a frame array grows: the storage changes hands.
  MeshFrame& operator=(MeshFrame&& other) noexcept;
};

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

// Frame n of a mesh made to exist: every frame up to it is there, the new ones empty.
void ResizeFrames(GrowableArray<MeshFrame>& frames, int32_t n);
