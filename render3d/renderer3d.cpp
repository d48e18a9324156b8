#include "render3d/renderer3d.h"

#include "frame/drawing_layer.h"
#include "frame/screen_object.h"
#include "render3d/collision_queries.h"
#include "render3d/shadow_volumes.h"

// Nothing here touches GL: the renderer may be made before any drawing.
Lumivane3D::Lumivane3D(OpenGLLumivane* owner) : MeshDrawing(owner) {
  if (screen) screen->AttachCamera(View(), Projection());
}

// The parts release what they own after this: the slots, then the shader objects.
Lumivane3D::~Lumivane3D() {
  if (screen) screen->DetachCamera(View());
  DropAllStoredShadowVolumes();
}

void Lumivane3D::Begin3D(float nearDistance, float farDistance, float fov) {
  const RendererGlScope gl;
  screen->Drawing().RequestDepthClear();
  SetShadowPass(false);
  StartProjection(nearDistance, farDistance, fov);
  ResetFrameGlState();
  SetSphereMapping(false);
  EndSpecialLight();
  SetCullMode(0);
  SetTextureOffset(0.0f, 0.0f);
  screen->Sprites().BindSpriteTexture(-1, -1, false, nullptr);
  // At the origin, looking down -z; the camera also takes the transform stack back to level 0.
  SetCamera(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, -1.0f);
}

void Lumivane3D::ClearDepth() {
  const RendererGlScope gl;
  SetShadowPass(false);
  ClearBuffers(kClearDepth);
}

// ---- Collision queries: the current level's matrix against the meshes ----

bool Lumivane3D::MeshHitsBox(const MeshObject& mesh, uint32_t frame, const Vec3& centre, const Vec3& a1,
                             const Vec3& a2, const Vec3& a3) {
  return MeshHitsBoxAt(ModelMatrix(), mesh, frame, centre, a1, a2, a3);
}

bool Lumivane3D::ObjectHitsBox(int32_t slot, uint32_t frame, const Vec3& centre, const Vec3& a1, const Vec3& a2,
                               const Vec3& a3) {
  const ObjectSlot* s = SlotAt(slot);
  return s && SlotHitsBoxAt(ModelMatrix(), *s, frame, centre, a1, a2, a3);
}

bool Lumivane3D::MeshHitsSphere(const MeshObject& mesh, uint32_t frame, float radius, float x, float y, float z) {
  return MeshHitsSphereAt(ModelMatrix(), mesh, frame, radius, x, y, z);
}

bool Lumivane3D::ObjectHitsSphere(int32_t slot, uint32_t frame, float radius, float x, float y, float z) {
  const ObjectSlot* s = SlotAt(slot);
  return s && SlotHitsSphereAt(ModelMatrix(), *s, frame, radius, x, y, z);
}

float Lumivane3D::MeshRayDistance(const MeshObject& mesh, uint32_t frame, float sx, float sy, float sz, float dx,
                                  float dy, float dz) {
  return MeshRayDistanceAt(ModelMatrix(), mesh, frame, sx, sy, sz, dx, dy, dz);
}

float Lumivane3D::ObjectRayDistance(int32_t slot, uint32_t frame, float sx, float sy, float sz, float dx, float dy,
                                    float dz) {
  const ObjectSlot* s = SlotAt(slot);
  return s ? SlotRayDistanceAt(ModelMatrix(), *s, frame, sx, sy, sz, dx, dy, dz) : 0.0f;
}

int32_t Lumivane3D::MeshHitsCone(const MeshObject& mesh, uint32_t frame, float vx, float vy, float vz, float ax,
                                 float ay, float az, float halfAngle) {
  return MeshHitsConeAt(ModelMatrix(), mesh, frame, vx, vy, vz, ax, ay, az, halfAngle);
}

int32_t Lumivane3D::ObjectHitsCone(int32_t slot, uint32_t frame, float vx, float vy, float vz, float ax, float ay,
                                   float az, float halfAngle) {
  const ObjectSlot* s = SlotAt(slot);
  return s ? SlotHitsConeAt(ModelMatrix(), *s, frame, vx, vy, vz, ax, ay, az, halfAngle) : 0;
}

bool Lumivane3D::SphereHitsBox(float x, float y, float z, float radius, float hx, float hy, float hz) {
  return SphereHitsBoxAt(ModelMatrix(), x, y, z, radius, hx, hy, hz);
}

Lumivane3D* Renderer3D = nullptr;
