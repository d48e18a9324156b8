// The drawing layer: the one door between the engine and GL. It keeps the capability cache
// (GlStateCache), the mirror of the texture units and of every texture's filters and wrap
// modes, the pixel-store state and the texture-size limit, makes, fills, reads and deletes
// textures, reads pixels and switches framebuffers, and holds back the flat drawings in one
// batch (frame/flat_batch.h).
//
// What is held back is drawn, in the order it was queued, before the layer makes any other
// GL call: every function here that reaches GL draws the batch first, so nothing can read
// the screen without it or change the state it is meant to be drawn with. The layer calls GL
// through its table of entry points (frame/gl_table.h), the real one or a recording one a
// test installed. Code outside the layer does not call GL and includes no GL header; it names
// what it asks with the constants below. The 3D renderer draws through the functions at the
// end, each of its entry points holding a RendererGlScope. A program's own GL calls are made
// after BeginOwnGl (GL functions a program looks up or binds by name call it by themselves,
// platform/gl_calls.h).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "flat_batch.h"

// ---- The values the layer takes ----
// The engine's names for what it asks of GL. Each has the value GL gives it (the layer checks
// that), so they cross the door without a translation.
enum DrawPrimitive : uint32_t {
  kPrimPoints = 0x0000,
  kPrimLines = 0x0001,
  kPrimLineLoop = 0x0002,
  kPrimLineStrip = 0x0003,
  kPrimTriangles = 0x0004,
  kPrimTriangleStrip = 0x0005,
  kPrimTriangleFan = 0x0006,
  kPrimQuads = 0x0007,
};
enum DepthStencilTest : uint32_t {
  kTestNever = 0x0200,
  kTestLess = 0x0201,
  kTestEqual = 0x0202,
  kTestLessOrEqual = 0x0203,
  kTestGreater = 0x0204,
  kTestNotEqual = 0x0205,
  kTestGreaterOrEqual = 0x0206,
  kTestAlways = 0x0207,
};
enum StencilAction : uint32_t {
  kStencilKeep = 0x1E00,
  kStencilIncrement = 0x1E02,
  kStencilDecrement = 0x1E03,
  kStencilInvert = 0x150A,
};
enum FaceSide : uint32_t { kFaceFront = 0x0404, kFaceBack = 0x0405, kFaceFrontAndBack = 0x0408 };
enum FaceWinding : uint32_t { kWindingClockwise = 0x0900, kWindingCounterClockwise = 0x0901 };
enum ShadeMode : uint32_t { kShadeFlat = 0x1D00, kShadeSmooth = 0x1D01 };
enum MatrixStack : uint32_t { kMatrixModelview = 0x1700, kMatrixProjection = 0x1701, kMatrixTexture = 0x1702 };
// Parts of a light, and of the material (emission and shininess are the material's alone).
enum LightPart : uint32_t {
  kLightAmbient = 0x1200,
  kLightDiffuse = 0x1201,
  kLightSpecular = 0x1202,
  kLightPosition = 0x1203,
  kLightSpotDirection = 0x1204,
  kLightSpotCutoff = 0x1206,
  kMaterialEmission = 0x1600,
  kMaterialShininess = 0x1601,
};
enum ClearBits : uint32_t { kClearDepth = 0x0100, kClearStencil = 0x0400, kClearColour = 0x4000 };
enum BlendFactor : uint32_t {
  kBlendZero = 0,
  kBlendOne = 1,
  kBlendSourceColour = 0x0300,
  kBlendSourceAlpha = 0x0302,
  kBlendOneMinusSourceAlpha = 0x0303,
  kBlendDestinationColour = 0x0306,
};
enum PixelFormat : uint32_t { kPixelsAlpha = 0x1906, kPixelsRgba = 0x1908, kPixelsBgra = 0x80E1 };
enum TextureFilter : int32_t { kFilterNearest = 0x2600, kFilterLinear = 0x2601, kFilterLinearMipmapLinear = 0x2703 };
enum TextureWrap : int32_t { kWrapRepeat = 0x2901, kWrapClampToEdge = 0x812F };
// The DOT3 combiners of bump mapping.
enum Dot3Combiner : uint32_t { kDot3Rgb = 0x86AE, kDot3RgbExt = 0x8740 };
enum ContextText : uint32_t {
  kContextVendor = 0x1F00,
  kContextRenderer = 0x1F01,
  kContextVersion = 0x1F02,
  kContextExtensions = 0x1F03,
};
enum GlError : uint32_t { kGlNoError = 0, kGlInvalidOperation = 0x0502 };
enum DepthFormat : uint32_t { kDepth16 = 0x81A5, kDepth24 = 0x81A6, kDepth32 = 0x81A7, kDepth24Stencil8 = 0x88F0 };
constexpr uint32_t kFramebufferComplete = 0x8CD5;
enum ShaderKind : uint32_t { kShaderFragment = 0x8B30, kShaderVertex = 0x8B31 };
enum ShaderStatus : uint32_t { kShaderCompiled = 0x8B81, kShaderLinked = 0x8B82, kShaderInfoLogLength = 0x8B84 };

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
// The 3D renderer's GL work, between these two: what is held back is drawn first and engine
// drawing asked for meanwhile is drawn at once. The work goes through the layer's functions,
// so what the layer mirrors stays true.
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
// A text of the current context; null when it gives none.
const char* ContextString(ContextText which);
// The largest texture side of the current context, asked once per context; 0 when it gives none.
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
// Level 0 into out in the format (kPixelsAlpha or kPixelsRgba), rows packed with alignment 1 or 4.
void ReadTextureLevel(uint32_t name, uint32_t format, int32_t alignment, void* out);
// Deletes a texture (none for 0) and sets the name to 0.
void DeleteTexture(uint32_t& name);

