// The 2D drawing: sprites, frames, the polygon batch, pixels, lines, rectangles, read-back
// and the two camera-facing drawings of a 3D scene. The flat drawings are queued in the
// drawing layer's batch with the texture set-up their drawing binds; the layer draws them
// together before anything else reaches GL.
#include "frame/draw_2d.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "frame/drawing_layer.h"
#include "frame/gl_entry_points.h"
#include "frame/screen_window.h"
#include "frame/sprite_table.h"

// Turns calls in whole screen pixels into corners, texture coordinates and a colour. Screen y
// grows downwards while texture v grows upwards, so a picture's top edge gets the higher v
// throughout. The flat drawings note their sprite binding, add a record to the batch and call
// QueueDone; alpha, colour key and smoothing are read at that call, so a later change does not
// touch what is queued. DrawQuadArray, DrawVertexArray and the billboard instead draw at once with
// the texture already bound. A polygon is built over several calls in these globals, from
// BeginPolygon to EndPolygon, so two batches cannot be open together.
VertexArray<PolygonVertex> PolygonVertices;
int32_t PolygonMode = 0;
// One over the texture's size, turning picture pixels into texture coordinates. BeginPolygon sets
// both scales only for a sprite, so an untextured batch leaves old values here that its vertices
// do not use.
float PolygonUScale = 1.0f;
float PolygonVScale = 1.0f;
// Becomes 1 at the first vertex that is not plain white, or in EndPolygon when the alpha is not 1;
// while it is 0 the batch is queued as uncoloured.
uint8_t PolygonColoured = 0;
// 1 between NewPolygonStrip and the next vertex, which is then stored twice.
uint8_t PolygonStripPending = 0;

namespace {

bool ValidSprite(int32_t n) { return n >= 0 && n < kSpriteCount; }

// Colours keep red in the lowest byte: 0x0000FF is pure red and 0xFF0000 pure blue.
uint8_t Red(uint32_t c) { return uint8_t(c & 255); }
uint8_t Green(uint32_t c) { return uint8_t((c >> 8) & 255); }
uint8_t Blue(uint32_t c) { return uint8_t((c >> 16) & 255); }

// The record state of a sprite drawing: its texture alone, filtered as the screen says.
FlatState SpriteState(const SpriteTable& sprites, const Drawing2D& screen, int32_t s, int32_t wrap) {
  FlatState state;
  state.texture = sprites.Record(s).texture;
  state.filter = screen.SmoothFiltering() ? kFilterLinear : kFilterNearest;
  state.wrap = wrap;
  return state;
}

struct FrameCoords {
  float uLow, uHigh, vLow, vHigh;
};

// Frames are numbered from 0 at the top left, row by row. In a 128 x 64 picture filling its
// texture, with 32 x 32 frames, frame 5 is row 1, column 1: u runs from 0.25 to 0.5 and v from 0
// to 0.5. The frame sizes must not be 0, which the callers check first.
FrameCoords FrameTextureCoords(const SpriteRecord& r, int32_t n) {
  const int32_t fw = r.frameWidth, fh = r.frameHeight;
  const int32_t perRow = r.width / fw;
  int64_t row = 0, column = n;
  // A frame wider than the picture makes perRow 0; skipping the division leaves such a frame in
  // row 0.
  if (perRow != 0) {
    row = n / perRow;
    column = n % perRow;
  }
  const float tw = float(r.textureWidth), th = float(r.textureHeight);
  FrameCoords f;
  f.uLow = float(column) * float(fw) / tw;
  f.uHigh = f.uLow + float(fw) / tw;
  f.vLow = (float(r.height) - float(fh) * float(row + 1)) / th;
  f.vHigh = f.vLow + float(fh) / th;
  return f;
}

// The corners of a w x h rectangle (half sizes hw, hh) turned by angle degrees about its
// centre (cx, cy), counter-clockwise on the screen: local (-hw, -hh), (-hw, hh), (hw, hh),
// (hw, -hh) in that order.
struct TurnedCorners {
  float x[4], y[4];
  // The factor turns degrees into radians. With y growing downwards, a turn of 90 degrees takes
  // the upper left corner (-10, -5) to (-5, 10), the lower left, which is counter-clockwise to the
  // eye.
  TurnedCorners(float cx, float cy, float hw, float hh, float angle) {
    const float S = std::sin(angle * 0.017453292f), C = std::cos(angle * 0.017453292f);
    x[0] = cx - C * hw - S * hh, y[0] = cy - C * hh + S * hw;
    x[1] = cx - C * hw + S * hh, y[1] = cy + C * hh + S * hw;
    x[2] = cx + C * hw + S * hh, y[2] = cy + C * hh - S * hw;
    x[3] = cx + C * hw - S * hh, y[3] = cy - C * hh - S * hw;
  }
};

// The plain sprite's quad: (right, top), (left, top), (left, bottom), (right, bottom), the
// texture's top at v1, as GL_QUADS.
void QueueSpriteQuad(SpriteTable& sprites, const Drawing2D& screen, int32_t s, float right, float top, float left,
                     float bottom, float u0, float u1, float v0, float v1) {
  sprites.NoteSpriteBinding(s);
  const FlatCorner c[4] = {{right, top, u1, v1}, {left, top, u0, v1}, {left, bottom, u0, v0}, {right, bottom, u1, v0}};
  QueueBatch().AddQuad(SpriteState(sprites, screen, s, kWrapRepeat), c, WhiteWithAlpha(screen.Alpha()));
  QueueDone();
}

// A sprite quad that DrawQuadArray would draw: a triangle fan, clamped.
void QueueSpriteFan(SpriteTable& sprites, const Drawing2D& screen, int32_t s, const FlatCorner c[4]) {
  sprites.NoteSpriteBinding(s);
  QueueBatch().AddFan(SpriteState(sprites, screen, s, kWrapClampToEdge), c, WhiteWithAlpha(screen.Alpha()));
  QueueDone();
}

FlatColour DrawingColour(const Drawing2D& screen, uint32_t colour) {
  return ColourOfBytes(Red(colour), Green(colour), Blue(colour), screen.DrawingAlphaFor(colour));
}

}  // namespace

