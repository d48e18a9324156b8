// The 2D drawing layer: sprites, frames, the polygon batch, pixels, lines, rectangles,
// read-back and the two camera-facing drawings of a 3D scene.
#include "frame/draw_2d.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "frame/gl_entry_points.h"
#include "frame/screen_object.h"

VertexArray<PolygonVertex> PolygonVertices;
int32_t PolygonMode = 0;
float PolygonUScale = 1.0f;
float PolygonVScale = 1.0f;
uint8_t PolygonColoured = 0;
uint8_t PolygonStripPending = 0;

namespace {


bool ValidSprite(int32_t n) { return n >= 0 && n < kSpriteCount; }

uint8_t Red(uint32_t c) { return uint8_t(c & 255); }
uint8_t Green(uint32_t c) { return uint8_t((c >> 8) & 255); }
uint8_t Blue(uint32_t c) { return uint8_t((c >> 16) & 255); }

// Pixels, lines and rectangles: integer positions land on pixel centres.
void PushPixelOffset() {
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glTranslatef(0.375f, 0.375f, 0.0f);
  glMatrixMode(GL_MODELVIEW);
}

void PopPixelOffset() {
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
}

struct FrameCoords {
  float uLow, uHigh, vLow, vHigh;
};

FrameCoords FrameTextureCoords(const SpriteRecord& r, int32_t n) {
  const int32_t fw = r.frameWidth, fh = r.frameHeight;
  const int32_t perRow = r.width / fw;
  int64_t row = 0, column = n;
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

// Any cached capability that GL reports on is switched off for the drawing; Restore puts
// back exactly those.
struct CapabilitySuspension {
  int index;
  bool wasOn;
  CapabilitySuspension(int cacheIndex, GLenum cap) : index(cacheIndex), wasOn(glIsEnabled(cap) == GL_TRUE) {
    if (wasOn) {
      GlStateCache[index] = 1;  // GL's answer wins over a stale mirror
      GlSetCached(index, false);
    }
  }
  void Restore() const {
    if (wasOn) GlSetCached(index, true);
  }
};

void MultiplyColumnMajor(const float m[16], const float in[4], float out[4]) {
  for (int i = 0; i < 4; ++i) out[i] = m[i] * in[0] + m[4 + i] * in[1] + m[8 + i] * in[2] + m[12 + i] * in[3];
}

// The corners of a w x h rectangle (half sizes hw, hh) turned by angle degrees about its
// centre (cx, cy), counter-clockwise on the screen: local (-hw, -hh), (-hw, hh), (hw, hh),
// (hw, -hh) in that order.
struct TurnedCorners {
  float x[4], y[4];
  TurnedCorners(float cx, float cy, float hw, float hh, float angle) {
    const float S = std::sin(angle * 0.017453292f), C = std::cos(angle * 0.017453292f);
    x[0] = cx - C * hw - S * hh, y[0] = cy - C * hh + S * hw;
    x[1] = cx - C * hw + S * hh, y[1] = cy + C * hh + S * hw;
    x[2] = cx + C * hw + S * hh, y[2] = cy + C * hh - S * hw;
    x[3] = cx + C * hw - S * hh, y[3] = cy - C * hh - S * hw;
  }
};

// Sprites held back until the next GL call: one shape and one texture state at a time.
constexpr int32_t kBatchVertexLimit = 6 * 8192;
struct SpriteBatch {
  VertexArray<SpriteVertex> vertices;
  SpriteShape shape = SpriteShape::kQuads;
} Batch;

SpriteVertex* QueueVertices(SpriteShape shape, int32_t n) {
  VertexArray<SpriteVertex>& v = Batch.vertices;
  if (v.count > 0 && (Batch.shape != shape || v.count + n > kBatchVertexLimit)) FlushSpriteBatch();
  const bool first = v.count == 0;
  if (first) {
    if (v.capacity < kBatchVertexLimit) v.Reserve(kBatchVertexLimit);
    Batch.shape = shape;
  }
  SpriteVertex* out = v.data + v.count;
  v.count += n;
  if (first) FollowGlCalls();  // from here on every GL call draws the batch first
  return out;
}

// An axis-aligned quad in the corner order of the plain sprite: (right, top), (left, top),
// (left, bottom), (right, bottom), with the texture's top at v1.
void QueueQuad(float right, float top, float left, float bottom, float u0, float u1, float v0, float v1) {
  SpriteVertex* out = QueueVertices(SpriteShape::kQuads, 4);
  out[0] = {right, top, u1, v1};
  out[1] = {left, top, u0, v1};
  out[2] = {left, bottom, u0, v0};
  out[3] = {right, bottom, u1, v0};
}

// A quad that a triangle fan would draw: its two triangles, as the fan makes them.
void QueueFan(const SpriteVertex quad[4]) {
  SpriteVertex* out = QueueVertices(SpriteShape::kFanQuads, 6);
  out[0] = quad[0];
  out[1] = quad[1];
  out[2] = quad[2];
  out[3] = quad[0];
  out[4] = quad[2];
  out[5] = quad[3];
}

// Binds sprite s alone, filtered and wrapped for its drawing; nothing reaches GL when the
// last sprite drawn left exactly this set up.
void UseSpriteTexture(OpenGLLumivane& screen, int32_t s, int32_t wrap) {
  const uint32_t texture = screen.sprites[s].texture;
  const int32_t filter = screen.smoothFiltering ? GL_LINEAR : GL_NEAREST;
  const SpriteTextureSetup& done = SpriteSetup;
  if (done.sprite == s && done.texture == texture && done.filter == filter && done.wrap == wrap &&
      CurrentTextureSprite == s && screen.boundSprite == s && screen.boundSecondSprite == -1 &&
      screen.boundMipmapped == 0)
    return;
  screen.BindSpriteTextureWrapped(s, -1, false, nullptr, wrap);
  MirrorTextureFilter(0, filter);
  SpriteSetup = {s, texture, filter, wrap};
}

}  // namespace

uint8_t OpenGLLumivane::DrawingAlphaFor(uint32_t colour) const {
  if (colour == drawingColourKey) return 0;
  if (!(alpha > 0.0f)) return 0;
  if (alpha >= 1.0f) return 255;
  return uint8_t(alpha * 255.0f);
}

void OpenGLLumivane::SetSmoothFiltering(bool flag) { smoothFiltering = flag ? 1 : 0; }

void OpenGLLumivane::SetClearColour(int32_t colour) {
  if (colour == -1) {
    autoClear = 0;
    return;
  }
  autoClear = 1;
  const uint32_t c = uint32_t(colour);
  glClearColor(Red(c) / 255.0f, Green(c) / 255.0f, Blue(c) / 255.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
}

void OpenGLLumivane::DrawSprite(int32_t s, int32_t x, int32_t y) {
  if (!ValidSprite(s)) return;
  const SpriteRecord& r = sprites[s];
  UseSpriteTexture(*this, s, GL_REPEAT);
  QueueQuad(float(int64_t(x) + r.width), float(y), float(x), float(int64_t(y) + r.height), 0.0f, r.uMax, 0.0f, r.vMax);
}

void OpenGLLumivane::DrawSpriteStretched(int32_t s, int32_t x, int32_t y, int32_t w, int32_t h) {
  if (!ValidSprite(s)) return;
  const SpriteRecord& r = sprites[s];
  UseSpriteTexture(*this, s, GL_CLAMP_TO_EDGE);
  const float fx = float(x), fy = float(y), fw = float(w), fh = float(h);
  const SpriteVertex quad[4] = {{fx, fy + fh, 0.0f, 0.0f}, {fx + fw, fy + fh, r.uMax, 0.0f}, {fx + fw, fy, r.uMax, r.vMax},
                                {fx, fy, 0.0f, r.vMax}};
  QueueFan(quad);
}

void OpenGLLumivane::DrawSpriteRotoZoom(int32_t s, int32_t x, int32_t y, float angle, float zoom) {
  if (!ValidSprite(s)) return;
  const SpriteRecord& r = sprites[s];
  UseSpriteTexture(*this, s, GL_CLAMP_TO_EDGE);
  const float tw = float(r.textureWidth), th = float(r.textureHeight);
  const float uLeft = 0.5f / tw, uRight = (float(r.width) - 0.5f) / tw;
  const float vBottom = 0.5f / th, vTop = (float(r.height) - 0.5f) / th;
  // Turned on the CPU like the frame form, so that consecutive sprites share one draw.
  const TurnedCorners c(float(x + r.width / 2), float(y + r.height / 2), float(r.width) * zoom * 0.5f,
                        float(r.height) * zoom * 0.5f, angle);
  const SpriteVertex quad[4] = {{c.x[1], c.y[1], uLeft, vBottom}, {c.x[2], c.y[2], uRight, vBottom},
                                {c.x[3], c.y[3], uRight, vTop}, {c.x[0], c.y[0], uLeft, vTop}};
  QueueFan(quad);
}

void OpenGLLumivane::SetSpriteFrameSize(int32_t s, int32_t frameWidth, int32_t frameHeight) {
  if (!ValidSprite(s)) return;
  auto fit = [](int32_t v) { return int16_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v); };
  sprites[s].frameWidth = fit(frameWidth);
  sprites[s].frameHeight = fit(frameHeight);
}

void OpenGLLumivane::DrawSpriteFrame(int32_t s, int32_t n, int32_t x, int32_t y) {
  if (!ValidSprite(s)) return;
  const SpriteRecord& r = sprites[s];
  if (r.frameWidth == 0 || r.frameHeight == 0) return;
  const FrameCoords f = FrameTextureCoords(r, n);
  UseSpriteTexture(*this, s, GL_REPEAT);
  QueueQuad(float(int64_t(x) + r.frameWidth), float(y), float(x), float(int64_t(y) + r.frameHeight), f.uLow, f.uHigh,
            f.vLow, f.vHigh);
}

void OpenGLLumivane::DrawSpriteFrameStretched(int32_t s, int32_t n, int32_t x, int32_t y, int32_t w, int32_t h) {
  if (!ValidSprite(s)) return;
  const SpriteRecord& r = sprites[s];
  if (r.frameWidth == 0 || r.frameHeight == 0) return;
  const FrameCoords f = FrameTextureCoords(r, n);
  UseSpriteTexture(*this, s, GL_CLAMP_TO_EDGE);
  const float fx = float(x), fy = float(y), far = float(x) + float(w) + 0.1f, low = float(y) + float(h) + 0.1f;
  const SpriteVertex quad[4] = {{fx, fy, f.uLow, f.vHigh}, {fx, low, f.uLow, f.vLow}, {far, low, f.uHigh, f.vLow},
                                {far, fy, f.uHigh, f.vHigh}};
  QueueFan(quad);
}

void OpenGLLumivane::DrawSpriteFrameRotoZoom(int32_t s, int32_t n, int32_t x, int32_t y, float angle, float zoom) {
  if (!ValidSprite(s)) return;
  const SpriteRecord& r = sprites[s];
  if (r.frameWidth == 0 || r.frameHeight == 0) return;
  const FrameCoords f = FrameTextureCoords(r, n);
  UseSpriteTexture(*this, s, GL_CLAMP_TO_EDGE);
  const int32_t fw = r.frameWidth, fh = r.frameHeight;
  const float tw = float(r.textureWidth), th = float(r.textureHeight);
  const float uLeft = f.uLow + 0.5f / tw, uRight = uLeft + float(fw) / tw - 1.0f / tw;
  const float vBottom = f.vLow + 0.5f / th, vTop = vBottom + float(fh) / th - 1.0f / th;
  const TurnedCorners c(float(x + fw / 2), float(y + fh / 2), float(fw) * zoom * 0.5f, float(fh) * zoom * 0.5f, angle);
  const SpriteVertex quad[4] = {{c.x[0], c.y[0], uLeft, vTop}, {c.x[1], c.y[1], uLeft, vBottom},
                                {c.x[2], c.y[2], uRight, vBottom}, {c.x[3], c.y[3], uRight, vTop}};
  QueueFan(quad);
}

void OpenGLLumivane::FlushSprites() { FlushSpriteBatch(); }

bool SpriteBatchPending() { return Batch.vertices.count > 0; }

void FlushSpriteBatch() {
  const int32_t n = Batch.vertices.count;
  if (n == 0) return;
  // Emptied first: the calls below must not find anything held back.
  Batch.vertices.count = 0;
  FollowGlCalls();
  const SpriteVertex* v = Batch.vertices.data;
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(2, GL_FLOAT, sizeof(SpriteVertex), &v->x);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glTexCoordPointer(2, GL_FLOAT, sizeof(SpriteVertex), &v->u);
  glDrawArrays(Batch.shape == SpriteShape::kQuads ? GL_QUADS : GL_TRIANGLES, 0, n);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
}

void OpenGLLumivane::BeginPolygon(int32_t s, int32_t mode) {
  if (s >= kSpriteCount) s = -1;  // outside the table: an untextured batch
  BindSpriteTexture(s < 0 ? -1 : s, -1, false, nullptr);
  PolygonVertices.Clear(false);  // the buffer is kept for the next batch
  PolygonColoured = 0;
  PolygonMode = mode;
  if (s >= 0) {
    PolygonUScale = 1.0f / float(sprites[s].textureWidth);
    PolygonVScale = 1.0f / float(sprites[s].textureHeight);
  }
  PolygonStripPending = 0;
}

void OpenGLLumivane::AddPolygonVertex(float x, float y, float tx, float ty, uint32_t colour) {
  PolygonVertex v;
  v.x = x;
  v.y = y;
  v.u = 0.0f;
  v.v = 0.0f;
  if (ValidSprite(CurrentTextureSprite)) {
    v.u = tx * PolygonUScale;
    v.v = (float(sprites[CurrentTextureSprite].height) - ty) * PolygonVScale;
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
  if (PolygonStripPending) {
    PolygonVertices.Append(v);
    PolygonStripPending = 0;
  }
}

void OpenGLLumivane::NewPolygonStrip() {
  if (PolygonVertices.count == 0 || PolygonStripPending) return;
  PolygonStripPending = 1;
  const PolygonVertex last = PolygonVertices[PolygonVertices.count - 1];
  PolygonVertices.Append(last);
}

void OpenGLLumivane::EndPolygon() {
  const bool textured = CurrentTextureSprite >= 0;
  const PolygonVertex* base = PolygonVertices.data;
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(2, GL_FLOAT, sizeof(PolygonVertex), base ? &base->x : nullptr);
  if (textured) {
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, sizeof(PolygonVertex), base ? &base->u : nullptr);
  }
  if (PolygonColoured || alpha != 1.0f) {
    PolygonColoured = 1;
    GlSetCached(kCacheDither, true);
    glShadeModel(GL_SMOOTH);
    glEnableClientState(GL_COLOR_ARRAY);
    glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(PolygonVertex), base ? &base->r : nullptr);
  }
  if (textured) ApplySmoothFiltering();
  static const GLenum kModes[3] = {GL_TRIANGLE_FAN, GL_TRIANGLES, GL_TRIANGLE_STRIP};
  if (PolygonMode >= 0 && PolygonMode <= 2 && PolygonVertices.count > 0)
    glDrawArrays(kModes[PolygonMode], 0, GLsizei(PolygonVertices.count));
  glDisableClientState(GL_VERTEX_ARRAY);
  if (textured) glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  if (PolygonColoured) {
    glColor4f(1.0f, 1.0f, 1.0f, alpha);
    glDisableClientState(GL_COLOR_ARRAY);
    glShadeModel(GL_FLAT);
    GlSetCached(kCacheDither, false);
  }
}

