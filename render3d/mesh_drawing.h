// The CPU half of mesh drawing: frame choice, the inverse of a level matrix, and the drawn
// vertices with their bump and cel values. The GL half is Lumivane3D::DrawMesh.
#pragma once
#include <cstdint>

#include "render3d/mesh_model.h"

struct FramePick {
  int32_t a;  // frame drawn from
  int32_t b;  // reference frame: bounds, shadow volume and outline
  float weight;
};

// The two frames and the weight of a draw, both frames clamped into 0..frameCount - 1.
FramePick PickFrames(int32_t a, int32_t b, float weight, bool loop, int32_t frameCount);

// Gauss-Jordan inverse of a column-major matrix; false (out untouched) when it is singular.
bool InvertLevelMatrix(const float m[16], float out[16]);
// m x (p, 1), the w row ignored.
Vec3 TransformPoint(const float m[16], const Vec3& p);

// (T.L, B.L, N.L) x 0.5 + 0.5.
Vec3 BumpColour(const Vec3& tangent, const Vec3& bitangent, const Vec3& normal, const Vec3& toLight);
// Cel ramp coordinates: u the lighting N.L held in 0.05..0.95, v the palette row's middle.
void CelCoordinates(const Vec3& normal, const Vec3& toLight, uint8_t paletteIndex, float rowStep, float& u, float& v);

// What the special light adds to the drawn vertices: 0 nothing, 1 bump values, 2 cel values.
// lightObject is the light position in object space.
void PrepareDrawnVertices(GrowableArray<MeshVertex>& drawn, const GrowableArray<MeshVertex>& frameA,
                          const GrowableArray<MeshVertex>& frameB, float weight, const float textureOffset[2],
                          int32_t lightValues, const Vec3& lightObject, float celRowStep);
