// Vertex records of the 2D drawing arrays and the per-sprite alpha-mask table.
#pragma once
#include <cstdint>

#include "runtime/growable_array.h"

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

// One vertex of a quad drawn with DrawQuadArray and of the sprite batch (stride 16).
struct SpriteVertex {
  float x, y;
  float u, v;
};
static_assert(sizeof(SpriteVertex) == 16);

// One alpha mask per sprite number, made on the first collision test that needs it.
// Owns the masks: they go with the screen object.
struct SpriteAlphaMasks {
  SpriteAlphaMasks();
  ~SpriteAlphaMasks();
  SpriteAlphaMasks(const SpriteAlphaMasks&) = delete;
  SpriteAlphaMasks& operator=(const SpriteAlphaMasks&) = delete;
  uint8_t*& operator[](int32_t n) { return masks[n]; }
  uint8_t* operator[](int32_t n) const { return masks[n]; }
  // Frees mask n and forgets it.
  void Free(int32_t n);

  uint8_t** masks = nullptr;
};
