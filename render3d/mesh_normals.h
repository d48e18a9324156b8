// Mesh preparation: the palette, normals and tangents, bounds and scaling of a mesh's frames
// (the operations of MeshObject, render3d/mesh_model.h, are made of these), and the helpers
// the model files share with them. They work on the frames alone: what a mesh has done
// already is the mesh's to know.
#pragma once
#include <cmath>
#include <cstdint>

#include "mesh_frame.h"

constexpr int32_t kVertexNormalCount = 162;
// The vertex-normal table of the model files, in its published order.
extern const Vec3 kVertexNormals[kVertexNormalCount];

// The table entry nearest to n (a zero vector gives 0; ties go to the later entry).
int32_t NearestNormalIndex(const Vec3& n);

// The key under which smooth normals share a vertex: the low 32 bits of the 64-bit
// truncation of x * 256 + y * 65536 + z * 16777216 (NaN and out of range give 0).
uint32_t SmoothNormalKey(const Vec3& p);
// The low 32 bits of v truncated toward zero as a 64-bit integer; NaN and values outside
// the 64-bit range give 0 (the low bits of the x86 result INT64_MIN).
uint32_t TruncatedLowBits(double v);

// v divided by its length when its squared length exceeds 1e-7, else unchanged. Inline:
// the intersection tests call it for every triangle.
inline Vec3 NormalisedIfLong(const Vec3& v) {
  const float sq = v.x * v.x + v.y * v.y + v.z * v.z;
  if (!(sq > 1e-7f)) return v;
  const float length = float(std::sqrt(double(sq)));
  return {v.x / length, v.y / length, v.z / length};
}

// The palette of distinct colour words in order of first appearance, each stream entry's
// paletteIndex into it (its low 8 bits).
void BuildMeshPalette(GrowableArray<MeshFrame>& frames, GrowableArray<uint32_t>& palette);
// Flat or smooth normals, tangents, or both, into every frame's stream entries (the
// triangles are left for the caller to rebuild).
void ComputeFrameNormals(GrowableArray<MeshFrame>& frames, bool normals, bool smooth, bool tangents);
// Normals, tangents and bitangents of every frame's triangle corners, kept apart from the
// frames: what a special light's draw shades a mesh with when the mesh has none of its own,
// so that the draw leaves the mesh as it found it. Corner for corner with each frame's
// triangles, the frames one after another; an array left empty means the frames' own.
struct CornerDirections {
  GrowableArray<Vec3> normals;
  GrowableArray<Vec3> tangents;
  GrowableArray<Vec3> bitangents;
  // Frame f's corners are firstCorner[f] up to firstCorner[f + 1].
  GrowableArray<int32_t> firstCorner;
  uint8_t made = 0;
  // How they were made.
  uint8_t smooth = 0;
  uint8_t withNormals = 0;
  uint8_t withTangents = 0;

  void Clear();
  // Made as asked, for frames whose triangles have the corners they were made for.
  bool Fit(const GrowableArray<MeshFrame>& frames, bool normals, bool smooth, bool tangents) const;
};
// What ComputeFrameNormals and the triangulation would give each triangle corner, into out,
// the frames left as they are. A frame without a stream keeps its corners' own directions,
// and so does every frame when frame 0 has no stream (as ComputeFrameNormals is never asked
// then).
void ComputeCornerDirections(const GrowableArray<MeshFrame>& frames, bool normals, bool smooth, bool tangents,
                             CornerDirections& out);
// Every frame's bounding sphere of its triangle corners.
void ComputeMeshBounds(GrowableArray<MeshFrame>& frames);
// Positions scaled, normals by the inverse transpose, tangents and bitangents by the scale,
// directions renormalised; the bounds are left to the caller.
void ScaleMeshFrames(GrowableArray<MeshFrame>& frames, float x, float y, float z);
