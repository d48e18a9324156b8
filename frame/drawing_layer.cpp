/*
 * Stands between the engine and OpenGL: it gathers flat shapes into a batch, remembers state it
 * has set and skips calls that would change nothing. Shapes go into the batch that QueueBatch
 * returns, and QueueDone closes each addition. Functions that touch GL run Before first, which
 * draws the waiting shapes under the state they were queued for and then drops remembered state
 * that outside calls may have changed. The Raw helpers beneath compare with the mirror and leave
 * both steps to their callers. DrawingContextMade has to run for each new context, and BeginOwnGl
 * ahead of GL calls made elsewhere.
 */
#include "frame/drawing_layer.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "frame/gl_entry_points.h"
#include "frame/gl_table.h"
#include "platform/gl_calls.h"
#include "platform/window.h"
#include "runtime/program_calls.h"

// Every GL call of the layer goes through CALL, which counts it.
#define CALL(...) (++GlCalls, __VA_ARGS__)

// An entry is 1 for on, 0 for off, or unknown, which makes the next SetCachedRaw go to GL
// whichever way it switches. The list has to grow with kGlStateCacheSize: an entry left out would
// start as 0 and be taken for a capability known to be off.
int32_t GlStateCache[kGlStateCacheSize] = {
    kGlStateUnknown, kGlStateUnknown, kGlStateUnknown, kGlStateUnknown, kGlStateUnknown, kGlStateUnknown,
    kGlStateUnknown, kGlStateUnknown, kGlStateUnknown, kGlStateUnknown, kGlStateUnknown, kGlStateUnknown,
    kGlStateUnknown, kGlStateUnknown, kGlStateUnknown, kGlStateUnknown, kGlStateUnknown, kGlStateUnknown,
    kGlStateUnknown, kGlStateUnknown, kGlStateUnknown, kGlStateUnknown};

namespace {

// CALL raises this and then yields the GL call's own value through the comma operator, so it can
// stand inside a return, a cast or a condition.
uint64_t GlCalls = 0;

// ---- State the layer mirrors ----

struct UnitMirror {
  // Minus one equals neither 0 nor 1, so the first EnableTextureRaw on the unit reaches GL.
  int8_t enabled = -1;  // GL_TEXTURE_2D: -1 unknown
  // A flag of its own, because name 0 is a real binding and cannot also mean unknown.
  bool boundKnown = false;
  uint32_t bound = 0;
};

// EnableTextureRaw and BindTextureRaw index unit[] without a check, so the unit they get must be 0
// or 1.
struct TextureUnitsMirror {
  int activeUnit = -1;
  UnitMirror unit[2];
} Units;

// Filters and wrap modes are set in pairs; 0 = unknown.
struct TextureParams {
  int32_t filter = 0;
  int32_t wrap = 0;
};
// Keyed by texture name and not by unit, because GL keeps filters and wrap modes in the texture
// object: they follow it to whichever unit it is bound on.
std::unordered_map<uint32_t, TextureParams> KnownParams;

// True only while GL's alpha function is GL_GREATER with AlphaRef as its reference; with another
// function the pair counts as unknown.
bool AlphaRefKnown = false;
float AlphaRef = 0.0f;
// True while the pack and unpack settings are those ResetPixelStore sets. A function that changes
// one for a transfer has to put it back before it returns.
bool PixelStoreKnown = false;
int32_t TextureLimit = -1;  // -1 until asked of this context
// What the window's frame buffer makes of each value of red, green and blue.
uint8_t KeptChannel[3][256];

// Set by BeginOwnGl: the next engine call cannot trust the mirror. Above zero while the 3D
// renderer does its GL work: nothing waits. The renderer changes state through the layer
// alone, so the mirror stays true across its work.
bool MirrorStale = false;
int RendererDepth = 0;

// GlStateCache is not part of this: GlStateCacheSetUnknown and DrawingStateUnknown reset it.
// KnownParams has a switch of its own because it describes texture objects, not the state of the
// units.
void ForgetMirror(bool objectsToo) {
  Units = TextureUnitsMirror();
  if (objectsToo) KnownParams.clear();
  AlphaRefKnown = false;
  PixelStoreKnown = false;
}

// Until a context's frame buffer is learned, a colour reads back as it was drawn.
void KeepColoursAsTheyAre() {
  // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
  for (int c = 0; c < 3; ++c)
    for (int v = 0; v < 256; ++v) KeptChannel[c][v] = uint8_t(v);
}

// What the mirror knows, once GL calls not made here may have changed it.
void TrustCheck() {
  // One announcement costs one reset: the flag drops here, and what the layer sets afterwards is
  // remembered again.
  if (MirrorStale) {
    ForgetMirror(true);
    MirrorStale = false;
  }
}

// ---- The batch ----

// Drawn out when it holds this many vertices: memory stays bounded on any frame.
constexpr int32_t kBatchVertexLimit = 1 << 18;
// One vertex list cut into records; each record is a run (first, count) with the FlatState it is
// drawn under.
FlatBatch Batch;
// Keeps Before and FlushDrawing from starting the batch again while DrawBatch is still walking
// through it.
bool Drawing = false;  // set while the batch is being drawn

void DrawBatch();

// Before any GL call of the layer: what is held back comes first.
inline void Before() {
  // The waiting shapes count on the state GL has now, so they must be drawn before the caller
  // changes anything.
  if (!Batch.Empty() && !Drawing) DrawBatch();
  TrustCheck();
}

bool Multitexture() { return Gl.glActiveTextureARB != nullptr; }

// The mirror's own calls: no flush, no trust check (the callers did both).
void SelectUnitRaw(int unit) {
  // Without the multitexture entry GL has a single unit and nothing to select; activeUnit then
  // stays -1, which is why ActiveUnit answers 0 for that case by itself.
  if (!Multitexture() || Units.activeUnit == unit) return;
  CALL(Gl.glActiveTextureARB(GLenum(GL_TEXTURE0_ARB + unit)));
  Units.activeUnit = unit;
}

void EnableTextureRaw(int unit, bool on) {
  UnitMirror& u = Units.unit[unit];
  // Returns before selecting, so the active unit may still be another one afterwards. A caller
  // that needs this unit active has to call SelectUnitRaw itself, as UseRecordTexture does at its
  // end.
  if (u.enabled == (on ? 1 : 0)) return;
  SelectUnitRaw(unit);
  if (on)
    CALL(Gl.glEnable(GL_TEXTURE_2D));
  else
    CALL(Gl.glDisable(GL_TEXTURE_2D));
  u.enabled = on ? 1 : 0;
}

// As with enabling, a binding already in place returns without selecting the unit.
void BindTextureRaw(int unit, uint32_t name) {
  UnitMirror& u = Units.unit[unit];
  if (u.boundKnown && u.bound == name) return;
  SelectUnitRaw(unit);
  CALL(Gl.glBindTexture(GL_TEXTURE_2D, name));
  u.boundKnown = true;
  u.bound = name;
}

// With multitexture this is -1 until SelectUnitRaw has run since the mirror was last forgotten.
int ActiveUnit() { return Multitexture() ? Units.activeUnit : 0; }

// Gives both parameters of a pair (minifying and magnifying filter, or wrap along S and T) the
// same value; the member pointer picks the remembered field that stands for the pair. A negative
// unit means the active one.
void ParameterPairRaw(int unit, GLenum first, GLenum second, int32_t value, int32_t TextureParams::*field) {
  if (unit < 0) unit = ActiveUnit();
  if (unit < 0 || !Units.unit[unit].boundKnown) {
    // Which texture this reaches is not known: it is set, and nothing is remembered of it.
    CALL(Gl.glTexParameteri(GL_TEXTURE_2D, first, value));
    CALL(Gl.glTexParameteri(GL_TEXTURE_2D, second, value));
    // The texture reached may be one that has an entry. A leftover entry would make a later call
    // skip a change GL needs, so all of them go.
    KnownParams.clear();
    return;
  }
  // A texture not seen before gets a fresh entry of zeros here, and 0 means unknown, so its first
  // value goes to GL.
  TextureParams& p = KnownParams[Units.unit[unit].bound];
  if (p.*field == value) return;
  SelectUnitRaw(unit);
  CALL(Gl.glTexParameteri(GL_TEXTURE_2D, first, value));
  CALL(Gl.glTexParameteri(GL_TEXTURE_2D, second, value));
  p.*field = value;
}

void FilterRaw(int unit, int32_t filter) {
  ParameterPairRaw(unit, GL_TEXTURE_MIN_FILTER, GL_TEXTURE_MAG_FILTER, filter, &TextureParams::filter);
}

void WrapRaw(int unit, int32_t wrap) {
  ParameterPairRaw(unit, GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, wrap, &TextureParams::wrap);
}

void SetCachedRaw(int index, bool on) {
  const uint32_t cap = GlCacheCapability(index);
  // An index without a GL switch changes nothing, and its cache entry stays as it was.
  if (!cap) return;
  const int32_t want = on ? 1 : 0;
  if (GlStateCache[index] == want) return;
  if (on)
    CALL(Gl.glEnable(cap));
  else
    CALL(Gl.glDisable(cap));
  GlStateCache[index] = want;
}

// The texture units as a record needs them: as BindSpriteTexture leaves them for its texture
// alone, or for no texture.
void UseRecordTexture(const FlatState& s) {
  // Texture 0 stands for an untextured shape: texturing goes off on the units and no binding is
  // changed.
  if (s.texture == 0) {
    if (Multitexture()) EnableTextureRaw(1, false);
    EnableTextureRaw(0, false);
    if (!Multitexture()) SetCachedRaw(kCacheColorMaterial, true);
    SelectUnitRaw(0);
    return;
  }
  if (Multitexture()) EnableTextureRaw(1, false);
  // Binding comes before wrap and filter: it makes the unit's texture known, so ParameterPairRaw
  // can remember both values under this name.
  BindTextureRaw(0, s.texture);
  EnableTextureRaw(0, true);
  // A wrap or filter of 0 leaves the texture with the one it has.
  if (s.wrap) WrapRaw(0, s.wrap);
  if (s.filter) FilterRaw(0, s.filter);
  // The helpers above may all have returned early, so unit 0 is selected explicitly for whatever
  // follows.
  SelectUnitRaw(0);
}

// Sets the client arrays once for the whole vertex list and draws each record as a range of it. It
// uses CALL and the Raw helpers alone, because a function that runs Before belongs outside the
// drawing. GL reads straight from the batch's memory, so nothing may be added until the loop is
// done.
void DrawBatch() {
  Drawing = true;
  TrustCheck();
  const FlatVertex* v = Batch.Vertices();
  // The colour arrays leave GL's current colour undefined: it is put back after.
  GLfloat colour[4];
  CALL(Gl.glGetFloatv(GL_CURRENT_COLOR, colour));
  CALL(Gl.glEnableClientState(GL_VERTEX_ARRAY));
  CALL(Gl.glVertexPointer(3, GL_FLOAT, sizeof(FlatVertex), &v->x));
  CALL(Gl.glEnableClientState(GL_TEXTURE_COORD_ARRAY));
  CALL(Gl.glTexCoordPointer(2, GL_FLOAT, sizeof(FlatVertex), &v->u));
  CALL(Gl.glEnableClientState(GL_COLOR_ARRAY));
  CALL(Gl.glColorPointer(4, GL_FLOAT, sizeof(FlatVertex), &v->r));
  for (int32_t i = 0; i < Batch.RecordCount(); ++i) {
    const FlatRecord& r = Batch.Record(i);
    const FlatState& s = r.state;
    UseRecordTexture(s);
    // A shaded record takes its corner colours from the vertex's bytes and blends between them.
    // The float colours, flat shading and dithering off are set again right after it, because the
    // next record may be a plain one and sets none of them itself.
    if (s.shaded) {
      SetCachedRaw(kCacheDither, true);
      CALL(Gl.glShadeModel(GL_SMOOTH));
      CALL(Gl.glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(FlatVertex), v->bytes));
    }
    // Remembered so that the test is switched on again only where the cache said it was on; a test
    // already off costs no call either way.
    const int32_t alphaTest = GlStateCache[kCacheAlphaTest];
    if (s.alphaTestOff) SetCachedRaw(kCacheAlphaTest, false);
    // Indexed by the record's primitive: 0 is triangles, 1 quads and 2 lines. The enumeration must
    // keep that order.
    static const GLenum kPrimitives[3] = {GL_TRIANGLES, GL_QUADS, GL_LINES};
    CALL(Gl.glDrawArrays(kPrimitives[int(s.primitive)], r.first, r.count));
    if (s.alphaTestOff && alphaTest == 1) SetCachedRaw(kCacheAlphaTest, true);
    if (s.shaded) {
      CALL(Gl.glColorPointer(4, GL_FLOAT, sizeof(FlatVertex), &v->r));
      CALL(Gl.glShadeModel(GL_FLAT));
      SetCachedRaw(kCacheDither, false);
    }
  }
  // The arrays go off again so that a later draw which sets positions alone does not read colours
  // or coordinates from the batch's memory.
  CALL(Gl.glDisableClientState(GL_COLOR_ARRAY));
  CALL(Gl.glDisableClientState(GL_TEXTURE_COORD_ARRAY));
  CALL(Gl.glDisableClientState(GL_VERTEX_ARRAY));
  CALL(Gl.glColor4fv(colour));
  Batch.Clear();
  Drawing = false;
}

}  // namespace

