// The one 3D renderer: a fixed-function GL renderer drawing into the screen object's window
// or off-screen screen, holding every piece of 3D state between the 3D commands. It is a
// facade over its parts, held as members, each of which owns its state and is handed what
// it uses of the others when it is made:
//   FrameState        render3d/frame_state.h        viewport, culling, depth test, a frame's GL state
//   TransformStack    render3d/transform_stack.h    the 16 transform levels
//   Camera            render3d/camera.h             projection, view, camera and frustum
//   WorldShapes       render3d/world_shapes.h       points, lines, wire shapes and axes in world space
//   Lights            render3d/lights.h             GL lights, the special light and its shadow pass, fog
//   Shaders           render3d/shaders.h            the 255 shader slots
//   ObjectSlots       render3d/object_slots.h       the 4096 object slots: building, loading, saving
//   MeshDrawing       render3d/mesh_drawing.h       meshes and objects drawn, the cel ramp
//   CollisionQueries  render3d/collision_queries.h  the slots' meshes placed by the current level, hit
// What several of them read is the context record (render3d/renderer_context.h). What the
// renderer does itself spans the parts: being made and unmade with the screen object, the
// start of a 3D frame and the depth clear. The commands call the part they mean.
#pragma once
#include <cstdint>

#include "camera.h"
#include "collision_queries.h"
#include "frame_state.h"
#include "lights.h"
#include "mesh_drawing.h"
#include "object_slots.h"
#include "renderer_context.h"
#include "shaders.h"
#include "transform_stack.h"
#include "world_shapes.h"

class Lumivane3D {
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

  FrameState& Frame() { return frame; }
  TransformStack& Transforms() { return transforms; }
  Camera& Viewer() { return camera; }
  WorldShapes& Shapes() { return shapes; }
  Lights& Lighting() { return lights; }
  Shaders& ShaderSlots() { return shaders; }
  ObjectSlots& Objects() { return objects; }
  MeshDrawing& Meshes() { return meshes; }
  CollisionQueries& Collisions() { return collisions; }

 private:
  // In the order they are made: each part is handed only parts made before it. The slots
  // go before the shader objects when the renderer is destroyed.
  RendererContext context;
  FrameState frame;
  TransformStack transforms;
  Camera camera;
  WorldShapes shapes;
  Lights lights;
  Shaders shaders;
  ObjectSlots objects;
  MeshDrawing meshes;
  CollisionQueries collisions;
};

// The engine's one renderer, made and destroyed by the program's life.
extern Lumivane3D* Renderer3D;
