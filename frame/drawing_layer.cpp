#include "frame/drawing_layer.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "frame/gl_entry_points.h"
#include "platform/gl_calls.h"
#include "platform/window.h"
#include "runtime/program_calls.h"

// Every GL call of the layer goes through CALL, which counts it.
#define CALL(...) (++GlCalls, __VA_ARGS__)

int32_t GlStateCache[kGlStateCacheSize] = {
    kGlStateUnknown, kGlStateUnknown, kGlStateUnknown, kGlStateUnknown, kGlStateUnknown, kGlStateUnknown,
    kGlStateUnknown, kGlStateUnknown, kGlStateUnknown, kGlStateUnknown, kGlStateUnknown, kGlStateUnknown,
    kGlStateUnknown, kGlStateUnknown, kGlStateUnknown, kGlStateUnknown, kGlStateUnknown, kGlStateUnknown,
    kGlStateUnknown, kGlStateUnknown, kGlStateUnknown, kGlStateUnknown};

namespace {

uint64_t GlCalls = 0;

// ---- State the layer mirrors ----

struct UnitMirror {
  int8_t enabled = -1;  // GL_TEXTURE_2D: -1 unknown
  bool boundKnown = false;
  uint32_t bound = 0;
};

struct TextureUnitsMirror {
  int activeUnit = -1;
  UnitMirror unit[2];
} Units;

// Filters and wrap modes are set in pairs; 0 = unknown.
struct TextureParams {
  int32_t filter = 0;
  int32_t wrap = 0;
};
std::unordered_map<uint32_t, TextureParams> KnownParams;

bool AlphaRefKnown = false;
float AlphaRef = 0.0f;
bool PixelStoreKnown = false;
int32_t TextureLimit = -1;  // -1 until asked of this context

// Set by BeginOwnGl: the next engine call cannot trust the mirror. Above zero while the 3D
// renderer calls GL: nothing is trusted and nothing waits.
bool MirrorStale = false;
int RendererDepth = 0;

void ForgetMirror(bool objectsToo) {
  Units = TextureUnitsMirror();
  if (objectsToo) KnownParams.clear();
  AlphaRefKnown = false;
  PixelStoreKnown = false;
}

// What the mirror knows, once GL calls not made here may have changed it.
void TrustCheck() {
  if (MirrorStale || RendererDepth > 0) {
    ForgetMirror(true);
    MirrorStale = false;
  }
}

// ---- The batch ----

// Drawn out when it holds this many vertices: memory stays bounded on any frame.
constexpr int32_t kBatchVertexLimit = 1 << 18;
FlatBatch Batch;
bool Drawing = false;  // set while the batch is being drawn

void DrawBatch();

// Before any GL call of the layer: what is held back comes first.
inline void Before() {
  if (!Batch.Empty() && !Drawing) DrawBatch();
  TrustCheck();
}

bool Multitexture() { return GlExt::glActiveTextureARB != nullptr; }

// The mirror's own calls: no flush, no trust check (the callers did both).
void SelectUnitRaw(int unit) {
  if (!Multitexture() || Units.activeUnit == unit) return;
  CALL(GlExt::glActiveTextureARB(GLenum(GL_TEXTURE0_ARB + unit)));
  Units.activeUnit = unit;
}

void EnableTextureRaw(int unit, bool on) {
  UnitMirror& u = Units.unit[unit];
  if (u.enabled == (on ? 1 : 0)) return;
  SelectUnitRaw(unit);
  if (on)
    CALL(glEnable(GL_TEXTURE_2D));
  else
    CALL(glDisable(GL_TEXTURE_2D));
  u.enabled = on ? 1 : 0;
}

void BindTextureRaw(int unit, uint32_t name) {
  UnitMirror& u = Units.unit[unit];
  if (u.boundKnown && u.bound == name) return;
  SelectUnitRaw(unit);
  CALL(glBindTexture(GL_TEXTURE_2D, name));
  u.boundKnown = true;
  u.bound = name;
}

int ActiveUnit() { return Multitexture() ? Units.activeUnit : 0; }

void ParameterPairRaw(int unit, GLenum first, GLenum second, int32_t value, int32_t TextureParams::*field) {
  if (unit < 0) unit = ActiveUnit();
  if (unit < 0 || !Units.unit[unit].boundKnown) {
    // Which texture this reaches is not known: it is set, and nothing is remembered of it.
    CALL(glTexParameteri(GL_TEXTURE_2D, first, value));
    CALL(glTexParameteri(GL_TEXTURE_2D, second, value));
    KnownParams.clear();
    return;
  }
  TextureParams& p = KnownParams[Units.unit[unit].bound];
  if (p.*field == value) return;
  SelectUnitRaw(unit);
  CALL(glTexParameteri(GL_TEXTURE_2D, first, value));
  CALL(glTexParameteri(GL_TEXTURE_2D, second, value));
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
  if (!cap) return;
  const int32_t want = on ? 1 : 0;
  if (GlStateCache[index] == want) return;
  if (on)
    CALL(glEnable(cap));
  else
    CALL(glDisable(cap));
  GlStateCache[index] = want;
}

// The texture units as a record needs them: as BindSpriteTexture leaves them for its texture
// alone, or for no texture.
void UseRecordTexture(const FlatState& s) {
  if (s.texture == 0) {
    if (Multitexture()) EnableTextureRaw(1, false);
    EnableTextureRaw(0, false);
    if (!Multitexture()) SetCachedRaw(kCacheColorMaterial, true);
    SelectUnitRaw(0);
    return;
  }
  if (Multitexture()) EnableTextureRaw(1, false);
  BindTextureRaw(0, s.texture);
  EnableTextureRaw(0, true);
  if (s.wrap) WrapRaw(0, s.wrap);
  if (s.filter) FilterRaw(0, s.filter);
  SelectUnitRaw(0);
}

void DrawBatch() {
  Drawing = true;
  TrustCheck();
  const FlatVertex* v = Batch.Vertices();
  // The colour arrays leave GL's current colour undefined: it is put back after.
  GLfloat colour[4];
  CALL(glGetFloatv(GL_CURRENT_COLOR, colour));
  CALL(glEnableClientState(GL_VERTEX_ARRAY));
  CALL(glVertexPointer(3, GL_FLOAT, sizeof(FlatVertex), &v->x));
  CALL(glEnableClientState(GL_TEXTURE_COORD_ARRAY));
  CALL(glTexCoordPointer(2, GL_FLOAT, sizeof(FlatVertex), &v->u));
  CALL(glEnableClientState(GL_COLOR_ARRAY));
  CALL(glColorPointer(4, GL_FLOAT, sizeof(FlatVertex), &v->r));
  for (int32_t i = 0; i < Batch.RecordCount(); ++i) {
    const FlatRecord& r = Batch.Record(i);
    const FlatState& s = r.state;
    UseRecordTexture(s);
    if (s.shaded) {
      SetCachedRaw(kCacheDither, true);
      CALL(glShadeModel(GL_SMOOTH));
      CALL(glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(FlatVertex), v->bytes));
    }
    const int32_t alphaTest = GlStateCache[kCacheAlphaTest];
    if (s.alphaTestOff) SetCachedRaw(kCacheAlphaTest, false);
    static const GLenum kPrimitives[3] = {GL_TRIANGLES, GL_QUADS, GL_LINES};
    CALL(glDrawArrays(kPrimitives[int(s.primitive)], r.first, r.count));
    if (s.alphaTestOff && alphaTest == 1) SetCachedRaw(kCacheAlphaTest, true);
    if (s.shaded) {
      CALL(glColorPointer(4, GL_FLOAT, sizeof(FlatVertex), &v->r));
      CALL(glShadeModel(GL_FLAT));
      SetCachedRaw(kCacheDither, false);
    }
  }
  CALL(glDisableClientState(GL_COLOR_ARRAY));
  CALL(glDisableClientState(GL_TEXTURE_COORD_ARRAY));
  CALL(glDisableClientState(GL_VERTEX_ARRAY));
  CALL(glColor4fv(colour));
  Batch.Clear();
  Drawing = false;
}

}  // namespace