// ---- The platform information's questions ----

int32_t QueriedContextVersion() {
  Before();
  const char* text = reinterpret_cast<const char*>(CALL(Gl.glGetString(GL_VERSION)));
  // The text has to begin with its number: "4.6.0" goes on to be read, while "OpenGL ES 3.2" gives
  // 0.
  if (!text || text[0] < '0' || text[0] > '9') return 0;
  int major = 0, minor = 0;
  // A minor number above 9 is refused because the result is major x 10 + minor: "2.1" gives 21,
  // but 3.10 would come out as 40.
  if (sscanf(text, "%d.%d", &major, &minor) != 2 || major < 0 || minor < 0 || minor > 9 || major > 99) return 0;
  return major * 10 + minor;
}

// Takes the version in QueriedContextVersion's form, 30 for 3.0. It tries the single
// space-separated string first and turns to the indexed query when GL returns no string and the
// version is at least 30.
std::vector<std::string> QueriedContextExtensions(int32_t version) {
  Before();
  std::vector<std::string> out;
  const char* list = reinterpret_cast<const char*>(CALL(Gl.glGetString(GL_EXTENSIONS)));
  if (list) {
    const char* p = list;
    while (*p) {
      while (*p == ' ') ++p;
      const char* start = p;
      while (*p && *p != ' ') ++p;
      // After a trailing space, start already stands on the terminator; this test keeps an empty
      // name out of the list.
      if (p > start) out.emplace_back(start, size_t(p - start));
    }
    return out;
  }
  // A core context lists its extensions one by one.
  if (version < 30) return out;
  // Looked up on first need, and only while the real table is the installed one, because the entry
  // found is written into that table.
  if (!Gl.glGetStringi && RealGlInstalled()) {
    RealGlTable().glGetStringi = reinterpret_cast<PFNGLGETSTRINGIPROC>(platform::GlEntryPoint("glGetStringi"));
    RealGlTableChanged();
  }
  // Tested again, since the lookup may have found nothing or may not have been made.
  if (!Gl.glGetStringi) return out;
  // Stays 0 if the query writes nothing, and the list then comes back empty.
  GLint count = 0;
  CALL(Gl.glGetIntegerv(GL_NUM_EXTENSIONS, &count));
  for (GLint i = 0; i < count; ++i) {
    const char* e = reinterpret_cast<const char*>(CALL(Gl.glGetStringi(GL_EXTENSIONS, GLuint(i))));
    if (e) out.emplace_back(e);
  }
  return out;
}

// ---- The capability cache ----