// ---- Reading the frame ----
// From the window's back buffer, or from colour attachment 0 of the bound framebuffer.
void SetReadBuffer(bool colourAttachment);
// Rows of rowLength pixels (0: w) into out, GL window coordinates.
void ReadFramePixels(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t format, int32_t rowLength, void* out);
// How the window's frame buffer keeps each 8-bit value of red, green and blue, learned once
// for a new context of w x h before anything is drawn in it (the window clears it after):
// a frame buffer with fewer bits in a channel rounds the values as its rasteriser does,
// which only drawing them shows; one with 8 or more keeps every value as it is.
void LearnWindowColours(int32_t w, int32_t h);
// The colour (red in the low byte) as a pixel drawn in it reads back from the window's frame
// buffer, in the byte order of a read in RGBA or, with bgra, BGRA.
void WindowKeptColour(uint32_t colour, bool bgra, uint8_t out[3]);

// ---- Framebuffer objects (the entry points of frame/gl_entry_points.h) ----
// Whether the entry points a target is made with are there.
bool FramebufferEntries();
// 0 without framebuffer objects, else the framebuffer bound now.
int32_t CurrentFramebufferBinding();
void BindFramebuffer(uint32_t name);
// The texture attached as colour 0 of the bound framebuffer; 0 when that cannot be asked.
int32_t ColourAttachmentName();
uint32_t MakeFramebuffer();
uint32_t MakeRenderbuffer();
// Storage for the bound renderbuffer; the GL error it left (kGlNoError when none).
uint32_t StoreRenderbuffer(uint32_t renderbuffer, uint32_t format, int32_t w, int32_t h);
// Depth (and stencil) attachment of the bound framebuffer, colour 0 on a texture.
void AttachRenderbuffer(uint32_t renderbuffer, bool stencilToo);
void AttachColourTexture(uint32_t texture);
uint32_t FramebufferStatus();
void DeleteFramebuffer(uint32_t& name);
void DeleteRenderbuffer(uint32_t& name);
// Drops GL errors left by earlier calls.
void DrainGlErrors();
// The GL error left by the calls since the last one asked (kGlNoError when none).
uint32_t TakeGlError();

// ---- 2D state ----
void SetViewportRect(int32_t x, int32_t y, int32_t w, int32_t h);
// Projection: the orientation's quarter turn times an ortho of w x h, y down; model-view the
// identity and the current matrix mode.
void LoadScreenProjection(int32_t orientation, int32_t w, int32_t h);
void SetAlphaFunc(float reference);  // passes alpha above the reference
void SetBlendFunc(uint32_t source, uint32_t destination);
void SetColour(float r, float g, float b, float a);
void SetShadeModel(uint32_t mode);
void SetFrontFace(uint32_t mode);
void SetFastestHints();
void SetClearColourValue(float r, float g, float b, float a);
void ClearBuffers(uint32_t mask);
// A clear in black that leaves the clear colour as it was.
void ClearToBlack();
// Whether GL has the capability of a cache entry on (GL is asked, not the cache).
bool CapabilityOn(int cacheIndex);
// The model-view and projection matrices GL holds, column-major.
void ReadModelview(float m[16]);
void ReadProjection(float m[16]);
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