// Puts the GL switches and this object's own settings back together, so that fields such as
// alphaTestThreshold and alpha agree with what GL was told. Afterwards blending is off, alpha is
// 1, smoothing is on, no sprite is bound and the alpha test drops what is nearly transparent.
void Drawing2D::Reset2DState() {
  window.SetViewport(0, 0, 0, 0);
  DrawingStateUnknown();
  GlSetCached(kCacheDepthTest, false);
  GlSetCached(kCacheCullFace, false);
  SetFrontFace(kWindingCounterClockwise);
  GlSetCached(kCacheAlphaTest, true);
  SetAlphaFunc(0.05f);
  alphaTestThreshold = 0.05f;
  SetColour(1, 1, 1, 1);
  GlSetCached(kCacheFog, false);
  GlSetCached(kCacheLineSmooth, false);
  GlSetCached(kCachePointSmooth, false);
  GlSetCached(kCacheStencilTest, false);
  GlSetCached(kCacheNormalize, false);
  GlSetCached(kCacheLighting, false);
  SetShadeModel(kShadeFlat);
  GlSetCached(kCacheColorMaterial, false);
  GlSetCached(kCacheDither, false);
  GlSetCached(kCachePolygonSmooth, false);
  GlSetCached(kCachePolygonOffsetPoint, false);
  GlSetCached(kCacheAutoNormal, false);
  SetFastestHints();
  smoothFiltering = 1;
  sprites.BindSpriteTexture(-1, -1, false, nullptr);
  GlSetCached(kCacheBlend, false);
  blending = 0;
  alpha = 1.0f;
  SetColour(1, 1, 1, 1);
}

// The sign of blending picks the mode: 0 is opaque, above 0 adds the source to the screen, below 0
// mixes the two by the source's alpha.
void Drawing2D::ApplyAlphaMode() {
  GlSetCached(kCacheBlend, blending != 0);
  if (blending != 0) SetBlendFunc(kBlendSourceAlpha, blending > 0 ? kBlendOne : kBlendOneMinusSourceAlpha);
  SetColour(1.0f, 1.0f, 1.0f, alpha);
  // SetAlphaTestThreshold would switch the test on, so it is called only when the test is on
  // already.
  if (GlStateCache[kCacheAlphaTest] != 0) SetAlphaTestThreshold(alphaTestThreshold);
}