uint32_t GlCacheCapability(int index) {
  // The position is the cache index, so the order must match the kCache constants. Zero marks an
  // index with no GL switch, here 2 to 5 and 16: SetCachedRaw ignores it and CapabilityOn answers
  // false.
  static const uint32_t kCaps[kGlStateCacheSize] = {
      GL_BLEND,        GL_ALPHA_TEST,   0,           0,           0,
      0,               GL_COLOR_MATERIAL, GL_CULL_FACE, GL_LIGHTING, GL_STENCIL_TEST,
      GL_DEPTH_TEST,   GL_FOG,          GL_DITHER,   GL_LINE_SMOOTH, GL_POINT_SMOOTH,
      GL_NORMALIZE,    0,               GL_POLYGON_SMOOTH, GL_POLYGON_OFFSET_POINT, GL_AUTO_NORMAL,
      GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T};
  return (index >= 0 && index < kGlStateCacheSize) ? kCaps[index] : 0;
}

void GlSetCached(int index, bool on) {
  // Compared before Before runs, so asking for a state already in force does not break up the
  // batch.
  if (index < 0 || index >= kGlStateCacheSize || GlStateCache[index] == (on ? 1 : 0)) return;
  Before();
  SetCachedRaw(index, on);
}

void GlStateCacheSetUnknown() {
  for (int32_t& e : GlStateCache) e = kGlStateUnknown;
}

void DrawingStateUnknown() {
  // The waiting shapes are drawn while the cache still describes GL. Texture filters, wrap modes
  // and the pixel store stay remembered; only switches, units and the alpha reference are
  // forgotten.
  Before();
  GlStateCacheSetUnknown();
  Units = TextureUnitsMirror();
  AlphaRefKnown = false;
}

// ---- What is held back ----

void FlushDrawing() {
  if (!Batch.Empty() && !Drawing) DrawBatch();
}

bool DrawingHeldBack() { return !Batch.Empty(); }

void BeginOwnGl() {
  // The flush has to come first: DrawBatch runs TrustCheck, which would clear a flag set before
  // it, and the outside calls would then go unnoticed.
  FlushDrawing();
  MirrorStale = true;
}

// A counter, so that pairs may nest. Each call needs its EndRendererGl, or QueueDone would go on
// drawing shapes one at a time.
void BeginRendererGl() {
  FlushDrawing();
  ++RendererDepth;
}

void EndRendererGl() { --RendererDepth; }

FlatBatch& QueueBatch() {
  // The limit is tested before a shape is added, so the batch can pass it by one addition: at
  // 262143 vertices a quad still goes in and makes 262147, and the next call draws them all.
  if (Batch.VertexCount() >= kBatchVertexLimit) FlushDrawing();
  return Batch;
}

void QueueDone() {
  // Inside the renderer's work the shape just added is drawn immediately, so it keeps its place
  // among the 3D drawings.
  if (RendererDepth > 0) FlushDrawing();
}

uint64_t LayerGlCallCount() { return GlCalls; }

// ---- The context ----

void DrawingContextMade() {
  // Shapes still waiting are dropped, not drawn: their texture names belonged to the context
  // before. The size limit goes back to -1 so that the new context is asked.
  Batch.Clear();
  ForgetMirror(true);
  MirrorStale = false;
  TextureLimit = -1;
  KeepColoursAsTheyAre();
  // The entries handed to programs flush what the layer holds back.
  platform::SetGlFlushHook(BeginOwnGl);
  // The "GLEXT:" key of the platform information asks the context through these, also in
  // a program that made its window without the program's entry.
  if (!ProgramCalls.glContextVersion) ProgramCalls.glContextVersion = QueriedContextVersion;
  // Each hook is filled only while empty, so one that was set earlier stays.
  if (!ProgramCalls.glContextExtensions) ProgramCalls.glContextExtensions = QueriedContextExtensions;
}

// Makes no GL call, since there is no context left to take one; waiting shapes are discarded.
void DrawingContextGone() {
  Batch.Clear();
  ForgetMirror(true);
  TextureLimit = -1;
}

const char* ContextString(ContextText which) {
  Before();
  // The text belongs to GL: the caller must not free it.
  return reinterpret_cast<const char*>(CALL(Gl.glGetString(GLenum(which))));
}

int32_t TextureSizeLimit() {
  if (TextureLimit < 0) {
    Before();
    GLint limit = 0;
    CALL(Gl.glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limit));
    // A failed query is stored as 0, which is no longer negative, so GL is asked once per context
    // even then.
    TextureLimit = limit > 0 ? limit : 0;
  }
  return TextureLimit;
}

void MaxViewportSize(int32_t& w, int32_t& h) {
  Before();
  GLint dims[2] = {0, 0};
  CALL(Gl.glGetIntegerv(GL_MAX_VIEWPORT_DIMS, dims));
  w = dims[0];
  h = dims[1];
}

int32_t StencilBits() {
  Before();
  GLint bits = 0;
  CALL(Gl.glGetIntegerv(GL_STENCIL_BITS, &bits));
  return bits;
}

// Finds out what a frame buffer with fewer than 8 bits in a channel makes of each of the 256
// values: it draws all 768 channel values as single pixels and reads them back. The viewport,
// projection, read buffer, switches and pixels it changes are not put back.
void LearnWindowColours(int32_t w, int32_t h) {
  // Comes first, so that the early return below leaves each colour reading back as drawn.
  KeepColoursAsTheyAre();
  Before();
  const GLenum names[3] = {GL_RED_BITS, GL_GREEN_BITS, GL_BLUE_BITS};
  bool fewer = false;
  for (GLenum name : names) {
    GLint bits = 0;
    CALL(Gl.glGetIntegerv(name, &bits));
    fewer = fewer || bits < 8;
  }
  if (!fewer || w < 1 || h < 1) return;
  // Each value drawn as one pixel of a flat rectangle, as the 2D drawing draws, with nothing
  // on that could change it; as many a pass as the window holds.
  for (int index : {kCacheBlend, kCacheAlphaTest, kCacheDepthTest, kCacheStencilTest, kCacheFog, kCacheLighting,
                    kCacheDither, kCacheCullFace})
    SetCachedRaw(index, false);
  CALL(Gl.glViewport(0, 0, w, h));
  LoadScreenProjection(0, w, h);
  SetReadBuffer(false);
  // The product is taken in 64 bits so a large window cannot overflow it. At 640 x 480 one pass
  // holds all 768 values in 2 rows; at 20 x 10 a pass holds 200, giving passes of 200, 200, 200
  // and 168.
  const int32_t perPass = int32_t(std::min<int64_t>(768, int64_t(w) * h));
  const int32_t rows = (perPass + w - 1) / w;
  std::vector<uint8_t> read(size_t(w) * size_t(rows) * 4);
  for (int32_t first = 0; first < 768; first += perPass) {
    const int32_t count = std::min(perPass, 768 - first);
    // These rectangles only wait in the batch; ReadFramePixels draws them through its own Before,
    // just ahead of the read.
    for (int32_t i = 0; i < count; ++i) {
      const int32_t c = (first + i) / 256, v = (first + i) % 256;
      const uint8_t rgb[3] = {uint8_t(c == 0 ? v : 0), uint8_t(c == 1 ? v : 0), uint8_t(c == 2 ? v : 0)};
      Batch.AddRectangle(FlatState{}, float(i % w), float(i / w), 1.0f, 1.0f, ColourOfBytes(rgb[0], rgb[1], rgb[2], 255));
    }
    // Rows from the window's top, which GL counts from its bottom.
    ReadFramePixels(0, h - rows, w, rows, kPixelsRgba, 0, read.data());
    for (int32_t i = 0; i < count; ++i) {
      const int32_t c = (first + i) / 256, v = (first + i) % 256;
      // GL returns the bottom row first, so the order is turned round. In a 640 wide window, i =
      // 700 is blue 188, drawn in row 1 at column 60; it is read from row 2 - 1 - 1 = 0, byte 60 x
      // 4 + 2 = 242.
      const size_t row = size_t(rows - 1 - i / w);
      KeptChannel[c][v] = read[(row * size_t(w) + size_t(i % w)) * 4 + size_t(c)];
    }
  }
}

// Red is the lowest byte of the colour. With channels kept as drawn, 0x102030 gives 30, 20, 10 in
// hexadecimal, or 10, 20, 30 when bgra is set.
void WindowKeptColour(uint32_t colour, bool bgra, uint8_t out[3]) {
  uint8_t rgb[3];
  for (int c = 0; c < 3; ++c) rgb[c] = KeptChannel[c][(colour >> (8 * c)) & 255];
  out[0] = bgra ? rgb[2] : rgb[0];
  out[1] = rgb[1];
  out[2] = bgra ? rgb[0] : rgb[2];
}

