// Off-screen screens. With framebuffer objects the drawing lands straight in the sprite's
// texture; without them it goes into the window's bottom-left corner, where the off-screen
// viewport, ReadPixel and the grabs all place an off-screen screen, and is copied into the
// sprite when the screen ends, the covered window area saved and put back around it.
#include "frame/render_targets.h"

#include <cstdio>

#include "frame/drawing_layer.h"
#include "frame/gl_entry_points.h"
#include "frame/rgba_image.h"
#include "frame/sprites.h"
#include "runtime/error_words.h"
#include "system/engine_log.h"

int32_t SavedOrientation = 0;
uint8_t OffscreenFallbackActive = 0;

void RenderTargets::CreateOffscreen(int32_t n, int32_t s, int32_t w, int32_t h) {
  if (n < 0 || n >= kRenderTargetCount) return;
  if (s < 0 || s >= kOffscreenSaveSprite) return;
  if (w < 1 || h < 1) return;
  // One power-of-two rule with the sprites, so the record describes the texture made.
  const int32_t pw = PowerOfTwoTextureSize(w), ph = PowerOfTwoTextureSize(h);
  const int32_t limit = TextureSizeLimit();
  if (pw > INT16_MAX || ph > INT16_MAX || (limit > 0 && (pw > limit || ph > limit))) return;
  // Made again while in use: end it first, or its end would take the fallback's way.
  if (currentOffscreen == n) EndOffscreen();
  DeleteSprite(s);
  RgbaImage image;
  if (!ResizeImage(image, pw, ph)) FatalOutOfMemory();
  image.hasAlpha = 1;
  SpriteRecord& r = sprites[s];
  if (!CreateTextureFromImage(image, 0, 0, pw, ph, r.texture, nullptr, false, false)) {
    ReleaseImage(image);
    DeleteSprite(s);
    return;
  }
  r.textureWidth = int16_t(pw);
  r.textureHeight = int16_t(ph);
  r.width = int16_t(w);
  r.height = int16_t(h);
  r.uMax = float(w) / float(pw);
  r.vMax = float(h) / float(ph);
  renderTargets[n].Create(pw, ph, r.texture, true);
  renderTargets[n].sprite = s;
  ReleaseImage(image);
}

void RenderTargets::UseOffscreen(int32_t n) {
  if (currentOffscreen != -1) EndOffscreen();
  currentOffscreen = -1;
  if (n < 0 || n >= kRenderTargetCount) return;
  RenderTarget& t = renderTargets[n];
  const int32_t s = t.sprite;
  if (s < 0 || s >= kOffscreenSaveSprite) return;
  const int32_t w = sprites[s].width, h = sprites[s].height;
  if (w < 1 || h < 1) return;
  alphaMasks.Free(s);
  if (FramebufferObjectsSupported && t.framebuffer != 0 && t.savedBinding == -1) {
    t.Begin();
    currentOffscreen = n;
    SetViewport(0, 0, w, h);
    SetViewportRect(0, 0, w, h);
    return;
  }
  if (FramebufferObjectsSupported && t.savedBinding != -1) AppendErrorLog(kRebindLogLine);
  // Through the back buffer. The whole target is the sprite's texture area, as it is for a
  // framebuffer object.
  if (t.framebuffer == 0) {
    t.width = sprites[s].textureWidth;
    t.height = sprites[s].textureHeight;
  }
  SavedOrientation = orientation;
  orientation = 0;
  currentOffscreen = n;
  OffscreenFallbackActive = 1;
  SetViewport(0, 0, w, h);
  GrabSpriteArea(kOffscreenSaveSprite, 0, 0, w, h, false);
  {
    // Key-coloured pixels stand for transparent ones until the end keys them out again.
    const CopyDrawState copy(false);
    FillRect(0, 0, w, h, drawingColourKey);
  }
  {
    const CopyDrawState copy(true);
    DrawSprite(s, 0, 0);
  }
}

void RenderTargets::EndOffscreenFallback() {
  OffscreenFallbackActive = 0;
  const int32_t n = currentOffscreen;
  if (n < 0 || n >= kRenderTargetCount) return;
  const int32_t s = renderTargets[n].sprite;
  if (s >= 0 && s < kOffscreenSaveSprite) {
    SpriteRecord& r = sprites[s];
    // The program may have moved the viewport: the copies need the screen's own.
    SetViewport(0, 0, r.width, r.height);
    // The frame layout is the program's, as it is when a framebuffer object draws.
    const int16_t frameWidth = r.frameWidth, frameHeight = r.frameHeight;
    GrabSpriteArea(s, 0, 0, r.width, r.height, true);
    r.frameWidth = frameWidth;
    r.frameHeight = frameHeight;
  }
  {
    // The saved area goes back as it was, transparent-looking pixels included.
    const CopyDrawState copy(false);
    DrawSprite(kOffscreenSaveSprite, 0, 0);
  }
  orientation = SavedOrientation;
}

void RenderTargets::EndOffscreen() {
  if (currentOffscreen >= 0 && currentOffscreen < kRenderTargetCount) {
    RenderTarget& t = renderTargets[currentOffscreen];
    if (OffscreenFallbackActive)
      EndOffscreenFallback();
    else if (FramebufferObjectsSupported && t.savedBinding != -1)
      t.End();  // the drawing is already in the sprite's texture
  }
  currentOffscreen = -1;
  if (window) SetViewport(0, 0, 0, 0);  // no window, no context to set it on
}
