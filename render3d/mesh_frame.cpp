/*
 * Fills vertex colours and manages the storage of animation frames. Copying a frame reuses the
 * target's arrays, moving one swaps them, and growing a frame list empties any old frames it
 * brings back, so storage survives from one mesh to the next.
 */
#include "render3d/mesh_frame.h"

#include <cstring>

void SetVertexColour(MeshVertex& vertex, uint32_t colour) {
  vertex.colour = int32_t(colour);
  // For example 0x0080FF gives red 1, green 128 / 255 and blue 0. The start codes -1, -2 and -3
  // are above this limit.
  if (colour <= 0xFFFFFFFBu) {
    vertex.red = ColourChannel(colour, 0);
    vertex.green = ColourChannel(colour, 8);
    vertex.blue = ColourChannel(colour, 16);
  } else {
    vertex.red = vertex.green = vertex.blue = 1.0f;
  }
  vertex.alpha = 1.0f;
}

MeshVertex PrimitiveStartEntry(int32_t code) {
  MeshVertex e;
  memset(&e, 0, sizeof e);
  SetVertexColour(e, uint32_t(code));
  return e;
}

namespace {

void CopyEntries(GrowableArray<MeshVertex>& to, const GrowableArray<MeshVertex>& from) {
  to.Clear(false);
  to.Reserve(from.count);
  // Skipped when empty, as there may be no storage to copy from.
  if (from.count > 0) memcpy(static_cast<void*>(to.data), from.data, size_t(from.count) * sizeof(MeshVertex));
  to.count = from.count;
}

}  // namespace

MeshFrame& MeshFrame::operator=(const MeshFrame& source) {
  if (this == &source) return *this;
  CopyEntries(stream, source.stream);
  CopyEntries(triangles, source.triangles);
  return *this;
}

MeshFrame& MeshFrame::operator=(MeshFrame&& other) noexcept {
  if (this == &other) return *this;
  stream.SwapWith(other.stream);
  triangles.SwapWith(other.triangles);
  radius = other.radius;
  centre = other.centre;
  return *this;
}

void ResizeFrames(GrowableArray<MeshFrame>& frames, int32_t n) {
  // Never shrinks: a smaller n leaves the frames alone.
  if (n <= frames.count) return;
  frames.Reserve(n);
  // Storage past the count may hold frames of an earlier mesh kept for reuse.
  for (int32_t i = frames.count; i < n; ++i) {
    frames.data[i].stream.Clear(false);
    frames.data[i].triangles.Clear(false);
    frames.data[i].radius = 0.0f;
    frames.data[i].centre = {0.0f, 0.0f, 0.0f};
  }
  frames.count = n;
}
