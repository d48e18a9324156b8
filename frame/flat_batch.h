// The batch of flat drawings: sprites, rectangles, lines, pixels, polygons and text glyphs held
// back as vertices, in records of one primitive, one texture set-up and one draw state. This
// part only lays the vertices out, on the CPU; the drawing layer (frame/drawing_layer.h) draws
// the records, one glDrawArrays each, when it flushes.
//
// Every item is drawn as the primitive GL was given for it before, or as the triangles GL
// itself would make of that, in GL's own vertex order, so that the picture does not change: a
// GL_QUADS quad stays one, a quad drawn as a triangle fan becomes corners 0 1 2, 0 2 3, a
// character of a text strip 0 1 2, 2 1 3.
#pragma once
#include <cstdint>

#include "vertex_arrays.h"
#include "../runtime/growable_array.h"

// One vertex as GL takes it from the arrays: position, texture coordinate, colour. The colour
// is kept as GL keeps a colour it was given (glColor4f, glColor4ub); a polygon's vertex colours
// also as the bytes it was given, since interpolated colours come out as GL interpolates
// bytes only when the array holds bytes.
struct FlatVertex {
  float x, y, z;
  float u, v;
  float r, g, b, a;
  uint8_t bytes[4];
};
static_assert(sizeof(FlatVertex) == 40);

// Quads keep GL's own split of them, four vertices each.
enum class FlatPrimitive : uint8_t { kTriangles, kQuads, kLines };

// What a record is drawn with besides its vertices. Everything else (blending, the alpha test
// and its reference, viewport, matrices, the target) is the same for the whole batch: the
// layer draws the batch before it changes any of that.
struct FlatState {
  FlatPrimitive primitive = FlatPrimitive::kTriangles;
  // Smooth shading and dithering for vertex colours that vary (coloured polygons), which
  // are drawn from the colour bytes.
  bool shaded = false;
  // Drawn with the alpha test off (the key colour's rectangle writes alpha-0 pixels).
  bool alphaTestOff = false;
  // The texture on unit 0; 0 = texturing off.
  uint32_t texture = 0;
  // Both filters and both wrap modes of the texture; 0 leaves them as the texture has them.
  int32_t filter = 0;
  int32_t wrap = 0;
  bool operator==(const FlatState&) const = default;
};

struct FlatRecord {
  FlatState state;
  int32_t first;
  int32_t count;
};

// A colour as GL keeps it: bytes become byte / 255.
struct FlatColour {
  float r, g, b, a;
};
FlatColour ColourOfBytes(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
FlatColour WhiteWithAlpha(float a);

// A corner of a quad: position and texture coordinate.
struct FlatCorner {
  float x, y, u, v;
};

// Integer positions land on pixel centres: the vertices of rectangles and lines are moved by
// this on the CPU, which sets the pixels a projection moved by it sets.
constexpr float kPixelOffset = 0.375f;
// The short run from a line's last point that sets its last pixel (the line rule leaves it
// out): out of that pixel's diamond and into no other.
constexpr float kLastPixelRun = 0.7f;

// The two triangles of one character of a text strip into out[0..5].
void PutGlyph(FlatVertex* out, const FlatCorner corners[4], float z, const FlatColour& colour);

class FlatBatch {
 public:
  FlatBatch();
  FlatBatch(const FlatBatch&) = delete;
  FlatBatch& operator=(const FlatBatch&) = delete;

  // Room for n vertices drawn with state: the last record grows when it has that state,
  // else a new one is opened.
  FlatVertex* Add(const FlatState& state, int32_t n);

  // A quad in GL_QUADS order (the state's primitive becomes quads), a quad drawn as a
  // triangle fan.
  void AddQuad(FlatState state, const FlatCorner corners[4], const FlatColour& colour);
  void AddFan(const FlatState& state, const FlatCorner corners[4], const FlatColour& colour);
  // One character of a text strip: its corners in the strip's order, at depth z.
  void AddGlyph(const FlatState& state, const FlatCorner corners[4], float z, const FlatColour& colour);
  // A filled rectangle of pixels, or a single pixel, with the pixel offset.
  void AddRectangle(const FlatState& state, float x, float y, float w, float h, const FlatColour& colour);
  // A line with both end pixels, with the pixel offset.
  void AddLine(const FlatState& state, float x1, float y1, float x2, float y2, const FlatColour& colour);
  // The polygon batch as GL draws it: mode 0 fan, 1 triangles, 2 strip; other modes and too
  // few vertices add nothing. colours picks the vertices' own colours over opaque white.
  void AddPolygon(const FlatState& state, int32_t mode, const PolygonVertex* vertices, int32_t count, bool colours);

  void Clear();
  bool Empty() const { return vertices.count == 0; }
  int32_t VertexCount() const { return vertices.count; }
  int32_t RecordCount() const { return records.count; }
  const FlatVertex* Vertices() const { return vertices.data; }
  const FlatRecord& Record(int32_t i) const { return records[i]; }

 private:
  GrowableArray<FlatVertex> vertices;
  GrowableArray<FlatRecord> records;
};
