// Mesh drawing, a part of the 3D renderer (render3d/renderer3d.h): one mesh at the current
// transform level, tweened between two frames, culled by its bounding sphere, lit by the
// special light's mode, from client arrays or buffer objects; the objects of a slot; the cel
// ramp every mesh's ramp texture is made from. Owns the texture offset, sphere mapping and
// the compact drawn vertices; reads the frustum and the eye of the camera, the special light,
// the cull mode (which the cel outline turns and turns back) and the slots' meshes.
// The CPU half of a draw (frame choice, the inverse of a level matrix, the drawn vertices
// with their bump and cel values) is the free functions below.
#pragma once
#include <cstdint>

#include "camera.h"
#include "frame_state.h"
#include "lights.h"
#include "mesh_model.h"
#include "object_slots.h"
#include "renderer_context.h"
#include "transform_stack.h"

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

// Where a draw takes its corners' directions from when they are not those of the frames'
// records: arrays corner for corner with frames A and B (render3d/mesh_normals.h). Null
// takes the records' own.
struct DrawnDirections {
  const Vec3* normalsA = nullptr;
  const Vec3* normalsB = nullptr;
  const Vec3* tangentsA = nullptr;
  const Vec3* bitangentsA = nullptr;
};

// The drawn vertices as whole records: frame A tweened towards frame B, the texture offset
// added, and for lightValues kBumpMapping or kCelShading the values of that mode (kNone adds
// none). lightObject is the light position in object space.
void PrepareDrawnVertices(GrowableArray<MeshVertex>& drawn, const GrowableArray<MeshVertex>& frameA,
                          const GrowableArray<MeshVertex>& frameB, float weight, const float textureOffset[2],
                          SpecialLightMode lightValues, const Vec3& lightObject, float celRowStep,
                          const DrawnDirections& directions = {});

// The compact layouts, for every draw but bump mapping (which alone reads tangents and the
// bump colour): the values are those of the whole records, in fewer bytes.
// Frame 0 in a buffer object: blocks of one attribute each, every position, then every
// normal, every u and v, and every colour when the mesh has vertex colours.
int32_t StaticBlockFloats(int32_t corners, bool colours);
void PackStaticBlocks(const GrowableArray<MeshVertex>& corners, bool colours, float* out);
// Drawn vertices, interleaved: position, normal, u, v, then either the colour (colours) or
// the cel ramp's u and v (cel); CompactStride floats each, count of them.
int32_t CompactStride(bool colours, bool cel);
void PrepareCompactVertices(float* out, const GrowableArray<MeshVertex>& frameA,
                            const GrowableArray<MeshVertex>& frameB, int32_t count, float weight,
                            const float textureOffset[2], bool colours, bool cel, const Vec3& lightObject,
                            float celRowStep, const DrawnDirections& directions = {});

class MeshDrawing {
 public:
  MeshDrawing(const RendererContext& context, FrameState& frame, TransformStack& transforms, const Camera& camera,
              const Lights& lights, ObjectSlots& objects)
      : context(context), frame(frame), transforms(transforms), camera(camera), lights(lights), objects(objects) {}
  MeshDrawing(const MeshDrawing&) = delete;
  MeshDrawing& operator=(const MeshDrawing&) = delete;

  // One mesh at the current transform level, tweened between two frames. table holds the GL
  // names of an object set's textures (tableCount of them), null for sprites.
  void DrawMesh(MeshObjectX& mesh, int32_t frameA, int32_t frameB, float weight, bool loop, const uint32_t* table,
                int32_t tableCount);
  // The slot's mesh, or every mesh of an object set with its own textures; other slot
  // numbers draw nothing.
  void DrawObject(int32_t slot, int32_t frameA, int32_t frameB, float weight, bool loop);
  // Replaces the cel ramp and drops every mesh's ramp texture, so the next draw remakes it.
  void SetCelRamp(const uint8_t* bytes, int32_t len);
  // Added to every drawn texture coordinate.
  void SetTextureOffset(float u, float v);
  // Drawn meshes get sphere-map texture coordinates.
  void SetSphereMapping(bool on) { sphereMapping = on ? 1 : 0; }

 private:
  // What one draw has chosen, step by step (mesh_drawing.cpp).
  struct MeshDraw;

  // The steps of a draw, in their order.
  bool InView(const MeshDraw& draw) const;
  bool PrepareMesh(MeshDraw& draw);
  void LightInObjectSpace(MeshDraw& draw);
  void DrawShadowVolumePass(MeshDraw& draw);
  void SetVertexArrays(MeshDraw& draw);
  void SetTextureUnits(MeshDraw& draw);
  void SetPlainTextures(MeshDraw& draw);
  void SetBumpTextures(MeshDraw& draw);
  void SetCelTextures(MeshDraw& draw);
  void DrawTriangles(MeshDraw& draw);
  void DisableVertexArrays(MeshDraw& draw);
  // The black outline of a cel-shaded mesh: the other faces, pushed out along the normals.
  void DrawCelOutline(MeshDraw& draw);
  void EndDraw(const MeshDraw& draw);

  const RendererContext& context;
  FrameState& frame;
  TransformStack& transforms;
  const Camera& camera;
  const Lights& lights;
  ObjectSlots& objects;
  float textureOffset[2] = {0.0f, 0.0f};
  uint8_t sphereMapping = 0;
  // The compact drawn vertices of the last draw that made them, and frame 0's blocks on
  // their way into a buffer: as large as the largest mesh drawn.
  GrowableArray<float> drawnVertices;
};
