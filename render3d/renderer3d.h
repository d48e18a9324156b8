// The one 3D renderer: a fixed-function GL renderer drawing into the screen object's window
// or off-screen screen, holding every piece of 3D state between the 3D commands. It is a
// facade over its parts, each of which owns its state and builds on the parts before it:
//   FrameState      render3d/frame_state.h      the screen object, viewport, culling, depth test
//   TransformStack  render3d/transform_stack.h  the 16 transform levels
//   Camera          render3d/camera.h           projection, view, camera and frustum
//   Lights          render3d/lights.h           GL lights, the special light and its shadow pass,
//                                               fog, world-space points, lines and wire shapes
//   Shaders         render3d/shaders.h          the 255 shader slots
//   ObjectSlots     render3d/object_slots.h     the 4096 object slots: building, loading, saving
//   MeshDrawing     render3d/mesh_drawing.h     meshes and objects drawn, the cel ramp
// What it does itself spans the parts: being made and unmade with the screen object, the
// start of a 3D frame, the depth clear, and the collision queries of a slot's meshes placed
// by the current transform level (render3d/collision_queries.h).
#pragma once
#include <cstdint>

#include "mesh_drawing.h"

class Lumivane3D : public MeshDrawing {
 public:
  // Registers in the screen object (when there is one) without touching GL.
  explicit Lumivane3D(OpenGLLumivane* screen);
  // Releases slots and shader objects: the GL context must still be current.
  virtual ~Lumivane3D();
  Lumivane3D(const Lumivane3D&) = delete;
  Lumivane3D& operator=(const Lumivane3D&) = delete;

  // Viewport, projection, GL state, camera and transform stack for a new 3D frame.
  void Begin3D(float nearClip, float farClip, float fov);
  // Ends the shadow pass and clears the depth buffer.
  void ClearDepth();

  // The shapes are in world coordinates; the object is placed by the current level.
  bool MeshHitsBox(const MeshObject& mesh, uint32_t frame, const Vec3& centre, const Vec3& a1, const Vec3& a2,
                   const Vec3& a3);
  bool ObjectHitsBox(int32_t slot, uint32_t frame, const Vec3& centre, const Vec3& a1, const Vec3& a2, const Vec3& a3);
  bool MeshHitsSphere(const MeshObject& mesh, uint32_t frame, float radius, float x, float y, float z);
  bool ObjectHitsSphere(int32_t slot, uint32_t frame, float radius, float x, float y, float z);
  float MeshRayDistance(const MeshObject& mesh, uint32_t frame, float sx, float sy, float sz, float dx, float dy,
                        float dz);
  float ObjectRayDistance(int32_t slot, uint32_t frame, float sx, float sy, float sz, float dx, float dy, float dz);
  int32_t MeshHitsCone(const MeshObject& mesh, uint32_t frame, float vx, float vy, float vz, float ax, float ay,
                       float az, float halfAngle);
  int32_t ObjectHitsCone(int32_t slot, uint32_t frame, float vx, float vy, float vz, float ax, float ay, float az,
                         float halfAngle);
  bool SphereHitsBox(float x, float y, float z, float radius, float hx, float hy, float hz);
};

// The engine's one renderer, made and destroyed by the program's life.
extern Lumivane3D* Renderer3D;