void OpenGLLumivane::DrawVertexArray(uint32_t mode) {
  if (textVertices.count == 0) return;
  const TextVertex* base = textVertices.data;
  const bool textured = CurrentTextureSprite >= 0;
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(3, GL_FLOAT, sizeof(TextVertex), &base->x);
  if (textured) {
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, sizeof(TextVertex), &base->u);
  }
  glDrawArrays(GLenum(mode), 0, GLsizei(textVertices.count));
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
}

void OpenGLLumivane::DrawPixel(int32_t x, int32_t y, uint32_t colour) {
  glColor4ub(Red(colour), Green(colour), Blue(colour), DrawingAlphaFor(colour));
  BindSpriteTexture(-1, -1, false, nullptr);
  PushPixelOffset();
  glBegin(GL_POINTS);
  glVertex2i(x, y);
  glEnd();
  PopPixelOffset();
  glColor4f(1.0f, 1.0f, 1.0f, alpha);
}

void OpenGLLumivane::DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour) {
  glColor4ub(Red(colour), Green(colour), Blue(colour), DrawingAlphaFor(colour));
  BindSpriteTexture(-1, -1, false, nullptr);
  PushPixelOffset();
  glBegin(GL_LINES);
  glVertex2i(x1, y1);
  glVertex2i(x2, y2);
  glEnd();
  // The line rule leaves the last pixel out: set it too.
  glBegin(GL_POINTS);
  glVertex2i(x2, y2);
  glEnd();
  PopPixelOffset();
  glColor4f(1.0f, 1.0f, 1.0f, alpha);
}

