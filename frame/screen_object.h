// The one screen object: owner of the window, its GL context and every piece of drawing
// state that outlives a frame.
#pragma once
#include <cstdint>

#include "frame/drawing_layer.h"
#include "frame/fonts.h"
#include "frame/vertex_arrays.h"
#include "system/game_hooks.h"

class Lumivane3D;
struct PlatformWindow;

struct SpriteRecord {
  uint32_t texture;
  uint32_t mipmappedTexture;
  float uMax;
  float vMax;
  int16_t textureWidth;
  int16_t textureHeight;
  int16_t width;
  int16_t height;
  int16_t frameWidth;
  int16_t frameHeight;
};

// An off-screen target over a framebuffer object (frame/render_targets.cpp). Destroying one
// releases it, so a target made for one operation cleans up after itself.
struct RenderTarget {
  uint32_t framebuffer = 0;
  uint32_t depthRenderbuffer = 0;
  int32_t savedBinding = -1;  // the binding to restore at the end; -1 = not bound
  int32_t width = 0;
  int32_t height = 0;
  // -1 until an off-screen screen is made on it: a screen never made is never used.
  int32_t sprite = -1;

  RenderTarget() = default;
  RenderTarget(const RenderTarget&) = delete;
  RenderTarget& operator=(const RenderTarget&) = delete;
  ~RenderTarget() { Release(); }

  // Leaves the target unbound; false (target released) when no complete framebuffer can be made.
  bool Create(int32_t w, int32_t h, uint32_t colourTexture, bool withDepth);
  bool Begin();
  bool End();
  void Release();
};

struct TiledImage {
  uint32_t texture[64];
  int16_t textureWidth[64];
  int16_t textureHeight[64];
  int16_t width[64];
  int16_t height[64];
  uint8_t tilesAcross;
  uint8_t tilesDown;
};

constexpr int kSpriteCount = 65537;
constexpr int kRenderTargetCount = 32;
constexpr int kTiledImageCount = 8;

// Whole-word search of the context's extension list.
bool HasGlExtension(const char* name);

class OpenGLLumivane {
 public:
  OpenGLLumivane();
  virtual ~OpenGLLumivane();

  // Window and context; false when none can be made.
  bool CreateGlWindow(int32_t width, int32_t height, int32_t bitsPerPixel, int32_t frameRate, int32_t samples);
  // Fullscreen only when the window system really gives the window the whole display;
  // otherwise one log line and windowed mode, false.
  bool EnterFullscreen();
  bool EnterWindowed();
  // A size it refuses (ScreenModeAllowed) leaves the mode as it is: false.
  bool ChangeScreenMode(int32_t width, int32_t height, int32_t bitsPerPixel, int32_t fullscreen);
  // True for a window size the screen can take; any other is logged in one line.
  bool ScreenModeAllowed(int32_t width, int32_t height) const;
  int DestroyScreen();
  int HideWindowForDialog();
  void SetTitle(const char* text);
  void SetFrameRate(int32_t fps);

  void SetViewport(int32_t x, int32_t y, int32_t w, int32_t h);
  void GetViewport(int32_t& x, int32_t& y, int32_t& w, int32_t& h) const;
  void SetScreenSize(int32_t w, int32_t h);
  void OrientPoint(int32_t& x, int32_t& y) const;
  void UnorientPoint(int32_t& x, int32_t& y) const;
  void OrientVector(int32_t& dx, int32_t& dy) const;
  void OrientRect(int32_t& x, int32_t& y, int32_t& w, int32_t& h) const;
  void UnorientRect(int32_t& x, int32_t& y, int32_t& w, int32_t& h) const;

  // The frame end's half of the object.
  int FlipAndPace(GameRoutine callback = nullptr);

