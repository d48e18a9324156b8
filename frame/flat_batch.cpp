/*
 * Turns each drawing into finished vertices at the end of one array and keeps a parallel list of
 * records saying which run of vertices shares a state. The adding methods all reserve their room
 * through Add and then fill it, so records follow one another without gaps and keep the order of
 * the calls. The consumer reads both arrays and calls Clear before the next batch.
 */
#include "frame/flat_batch.h"

namespace {

// The colour bytes are left out: only polygons are drawn from them.
void Put(FlatVertex& out, const FlatCorner& c, float z, const FlatColour& colour) {
  out.x = c.x, out.y = c.y, out.z = z, out.u = c.u, out.v = c.v;
  out.r = colour.r, out.g = colour.g, out.b = colour.b, out.a = colour.a;
}

// Four corners as two triangles, corner by corner in the order given.
void PutTriangles(FlatVertex* out, const FlatCorner c[4], const int (&order)[6], float z, const FlatColour& colour) {
  for (int i = 0; i < 6; ++i) Put(out[i], c[order[i]], z, colour);
}

constexpr int kFanOrder[6] = {0, 1, 2, 0, 2, 3};
// The second triangle starts 2 1, not 1 2, so that both wind the same way.
constexpr int kStripOrder[6] = {0, 1, 2, 2, 1, 3};

}  // namespace

FlatColour ColourOfBytes(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  return {float(r) / 255.0f, float(g) / 255.0f, float(b) / 255.0f, float(a) / 255.0f};
}

FlatColour WhiteWithAlpha(float a) { return {1.0f, 1.0f, 1.0f, a}; }

FlatBatch::FlatBatch() {
  // Grown in large steps: a frame's worth of items is laid out without reallocating often.
  vertices.growBy = 1 << 14;
  vertices.minCapacity = 1 << 14;
  records.growBy = 256;
  records.minCapacity = 256;
}

// Only the last record is compared, so equal states with another between them stay separate and
// the order holds. Two rectangles in a row give one record with first 0 and count 12. The returned
// pointer is good only until the next Add, which may move the array, and the caller must fill all
// n vertices.
FlatVertex* FlatBatch::Add(const FlatState& state, int32_t n) {
  if (records.count == 0 || !(records[records.count - 1].state == state)) records.Append({state, vertices.count, 0});
  records[records.count - 1].count += n;
  const int32_t at = vertices.count;
  vertices.SetCount(at + n);
  return vertices.data + at;
}

void FlatBatch::AddQuad(FlatState state, const FlatCorner corners[4], const FlatColour& colour) {
  // state is a copy, so the caller's primitive stays as it was.
  state.primitive = FlatPrimitive::kQuads;
  FlatVertex* out = Add(state, 4);
  for (int i = 0; i < 4; ++i) Put(out[i], corners[i], 0.0f, colour);
}

void FlatBatch::AddFan(const FlatState& state, const FlatCorner corners[4], const FlatColour& colour) {
  PutTriangles(Add(state, 6), corners, kFanOrder, 0.0f, colour);
}

void PutGlyph(FlatVertex* out, const FlatCorner corners[4], float z, const FlatColour& colour) {
  PutTriangles(out, corners, kStripOrder, z, colour);
}

void FlatBatch::AddGlyph(const FlatState& state, const FlatCorner corners[4], float z, const FlatColour& colour) {
  PutGlyph(Add(state, 6), corners, z, colour);
}

void FlatBatch::AddRectangle(const FlatState& state, float x, float y, float w, float h, const FlatColour& colour) {
  // With x = 10 and w = 4 the edges lie at 10.375 and 14.375, which takes in the pixel centres
  // 10.5 to 13.5.
  const float left = x + kPixelOffset, top = y + kPixelOffset;
  const FlatCorner c[4] = {{left, top + h, 0, 0}, {left + w, top + h, 0, 0}, {left + w, top, 0, 0}, {left, top, 0, 0}};
  AddFan(state, c, colour);
}

void FlatBatch::AddLine(const FlatState& state, float x1, float y1, float x2, float y2, const FlatColour& colour) {
  // Two segments, the line and its short end run, so state.primitive must already be kLines.
  FlatVertex* out = Add(state, 4);
  x1 += kPixelOffset, y1 += kPixelOffset, x2 += kPixelOffset, y2 += kPixelOffset;
  const FlatCorner c[4] = {{x1, y1, 0, 0}, {x2, y2, 0, 0}, {x2, y2, 0, 0}, {x2 + kLastPixelRun, y2, 0, 0}};
  for (int i = 0; i < 4; ++i) Put(out[i], c[i], 0.0f, colour);
}

void FlatBatch::AddPolygon(const FlatState& state, int32_t mode, const PolygonVertex* v, int32_t count, bool colours) {
  if (mode < 0 || mode > 2 || count < 3) return;
  // Separate triangles drop leftover vertices, 8 giving 2 triangles, while a fan or strip of 5
  // gives 3.
  const int32_t triangles = mode == 1 ? count / 3 : count - 2;
  FlatVertex* out = Add(state, triangles * 3);
  auto put = [&](FlatVertex& o, const PolygonVertex& p) {
    const FlatColour c = colours ? ColourOfBytes(p.r, p.g, p.b, p.a) : WhiteWithAlpha(1.0f);
    // The bytes are stored even when colours is false and the float colour is white.
    o = {p.x, p.y, 0.0f, p.u, p.v, c.r, c.g, c.b, c.a, {p.r, p.g, p.b, p.a}};
  };
  for (int32_t t = 0; t < triangles; ++t, out += 3) {
    int32_t a, b, c;
    if (mode == 0) {
      a = 0, b = t + 1, c = t + 2;
    } else if (mode == 1) {
      a = 3 * t, b = 3 * t + 1, c = 3 * t + 2;
    } else if (t % 2 == 0) {
      a = t, b = t + 1, c = t + 2;
    } else {
      // Every second triangle of a strip turns the other way round, as GL takes it.
      a = t + 1, b = t, c = t + 2;
    }
    put(out[0], v[a]);
    put(out[1], v[b]);
    put(out[2], v[c]);
  }
}

// Only the counts are reset, so the storage stays for the next batch.
void FlatBatch::Clear() {
  vertices.count = 0;
  records.count = 0;
}