void OpenGLLumivane::FillRect(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour) {
  float fx = float(x), fy = float(y), fw = float(w), fh = float(h);
  if (w < 0) {
    fx = float(int64_t(x) + w + 1);
    fw = -fw;
  }
  if (h < 0) {
    fy = float(int64_t(y) + h + 1);
    fh = -fh;
  }
  glColor4ub(Red(colour), Green(colour), Blue(colour), DrawingAlphaFor(colour));
  BindSpriteTexture(-1, -1, false, nullptr);
  // The key colour draws alpha 0, which the alpha test would drop: it is meant to punch.
  if (colour == drawingColourKey) GlSetCached(kCacheAlphaTest, false);
  PushPixelOffset();
  const float quad[16] = {fx, fy + fh, 0, 0, fx + fw, fy + fh, 0, 0, fx + fw, fy, 0, 0, fx, fy, 0, 0};
  DrawQuadArray(quad);
  PopPixelOffset();
  glColor4f(1.0f, 1.0f, 1.0f, alpha);
  SetAlphaTestThreshold(alphaTestThreshold);
}

uint32_t OpenGLLumivane::ReadPixel(int32_t x, int32_t y) {
  int32_t px = x, py = y, rows = height;
  if (currentOffscreen == -1) {
    UnorientPoint(px, py);
    glReadBuffer(GL_BACK);
  } else {
    const int32_t s = renderTargets[currentOffscreen].sprite;
    rows = ValidSprite(s) ? sprites[s].height : 0;
    glReadBuffer(FramebufferObjectsSupported ? GL_COLOR_ATTACHMENT0_EXT : GL_BACK);
  }
  uint8_t p[4] = {0, 0, 0, 255};
  glReadPixels(px, rows - py - 1, 1, 1, bgraReadback ? GL_BGRA : GL_RGBA, GL_UNSIGNED_BYTE, p);
  if (bgraReadback) return uint32_t(p[2]) | uint32_t(p[1]) << 8 | uint32_t(p[0]) << 16;
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
}

