// Test support for the object tests: the level matrix the queries see, and meshes made
// straight from triangle corners.
#pragma once
#include <cstdint>

#include "mesh_model.h"

// The level matrix the collision tests hand to the queries (column-major).
extern float TestLevelMatrix[16];

// Frame 0 of the mesh holds exactly these corners as triangles, bounds computed.
void MeshFromTriangles(MeshObjectX& mesh, const Vec3* corners, int32_t count);
