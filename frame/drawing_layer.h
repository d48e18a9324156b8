// The drawing layer: the one door between the engine and GL. It keeps the capability cache
// (GlStateCache), the mirror of the texture units and of every texture's filters and wrap
// modes, the pixel-store state and the texture-size limit, makes, fills, reads and deletes
// textures, reads pixels and switches framebuffers, and holds back the flat drawings in one
// batch (frame/flat_batch.h).
//
// What is held back is drawn, in the order it was queued, before the layer makes any other
// GL call: every function here that reaches GL draws the batch first, so nothing can read
// the screen without it or change the state it is meant to be drawn with. Code outside the
// layer does not call GL, with two exceptions that enter through the layer:
// - the 3D renderer's drawing code, each of whose entry points holds a RendererGlScope;
// - a program's own GL calls, made after BeginOwnGl (GL functions a program looks up or
//   binds by name call it by themselves, platform/gl_calls.h).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "flat_batch.h"

// ---- The capability cache ----
// GL capabilities mirrored by GlStateCache, by index.
enum GlCacheIndex : int {
  kCacheBlend = 0,
  kCacheAlphaTest = 1,
  kCacheColorMaterial = 6,
  kCacheCullFace = 7,
  kCacheLighting = 8,
  kCacheStencilTest = 9,
  kCacheDepthTest = 10,
  kCacheFog = 11,
  kCacheDither = 12,
  kCacheLineSmooth = 13,
  kCachePointSmooth = 14,
  kCacheNormalize = 15,
  kCachePolygonSmooth = 17,
  kCachePolygonOffsetPoint = 18,
  kCacheAutoNormal = 19,
  kCacheTextureGenS = 20,
  kCacheTextureGenT = 21,
};
constexpr int kGlStateCacheSize = 22;
constexpr int32_t kGlStateUnknown = 0x7F7F7F7F;
extern int32_t GlStateCache[kGlStateCacheSize];
// The GL enum of a cache entry; 0 for the entries that stand for nothing.
uint32_t GlCacheCapability(int index);
// Enables or disables the capability of an entry, reaching GL only when the entry differs.
void GlSetCached(int index, bool on);
void GlStateCacheSetUnknown();
// The 2D reset's start: what is held back is drawn, then every cache entry and everything the
// mirror knows of the texture units becomes unknown, so the calls that follow all reach GL.
void DrawingStateUnknown();

// ---- What is held back ----
// Draws what is held back now.
void FlushDrawing();
bool DrawingHeldBack();
// For a program's own GL calls: draws what the engine holds back and lets the layer set up
// again whatever it relies on, since the program's calls may change it. Call it before your
// own GL calls, each time after drawing with the engine.
void BeginOwnGl();
// The 3D renderer's GL work, between these two: what is held back is drawn first, engine
// drawing asked for meanwhile is drawn at once, and the layer trusts nothing it mirrors until
// the work ends (and sets it up again after).
void BeginRendererGl();
void EndRendererGl();
// Held by each entry point of the 3D renderer while it calls GL.
struct RendererGlScope {
  RendererGlScope() { BeginRendererGl(); }
  ~RendererGlScope() { EndRendererGl(); }
  RendererGlScope(const RendererGlScope&) = delete;
  RendererGlScope& operator=(const RendererGlScope&) = delete;
};
// The batch to queue flat drawings into; it has room (it is drawn out when full).
FlatBatch& QueueBatch();
// After queueing: inside the renderer's GL work nothing may wait.
void QueueDone();
// GL calls the layer has made, for tests and benchmarks.
uint64_t LayerGlCallCount();

// ---- The context ----
// A new context is current: nothing mirrored is true of it. Registers the layer's flush with
// the entries handed to programs.
void DrawingContextMade();
// The context goes: what is held back is dropped.
void DrawingContextGone();
// What the platform information asks of the current context (ProgramCalls): its version as
// major x 10 + minor (0 for anything but a desktop GL) and its extensions.
int32_t QueriedContextVersion();
std::vector<std::string> QueriedContextExtensions(int32_t version);
// GL_RENDERER, GL_EXTENSIONS or GL_VERSION of the current context; null when it gives none.
const char* ContextString(uint32_t which);
// GL_MAX_TEXTURE_SIZE of the current context, asked once per context; 0 when it gives none.
int32_t TextureSizeLimit();
void MaxViewportSize(int32_t& w, int32_t& h);
int32_t StencilBits();
// Alpha bits and sample buffers of the window's own frame buffer (not of a bound target).
void WindowFrameBufferBits(int32_t& alphaBits, int32_t& sampleBuffers);

// ---- Texture units, as BindSpriteTexture sets them ----
// Each call reaches GL only when it changes something the mirror knows.
void MirrorSelectUnit(int unit);
void MirrorEnableTexture(int unit, bool on);
void MirrorBindTexture(int unit, uint32_t name);
// Both filters, or both wrap modes, of the texture bound on the unit (-1: the selected one).
void MirrorTextureFilter(int unit, int32_t filter);
void MirrorTextureWrap(int unit, int32_t wrap);
// True while only one texture unit is used (no multitexturing).
bool OneTextureUnit();