// ---- The platform information's questions ----

int32_t QueriedContextVersion() {
  Before();
  const char* text = reinterpret_cast<const char*>(CALL(glGetString(GL_VERSION)));
  if (!text || text[0] < '0' || text[0] > '9') return 0;
  int major = 0, minor = 0;
  if (sscanf(text, "%d.%d", &major, &minor) != 2 || major < 0 || minor < 0 || minor > 9 || major > 99) return 0;
  return major * 10 + minor;
}

std::vector<std::string> QueriedContextExtensions(int32_t version) {
  Before();
  std::vector<std::string> out;
  const char* list = reinterpret_cast<const char*>(CALL(glGetString(GL_EXTENSIONS)));
  if (list) {
    const char* p = list;
    while (*p) {
      while (*p == ' ') ++p;
      const char* start = p;
      while (*p && *p != ' ') ++p;
      if (p > start) out.emplace_back(start, size_t(p - start));
    }
    return out;
  }
  // A core context lists its extensions one by one.
  if (version < 30) return out;
  auto getStringi = reinterpret_cast<PFNGLGETSTRINGIPROC>(platform::GlEntryPoint("glGetStringi"));
  if (!getStringi) return out;
  GLint count = 0;
  CALL(glGetIntegerv(GL_NUM_EXTENSIONS, &count));
  for (GLint i = 0; i < count; ++i) {
    const char* e = reinterpret_cast<const char*>(CALL(getStringi(GL_EXTENSIONS, GLuint(i))));
    if (e) out.emplace_back(e);
  }
  return out;
}

