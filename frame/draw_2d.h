// The process-wide state of the 2D drawing: the polygon batch, and the texture that the last
// BindSpriteTexture put on unit 0.
#pragma once
#include <cstdint>

#include "frame/vertex_arrays.h"

extern VertexArray<PolygonVertex> PolygonVertices;
extern int32_t PolygonMode;  // 0 triangle fan, 1 triangles, 2 triangle strip
extern float PolygonUScale;
extern float PolygonVScale;
extern uint8_t PolygonColoured;
extern uint8_t PolygonStripPending;

// The GL name BindSpriteTexture last put on unit 0; 0 when it switched texturing off. The
// polygon batch is drawn with it.
extern uint32_t BoundTexture;
