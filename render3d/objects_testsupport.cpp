/*
 * Makes a one-frame mesh from loose corners, computing bounds last because they depend on them;
 * the vertices differ in nothing but position.
 */
#include "render3d/objects_testsupport.h"

#include "render3d/collision_queries.h"

float TestLevelMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

void MeshFromTriangles(MeshObjectX& mesh, const Vec3* corners, int32_t count) {
  mesh.Clear(true);
  ResizeFrames(mesh.frames, 1);
  MeshFrame& f = mesh.frames[0];
  MeshVertex v = {};
  v.colour = 0xFFFFFF;
  for (int32_t i = 0; i < count; ++i) {
    v.position = corners[i];
    f.triangles.Append(v);
  }
  mesh.ComputeBounds();
}
