// Vertex records of the 2D drawing arrays.
#pragma once
#include <cstdint>

#include "../runtime/growable_array.h"

// The text and polygon vertex lists: grown in steps of 128 above a first 512 vertices.
template <typename T>
using VertexArray = GrowableArray<T>;

// One vertex of the polygon batch, handed to GL as it is (stride 20).
struct PolygonVertex {
  float x, y;
  float u, v;
  uint8_t r, g, b, a;
};
static_assert(sizeof(PolygonVertex) == 20);

// One vertex of the text and billboard arrays (stride 20, texture coordinates 12 bytes in).
struct TextVertex {
  float x, y, z;
  float u, v;
};
static_assert(sizeof(TextVertex) == 20);
