// The screen object's 2D drawing: sprites, frames, the polygon batch, pixels, lines,
// rectangles, read-back and the camera-facing sprite of a 3D scene, with the drawing state
// that every frame starts from. The flat drawings are held back in the drawing layer's batch
// (frame/drawing_layer.h) and drawn together before the layer's next GL call.
#pragma once
#include <cstdint>

#include "drawing_layer.h"
#include "screen_window.h"
#include "vertex_arrays.h"

class Lumivane3D;

extern VertexArray<PolygonVertex> PolygonVertices;
extern int32_t PolygonMode;  // 0 triangle fan, 1 triangles, 2 triangle strip
extern float PolygonUScale;
extern float PolygonVScale;
extern uint8_t PolygonColoured;
extern uint8_t PolygonStripPending;

class Drawing2D : public ScreenWindow {
 public:
  // The 2D state that every frame starts from.
  void Reset2DState();
  void SetAlphaTestThreshold(float t);
  // Blending as the alpha mode chose it, the colour at the drawing alpha, and the alpha test
  // at its threshold while it is on: what drawing after other GL work starts from again.
  void ApplyAlphaMode();
  void SetSmoothFiltering(bool flag);
  void ApplySmoothFiltering();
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

  // For the layers above the frame.
  float Alpha() const { return alpha; }
  void SetAlpha(float a) { alpha = a; }
  // The next flip clears the depth buffer too.
  void RequestDepthClear() { depthClearPending = 1; }
  // The 3D renderer and its camera, for the camera-facing drawings; it comes and goes.
  void AttachRenderer(Lumivane3D* renderer, const float* view, const float* projection);
  void DetachRenderer(const Lumivane3D* renderer);

  float alpha = 0.0f;
  int8_t blending = 0;  // of the alpha mode: 0 off, 1 adding, -1 mixing
  float alphaTestThreshold = 0.05f;
  uint8_t autoClear = 1;
  uint8_t depthClearPending = 1;
  uint8_t smoothFiltering = 1;
  VertexArray<TextVertex> textVertices;
  Lumivane3D* renderer3D = nullptr;
  const float* cameraView = nullptr;
  const float* cameraProjection = nullptr;

 protected:
  Drawing2D() = default;
  ~Drawing2D() = default;
};
