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

#include "collision_queries.h"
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

  // The parts, for the commands to call the one they mean.
  FrameState& Frame() { return *this; }
  TransformStack& Transforms() { return *this; }
  Camera& Viewer() { return *this; }
  Lights& Lighting() { return *this; }
  Lights& Shapes() { return *this; }
  Shaders& ShaderSlots() { return *this; }
  ObjectSlots& Objects() { return *this; }
  MeshDrawing& Meshes() { return *this; }
  CollisionQueries& Collisions() { return collisions; }

 private:
  CollisionQueries collisions;
};

// The engine's one renderer, made and destroyed by the program's life.
extern Lumivane3D* Renderer3D;