  // The 2D state that every frame starts from.
  void Reset2DState();
  // GL gets the binding at once: for drawing that does not go through the batch.
  void BindSpriteTexture(int32_t a, int32_t b, bool mipmapped, const uint32_t* table);
  void SetAlphaTestThreshold(float t);
  void ApplySmoothFiltering();
  void DrawQuadArray(const float quad[16]);
  void DrawTiledImage(int32_t k);
  void FreeTiledImage(int32_t k);
  void GrabScreenToTiledImage(int32_t k);
  void EndOffscreen();

  int32_t boundSprite = -1;
  int32_t boundSecondSprite = -1;
  int32_t boundMipmapped = 0;
  SpriteRecord* sprites = nullptr;
  float alpha = 0.0f;
  float alphaTestThreshold = 0.05f;
  uint8_t autoClear = 1;
  uint8_t depthClearPending = 1;
  uint8_t bgraReadback = 0;
  RenderTarget renderTargets[kRenderTargetCount];
  int32_t currentOffscreen = -1;
  TiledImage tiledImages[kTiledImageCount] = {};
  uint8_t smoothFiltering = 1;
  PlatformWindow* window = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  int32_t bitsPerPixel = 0;
  uint8_t fullscreen = 0;
  int32_t samples = 0;
  int32_t viewportX = 0, viewportY = 0, viewportWidth = 0, viewportHeight = 0;
  int32_t orientation = 0;
  uint32_t drawingColourKey = 0x8000FF;
  uint32_t loadingColourKey = 0;
  Lumivane3D* renderer3D = nullptr;
  // The 3D renderer's camera, for the camera-facing drawings: set while one is attached.
  const float* cameraView = nullptr;
  const float* cameraProjection = nullptr;
  double nextFrameDue = 0;
  double framePeriod = 0;
  // The reading at which the last flip released its frame (ms of ElapsedMilliseconds).
  double frameReleased = 0;

  // ---- Sprites, textures and 2D drawing (frame/sprites.cpp, frame/draw_2d.cpp) ----
  // Sprite numbers outside the table (0 to 65536) are ignored by all of these.
  bool SetSpriteFromImage(int32_t n, const struct RgbaImage& image, int32_t key, bool normalMap);
  // name is already resolved; key -1 keys nothing. BMP, then PNG, then JPEG.
  bool LoadSprite(int32_t n, const char* name, int32_t key, bool normalMap);
  void SetColourKey(uint32_t colour);
  void DeleteSprite(int32_t n);
  void GetSpriteSize(int32_t n, int32_t& w, int32_t& h) const;
  int32_t FindFreeSprite() const;
  void EnsureSpriteAlphaMask(int32_t n);
  bool SpritePixelOverlap(int32_t a, int32_t ax, int32_t ay, int32_t b, int32_t bx, int32_t by, int32_t left,
                          int32_t top, int32_t right, int32_t bottom);
  bool SpritesCollide(int32_t a, int32_t b, int32_t ax, int32_t ay, int32_t bx, int32_t by);
  bool SpriteFramesCollide(int32_t a, int32_t frameA, int32_t ax, int32_t ay, int32_t b, int32_t frameB, int32_t bx,
                           int32_t by);

