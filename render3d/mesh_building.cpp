#include "render3d/mesh_building.h"

#include "runtime/error_words.h"

int32_t BuildSlot = -1;

int32_t StartCodeOfType(int32_t type) {
  if (type == 0) return kStartList;
  if (type == 2) return kStartFan;
  return kStartStrip;
}

namespace {

// The most corners a stream can give: three per vertex from the third after a primitive start.
int64_t CornerBound(const GrowableArray<MeshVertex>& stream) {
  int64_t bound = 0;
  int32_t run = 0;
  for (int32_t i = 0; i < stream.count; ++i) {
    if (IsPrimitiveStart(stream[i].colour)) {
      run = 0;
    } else if (++run >= 3) {
      bound += 3;
    }
  }
  return bound;
}

// Copies of the stream's triangle corners into out, which has room for them; their count.
int32_t Triangulate(const GrowableArray<MeshVertex>& stream, MeshVertex* out) {
  enum Kind { kList, kStrip, kFan };
  // The kind comes from the entry's own colour word: a palette index wraps past 256
  // colours and would turn ordinary colours into primitive starts.
  Kind kind = kList;
  const MeshVertex* w[3];
  int32_t held = 0;
  int32_t parity = 0;
  int32_t written = 0;
  for (int32_t i = 0; i < stream.count; ++i) {
    const MeshVertex& e = stream[i];
    if (e.colour == kStartStrip) {
      kind = kStrip;
      held = 0;
      parity = 0;
      continue;
    }
    if (e.colour == kStartList) {
      kind = kList;
      held = 0;
      continue;
    }
    if (e.colour == kStartFan) {
      kind = kFan;
      held = 0;
      continue;
    }
    w[held++] = &e;
    if (held < 3) continue;
    out[written++] = *w[0];
    out[written++] = *w[1];
    out[written++] = *w[2];
    if (kind == kList) {
      held = 0;
    } else if (kind == kStrip) {
      if (parity == 0)
        w[0] = w[2];
      else
        w[1] = w[2];
      held = 2;
      parity ^= 1;
    } else {
      w[1] = w[2];
      held = 2;
    }
  }
  return written;
}

}  // namespace

void BuildFrameTriangles(MeshFrame& frame) {
  const GrowableArray<MeshVertex>& stream = frame.stream;
  if (stream.count == 0) return;
  const int64_t bound = CornerBound(stream);
  if (bound > INT32_MAX) FatalOutOfMemory();
  frame.triangles.Clear(false);
  frame.triangles.Reserve(int32_t(bound));
  frame.triangles.growBy = frame.triangles.minCapacity = 8;
  frame.triangles.count = Triangulate(stream, frame.triangles.data);
}