// ---- The capability cache ----

uint32_t GlCacheCapability(int index) {
  static const uint32_t kCaps[kGlStateCacheSize] = {
      GL_BLEND,        GL_ALPHA_TEST,   0,           0,           0,
      0,               GL_COLOR_MATERIAL, GL_CULL_FACE, GL_LIGHTING, GL_STENCIL_TEST,
      GL_DEPTH_TEST,   GL_FOG,          GL_DITHER,   GL_LINE_SMOOTH, GL_POINT_SMOOTH,
      GL_NORMALIZE,    0,               GL_POLYGON_SMOOTH, GL_POLYGON_OFFSET_POINT, GL_AUTO_NORMAL,
      GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T};
  return (index >= 0 && index < kGlStateCacheSize) ? kCaps[index] : 0;
}

void GlSetCached(int index, bool on) {
  if (index < 0 || index >= kGlStateCacheSize || GlStateCache[index] == (on ? 1 : 0)) return;
  Before();
  SetCachedRaw(index, on);
}

void GlStateCacheSetUnknown() {
  for (int32_t& e : GlStateCache) e = kGlStateUnknown;
}

void DrawingStateUnknown() {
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
  FlushDrawing();
  MirrorStale = true;
}

void BeginRendererGl() {
  FlushDrawing();
  ++RendererDepth;
}

void EndRendererGl() {
  --RendererDepth;
  MirrorStale = true;
}

FlatBatch& QueueBatch() {
  if (Batch.VertexCount() >= kBatchVertexLimit) FlushDrawing();
  return Batch;
}

void QueueDone() {
  if (RendererDepth > 0) FlushDrawing();
}

uint64_t LayerGlCallCount() { return GlCalls; }

// ---- The context ----

void DrawingContextMade() {
  Batch.Clear();
  ForgetMirror(true);
  MirrorStale = false;
  TextureLimit = -1;
  // The entries handed to programs flush what the layer holds back.
  platform::SetGlFlushHook(BeginOwnGl);
  // The "GLEXT:" key of the platform information asks the context through these, also in
  // a program that made its window without the program's entry.
  if (!ProgramCalls.glContextVersion) ProgramCalls.glContextVersion = QueriedContextVersion;
  if (!ProgramCalls.glContextExtensions) ProgramCalls.glContextExtensions = QueriedContextExtensions;
}

void DrawingContextGone() {
  Batch.Clear();
  ForgetMirror(true);
  TextureLimit = -1;
}

const char* ContextString(uint32_t which) {
  Before();
  return reinterpret_cast<const char*>(CALL(glGetString(GLenum(which))));
}

int32_t TextureSizeLimit() {
  if (TextureLimit < 0) {
    Before();
    GLint limit = 0;
    CALL(glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limit));
    TextureLimit = limit > 0 ? limit : 0;
  }
  return TextureLimit;
}

void MaxViewportSize(int32_t& w, int32_t& h) {
  Before();
  GLint dims[2] = {0, 0};
  CALL(glGetIntegerv(GL_MAX_VIEWPORT_DIMS, dims));
  w = dims[0];
  h = dims[1];
}

int32_t StencilBits() {
  Before();
  GLint bits = 0;
  CALL(glGetIntegerv(GL_STENCIL_BITS, &bits));
  return bits;
}