// A threshold of 1 or more, or a NaN, switches the test off and leaves the stored threshold as it
// was, so the field keeps the last value below 1.
void Drawing2D::SetAlphaTestThreshold(float t) {
  if (t < 1.0f) {
    GlSetCached(kCacheAlphaTest, true);
    SetAlphaFunc(t);
    alphaTestThreshold = t;
  } else {
    GlSetCached(kCacheAlphaTest, false);
  }
}

void Drawing2D::ApplySmoothFiltering() { MirrorTextureFilter(-1, smoothFiltering ? kFilterLinear : kFilterNearest); }

void Drawing2D::FilterBoundSprites() {
  const int32_t first = sprites.BoundSprite(), second = sprites.BoundSecondSprite();
  // A mipmapped texture keeps its own filter, since the plain ones used here would stop it using
  // its smaller levels.
  if (first < 0 || sprites.BoundMipmapped()) return;
  const int32_t filter = smoothFiltering ? kFilterLinear : kFilterNearest;
  // Two sprites sit on two units, the first on unit 1.
  if (second >= 0 && !OneTextureUnit()) MirrorTextureFilter(1, filter);
  MirrorTextureFilter(0, filter);
  // Unit 0 is left selected, whichever units were visited.
  MirrorSelectUnit(0);
}

uint8_t Drawing2D::DrawingAlphaFor(uint32_t colour) const {
  if (colour == sprites.DrawingColourKey()) return 0;
  // Written as a negation so that a NaN alpha also gives 0 and does not reach the conversion to a
  // byte below.
  if (!(alpha > 0.0f)) return 0;
  if (alpha >= 1.0f) return 255;
  // The fraction is cut off: an alpha of 0.5 gives 127.
  return uint8_t(alpha * 255.0f);
}

void Drawing2D::SetSmoothFiltering(bool flag) { smoothFiltering = flag ? 1 : 0; }

// Any colour but -1 also clears the colour buffer at once, as well as switching the automatic
// clearing on. White is 0xFFFFFF, so it is not mistaken for -1.
void Drawing2D::SetClearColour(int32_t colour) {
  if (colour == -1) {
    autoClear = 0;
    return;
  }
  autoClear = 1;
  const uint32_t c = uint32_t(colour);
  SetClearColourValue(Red(c) / 255.0f, Green(c) / 255.0f, Blue(c) / 255.0f, 1.0f);
  ClearBuffers(kClearColour);
}

void Drawing2D::DrawSprite(int32_t s, int32_t x, int32_t y) {
  if (!ValidSprite(s)) return;
  const SpriteRecord& r = sprites.Record(s);
  // The sums are made in 64 bits, because x or y near the 32-bit limit plus the picture's size
  // would overflow.
  QueueSpriteQuad(sprites, *this, s, float(int64_t(x) + r.width), float(y), float(x), float(int64_t(y) + r.height),
                  0.0f, r.uMax, 0.0f, r.vMax);
}

void Drawing2D::DrawSpriteStretched(int32_t s, int32_t x, int32_t y, int32_t w, int32_t h) {
  if (!ValidSprite(s)) return;
  const SpriteRecord& r = sprites.Record(s);
  // Nothing is swapped for a negative size: x 100 with w -64 puts the picture's right edge at 36,
  // which mirrors it.
  const float fx = float(x), fy = float(y), fw = float(w), fh = float(h);
  const FlatCorner c[4] = {{fx, fy + fh, 0.0f, 0.0f}, {fx + fw, fy + fh, r.uMax, 0.0f}, {fx + fw, fy, r.uMax, r.vMax},
                           {fx, fy, 0.0f, r.vMax}};
  QueueSpriteFan(sprites, *this, s, c);
}

