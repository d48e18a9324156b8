// The screen object's 2D drawing: sprites, frames, the polygon batch, pixels, lines,
// rectangles, read-back and the camera-facing sprite of a 3D scene, with the drawing state
// that every frame starts from. The flat drawings are held back in the drawing layer's batch
// (frame/drawing_layer.h) and drawn together before the layer's next GL call.
#pragma once
#include <cstdint>

#include "drawing_layer.h"
#include "screen_context.h"
#include "vertex_arrays.h"

class ScreenWindow;
class SpriteTable;

extern VertexArray<PolygonVertex> PolygonVertices;
extern int32_t PolygonMode;  // 0 triangle fan, 1 triangles, 2 triangle strip
extern float PolygonUScale;
extern float PolygonVScale;
extern uint8_t PolygonColoured;
extern uint8_t PolygonStripPending;

class Drawing2D {
 public:
  // It binds and measures sprites in the table and sets the window's viewport.
  Drawing2D(ScreenContext& context, SpriteTable& sprites, ScreenWindow& window)
      : context(context), sprites(sprites), window(window) {}
  Drawing2D(const Drawing2D&) = delete;
  Drawing2D& operator=(const Drawing2D&) = delete;

  // The 2D state that every frame starts from.
  void Reset2DState();
  void SetAlphaTestThreshold(float t);
  // Blending as the alpha mode chose it, the colour at the drawing alpha, and the alpha test
  // at its threshold while it is on: what drawing after other GL work starts from again.
  void ApplyAlphaMode();
  void SetSmoothFiltering(bool flag);
  void ApplySmoothFiltering();
  // The smoothing filter on every sprite texture BindSpriteTexture left on the units (none
  // when it bound none), so that a 3D drawing shows them as smoothing says now, whatever an
  // earlier drawing set on them. A mipmapped texture keeps the filters it was made with.
  void FilterBoundSprites();
  void SetClearColour(int32_t colour);
  void DrawSprite(int32_t s, int32_t x, int32_t y);
  void DrawSpriteStretched(int32_t s, int32_t x, int32_t y, int32_t w, int32_t h);
  void DrawSpriteRotoZoom(int32_t s, int32_t x, int32_t y, float angle, float zoom);
  void DrawSpriteFrame(int32_t s, int32_t n, int32_t x, int32_t y);
  void DrawSpriteFrameRotoZoom(int32_t s, int32_t n, int32_t x, int32_t y, float angle, float zoom);
  void DrawSpriteFrameStretched(int32_t s, int32_t n, int32_t x, int32_t y, int32_t w, int32_t h);
  // Draws what is held back now.
  void FlushSprites();
  void BeginPolygon(int32_t s, int32_t mode);
  void AddPolygonVertex(float x, float y, float tx, float ty, uint32_t colour);
  void NewPolygonStrip();
  void EndPolygon();
  // These two draw at once, with the current colour and binding.
  void DrawQuadArray(const float quad[16]);
  void DrawVertexArray(uint32_t mode);
  void DrawPixel(int32_t x, int32_t y, uint32_t colour);
  void DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour);
  void FillRect(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour);
  uint32_t ReadPixel(int32_t x, int32_t y);
  void DrawSpriteBillboard(int32_t s, float x, float y, float z, float size);
  // The alpha byte a drawing colour gets: 0 for the drawing key, else alpha x 255.
  uint8_t DrawingAlphaFor(uint32_t colour) const;

  float Alpha() const { return alpha; }
  void SetAlpha(float a) { alpha = a; }
  // Of the alpha mode: 0 off, 1 adding, -1 mixing.
  int8_t Blending() const { return blending; }
  void SetBlending(int8_t mode) { blending = mode; }
  float AlphaTestThreshold() const { return alphaTestThreshold; }
  bool SmoothFiltering() const { return smoothFiltering != 0; }
  // Whether the flip clears the colour buffer (SetClearColour -1 switches it off).
  bool AutoClear() const { return autoClear != 0; }
  void SetAutoClear(bool on) { autoClear = on ? 1 : 0; }
  // The next flip clears the depth buffer too.
  void RequestDepthClear() { depthClearPending = 1; }
  bool DepthClearPending() const { return depthClearPending != 0; }
  // The flip's: whether the depth buffer is to be cleared, which it then is.
  bool TakeDepthClear() {
    const bool pending = depthClearPending != 0;
    depthClearPending = 0;
    return pending;
  }
  // The vertices of the camera-facing drawings, drawn by DrawVertexArray.
  VertexArray<TextVertex>& TextVertices() { return textVertices; }

 private:
  ScreenContext& context;
  SpriteTable& sprites;
  ScreenWindow& window;
  float alpha = 0.0f;
  int8_t blending = 0;
  float alphaTestThreshold = 0.05f;
  uint8_t autoClear = 1;
  uint8_t depthClearPending = 1;
  uint8_t smoothFiltering = 1;
  VertexArray<TextVertex> textVertices;
};