void WindowFrameBufferBits(int32_t& alphaBits, int32_t& sampleBuffers) {
  // Asked of the window's own frame buffer: a bound framebuffer object has alpha of its own.
  const int32_t bound = CurrentFramebufferBinding();
  if (bound) BindFramebuffer(0);
  GLint bits = 0, buffers = 0;
  CALL(glGetIntegerv(GL_ALPHA_BITS, &bits));
  CALL(glGetIntegerv(GL_SAMPLE_BUFFERS, &buffers));
  if (bound) BindFramebuffer(uint32_t(bound));
  alphaBits = bits;
  sampleBuffers = buffers;
}

// ---- Texture units ----

void MirrorSelectUnit(int unit) {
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
  if (PixelStoreKnown) return;
  for (GLenum alignment : {GL_UNPACK_ALIGNMENT, GL_PACK_ALIGNMENT}) CALL(glPixelStorei(alignment, 4));
  for (GLenum zero : {GL_UNPACK_ROW_LENGTH, GL_UNPACK_SKIP_ROWS, GL_UNPACK_SKIP_PIXELS, GL_PACK_ROW_LENGTH,
                      GL_PACK_SKIP_ROWS, GL_PACK_SKIP_PIXELS})
    CALL(glPixelStorei(zero, 0));
  PixelStoreKnown = true;
}

namespace {

// A texture name gone from GL: nothing of it stays in the mirror, and a unit it was bound
// on has texture 0 now.
void Forgotten(uint32_t name) {
  KnownParams.erase(name);
  for (UnitMirror& u : Units.unit)
    if (u.boundKnown && u.bound == name) u.bound = 0;
}

}  // namespace

void PrepareTexture(uint32_t& name, int32_t wrap, int32_t minFilter, int32_t magFilter) {
  Before();
  if (name == 0) {
    GLuint fresh = 0;
    CALL(glGenTextures(1, &fresh));
    name = fresh;
  } else {
    GLuint old = name;
    CALL(glDeleteTextures(1, &old));
  }
  Forgotten(name);
  SelectUnitRaw(0);
  BindTextureRaw(0, name);
  WrapRaw(0, wrap);
  CALL(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter));
  CALL(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, magFilter));
  KnownParams[name].filter = minFilter == magFilter ? minFilter : 0;
}

void UploadTextureLevel(int32_t level, int32_t w, int32_t h, uint32_t format, const void* pixels) {
  Before();
  CALL(glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA8, w, h, 0, GLenum(format), GL_UNSIGNED_BYTE, pixels));
}

void PrepareCopyTexture(uint32_t& name, bool reuse, int32_t w, int32_t h, uint32_t format) {
  Before();
  if (reuse && name != 0) {
    SelectUnitRaw(0);
    BindTextureRaw(0, name);
    return;
  }
  DeleteTexture(name);
  PrepareTexture(name, GL_REPEAT, GL_LINEAR, GL_LINEAR);
  UploadTextureLevel(0, w, h, format, nullptr);
}

void ReplaceTextureImage(uint32_t name, int32_t w, int32_t h, uint32_t format, const void* pixels) {
  Before();
  SelectUnitRaw(0);
  BindTextureRaw(0, name);
  CALL(glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GLenum(format), GL_UNSIGNED_BYTE, pixels));
}

void UpdateTextureRegion(uint32_t name, int32_t x, int32_t y, int32_t w, int32_t h, int32_t rowLength,
                         int32_t skipPixels, const void* pixels) {
  Before();
  SelectUnitRaw(0);
  BindTextureRaw(0, name);
  CALL(glPixelStorei(GL_UNPACK_ALIGNMENT, 1));
  CALL(glPixelStorei(GL_UNPACK_ROW_LENGTH, rowLength));
  CALL(glPixelStorei(GL_UNPACK_SKIP_PIXELS, skipPixels));
  CALL(glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels));
  CALL(glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0));
  CALL(glPixelStorei(GL_UNPACK_ROW_LENGTH, 0));
  CALL(glPixelStorei(GL_UNPACK_ALIGNMENT, 4));
}

void CopyFrameToTexture(uint32_t name, int32_t x, int32_t y, int32_t w, int32_t h) {
  Before();
  SelectUnitRaw(0);
  BindTextureRaw(0, name);
  CALL(glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, x, y, w, h));
}

void TextureLevelSize(uint32_t name, int32_t& w, int32_t& h) {
  Before();
  SelectUnitRaw(0);
  BindTextureRaw(0, name);
  GLint tw = 0, th = 0;
  CALL(glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &tw));
  CALL(glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &th));
  w = tw;
  h = th;
}