void WindowFrameBufferBits(int32_t& alphaBits, int32_t& sampleBuffers) {
  // Asked of the window's own frame buffer: a bound framebuffer object has alpha of its own.
  const int32_t bound = CurrentFramebufferBinding();
  // Rebound only when something was bound. Without framebuffer object support the answer above is
  // 0, and neither bind is made.
  if (bound) BindFramebuffer(0);
  GLint bits = 0, buffers = 0;
  CALL(Gl.glGetIntegerv(GL_ALPHA_BITS, &bits));
  CALL(Gl.glGetIntegerv(GL_SAMPLE_BUFFERS, &buffers));
  if (bound) BindFramebuffer(uint32_t(bound));
  alphaBits = bits;
  sampleBuffers = buffers;
}

// ---- Texture units ----

void MirrorSelectUnit(int unit) {
  // The Mirror functions add the flush and the trust check to their Raw helpers. Before runs even
  // if the mirror then finds nothing to change, so each of these calls ends the batch.
  Before();
  SelectUnitRaw(unit);
}

void MirrorEnableTexture(int unit, bool on) {
  Before();
  EnableTextureRaw(unit, on);
}

void MirrorBindTexture(int unit, uint32_t name) {
  Before();
  BindTextureRaw(unit, name);
}

void MirrorTextureFilter(int unit, int32_t filter) {
  Before();
  FilterRaw(unit, filter);
}

void MirrorTextureWrap(int unit, int32_t wrap) {
  Before();
  WrapRaw(unit, wrap);
}

bool OneTextureUnit() { return !Multitexture(); }

// ---- Textures ----

void ResetPixelStore() {
  Before();
  // One full reset serves until the mirror is forgotten, which is why the transfers below restore
  // what they alter.
  if (PixelStoreKnown) return;
  for (GLenum alignment : {GL_UNPACK_ALIGNMENT, GL_PACK_ALIGNMENT}) CALL(Gl.glPixelStorei(alignment, 4));
  for (GLenum zero : {GL_UNPACK_ROW_LENGTH, GL_UNPACK_SKIP_ROWS, GL_UNPACK_SKIP_PIXELS, GL_PACK_ROW_LENGTH,
                      GL_PACK_SKIP_ROWS, GL_PACK_SKIP_PIXELS})
    CALL(Gl.glPixelStorei(zero, 0));
  PixelStoreKnown = true;
}

namespace {

// A texture name gone from GL: nothing of it stays in the mirror, and a unit it was bound
// on has texture 0 now.
void Forgotten(uint32_t name) {
  // GL may give the same name to a new texture, and the old filter and wrap would then be taken
  // for its own.
  KnownParams.erase(name);
  for (UnitMirror& u : Units.unit)
    if (u.boundKnown && u.bound == name) u.bound = 0;
}

}  // namespace

// Leaves a new, empty texture bound on the active unit 0, ready for UploadTextureLevel. A name
// already in use keeps its number: the old object is deleted and the bind below makes a new one
// under it, so copies of the number stay valid.
void PrepareTexture(uint32_t& name, int32_t wrap, int32_t minFilter, int32_t magFilter) {
  Before();
  if (name == 0) {
    GLuint fresh = 0;
    CALL(Gl.glGenTextures(1, &fresh));
    name = fresh;
  } else {
    GLuint old = name;
    CALL(Gl.glDeleteTextures(1, &old));
  }
  // Has to precede the bind: if the mirror still believed the deleted texture was bound,
  // BindTextureRaw would skip the call and the uploads would reach texture 0.
  Forgotten(name);
  SelectUnitRaw(0);
  BindTextureRaw(0, name);
  WrapRaw(0, wrap);
  CALL(Gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter));
  CALL(Gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, magFilter));
  // A mipmapped texture has two different filters, which one value cannot stand for, so the pair
  // is remembered as unknown.
  KnownParams[name].filter = minFilter == magFilter ? minFilter : 0;
}

void UploadTextureLevel(int32_t level, int32_t w, int32_t h, uint32_t format, const void* pixels) {
  Before();
  // Reaches the texture bound on the active unit, so PrepareTexture must have run just before.
  // Null pixels reserve the storage and leave its contents undefined.
  CALL(Gl.glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA8, w, h, 0, GLenum(format), GL_UNSIGNED_BYTE, pixels));
}

void PrepareCopyTexture(uint32_t& name, bool reuse, int32_t w, int32_t h, uint32_t format) {
  Before();
  // A reused texture is only bound; its size is not compared with w and h, so the caller has to
  // know that it fits.
  if (reuse && name != 0) {
    SelectUnitRaw(0);
    BindTextureRaw(0, name);
    return;
  }
  // Sets the name to 0, which makes PrepareTexture ask GL for a new one.
  DeleteTexture(name);
  PrepareTexture(name, GL_REPEAT, GL_LINEAR, GL_LINEAR);
  UploadTextureLevel(0, w, h, format, nullptr);
}

void ReplaceTextureImage(uint32_t name, int32_t w, int32_t h, uint32_t format, const void* pixels) {
  Before();
  SelectUnitRaw(0);
  BindTextureRaw(0, name);
  // Gives the same texture object a new image; its filters and wrap modes stay, and so does what
  // KnownParams holds of them.
  CALL(Gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GLenum(format), GL_UNSIGNED_BYTE, pixels));
}

void UpdateTextureRegion(uint32_t name, int32_t x, int32_t y, int32_t w, int32_t h, int32_t rowLength,
                         int32_t skipPixels, const void* pixels) {
  Before();
  SelectUnitRaw(0);
  BindTextureRaw(0, name);
  // Lets the region be cut from a wider image: rowLength is that image's width in pixels, and
  // skipPixels is how far into each row the region starts.
  CALL(Gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1));
  CALL(Gl.glPixelStorei(GL_UNPACK_ROW_LENGTH, rowLength));
  CALL(Gl.glPixelStorei(GL_UNPACK_SKIP_PIXELS, skipPixels));
  CALL(Gl.glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels));
  // Back to ResetPixelStore's values, because PixelStoreKnown may be set and a later transfer
  // would count on them.
  CALL(Gl.glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0));
  CALL(Gl.glPixelStorei(GL_UNPACK_ROW_LENGTH, 0));
  CALL(Gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 4));
}

void CopyFrameToTexture(uint32_t name, int32_t x, int32_t y, int32_t w, int32_t h) {
  Before();
  SelectUnitRaw(0);
  BindTextureRaw(0, name);
  // Copies from the current read buffer, x and y counted from its bottom left, to the texture's
  // corner. The texture must already have storage of at least w x h.
  CALL(Gl.glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, x, y, w, h));
}

void TextureLevelSize(uint32_t name, int32_t& w, int32_t& h) {
  Before();
  SelectUnitRaw(0);
  BindTextureRaw(0, name);
  GLint tw = 0, th = 0;
  CALL(Gl.glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &tw));
  CALL(Gl.glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &th));
  w = tw;
  h = th;
}

void ReadTextureLevel(uint32_t name, uint32_t format, int32_t alignment, void* out) {
  ResetPixelStore();
  SelectUnitRaw(0);
  BindTextureRaw(0, name);
  // An alignment of 1 packs rows without gaps: three one-byte pixels take 3 bytes a row, where an
  // alignment of 4 would take 4.
  if (alignment != 4) CALL(Gl.glPixelStorei(GL_PACK_ALIGNMENT, alignment));
  CALL(Gl.glGetTexImage(GL_TEXTURE_2D, 0, GLenum(format), GL_UNSIGNED_BYTE, out));
  if (alignment != 4) CALL(Gl.glPixelStorei(GL_PACK_ALIGNMENT, 4));
}

void DeleteTexture(uint32_t& name) {
  if (name == 0) return;
  // Waiting shapes may still name this texture, so they are drawn before it goes.
  Before();
  GLuint old = name;
  CALL(Gl.glDeleteTextures(1, &old));
  Forgotten(name);
  name = 0;
}

// ---- Reading the frame ----

void SetReadBuffer(bool colourAttachment) {
  Before();
  CALL(Gl.glReadBuffer(colourAttachment ? GL_COLOR_ATTACHMENT0_EXT : GL_BACK));
}