void OpenGLLumivane::DrawSpriteBillboard(int32_t s, float x, float y, float z, float size) {
  if (!ValidSprite(s)) return;
  const SpriteRecord& r = sprites[s];
  GLfloat m[16];
  glGetFloatv(GL_MODELVIEW_MATRIX, m);
  glNormal3f(m[2], m[6], m[10]);
  const float across = float(r.width / 4) * size, upward = float(r.height / 2) * size;
  const float hr[3] = {m[0] * across, m[4] * across, m[8] * across};
  const float hu[3] = {m[1] * upward, m[5] * upward, m[9] * upward};
  const float uRight = (float(r.width) - 0.5f) / float(r.textureWidth);
  const float vTop = (float(r.height) - 0.5f) / float(r.textureHeight);
  BindSpriteTexture(s, -1, false, nullptr);
  textVertices.SetCount(4);
  textVertices[0] = {x - hr[0], y - hr[1], z - hr[2], 0.0f, 0.0f};
  textVertices[1] = {x + hr[0], y + hr[1], z + hr[2], uRight, 0.0f};
  textVertices[2] = {x + hr[0] + hu[0], y + hr[1] + hu[1], z + hr[2] + hu[2], uRight, vTop};
  textVertices[3] = {x - hr[0] + hu[0], y - hr[1] + hu[1], z - hr[2] + hu[2], 0.0f, vTop};
  MirrorTextureWrap(-1, GL_CLAMP_TO_EDGE);
  DrawVertexArray(GL_TRIANGLE_FAN);
}