void ReadTextureLevel(uint32_t name, uint32_t format, int32_t alignment, void* out) {
  ResetPixelStore();
  SelectUnitRaw(0);
  BindTextureRaw(0, name);
  if (alignment != 4) CALL(glPixelStorei(GL_PACK_ALIGNMENT, alignment));
  CALL(glGetTexImage(GL_TEXTURE_2D, 0, GLenum(format), GL_UNSIGNED_BYTE, out));
  if (alignment != 4) CALL(glPixelStorei(GL_PACK_ALIGNMENT, 4));
}

void DeleteTexture(uint32_t& name) {
  if (name == 0) return;
  Before();
  GLuint old = name;
  CALL(glDeleteTextures(1, &old));
  Forgotten(name);
  name = 0;
}

// ---- Reading the frame ----

void SetReadBuffer(bool colourAttachment) {
  Before();
  CALL(glReadBuffer(colourAttachment ? GL_COLOR_ATTACHMENT0_EXT : GL_BACK));
}

void ReadFramePixels(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t format, int32_t rowLength, void* out) {
  ResetPixelStore();
  if (rowLength) CALL(glPixelStorei(GL_PACK_ROW_LENGTH, rowLength));
  CALL(glReadPixels(x, y, w, h, GLenum(format), GL_UNSIGNED_BYTE, out));
  if (rowLength) CALL(glPixelStorei(GL_PACK_ROW_LENGTH, 0));
}

void ProbeKeyColour(uint32_t key, int32_t gx, int32_t gy, int32_t surfaceW, int32_t surfaceH, uint32_t format,
                    uint8_t out[4]) {
  ResetPixelStore();
  uint8_t saved[4] = {0, 0, 0, 255};
  CALL(glReadPixels(gx, gy, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, saved));
  CALL(glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_CURRENT_BIT | GL_VIEWPORT_BIT | GL_POINT_BIT));
  for (GLenum cap : {GL_ALPHA_TEST, GL_BLEND, GL_DEPTH_TEST, GL_STENCIL_TEST, GL_SCISSOR_TEST, GL_LIGHTING, GL_FOG,
                     GL_TEXTURE_2D, GL_POINT_SMOOTH, GL_COLOR_LOGIC_OP})
    CALL(glDisable(cap));
  CALL(glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE));
  CALL(glPointSize(1.0f));
  CALL(glViewport(0, 0, surfaceW, surfaceH));
  CALL(glMatrixMode(GL_PROJECTION));
  CALL(glPushMatrix());
  CALL(glLoadIdentity());
  CALL(glOrtho(0, surfaceW, 0, surfaceH, -1, 1));
  CALL(glMatrixMode(GL_MODELVIEW));
  CALL(glPushMatrix());
  CALL(glLoadIdentity());
  auto point = [&](uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    CALL(glColor4ub(r, g, b, a));
    CALL(glBegin(GL_POINTS));
    CALL(glVertex2f(float(gx) + 0.5f, float(gy) + 0.5f));
    CALL(glEnd());
  };
  point(uint8_t(key & 255), uint8_t((key >> 8) & 255), uint8_t((key >> 16) & 255), 0);
  out[0] = out[1] = out[2] = 0;
  out[3] = 255;
  CALL(glReadPixels(gx, gy, 1, 1, GLenum(format), GL_UNSIGNED_BYTE, out));
  point(saved[0], saved[1], saved[2], saved[3]);
  CALL(glMatrixMode(GL_PROJECTION));
  CALL(glPopMatrix());
  CALL(glMatrixMode(GL_MODELVIEW));
  CALL(glPopMatrix());
  CALL(glPopAttrib());
  // The attribute pop put the texture enables back behind the mirror's back.
  Units = TextureUnitsMirror();
}

// ---- Framebuffer objects ----

int32_t CurrentFramebufferBinding() {
  if (!FramebufferObjectsSupported) return 0;
  Before();
  GLint binding = 0;
  CALL(glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &binding));
  return binding;
}

void BindFramebuffer(uint32_t name) {
  if (!GlExt::glBindFramebufferEXT) return;
  Before();
  CALL(GlExt::glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, name));
}