void ReadFramePixels(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t format, int32_t rowLength, void* out) {
  ResetPixelStore();
  // A row length other than 0 spaces the rows for a destination wider than the area read; 0 packs
  // them w pixels wide.
  if (rowLength) CALL(Gl.glPixelStorei(GL_PACK_ROW_LENGTH, rowLength));
  CALL(Gl.glReadPixels(x, y, w, h, GLenum(format), GL_UNSIGNED_BYTE, out));
  if (rowLength) CALL(Gl.glPixelStorei(GL_PACK_ROW_LENGTH, 0));
}

// ---- Framebuffer objects ----

bool FramebufferEntries() {
  return Gl.glGenFramebuffersEXT && Gl.glGenRenderbuffersEXT && Gl.glBindRenderbufferEXT &&
         Gl.glRenderbufferStorageEXT && Gl.glCheckFramebufferStatusEXT;
}

int32_t CurrentFramebufferBinding() {
  if (!FramebufferObjectsSupported) return 0;
  Before();
  GLint binding = 0;
  CALL(Gl.glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &binding));
  return binding;
}

void BindFramebuffer(uint32_t name) {
  if (!Gl.glBindFramebufferEXT) return;
  // Waiting shapes were meant for the framebuffer bound until now and must be drawn there.
  Before();
  CALL(Gl.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, name));
}

int32_t ColourAttachmentName() {
  if (!FramebufferObjectsSupported || !Gl.glGetFramebufferAttachmentParameterivEXT) return 0;
  Before();
  GLint name = 0;
  CALL(Gl.glGetFramebufferAttachmentParameterivEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT,
                                                       GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME_EXT, &name));
  return name;
}

uint32_t MakeFramebuffer() {
  if (!Gl.glGenFramebuffersEXT) return 0;
  Before();
  GLuint name = 0;
  CALL(Gl.glGenFramebuffersEXT(1, &name));
  return name;
}

uint32_t MakeRenderbuffer() {
  if (!Gl.glGenRenderbuffersEXT) return 0;
  Before();
  GLuint name = 0;
  CALL(Gl.glGenRenderbuffersEXT(1, &name));
  return name;
}

uint32_t StoreRenderbuffer(uint32_t renderbuffer, uint32_t format, int32_t w, int32_t h) {
  if (!Gl.glBindRenderbufferEXT || !Gl.glRenderbufferStorageEXT) return GL_INVALID_OPERATION;
  Before();
  CALL(Gl.glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, renderbuffer));
  CALL(Gl.glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GLenum(format), w, h));
  // GL reports any error still recorded, so one left by an earlier call would show up here too;
  // DrainGlErrors beforehand makes the answer this storage's own.
  return CALL(Gl.glGetError());
}

void AttachRenderbuffer(uint32_t renderbuffer, bool stencilToo) {
  if (!Gl.glFramebufferRenderbufferEXT) return;
  Before();
  CALL(Gl.glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT,
                                           renderbuffer));
  // The same renderbuffer serves both attachments, so its format must hold depth and stencil
  // together.
  if (stencilToo)
    CALL(Gl.glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_STENCIL_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT,
                                             renderbuffer));
}

void AttachColourTexture(uint32_t texture) {
  if (!Gl.glFramebufferTexture2DEXT) return;
  Before();
  CALL(Gl.glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, texture, 0));
}

uint32_t FramebufferStatus() {
  if (!Gl.glCheckFramebufferStatusEXT) return 0;
  Before();
  return CALL(Gl.glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT));
}

void DeleteFramebuffer(uint32_t& name) {
  if (name != 0 && Gl.glDeleteFramebuffersEXT) {
    Before();
    CALL(Gl.glDeleteFramebuffersEXT(1, &name));
  }
  name = 0;
}

void DeleteRenderbuffer(uint32_t& name) {
  if (name != 0 && Gl.glDeleteRenderbuffersEXT) {
    Before();
    CALL(Gl.glDeleteRenderbuffersEXT(1, &name));
  }
  name = 0;
}

void DrainGlErrors() {
  Before();
  // Limited to 16 rounds, so a GL that keeps answering with an error cannot hold the program here.
  for (int i = 0; i < 16 && CALL(Gl.glGetError()) != GL_NO_ERROR; ++i) {
  }
}

uint32_t TakeGlError() {
  Before();
  return CALL(Gl.glGetError());
}

// ---- 2D state ----

void SetViewportRect(int32_t x, int32_t y, int32_t w, int32_t h) {
  Before();
  CALL(Gl.glViewport(x, y, w, h));
}

void LoadScreenProjection(int32_t orientation, int32_t w, int32_t h) {
  Before();
  // Stored by columns, this turns the finished picture: 1 a quarter clockwise, 2 a half, 3 a
  // quarter counter-clockwise. For 1, the top left pixel goes from (-1, 1) to (1, 1), the top
  // right corner.
  GLfloat m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  switch (orientation) {
    case 1: m[0] = 0, m[1] = -1, m[4] = 1, m[5] = 0; break;
    case 2: m[0] = -1, m[5] = -1; break;
    case 3: m[0] = 0, m[1] = 1, m[4] = -1, m[5] = 0; break;
    default: break;
  }
  CALL(Gl.glMatrixMode(GL_PROJECTION));
  CALL(Gl.glLoadMatrixf(m));
  // Multiplied on the right, so a point is first scaled from pixels, with y downwards, and then
  // turned; w and h are therefore the size before the turn.
  CALL(Gl.glOrtho(0, w, h, 0, -1, 1));
  CALL(Gl.glMatrixMode(GL_MODELVIEW));
  CALL(Gl.glLoadIdentity());
}

// MirrorStale is tested in the shortcut because Before, which would drop an outdated reference,
// has not run yet.
void SetAlphaFunc(float reference) {
  // Nothing held back is drawn for a reference GL already has.
  if (AlphaRefKnown && AlphaRef == reference && !MirrorStale) return;
  Before();
  CALL(Gl.glAlphaFunc(GL_GREATER, reference));
  AlphaRefKnown = true;
  AlphaRef = reference;
}

void SetBlendFunc(uint32_t source, uint32_t destination) {
  // Blend factors are not mirrored, so setting even the same ones ends the batch.
  Before();
  CALL(Gl.glBlendFunc(GLenum(source), GLenum(destination)));
}

void SetColour(float r, float g, float b, float a) {
  Before();
  CALL(Gl.glColor4f(r, g, b, a));
}

void SetShadeModel(uint32_t mode) {
  Before();
  CALL(Gl.glShadeModel(GLenum(mode)));
}

void SetFrontFace(uint32_t mode) {
  Before();
  CALL(Gl.glFrontFace(GLenum(mode)));
}

void SetFastestHints() {
  Before();
  CALL(Gl.glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_FASTEST));
  CALL(Gl.glHint(GL_POLYGON_SMOOTH_HINT, GL_FASTEST));
}

void SetClearColourValue(float r, float g, float b, float a) {
  Before();
  CALL(Gl.glClearColor(r, g, b, a));
}

void ClearBuffers(uint32_t mask) {
  Before();
  CALL(Gl.glClear(GLbitfield(mask)));
}

void ClearToBlack() {
  Before();
  GLfloat clear[4];
  // The clear colour is lasting GL state, so the one in force is read and put back after the black
  // clear.
  CALL(Gl.glGetFloatv(GL_COLOR_CLEAR_VALUE, clear));
  CALL(Gl.glClearColor(0, 0, 0, 1));
  CALL(Gl.glClear(GL_COLOR_BUFFER_BIT));
  CALL(Gl.glClearColor(clear[0], clear[1], clear[2], clear[3]));
}

bool CapabilityOn(int cacheIndex) {
  const uint32_t capability = GlCacheCapability(cacheIndex);
  if (!capability) return false;
  Before();
  // Asks GL itself and leaves the cache as it is.
  return CALL(Gl.glIsEnabled(GLenum(capability))) == GL_TRUE;
}

void ReadModelview(float m[16]) {
  Before();
  CALL(Gl.glGetFloatv(GL_MODELVIEW_MATRIX, m));
}

void ReadProjection(float m[16]) {
  Before();
  CALL(Gl.glGetFloatv(GL_PROJECTION_MATRIX, m));
}