// ---- Textures ----
// Alignment 4, row length and skips 0, for packing and unpacking.
void ResetPixelStore();
// A texture bound on unit 0 and ready for its levels: a name of 0 gets a new name, any other
// name is emptied and kept. Wrap and both filters set.
void PrepareTexture(uint32_t& name, int32_t wrap, int32_t minFilter, int32_t magFilter);
// Level of the texture PrepareTexture bound (RGBA8 inside; format of the pixels given).
void UploadTextureLevel(int32_t level, int32_t w, int32_t h, uint32_t format, const void* pixels);
// The copy target of a grab: kept and bound when reuse is set, else made anew (wrap repeat,
// linear filters) with an empty w x h level 0 of the format.
void PrepareCopyTexture(uint32_t& name, bool reuse, int32_t w, int32_t h, uint32_t format);
// Level 0 of a texture again, from pixels.
void ReplaceTextureImage(uint32_t name, int32_t w, int32_t h, uint32_t format, const void* pixels);
// A w x h part of level 0 from (x, y), rows of rowLength pixels from the skipPixels-th.
void UpdateTextureRegion(uint32_t name, int32_t x, int32_t y, int32_t w, int32_t h, int32_t rowLength,
                         int32_t skipPixels, const void* pixels);
// The frame rectangle (x, y, w, h) to texel (0, 0) of level 0.
void CopyFrameToTexture(uint32_t name, int32_t x, int32_t y, int32_t w, int32_t h);
void TextureLevelSize(uint32_t name, int32_t& w, int32_t& h);
// Level 0 into out in the format (GL_ALPHA or GL_RGBA), rows packed with alignment 1 or 4.
void ReadTextureLevel(uint32_t name, uint32_t format, int32_t alignment, void* out);
// Deletes a texture (none for 0) and sets the name to 0.
void DeleteTexture(uint32_t& name);

// ---- Reading the frame ----
// From the window's back buffer, or from colour attachment 0 of the bound framebuffer.
void SetReadBuffer(bool colourAttachment);
// Rows of rowLength pixels (0: w) into out, GL window coordinates.
void ReadFramePixels(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t format, int32_t rowLength, void* out);
// How the frame buffer renders the key colour: the pixel at (gx, gy) of a surface of
// surfaceW x surfaceH is drawn in the key with nothing that would change or drop it, read in
// the format, then drawn back as it was. Every state it touches is put back.
void ProbeKeyColour(uint32_t key, int32_t gx, int32_t gy, int32_t surfaceW, int32_t surfaceH, uint32_t format,
                    uint8_t out[4]);

// ---- Framebuffer objects (the entry points of frame/gl_entry_points.h) ----
// 0 without framebuffer objects, else the framebuffer bound now.
int32_t CurrentFramebufferBinding();
void BindFramebuffer(uint32_t name);
// The texture attached as colour 0 of the bound framebuffer; 0 when that cannot be asked.
int32_t ColourAttachmentName();
uint32_t MakeFramebuffer();
uint32_t MakeRenderbuffer();
// Storage for the bound renderbuffer; the GL error it left (GL_NO_ERROR when none).
uint32_t StoreRenderbuffer(uint32_t renderbuffer, uint32_t format, int32_t w, int32_t h);
// Depth (and stencil) attachment of the bound framebuffer, colour 0 on a texture.
void AttachRenderbuffer(uint32_t renderbuffer, bool stencilToo);
void AttachColourTexture(uint32_t texture);
uint32_t FramebufferStatus();
void DeleteFramebuffer(uint32_t& name);
void DeleteRenderbuffer(uint32_t& name);
// Drops GL errors left by earlier calls.
void DrainGlErrors();
// The GL error left by the calls since the last one asked (GL_NO_ERROR when none).
uint32_t TakeGlError();

// ---- 2D state ----
void SetViewportRect(int32_t x, int32_t y, int32_t w, int32_t h);
// Projection: the orientation's quarter turn times an ortho of w x h, y down; model-view the
// identity and the current matrix mode.
void LoadScreenProjection(int32_t orientation, int32_t w, int32_t h);
void SetAlphaFunc(float reference);  // GL_GREATER
void SetBlendFunc(uint32_t source, uint32_t destination);
void SetColour(float r, float g, float b, float a);
void SetShadeModel(uint32_t mode);
void SetFrontFace(uint32_t mode);
void SetFastestHints();
void SetClearColourValue(float r, float g, float b, float a);
void ClearBuffers(uint32_t mask);
// A clear in black that leaves the clear colour as it was.
void ClearToBlack();
bool CapabilityOn(uint32_t capability);
// The model-view matrix GL holds, column-major.
void ReadModelview(float m[16]);
void SetNormal(float x, float y, float z);
// An ortho of w x h, y down, with both matrices kept under it; popped again after.
void PushFlatProjection(int32_t w, int32_t h);
void PopFlatProjection();

// ---- Drawing at once ----
// Client arrays of count vertices: positions of posComponents floats, texture coordinates
// when texCoords is not null, both with the stride in bytes; drawn with the current colour
// and binding. clamp sets both wrap modes of the selected unit's texture to clamp first.
void DrawArraysNow(uint32_t mode, const float* positions, int32_t posComponents, const float* texCoords,
                   int32_t stride, int32_t count, bool clamp);

// Blending and the alpha test as GL has them.
struct BlendAndAlphaTest {
  bool blendOn;
  bool alphaTestOn;
  int32_t alphaFunc;
  float alphaRef;
};
// Blending off and the alpha test on (GREATER threshold) or off; what GL had before.
BlendAndAlphaTest SetCopyDrawState(bool alphaTest, float threshold);
void RestoreBlendAndAlphaTest(const BlendAndAlphaTest& state);
// While it lives: the state of SetCopyDrawState, for draws that copy pixels. GL and
// GlStateCache are put back as they were, whatever ran between.
struct CopyDrawState {
  explicit CopyDrawState(bool alphaTest, float threshold = 0.05f) : saved(SetCopyDrawState(alphaTest, threshold)) {}
  ~CopyDrawState() { RestoreBlendAndAlphaTest(saved); }
  CopyDrawState(const CopyDrawState&) = delete;
  CopyDrawState& operator=(const CopyDrawState&) = delete;

  BlendAndAlphaTest saved;
};
