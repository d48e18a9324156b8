// The edge adjacency as first built, every edge against every edge of every later
// triangle: the reference the hashed build must equal, for tests and benchmarks.
#pragma once
#include <cstdint>
#include <vector>

#include "mesh_model.h"

// The neighbour of each edge 3t + e of the whole triangles in corners, -1 for none.
std::vector<int32_t> QuadraticEdgeNeighbours(const GrowableArray<MeshVertex>& corners);