void SetNormal(float x, float y, float z) {
  Before();
  CALL(Gl.glNormal3f(x, y, z));
}

// Saves both matrices for PopFlatProjection, which has to follow. GL promises only two places on
// the projection stack, so pairs of these should not be nested.
void PushFlatProjection(int32_t w, int32_t h) {
  Before();
  CALL(Gl.glMatrixMode(GL_PROJECTION));
  CALL(Gl.glPushMatrix());
  CALL(Gl.glLoadIdentity());
  CALL(Gl.glOrtho(0, w, h, 0, -1, 1));
  CALL(Gl.glMatrixMode(GL_MODELVIEW));
  CALL(Gl.glPushMatrix());
  CALL(Gl.glLoadIdentity());
}

void PopFlatProjection() {
  Before();
  CALL(Gl.glMatrixMode(GL_PROJECTION));
  CALL(Gl.glPopMatrix());
  CALL(Gl.glMatrixMode(GL_MODELVIEW));
  CALL(Gl.glPopMatrix());
}

// ---- Drawing at once ----

void DrawArraysNow(uint32_t mode, const float* positions, int32_t posComponents, const float* texCoords,
                   int32_t stride, int32_t count, bool clamp) {
  Before();
  CALL(Gl.glEnableClientState(GL_VERTEX_ARRAY));
  CALL(Gl.glVertexPointer(posComponents, GL_FLOAT, stride, positions));
  if (texCoords) {
    CALL(Gl.glEnableClientState(GL_TEXTURE_COORD_ARRAY));
    CALL(Gl.glTexCoordPointer(2, GL_FLOAT, stride, texCoords));
  }
  // Minus one reaches the texture on the active unit. The clamp stays on that texture afterwards
  // and is remembered for it.
  if (clamp) WrapRaw(-1, GL_CLAMP_TO_EDGE);
  // GL reads the caller's memory during this call, so the arrays need to live only until the
  // function returns.
  CALL(Gl.glDrawArrays(GLenum(mode), 0, count));
  if (texCoords) CALL(Gl.glDisableClientState(GL_TEXTURE_COORD_ARRAY));
  CALL(Gl.glDisableClientState(GL_VERTEX_ARRAY));
}

// Takes the old state from GL and not from the cache, and returns it for RestoreBlendAndAlphaTest.
BlendAndAlphaTest SetCopyDrawState(bool alphaTest, float threshold) {
  Before();
  BlendAndAlphaTest was;
  was.blendOn = CALL(Gl.glIsEnabled(GL_BLEND)) == GL_TRUE;
  was.alphaTestOn = CALL(Gl.glIsEnabled(GL_ALPHA_TEST)) == GL_TRUE;
  GLint func = GL_ALWAYS;
  CALL(Gl.glGetIntegerv(GL_ALPHA_TEST_FUNC, &func));
  was.alphaFunc = func;
  GLfloat ref = 0.0f;
  CALL(Gl.glGetFloatv(GL_ALPHA_TEST_REF, &ref));
  was.alphaRef = ref;
  // GL's answer wins over a stale mirror.
  GlStateCache[kCacheBlend] = was.blendOn ? 1 : 0;
  GlStateCache[kCacheAlphaTest] = was.alphaTestOn ? 1 : 0;
  SetCachedRaw(kCacheBlend, false);
  SetCachedRaw(kCacheAlphaTest, alphaTest);
  if (alphaTest) {
    CALL(Gl.glAlphaFunc(GL_GREATER, threshold));
    AlphaRefKnown = true;
    AlphaRef = threshold;
  }
  return was;
}

void RestoreBlendAndAlphaTest(const BlendAndAlphaTest& state) {
  Before();
  SetCachedRaw(kCacheBlend, state.blendOn);
  SetCachedRaw(kCacheAlphaTest, state.alphaTestOn);
  CALL(Gl.glAlphaFunc(GLenum(state.alphaFunc), state.alphaRef));
  // SetAlphaFunc's shortcut takes the function to be GL_GREATER. After any other has been
  // restored, the reference counts as unknown and the next call sets both.
  AlphaRefKnown = state.alphaFunc == GL_GREATER;
  AlphaRef = state.alphaRef;
}

// ---- For the 3D renderer ----

bool MultitextureEntries() { return Gl.glActiveTextureARB && Gl.glClientActiveTextureARB && Gl.glMultiTexCoord2fARB; }

// MakeArrayBuffer, BindArrayBuffer and FillArrayBuffer call their entries without testing them, so
// this must have answered true first.
bool BufferEntries() {
  return Gl.glGenBuffersARB && Gl.glBindBufferARB && Gl.glBufferDataARB && Gl.glDeleteBuffersARB;
}

bool ShaderEntries() {
  return Gl.glCreateShaderObjectARB && Gl.glCompileShaderARB && Gl.glLinkProgramARB && Gl.glCreateProgramObjectARB &&
         Gl.glAttachObjectARB && Gl.glUseProgramObjectARB && Gl.glDeleteObjectARB && Gl.glGetObjectParameterivARB &&
         Gl.glGetInfoLogARB && Gl.glGetUniformLocationARB && Gl.glUniform1fARB && Gl.glUniform1iARB;
}

bool VertexShaderEntries() { return Gl.glGetAttribLocationARB && Gl.glVertexAttrib1fARB; }

void UseTextureUnit(int unit) {
  if (!Multitexture()) return;
  Before();
  SelectUnitRaw(unit);
  // GL keeps a separate unit for client arrays: this one decides which unit SetTexCoordArray
  // reaches. SelectUnitRaw does not touch it.
  CALL(Gl.glClientActiveTextureARB(GLenum(GL_TEXTURE0_ARB + unit)));
}

void EnableUnitTexture(int unit, bool on) {
  Before();
  // With a single unit, requests for either unit end on unit 0.
  EnableTextureRaw(Multitexture() ? unit : 0, on);
}

void BindUnitTexture(int unit, uint32_t name) {
  Before();
  BindTextureRaw(Multitexture() ? unit : 0, name);
}

void EnableSelectedTexture(bool on) {
  Before();
  const int unit = ActiveUnit();
  if (unit >= 0) {
    EnableTextureRaw(unit, on);
    return;
  }
  // Which unit this reaches is not known: neither unit's texture is known after.
  if (on)
    CALL(Gl.glEnable(GL_TEXTURE_2D));
  else
    CALL(Gl.glDisable(GL_TEXTURE_2D));
  for (UnitMirror& u : Units.unit) u.enabled = -1;
}

void ModulateSelectedUnit() {
  Before();
  CALL(Gl.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE));
}

// Makes the unit output the dot product of the vertex colour and its texture, each channel read as
// a vector component around 0.5. Two colours of (0.5, 0.5, 1) give 4 x 0.5 x 0.5 = 1, full
// brightness.
void CombineSelectedUnitDot3(uint32_t combiner) {
  Before();
  CALL(Gl.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE_ARB));
  CALL(Gl.glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB_ARB, GLint(combiner)));
  CALL(Gl.glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB_ARB, GL_PRIMARY_COLOR_ARB));
  CALL(Gl.glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB_ARB, GL_SRC_COLOR));
  CALL(Gl.glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_RGB_ARB, GL_TEXTURE));
  CALL(Gl.glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_RGB_ARB, GL_SRC_COLOR));
}

void SetSphereMapGeneration() {
  Before();
  CALL(Gl.glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP));
  CALL(Gl.glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP));
}

void SetTextureWrapT(int32_t wrap) {
  Before();
  CALL(Gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap));
  // The pair's record no longer holds for the texture it reached.
  const int unit = ActiveUnit();
  // Only one axis was set, so the pair becomes unknown and the next WrapRaw sets both.
  if (unit >= 0 && Units.unit[unit].boundKnown)
    KnownParams[Units.unit[unit].bound].wrap = 0;
  else
    KnownParams.clear();
}

void DeleteTextures(int32_t count, const uint32_t* names) {
  if (count <= 0) return;
  Before();
  CALL(Gl.glDeleteTextures(count, names));
  // Unlike DeleteTexture, this leaves the caller's names as they are.
  for (int32_t i = 0; i < count; ++i) Forgotten(names[i]);
}