void OpenGLLumivane::PrintTextBillboard(int32_t font, const char* text, float x, float y, float z, float size) {
  if (font < 0 || font > 31 || !text || !text[0] || !renderer3D) return;
  const int32_t n = kFirstFontSprite + font;
  const SpriteRecord& r = sprites[n];
  const size_t length = std::min(strlen(text), size_t(INT32_MAX / 4));  // 4 vertices each must fit the count
  const CapabilitySuspension culling(kCacheCullFace, GL_CULL_FACE);
  const CapabilitySuspension lighting(kCacheLighting, GL_LIGHTING);
  const float* mv = cameraView;
  if (size == 0.0f) {
    const float point[4] = {x, y, z, 1.0f};
    float eye[4], clip[4];
    MultiplyColumnMajor(mv, point, eye);
    MultiplyColumnMajor(cameraProjection, eye, clip);
    if (clip[3] != 0.0f) {
      const float nx = clip[0] / clip[3], ny = clip[1] / clip[3], nz = clip[2] / clip[3];
      const float sx = (nx + 1.0f) * float(viewportWidth) / 2.0f;
      const float sy = float(viewportHeight) - (ny + 1.0f) * float(viewportHeight) / 2.0f;
      glMatrixMode(GL_PROJECTION);
      glPushMatrix();
      glLoadIdentity();
      glOrtho(0, viewportWidth, viewportHeight, 0, -1, 1);
      glMatrixMode(GL_MODELVIEW);
      glPushMatrix();
      glLoadIdentity();
      const float cellWidth = float(r.width / 16);
      PrintText(font, text, sx - cellWidth * float(length) / 2.0f, sy - float(r.height) / 8.0f, -nz, false);
      glMatrixMode(GL_PROJECTION);
      glPopMatrix();
      glMatrixMode(GL_MODELVIEW);
      glPopMatrix();
    }
  } else {
    const float scale = float(r.width / 16) * size;
    const float right[3] = {mv[0] * scale, mv[4] * scale, mv[8] * scale};
    const float up[3] = {mv[1] * scale, mv[5] * scale, mv[9] * scale};
    BindSpriteTexture(n, -1, false, nullptr);
    const float du = r.uMax / 16.0f;
    const bool tall = r.height > r.width;
    const int32_t rows = tall ? 16 : 8, modulo = tall ? 256 : 128;
    const float dv = r.vMax / float(rows);
    const float half = float(length) / 2.0f;
    float a[3] = {x - right[0] * half, y - right[1] * half, z - right[2] * half};
    textVertices.SetCount(int32_t(length) * 4);
    for (size_t i = 0; i < length; ++i) {
      const int32_t k = int32_t(uint8_t(text[i])) % modulo;
      const float u = float(k % 16) * du, v = float(rows - 1 - k / 16) * dv;
      const float b[3] = {a[0] + right[0], a[1] + right[1], a[2] + right[2]};
      textVertices[i * 4 + 0] = {a[0], a[1], a[2], u, v};
      textVertices[i * 4 + 1] = {b[0], b[1], b[2], u + du, v};
      textVertices[i * 4 + 2] = {b[0] + up[0], b[1] + up[1], b[2] + up[2], u + du, v + dv};
      textVertices[i * 4 + 3] = {a[0] + up[0], a[1] + up[1], a[2] + up[2], u, v + dv};
      for (int j = 0; j < 3; ++j) a[j] = b[j];
    }
    DrawVertexArray(GL_QUADS);
  }
  culling.Restore();
  lighting.Restore();
}
