// The world shapes, a part of the 3D renderer (render3d/renderer3d.h): single points, lines,
// wire spheres, wire boxes and the axis gizmo, drawn in world space under the modelview
// matrix in force (between draws the camera's view; the transform stack does not apply).
// The light and collision commands draw their debug marks with them. Each drawing switches
// lighting off around itself while any GL light is on and leaves the current colour white
// at the drawing alpha. Owns nothing but what it is handed.
#pragma once
#include <cstdint>

#include "camera.h"
#include "mesh_frame.h"
#include "renderer_context.h"

class WorldShapes {
 public:
  WorldShapes(const RendererContext& context, const Camera& camera) : context(context), camera(camera) {}
  WorldShapes(const WorldShapes&) = delete;
  WorldShapes& operator=(const WorldShapes&) = delete;

  void DrawPoint(const Vec3* p, int32_t colour, float size);
  void DrawLine(const Vec3* p, const Vec3* q, int32_t colour, float width);
  // An icosahedron's faces, each split in four and pushed out onto the sphere: 80 loops.
  void DrawWireSphere(const Vec3* centre, float radius, int32_t colour, int32_t width);
  // The 12 edges of the box centre +- a +- b +- d.
  void DrawWireBox(const Vec3* centre, const Vec3* a, const Vec3* b, const Vec3* d, int32_t colour, int32_t width);
  // Three arrows of 20 units along the world axes from (x, y, z), under the camera's view
  // whatever the GL matrix holds.
  void DrawAxes(float x, float y, float z);

 private:
  const RendererContext& context;
  const Camera& camera;
};