// The matrix functions below act on the stack chosen here. LoadScreenProjection and the flat
// projection pair leave the modelview stack selected.
void SelectMatrixStack(MatrixStack stack) {
  Before();
  CALL(Gl.glMatrixMode(GLenum(stack)));
}

void LoadMatrix(const float m[16]) {
  Before();
  CALL(Gl.glLoadMatrixf(m));
}

void LoadIdentityMatrix() {
  Before();
  CALL(Gl.glLoadIdentity());
}

void MultiplyMatrix(const float m[16]) {
  Before();
  CALL(Gl.glMultMatrixf(m));
}

void PushMatrix() {
  Before();
  CALL(Gl.glPushMatrix());
}

void PopMatrix() {
  Before();
  CALL(Gl.glPopMatrix());
}

void TranslateMatrix(float x, float y, float z) {
  Before();
  CALL(Gl.glTranslatef(x, y, z));
}

void ScaleMatrix(float x, float y, float z) {
  Before();
  CALL(Gl.glScalef(x, y, z));
}

void SetDepthTestFunction(DepthStencilTest test) {
  Before();
  CALL(Gl.glDepthFunc(GLenum(test)));
}

void SetDepthWrites(bool on) {
  Before();
  // The mask holds for clearing too: with depth writes off, ClearBuffers leaves the depth buffer
  // alone. The colour and stencil masks below work the same way on their buffers.
  CALL(Gl.glDepthMask(on ? GL_TRUE : GL_FALSE));
}

bool DepthClampListed() { return GlExtensionListed("GL_ARB_depth_clamp") || GlExtensionListed("GL_NV_depth_clamp"); }

void SetDepthClamp(bool on) {
  // Returns before the flush when neither extension is listed, so the batch is not broken up for
  // nothing.
  if (!DepthClampListed()) return;
  Before();
  if (on)
    CALL(Gl.glEnable(GL_DEPTH_CLAMP));
  else
    CALL(Gl.glDisable(GL_DEPTH_CLAMP));
}

void SetColourWrites(bool on) {
  Before();
  const GLboolean b = on ? GL_TRUE : GL_FALSE;
  CALL(Gl.glColorMask(b, b, b, b));
}

void SetStencilTest(DepthStencilTest test, int32_t reference, uint32_t mask) {
  Before();
  CALL(Gl.glStencilFunc(GLenum(test), reference, mask));
}

void SetStencilActions(StencilAction fail, StencilAction depthFail, StencilAction pass) {
  Before();
  CALL(Gl.glStencilOp(GLenum(fail), GLenum(depthFail), GLenum(pass)));
}

void SetStencilWriteMask(uint32_t mask) {
  Before();
  CALL(Gl.glStencilMask(mask));
}

void SetCulledFace(FaceSide side) {
  Before();
  CALL(Gl.glCullFace(GLenum(side)));
}

void SetNicestHints() {
  Before();
  CALL(Gl.glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST));
  CALL(Gl.glHint(GL_POLYGON_SMOOTH_HINT, GL_NICEST));
}

void SetLineWidth(float width) {
  Before();
  CALL(Gl.glLineWidth(width));
}

void SetPointSize(float size) {
  Before();
  CALL(Gl.glPointSize(size));
}

FaceWinding FrontFaceWinding() {
  Before();
  GLint mode = GL_CCW;
  CALL(Gl.glGetIntegerv(GL_FRONT_FACE, &mode));
  return mode == GL_CW ? kWindingClockwise : kWindingCounterClockwise;
}

void SwitchLight(int light, bool on) {
  Before();
  if (on)
    CALL(Gl.glEnable(GLenum(GL_LIGHT0 + light)));
  else
    CALL(Gl.glDisable(GLenum(GL_LIGHT0 + light)));
}

void SetLightVector(int light, LightPart part, const float* values) {
  Before();
  // GL transforms a position or spot direction by the modelview matrix of this moment, so that
  // matrix must be loaded first.
  CALL(Gl.glLightfv(GLenum(GL_LIGHT0 + light), GLenum(part), values));
}

void SetLightValue(int light, LightPart part, float value) {
  Before();
  CALL(Gl.glLightf(GLenum(GL_LIGHT0 + light), GLenum(part), value));
}

void SetLightTwoSided(bool on) {
  Before();
  CALL(Gl.glLightModelf(GL_LIGHT_MODEL_TWO_SIDE, on ? 1.0f : 0.0f));
}

void SetColourMaterialDiffuse() {
  Before();
  CALL(Gl.glColorMaterial(GL_FRONT_AND_BACK, GL_DIFFUSE));
}

void SetMaterialVector(LightPart part, const float values[4]) {
  Before();
  CALL(Gl.glMaterialfv(GL_FRONT_AND_BACK, GLenum(part), values));
}

void SetMaterialValue(LightPart part, float value) {
  Before();
  CALL(Gl.glMaterialf(GL_FRONT_AND_BACK, GLenum(part), value));
}

void SetLinearFog(float start, float end) {
  Before();
  // Between start and end the share of the object's own colour falls evenly: with 10 and 30, a
  // point at 15 keeps (30 - 15) / 20 = 0.75.
  CALL(Gl.glFogi(GL_FOG_MODE, GL_LINEAR));
  CALL(Gl.glFogf(GL_FOG_START, start));
  CALL(Gl.glFogf(GL_FOG_END, end));
}

void SetExponentialFog(float density) {
  Before();
  // The share kept is e to the power -(density x distance): density 0.1 at distance 10 leaves
  // about 0.37.
  CALL(Gl.glFogi(GL_FOG_MODE, GL_EXP));
  CALL(Gl.glFogf(GL_FOG_DENSITY, density));
}

void SetFogColour(const float rgba[4]) {
  Before();
  CALL(Gl.glFogfv(GL_FOG_COLOR, rgba));
}

bool FogOn() { return CapabilityOn(kCacheFog); }

namespace {

void ClientArray(GLenum array, bool on) {
  Before();
  if (on)
    CALL(Gl.glEnableClientState(array));
  else
    CALL(Gl.glDisableClientState(array));
}

}  // namespace

// DrawBatch and DrawArraysNow switch this array off when they finish, so no flat drawing may come
// between enabling it here and DrawArrays.
void EnableVertexArray(bool on) { ClientArray(GL_VERTEX_ARRAY, on); }
void EnableNormalArray(bool on) { ClientArray(GL_NORMAL_ARRAY, on); }
void EnableColourArray(bool on) { ClientArray(GL_COLOR_ARRAY, on); }
void EnableTexCoordArray(bool on) { ClientArray(GL_TEXTURE_COORD_ARRAY, on); }

void SetVertexArray(int32_t components, int32_t stride, const void* at) {
  Before();
  // While an array buffer is bound, the address is taken as an offset into it; this holds for the
  // other array setters too.
  CALL(Gl.glVertexPointer(components, GL_FLOAT, stride, at));
}

void SetNormalArray(int32_t stride, const void* at) {
  Before();
  CALL(Gl.glNormalPointer(GL_FLOAT, stride, at));
}

void SetColourArray(int32_t components, int32_t stride, const void* at) {
  Before();
  CALL(Gl.glColorPointer(components, GL_FLOAT, stride, at));
}

void SetTexCoordArray(int32_t stride, const void* at) {
  Before();
  CALL(Gl.glTexCoordPointer(2, GL_FLOAT, stride, at));
}

void DrawArrays(DrawPrimitive primitive, int32_t first, int32_t count) {
  Before();
  CALL(Gl.glDrawArrays(GLenum(primitive), first, count));
}

uint32_t MakeArrayBuffer() {
  Before();
  GLuint name = 0;
  CALL(Gl.glGenBuffersARB(1, &name));
  return name;
}

// Name 0 unbinds. That has to happen before flat shapes are drawn, because DrawBatch passes memory
// addresses, which GL would take as offsets into a bound buffer.
void BindArrayBuffer(uint32_t name) {
  Before();
  CALL(Gl.glBindBufferARB(GL_ARRAY_BUFFER_ARB, name));
}

void FillArrayBuffer(int64_t bytes, const void* data) {
  Before();
  // GL copies the data, so the caller may release it afterwards.
  CALL(Gl.glBufferDataARB(GL_ARRAY_BUFFER_ARB, GLsizeiptrARB(bytes), data, GL_STATIC_DRAW_ARB));
}