void Drawing2D::DrawSpriteRotoZoom(int32_t s, int32_t x, int32_t y, float angle, float zoom) {
  if (!ValidSprite(s)) return;
  const SpriteRecord& r = sprites.Record(s);
  const float tw = float(r.textureWidth), th = float(r.textureHeight);
  // The coordinates stop half a texel inside the picture, so that smoothing does not blend in
  // texels beyond its edge. A picture 100 wide in a texture 128 wide runs from 0.5/128 to
  // 99.5/128.
  const float uLeft = 0.5f / tw, uRight = (float(r.width) - 0.5f) / tw;
  const float vBottom = 0.5f / th, vTop = (float(r.height) - 0.5f) / th;
  // Turned on the CPU like the frame form, so that consecutive sprites share one draw.
  const TurnedCorners t(float(x + r.width / 2), float(y + r.height / 2), float(r.width) * zoom * 0.5f,
                        float(r.height) * zoom * 0.5f, angle);
  const FlatCorner c[4] = {{t.x[1], t.y[1], uLeft, vBottom}, {t.x[2], t.y[2], uRight, vBottom},
                           {t.x[3], t.y[3], uRight, vTop}, {t.x[0], t.y[0], uLeft, vTop}};
  QueueSpriteFan(sprites, *this, s, c);
}

void Drawing2D::DrawSpriteFrame(int32_t s, int32_t n, int32_t x, int32_t y) {
  if (!ValidSprite(s)) return;
  const SpriteRecord& r = sprites.Record(s);
  // A sprite without a frame size draws nothing; this also keeps FrameTextureCoords from dividing
  // by zero.
  if (r.frameWidth == 0 || r.frameHeight == 0) return;
  const FrameCoords f = FrameTextureCoords(r, n);
  QueueSpriteQuad(sprites, *this, s, float(int64_t(x) + r.frameWidth), float(y), float(x),
                  float(int64_t(y) + r.frameHeight), f.uLow, f.uHigh, f.vLow, f.vHigh);
}

void Drawing2D::DrawSpriteFrameStretched(int32_t s, int32_t n, int32_t x, int32_t y, int32_t w, int32_t h) {
  if (!ValidSprite(s)) return;
  const SpriteRecord& r = sprites.Record(s);
  if (r.frameWidth == 0 || r.frameHeight == 0) return;
  const FrameCoords f = FrameTextureCoords(r, n);
  // The far edges reach a tenth of a pixel further: x 10 with w 32 ends at 42.1. That covers small
  // rounding gaps between adjoining frames without reaching the next pixel's centre at 42.5.
  const float fx = float(x), fy = float(y), far = float(x) + float(w) + 0.1f, low = float(y) + float(h) + 0.1f;
  const FlatCorner c[4] = {{fx, fy, f.uLow, f.vHigh}, {fx, low, f.uLow, f.vLow}, {far, low, f.uHigh, f.vLow},
                           {far, fy, f.uHigh, f.vHigh}};
  QueueSpriteFan(sprites, *this, s, c);
}

void Drawing2D::DrawSpriteFrameRotoZoom(int32_t s, int32_t n, int32_t x, int32_t y, float angle, float zoom) {
  if (!ValidSprite(s)) return;
  const SpriteRecord& r = sprites.Record(s);
  if (r.frameWidth == 0 || r.frameHeight == 0) return;
  const FrameCoords f = FrameTextureCoords(r, n);
  const int32_t fw = r.frameWidth, fh = r.frameHeight;
  const float tw = float(r.textureWidth), th = float(r.textureHeight);
  // Half a texel is taken off each side, so that smoothing does not pull in the neighbouring
  // frame. Frame 1 of 32-wide frames in a texture 128 wide runs from 32.5/128 to 63.5/128.
  const float uLeft = f.uLow + 0.5f / tw, uRight = uLeft + float(fw) / tw - 1.0f / tw;
  const float vBottom = f.vLow + 0.5f / th, vTop = vBottom + float(fh) / th - 1.0f / th;
  const TurnedCorners t(float(x + fw / 2), float(y + fh / 2), float(fw) * zoom * 0.5f, float(fh) * zoom * 0.5f, angle);
  const FlatCorner c[4] = {{t.x[0], t.y[0], uLeft, vTop}, {t.x[1], t.y[1], uLeft, vBottom},
                           {t.x[2], t.y[2], uRight, vBottom}, {t.x[3], t.y[3], uRight, vTop}};
  QueueSpriteFan(sprites, *this, s, c);
}

void Drawing2D::FlushSprites() { FlushDrawing(); }