int32_t ColourAttachmentName() {
  if (!FramebufferObjectsSupported || !GlExt::glGetFramebufferAttachmentParameterivEXT) return 0;
  Before();
  GLint name = 0;
  CALL(GlExt::glGetFramebufferAttachmentParameterivEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT,
                                                       GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME_EXT, &name));
  return name;
}

uint32_t MakeFramebuffer() {
  if (!GlExt::glGenFramebuffersEXT) return 0;
  Before();
  GLuint name = 0;
  CALL(GlExt::glGenFramebuffersEXT(1, &name));
  return name;
}

uint32_t MakeRenderbuffer() {
  if (!GlExt::glGenRenderbuffersEXT) return 0;
  Before();
  GLuint name = 0;
  CALL(GlExt::glGenRenderbuffersEXT(1, &name));
  return name;
}

uint32_t StoreRenderbuffer(uint32_t renderbuffer, uint32_t format, int32_t w, int32_t h) {
  if (!GlExt::glBindRenderbufferEXT || !GlExt::glRenderbufferStorageEXT) return GL_INVALID_OPERATION;
  Before();
  CALL(GlExt::glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, renderbuffer));
  CALL(GlExt::glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GLenum(format), w, h));
  return CALL(glGetError());
}

void AttachRenderbuffer(uint32_t renderbuffer, bool stencilToo) {
  if (!GlExt::glFramebufferRenderbufferEXT) return;
  Before();
  CALL(GlExt::glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT,
                                           renderbuffer));
  if (stencilToo)
    CALL(GlExt::glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_STENCIL_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT,
                                             renderbuffer));
}

void AttachColourTexture(uint32_t texture) {
  if (!GlExt::glFramebufferTexture2DEXT) return;
  Before();
  CALL(GlExt::glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, texture, 0));
}

uint32_t FramebufferStatus() {
  if (!GlExt::glCheckFramebufferStatusEXT) return 0;
  Before();
  return CALL(GlExt::glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT));
}

void DeleteFramebuffer(uint32_t& name) {
  if (name != 0 && GlExt::glDeleteFramebuffersEXT) {
    Before();
    CALL(GlExt::glDeleteFramebuffersEXT(1, &name));
  }
  name = 0;
}

void DeleteRenderbuffer(uint32_t& name) {
  if (name != 0 && GlExt::glDeleteRenderbuffersEXT) {
    Before();
    CALL(GlExt::glDeleteRenderbuffersEXT(1, &name));
  }
  name = 0;
}

void DrainGlErrors() {
  Before();
  for (int i = 0; i < 16 && CALL(glGetError()) != GL_NO_ERROR; ++i) {
  }
}

uint32_t TakeGlError() {
  Before();
  return CALL(glGetError());
}

// ---- 2D state ----

void SetViewportRect(int32_t x, int32_t y, int32_t w, int32_t h) {
  Before();
  CALL(glViewport(x, y, w, h));
}

void LoadScreenProjection(int32_t orientation, int32_t w, int32_t h) {
  Before();
  GLfloat m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  switch (orientation) {
    case 1: m[0] = 0, m[1] = -1, m[4] = 1, m[5] = 0; break;
    case 2: m[0] = -1, m[5] = -1; break;
    case 3: m[0] = 0, m[1] = 1, m[4] = -1, m[5] = 0; break;
    default: break;
  }
  CALL(glMatrixMode(GL_PROJECTION));
  CALL(glLoadMatrixf(m));
  CALL(glOrtho(0, w, h, 0, -1, 1));
  CALL(glMatrixMode(GL_MODELVIEW));
  CALL(glLoadIdentity());
}

void SetAlphaFunc(float reference) {
  // Nothing held back is drawn for a reference GL already has.
  if (AlphaRefKnown && AlphaRef == reference && !MirrorStale && RendererDepth == 0) return;
  Before();
  CALL(glAlphaFunc(GL_GREATER, reference));
  AlphaRefKnown = true;
  AlphaRef = reference;
}

void SetBlendFunc(uint32_t source, uint32_t destination) {
  Before();
  CALL(glBlendFunc(GLenum(source), GLenum(destination)));
}

void SetColour(float r, float g, float b, float a) {
  Before();
  CALL(glColor4f(r, g, b, a));
}

void SetShadeModel(uint32_t mode) {
  Before();
  CALL(glShadeModel(GLenum(mode)));
}

void SetFrontFace(uint32_t mode) {
  Before();
  CALL(glFrontFace(GLenum(mode)));
}

