// The process-wide polygon batch of the 2D drawing layer.
#pragma once
#include <cstdint>

#include "frame/vertex_arrays.h"

extern VertexArray<PolygonVertex> PolygonVertices;
extern int32_t PolygonMode;  // 0 triangle fan, 1 triangles, 2 triangle strip
extern float PolygonUScale;
extern float PolygonVScale;
extern uint8_t PolygonColoured;
extern uint8_t PolygonStripPending;