  void SetSmoothFiltering(bool flag);
  void SetClearColour(int32_t colour);
  // The flat drawings are held back in the drawing layer's batch and drawn together before
  // the layer's next GL call (frame/drawing_layer.h).
  void DrawSprite(int32_t s, int32_t x, int32_t y);
  void DrawSpriteStretched(int32_t s, int32_t x, int32_t y, int32_t w, int32_t h);
  void DrawSpriteRotoZoom(int32_t s, int32_t x, int32_t y, float angle, float zoom);
  void SetSpriteFrameSize(int32_t s, int32_t frameWidth, int32_t frameHeight);
  void DrawSpriteFrame(int32_t s, int32_t n, int32_t x, int32_t y);
  void DrawSpriteFrameRotoZoom(int32_t s, int32_t n, int32_t x, int32_t y, float angle, float zoom);
  void DrawSpriteFrameStretched(int32_t s, int32_t n, int32_t x, int32_t y, int32_t w, int32_t h);
  // Draws what is held back now.
  void FlushSprites();
  void BeginPolygon(int32_t s, int32_t mode);
  void AddPolygonVertex(float x, float y, float tx, float ty, uint32_t colour);
  void NewPolygonStrip();
  void EndPolygon();
  void DrawVertexArray(uint32_t mode);
  void DrawPixel(int32_t x, int32_t y, uint32_t colour);
  void DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour);
  void FillRect(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour);
  uint32_t ReadPixel(int32_t x, int32_t y);
  void DrawSpriteBillboard(int32_t s, float x, float y, float z, float size);
  void PrintTextBillboard(int32_t font, const char* text, float x, float y, float z, float size);
  // The alpha byte a drawing colour gets: 0 for the drawing key, else alpha x 255.
  uint8_t DrawingAlphaFor(uint32_t colour) const;

  VertexArray<TextVertex> textVertices;
  SpriteAlphaMasks alphaMasks;
  // ---- end of sprites and 2D drawing ----

  // ---- Fonts and text (frame/fonts.cpp) ----
  // Font numbers outside 0 to 31 are ignored by all of these. name is already resolved.
  bool LoadFont(int32_t f, const char* name);
  void MakeBuiltinFont(int32_t f);
  int32_t TextWidth(int32_t f, const char* text, bool proportional) const;
  void GetFontCellSize(int32_t f, int32_t& w, int32_t& h) const;
  int32_t FindFreeFont() const;
  // Top-left corner at (x, y); the text ends at its first character of index 0.
  void PrintText(int32_t f, const char* text, float x, float y, float z, bool proportional);
  GlyphMetrics glyphMetrics[kFontCount][256] = {};
  // ---- end of fonts ----

  // ---- Off-screen screens, screen grabs and tiled images (frame/render_targets.cpp,
  // frame/screen_grabs.cpp, frame/tiled_images.cpp; EndOffscreen, DrawTiledImage,
  // FreeTiledImage and GrabScreenToTiledImage above) ----
  // n 0 to 31 onto sprite s (0 to 65535) of w x h pixels; anything else does nothing.
  void CreateOffscreen(int32_t n, int32_t s, int32_t w, int32_t h);
  // Drawing goes into off-screen screen n until EndOffscreen or the flip; n outside 0 to 31,
  // or a screen never made, draws into the window.
  void UseOffscreen(int32_t n);
  // Sprite numbers and tiled-image numbers are the callers' to check.
  bool GrabSprite(int32_t n, int32_t x, int32_t y, int32_t w, int32_t h);
  // keyed false: nothing becomes transparent (the fallback's copy of the window).
  bool GrabSpriteArea(int32_t n, int32_t x, int32_t y, int32_t w, int32_t h, bool keyed);
  // The sprite's image, top row first; false only for a sprite without size or texture.
  bool ReadSpritePixels(int32_t n, struct RgbaImage& image);
  bool SaveSpriteImage(int32_t n, const char* name);
  bool SaveScreenImage(const char* name);
  // name is already resolved.
  bool LoadTiledImage(int32_t k, const char* name);
  // The tile quads of tiled image k in white of the alpha, the blend state left to the caller.
  void DrawTiledImageTiles(int32_t k, float alpha);
  void FreeAllSprites();
  // The screen size drawing sees: the image of the off-screen screen in use, else the
  // window turned by the orientation.
  void DrawingSurfaceSize(int32_t& w, int32_t& h) const;
  // ---- end of off-screen screens, grabs and tiled images ----
};

// A window size is at least 1 x 1 and neither larger than the desktop nor than the largest
// viewport GL draws (a limit of 0 is not known and not applied).
bool ScreenSizeFits(int32_t width, int32_t height, int32_t desktopWidth, int32_t desktopHeight,
                    int32_t maxViewportWidth, int32_t maxViewportHeight);

extern int32_t DesktopWidth;
extern int32_t DesktopHeight;
extern int32_t CurrentTextureSprite;

// The run-time mode change.
void SetScreenMode(int32_t width, int32_t height, int32_t fullscreen);