void Drawing2D::BeginPolygon(int32_t s, int32_t mode) {
  if (s >= kSpriteCount) s = -1;  // outside the table: an untextured batch
  // The binding is recorded; GL gets it with the polygon's record.
  sprites.NoteSpriteBinding(s < 0 ? -1 : s);
  PolygonVertices.Clear(false);  // the buffer is kept for the next batch
  PolygonColoured = 0;
  PolygonMode = mode;
  if (s >= 0) {
    PolygonUScale = 1.0f / float(sprites.Record(s).textureWidth);
    PolygonVScale = 1.0f / float(sprites.Record(s).textureHeight);
  }
  PolygonStripPending = 0;
}

// tx and ty are pixels of the picture counted from its top left. For a picture 60 high in a 128 x
// 64 texture, (50, 0) becomes u 50/128 and v 60/64. The vertex's alpha is fixed here, so an alpha
// changed midway affects only the vertices that follow.
void Drawing2D::AddPolygonVertex(float x, float y, float tx, float ty, uint32_t colour) {
  PolygonVertex v;
  v.x = x;
  v.y = y;
  v.u = 0.0f;
  v.v = 0.0f;
  if (ValidSprite(CurrentTextureSprite)) {
    v.u = tx * PolygonUScale;
    v.v = (float(sprites.Record(CurrentTextureSprite).height) - ty) * PolygonVScale;
  }
  if (colour == 0xFFFFFFu) {
    v.r = v.g = v.b = 255;
  } else {
    v.r = Red(colour);
    v.g = Green(colour);
    v.b = Blue(colour);
    PolygonColoured = 1;
  }
  v.a = DrawingAlphaFor(colour);
  PolygonVertices.Append(v);
  // The first vertex of a new strip is doubled, completing the join that NewPolygonStrip began.
  if (PolygonStripPending) {
    PolygonVertices.Append(v);
    PolygonStripPending = 0;
  }
}

// Joins strips inside one batch with triangles of no area. A B C D followed by E F G is stored as
// A B C D D E E F G, so nothing shows between D and E, and E F G starts at an even place and keeps
// its winding. A call before any vertex, or a second one in a row, does nothing.
void Drawing2D::NewPolygonStrip() {
  if (PolygonVertices.count == 0 || PolygonStripPending) return;
  PolygonStripPending = 1;
  // Copied out first, so that the value does not depend on the array's storage while Append adds
  // to it.
  const PolygonVertex last = PolygonVertices[PolygonVertices.count - 1];
  PolygonVertices.Append(last);
}

void Drawing2D::EndPolygon() {
  const bool textured = CurrentTextureSprite >= 0;
  // White vertices still need their own colours when the alpha is not 1, because the alpha is
  // stored in them.
  if (PolygonColoured || alpha != 1.0f) PolygonColoured = 1;
  FlatState state;
  if (textured) {
    state.texture = BoundTexture;
    state.filter = smoothFiltering ? kFilterLinear : kFilterNearest;
    state.wrap = kWrapRepeat;
  }
  // Vertex colours are interpolated, with dithering, as the batch's own GL state would have it.
  state.shaded = PolygonColoured != 0;
  QueueBatch().AddPolygon(state, PolygonMode, PolygonVertices.data, PolygonVertices.count, PolygonColoured != 0);
  QueueDone();
}

// quad holds four corners of x, y, u, v, hence the stride of 16 bytes. The caller binds the
// texture beforehand; with no sprite bound the coordinates are left out.
void Drawing2D::DrawQuadArray(const float quad[16]) {
  DrawArraysNow(kPrimTriangleFan, quad, 2, CurrentTextureSprite >= 0 ? quad + 2 : nullptr, 16, 4, true);
}

// Draws what the caller has put in textVertices, in the given primitive mode, and leaves the array
// filled.
void Drawing2D::DrawVertexArray(uint32_t mode) {
  if (textVertices.count == 0) return;
  const TextVertex* base = textVertices.data;
  DrawArraysNow(mode, &base->x, 3, CurrentTextureSprite >= 0 ? &base->u : nullptr, int32_t(sizeof(TextVertex)),
                textVertices.count, false);
}

void Drawing2D::DrawPixel(int32_t x, int32_t y, uint32_t colour) {
  sprites.NoteSpriteBinding(-1);
  QueueBatch().AddRectangle(FlatState{}, float(x), float(y), 1.0f, 1.0f, DrawingColour(*this, colour));
  QueueDone();
}

void Drawing2D::DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour) {
  sprites.NoteSpriteBinding(-1);
  FlatState state;
  state.primitive = FlatPrimitive::kLines;
  QueueBatch().AddLine(state, float(x1), float(y1), float(x2), float(y2), DrawingColour(*this, colour));
  QueueDone();
}