// ---- For the 3D renderer ----
// State changes and drawing of the renderer's GL work, inside a RendererGlScope. Texture
// units, bindings and capabilities go through the mirror and the cache, so what the layer
// knows stays true across the renderer's work.
// Which entry sets the context has (frame/gl_entry_points.h).
bool MultitextureEntries();
bool BufferEntries();
bool ShaderEntries();
bool VertexShaderEntries();
// Selects the unit for its texture state and for its texture-coordinate array (none without
// multitexturing).
void UseTextureUnit(int unit);
// The texture of the selected unit: on or off, bound. Without multitexturing unit 0.
void EnableUnitTexture(int unit, bool on);
void BindUnitTexture(int unit, uint32_t name);
// The selected unit's texture switched on or off, whichever unit that is.
void EnableSelectedTexture(bool on);
// The selected unit's texture environment: modulating, or the DOT3 combiner of the primary
// colour and the texture.
void ModulateSelectedUnit();
void CombineSelectedUnitDot3(uint32_t combiner);
// Sphere-map texture generation for s and t (switched on by the cache entries).
void SetSphereMapGeneration();
// The wrap mode along t of the texture bound on unit 0 by PrepareTexture.
void SetTextureWrapT(int32_t wrap);
void DeleteTextures(int32_t count, const uint32_t* names);

void SelectMatrixStack(MatrixStack stack);
void LoadMatrix(const float m[16]);
void LoadIdentityMatrix();
void MultiplyMatrix(const float m[16]);
void PushMatrix();
void PopMatrix();
void TranslateMatrix(float x, float y, float z);
void ScaleMatrix(float x, float y, float z);

void SetDepthTestFunction(DepthStencilTest test);
void SetDepthWrites(bool on);
// Depth clamping: nothing is clipped at the near or far plane, depths beyond them are held at
// the nearest and farthest value instead. Only where the context lists GL_ARB_depth_clamp or
// GL_NV_depth_clamp; without it SetDepthClamp does nothing.
bool DepthClampListed();
void SetDepthClamp(bool on);
void SetColourWrites(bool on);
void SetStencilTest(DepthStencilTest test, int32_t reference, uint32_t mask);
void SetStencilActions(StencilAction fail, StencilAction depthFail, StencilAction pass);
void SetStencilWriteMask(uint32_t mask);
void SetCulledFace(FaceSide side);
void SetNicestHints();
void SetLineWidth(float width);
void SetPointSize(float size);
// The current winding of front faces.
FaceWinding FrontFaceWinding();

// Lights 0-7 and the material of both sides.
void SwitchLight(int light, bool on);
void SetLightVector(int light, LightPart part, const float* values);
void SetLightValue(int light, LightPart part, float value);
void SetLightTwoSided(bool on);
void SetColourMaterialDiffuse();
void SetMaterialVector(LightPart part, const float values[4]);
void SetMaterialValue(LightPart part, float value);
void SetLinearFog(float start, float end);
void SetExponentialFog(float density);
void SetFogColour(const float rgba[4]);
bool FogOn();

// Client arrays of floats; the array buffer bound (0: none) offsets them.
void EnableVertexArray(bool on);
void EnableNormalArray(bool on);
void EnableColourArray(bool on);
void EnableTexCoordArray(bool on);  // of the unit UseTextureUnit chose
void SetVertexArray(int32_t components, int32_t stride, const void* at);
void SetNormalArray(int32_t stride, const void* at);
void SetColourArray(int32_t components, int32_t stride, const void* at);
void SetTexCoordArray(int32_t stride, const void* at);
void DrawArrays(DrawPrimitive primitive, int32_t first, int32_t count);

// Buffer objects holding vertices.
uint32_t MakeArrayBuffer();
void BindArrayBuffer(uint32_t name);
void FillArrayBuffer(int64_t bytes, const void* data);  // the bound one, drawn from often
void DeleteArrayBuffer(uint32_t& name);

// Immediate drawing.
void BeginPrimitive(DrawPrimitive primitive);
void PrimitiveVertex(float x, float y, float z);
void EndPrimitive();

// Shader objects.
uint32_t MakeShaderObject(ShaderKind kind);
void SetShaderSource(uint32_t shader, const char* text);
void CompileShaderObject(uint32_t shader);
uint32_t MakeProgramObject();
void AttachShaderObject(uint32_t program, uint32_t shader);
void LinkProgramObject(uint32_t program);
void UseProgramObject(uint32_t program);
void DeleteShaderObject(uint32_t object);
int32_t ShaderObjectValue(uint32_t object, ShaderStatus which);
// Up to size - 1 characters of the log and a NUL; the characters written.
int32_t ShaderInfoLog(uint32_t object, int32_t size, char* log);
int32_t UniformLocation(uint32_t program, const char* name);
void SetUniformFloat(int32_t location, float value);
void SetUniformInt(int32_t location, int32_t value);
int32_t AttributeLocation(uint32_t program, const char* name);
void SetAttributeFloat(uint32_t index, float value);