void SetFastestHints() {
  Before();
  CALL(glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_FASTEST));
  CALL(glHint(GL_POLYGON_SMOOTH_HINT, GL_FASTEST));
}

void SetClearColourValue(float r, float g, float b, float a) {
  Before();
  CALL(glClearColor(r, g, b, a));
}

void ClearBuffers(uint32_t mask) {
  Before();
  CALL(glClear(GLbitfield(mask)));
}

void ClearToBlack() {
  Before();
  GLfloat clear[4];
  CALL(glGetFloatv(GL_COLOR_CLEAR_VALUE, clear));
  CALL(glClearColor(0, 0, 0, 1));
  CALL(glClear(GL_COLOR_BUFFER_BIT));
  CALL(glClearColor(clear[0], clear[1], clear[2], clear[3]));
}

bool CapabilityOn(uint32_t capability) {
  Before();
  return CALL(glIsEnabled(GLenum(capability))) == GL_TRUE;
}

void ReadModelview(float m[16]) {
  Before();
  CALL(glGetFloatv(GL_MODELVIEW_MATRIX, m));
}

void SetNormal(float x, float y, float z) {
  Before();
  CALL(glNormal3f(x, y, z));
}

void PushFlatProjection(int32_t w, int32_t h) {
  Before();
  CALL(glMatrixMode(GL_PROJECTION));
  CALL(glPushMatrix());
  CALL(glLoadIdentity());
  CALL(glOrtho(0, w, h, 0, -1, 1));
  CALL(glMatrixMode(GL_MODELVIEW));
  CALL(glPushMatrix());
  CALL(glLoadIdentity());
}

void PopFlatProjection() {
  Before();
  CALL(glMatrixMode(GL_PROJECTION));
  CALL(glPopMatrix());
  CALL(glMatrixMode(GL_MODELVIEW));
  CALL(glPopMatrix());
}

// ---- Drawing at once ----

void DrawArraysNow(uint32_t mode, const float* positions, int32_t posComponents, const float* texCoords,
                   int32_t stride, int32_t count, bool clamp) {
  Before();
  CALL(glEnableClientState(GL_VERTEX_ARRAY));
  CALL(glVertexPointer(posComponents, GL_FLOAT, stride, positions));
  if (texCoords) {
    CALL(glEnableClientState(GL_TEXTURE_COORD_ARRAY));
    CALL(glTexCoordPointer(2, GL_FLOAT, stride, texCoords));
  }
  if (clamp) WrapRaw(-1, GL_CLAMP_TO_EDGE);
  CALL(glDrawArrays(GLenum(mode), 0, count));
  if (texCoords) CALL(glDisableClientState(GL_TEXTURE_COORD_ARRAY));
  CALL(glDisableClientState(GL_VERTEX_ARRAY));
}

BlendAndAlphaTest SetCopyDrawState(bool alphaTest, float threshold) {
  Before();
  BlendAndAlphaTest was;
  was.blendOn = CALL(glIsEnabled(GL_BLEND)) == GL_TRUE;
  was.alphaTestOn = CALL(glIsEnabled(GL_ALPHA_TEST)) == GL_TRUE;
  GLint func = GL_ALWAYS;
  CALL(glGetIntegerv(GL_ALPHA_TEST_FUNC, &func));
  was.alphaFunc = func;
  GLfloat ref = 0.0f;
  CALL(glGetFloatv(GL_ALPHA_TEST_REF, &ref));
  was.alphaRef = ref;
  // GL's answer wins over a stale mirror.
  GlStateCache[kCacheBlend] = was.blendOn ? 1 : 0;
  GlStateCache[kCacheAlphaTest] = was.alphaTestOn ? 1 : 0;
  SetCachedRaw(kCacheBlend, false);
  SetCachedRaw(kCacheAlphaTest, alphaTest);
  if (alphaTest) {
    CALL(glAlphaFunc(GL_GREATER, threshold));
    AlphaRefKnown = true;
    AlphaRef = threshold;
  }
  return was;
}

void RestoreBlendAndAlphaTest(const BlendAndAlphaTest& state) {
  Before();
  SetCachedRaw(kCacheBlend, state.blendOn);
  SetCachedRaw(kCacheAlphaTest, state.alphaTestOn);
  CALL(glAlphaFunc(GLenum(state.alphaFunc), state.alphaRef));
  AlphaRefKnown = state.alphaFunc == GL_GREATER;
  AlphaRef = state.alphaRef;
}