void Drawing2D::FillRect(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour) {
  float fx = float(x), fy = float(y), fw = float(w), fh = float(h);
  if (w < 0) {
    // A negative size extends back from the starting pixel and includes it: x 10 with w -3 covers
    // pixels 8, 9 and 10, so the left edge is 8 and the width 3.
    fx = float(int64_t(x) + w + 1);
    fw = -fw;
  }
  if (h < 0) {
    fy = float(int64_t(y) + h + 1);
    fh = -fh;
  }
  sprites.NoteSpriteBinding(-1);
  FlatState state;
  // The key colour draws alpha 0, which the alpha test would drop: it is meant to punch.
  state.alphaTestOff = colour == sprites.DrawingColourKey();
  QueueBatch().AddRectangle(state, fx, fy, fw, fh, DrawingColour(*this, colour));
  QueueDone();
  SetAlphaTestThreshold(alphaTestThreshold);
}

// Returns the colour with red in the lowest byte, as the drawings take it, and without alpha.
uint32_t Drawing2D::ReadPixel(int32_t x, int32_t y) {
  int32_t px = x, py = y, rows = context.height;
  if (!context.DrawingOffscreen()) {
    // The window may be turned, so the point is mapped to the window's own layout before the row
    // is counted.
    window.UnorientPoint(px, py);
    SetReadBuffer(false);
  } else {
    rows = window.OffscreenImageHeight();
    SetReadBuffer(FramebufferObjectsSupported != 0);
  }
  // Black beforehand, so that a read which writes nothing returns 0.
  uint8_t p[4] = {0, 0, 0, 255};
  const bool bgra = context.bgraReadback != 0;
  // GL counts rows from the bottom: with 480 rows, y 0 is row 479.
  ReadFramePixels(px, rows - py - 1, 1, 1, bgra ? kPixelsBgra : kPixelsRgba, 0, p);
  if (bgra) return uint32_t(p[2]) | uint32_t(p[1]) << 8 | uint32_t(p[0]) << 16;
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
}

// The point is the middle of the bottom edge, and the picture stands up from it. It is drawn at
// once and overwrites textVertices, so no text vertices may be waiting there.
void Drawing2D::DrawSpriteBillboard(int32_t s, float x, float y, float z, float size) {
  if (!ValidSprite(s)) return;
  const SpriteRecord& r = sprites.Record(s);
  float m[16];
  ReadModelview(m);
  // The first three rows of the modelview matrix hold the camera's right, up and backward
  // directions in the scene's own axes. The third is the normal, and the other two span the quad,
  // which therefore faces the viewer.
  SetNormal(m[2], m[6], m[10]);
  // across is applied to both sides and upward only once, so a 64 x 64 sprite at size 1 becomes 32
  // wide and 32 high. The divisions are whole: a picture narrower than 4 pixels gets no width.
  const float across = float(r.width / 4) * size, upward = float(r.height / 2) * size;
  const float hr[3] = {m[0] * across, m[4] * across, m[8] * across};
  const float hu[3] = {m[1] * upward, m[5] * upward, m[9] * upward};
  const float uRight = (float(r.width) - 0.5f) / float(r.textureWidth);
  const float vTop = (float(r.height) - 0.5f) / float(r.textureHeight);
  // Binding comes first, because the filter, the wrap mode and the choice to send texture
  // coordinates all depend on the bound sprite.
  sprites.BindSpriteTexture(s, -1, false, nullptr);
  FilterBoundSprites();
  textVertices.SetCount(4);
  textVertices[0] = {x - hr[0], y - hr[1], z - hr[2], 0.0f, 0.0f};
  textVertices[1] = {x + hr[0], y + hr[1], z + hr[2], uRight, 0.0f};
  textVertices[2] = {x + hr[0] + hu[0], y + hr[1] + hu[1], z + hr[2] + hu[2], uRight, vTop};
  textVertices[3] = {x - hr[0] + hu[0], y - hr[1] + hu[1], z - hr[2] + hu[2], 0.0f, vTop};
  MirrorTextureWrap(-1, kWrapClampToEdge);
  DrawVertexArray(kPrimTriangleFan);
}

