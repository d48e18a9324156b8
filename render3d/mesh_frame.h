// The records a mesh's frames are made of: vertices in the one interleaved layout that
// drawing hands to GL, and the animation frames that hold them as primitive streams and as
// triangle corners. The meshes that own frames are render3d/mesh_model.h.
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

// The 8 bits of a colour value (red in the low byte) at shift, from 0 to 1.
inline float ColourChannel(uint32_t colour, int shift) { return float((colour >> shift) & 0xFF) / 255.0f; }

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

// Frame n of a mesh made to exist: every frame up to it is there, the new ones empty.
void ResizeFrames(GrowableArray<MeshFrame>& frames, int32_t n);