void DeleteArrayBuffer(uint32_t& name) {
  if (name != 0 && Gl.glDeleteBuffersARB) {
    Before();
    CALL(Gl.glDeleteBuffersARB(1, &name));
  }
  name = 0;
}

void BeginPrimitive(DrawPrimitive primitive) {
  // Empties the batch before glBegin. Nothing may be queued until EndPrimitive, since the next
  // vertex would flush it between glBegin and glEnd, where GL refuses such calls.
  Before();
  CALL(Gl.glBegin(GLenum(primitive)));
}

void PrimitiveVertex(float x, float y, float z) {
  Before();
  CALL(Gl.glVertex3f(x, y, z));
}

void EndPrimitive() {
  Before();
  CALL(Gl.glEnd());
}

uint32_t MakeShaderObject(ShaderKind kind) {
  Before();
  return CALL(Gl.glCreateShaderObjectARB(GLenum(kind)));
}

void SetShaderSource(uint32_t shader, const char* text) {
  Before();
  const GLcharARB* sources[1] = {text};
  // The null lengths mean the text ends at its zero byte. GL copies it, so it need not outlive the
  // call.
  CALL(Gl.glShaderSourceARB(shader, 1, sources, nullptr));
}

void CompileShaderObject(uint32_t shader) {
  Before();
  // Reports nothing itself: ShaderObjectValue with kShaderCompiled tells whether it worked, and
  // kShaderLinked does so after linking.
  CALL(Gl.glCompileShaderARB(shader));
}

uint32_t MakeProgramObject() {
  Before();
  return CALL(Gl.glCreateProgramObjectARB());
}

void AttachShaderObject(uint32_t program, uint32_t shader) {
  Before();
  CALL(Gl.glAttachObjectARB(program, shader));
}

void LinkProgramObject(uint32_t program) {
  Before();
  CALL(Gl.glLinkProgramARB(program));
}

void UseProgramObject(uint32_t program) {
  Before();
  CALL(Gl.glUseProgramObjectARB(program));
}

void DeleteShaderObject(uint32_t object) {
  Before();
  CALL(Gl.glDeleteObjectARB(object));
}

int32_t ShaderObjectValue(uint32_t object, ShaderStatus which) {
  if (!Gl.glGetObjectParameterivARB) return 0;
  Before();
  GLint value = 0;
  CALL(Gl.glGetObjectParameterivARB(object, GLenum(which), &value));
  return value;
}

int32_t ShaderInfoLog(uint32_t object, int32_t size, char* log) {
  if (!Gl.glGetInfoLogARB || size <= 0) return 0;
  Before();
  GLsizei written = 0;
  // The size counts the terminating zero, while the returned length does not.
  CALL(Gl.glGetInfoLogARB(object, size, &written, log));
  return written;
}

int32_t UniformLocation(uint32_t program, const char* name) {
  Before();
  // Gives -1 for a name the linked program does not use; GL quietly ignores a value set at that
  // location.
  return CALL(Gl.glGetUniformLocationARB(program, name));
}

void SetUniformFloat(int32_t location, float value) {
  if (!Gl.glUniform1fARB) return;
  Before();
  // Reaches the program in use, so UseProgramObject has to come first.
  CALL(Gl.glUniform1fARB(location, value));
}

void SetUniformInt(int32_t location, int32_t value) {
  if (!Gl.glUniform1iARB) return;
  Before();
  CALL(Gl.glUniform1iARB(location, value));
}

int32_t AttributeLocation(uint32_t program, const char* name) {
  Before();
  return CALL(Gl.glGetAttribLocationARB(program, name));
}

void SetAttributeFloat(uint32_t index, float value) {
  if (!Gl.glVertexAttrib1fARB) return;
  Before();
  CALL(Gl.glVertexAttrib1fARB(index, value));
}

// The engine's names carry GL's values.
static_assert(kPrimPoints == GL_POINTS && kPrimLines == GL_LINES && kPrimLineLoop == GL_LINE_LOOP &&
              kPrimLineStrip == GL_LINE_STRIP && kPrimTriangles == GL_TRIANGLES &&
              kPrimTriangleStrip == GL_TRIANGLE_STRIP && kPrimTriangleFan == GL_TRIANGLE_FAN && kPrimQuads == GL_QUADS);
// The functions above cast these names straight to GLenum, so a value that differs must stop the
// build.
static_assert(kTestNever == GL_NEVER && kTestLess == GL_LESS && kTestEqual == GL_EQUAL &&
              kTestLessOrEqual == GL_LEQUAL && kTestGreater == GL_GREATER && kTestNotEqual == GL_NOTEQUAL &&
              kTestGreaterOrEqual == GL_GEQUAL && kTestAlways == GL_ALWAYS);
static_assert(kStencilKeep == GL_KEEP && kStencilIncrement == GL_INCR && kStencilDecrement == GL_DECR &&
              kStencilInvert == GL_INVERT);
static_assert(kFaceFront == GL_FRONT && kFaceBack == GL_BACK && kFaceFrontAndBack == GL_FRONT_AND_BACK);
static_assert(kWindingClockwise == GL_CW && kWindingCounterClockwise == GL_CCW);
static_assert(kShadeFlat == GL_FLAT && kShadeSmooth == GL_SMOOTH);
static_assert(kMatrixModelview == GL_MODELVIEW && kMatrixProjection == GL_PROJECTION && kMatrixTexture == GL_TEXTURE);
static_assert(kLightAmbient == GL_AMBIENT && kLightDiffuse == GL_DIFFUSE && kLightSpecular == GL_SPECULAR &&
              kLightPosition == GL_POSITION && kLightSpotDirection == GL_SPOT_DIRECTION &&
              kLightSpotCutoff == GL_SPOT_CUTOFF && kMaterialEmission == GL_EMISSION &&
              kMaterialShininess == GL_SHININESS);
static_assert(kClearDepth == GL_DEPTH_BUFFER_BIT && kClearStencil == GL_STENCIL_BUFFER_BIT &&
              kClearColour == GL_COLOR_BUFFER_BIT);
static_assert(kBlendZero == GL_ZERO && kBlendOne == GL_ONE && kBlendSourceColour == GL_SRC_COLOR &&
              kBlendSourceAlpha == GL_SRC_ALPHA && kBlendOneMinusSourceAlpha == GL_ONE_MINUS_SRC_ALPHA &&
              kBlendDestinationColour == GL_DST_COLOR);
static_assert(kPixelsAlpha == GL_ALPHA && kPixelsRgba == GL_RGBA && kPixelsBgra == GL_BGRA);
static_assert(kFilterNearest == GL_NEAREST && kFilterLinear == GL_LINEAR &&
              kFilterLinearMipmapLinear == GL_LINEAR_MIPMAP_LINEAR);
static_assert(kWrapRepeat == GL_REPEAT && kWrapClampToEdge == GL_CLAMP_TO_EDGE);
static_assert(kDot3Rgb == GL_DOT3_RGB_ARB && kDot3RgbExt == GL_DOT3_RGB_EXT);
static_assert(kContextVendor == GL_VENDOR && kContextRenderer == GL_RENDERER && kContextVersion == GL_VERSION &&
              kContextExtensions == GL_EXTENSIONS);
static_assert(kGlNoError == GL_NO_ERROR && kGlInvalidOperation == GL_INVALID_OPERATION);
static_assert(kDepth16 == GL_DEPTH_COMPONENT16 && kDepth24 == GL_DEPTH_COMPONENT24 && kDepth32 == GL_DEPTH_COMPONENT32 &&
              kDepth24Stencil8 == GL_DEPTH24_STENCIL8_EXT && kFramebufferComplete == GL_FRAMEBUFFER_COMPLETE_EXT);
static_assert(kShaderFragment == GL_FRAGMENT_SHADER_ARB && kShaderVertex == GL_VERTEX_SHADER_ARB);
static_assert(kShaderCompiled == GL_OBJECT_COMPILE_STATUS_ARB && kShaderLinked == GL_OBJECT_LINK_STATUS_ARB &&
              kShaderInfoLogLength == GL_OBJECT_INFO_LOG_LENGTH_ARB);
