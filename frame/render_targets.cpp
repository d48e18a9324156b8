// Off-screen screens. With framebuffer objects the drawing lands straight in the sprite's
// texture; without them it goes into the window's bottom-left corner, where the off-screen
// viewport, ReadPixel and the grabs all place an off-screen screen, and is copied into the
// sprite when the screen ends, the covered window area saved and put back around it.
#include "frame/render_targets.h"

#include <cstdio>

#include "frame/draw_2d.h"
#include "frame/drawing_layer.h"
#include "frame/gl_entry_points.h"
#include "frame/screen_grabs.h"
#include "frame/screen_window.h"
#include "frame/sprite_table.h"
#include "frame/sprites.h"
#include "system/engine_log.h"

void RenderTargets::Aim(int32_t n) {
  DrawTarget& target = context.target;
  if (n < 0 || n >= kRenderTargetCount) {
    target = DrawTarget{};
    return;
  }
  target.screen = n;
  target.sprite = renderTargets[n].sprite;
  target.width = renderTargets[n].width;
  target.height = renderTargets[n].height;
  target.picture = &sprites.Record(target.sprite);
}

void RenderTargets::ReleaseAll() {
  for (RenderTarget& t : renderTargets) t.Release();
}

void RenderTargets::CreateOffscreen(int32_t n, int32_t s, int32_t w, int32_t h) {
  if (n < 0 || n >= kRenderTargetCount) return;
  if (s < 0 || s >= kOffscreenSaveSprite) return;
  if (w < 1 || h < 1) return;
  // One power-of-two rule with the sprites, so the record describes the texture made.
  const int32_t pw = PowerOfTwoTextureSize(w), ph = PowerOfTwoTextureSize(h);
  const int32_t limit = TextureSizeLimit();
  if (pw > INT16_MAX || ph > INT16_MAX || (limit > 0 && (pw > limit || ph > limit))) return;
  // Made again while in use: end it first, or its end would take the fallback's way.
  if (Current() == n) EndOffscreen();
  if (!sprites.MakeBlankSprite(s, w, h)) return;
  renderTargets[n].Create(pw, ph, sprites.Record(s).texture, true);
  renderTargets[n].sprite = s;
}

void RenderTargets::UseOffscreen(int32_t n) {
  if (Current() != -1) EndOffscreen();
  Aim(-1);
  if (n < 0 || n >= kRenderTargetCount) return;
  RenderTarget& t = renderTargets[n];
  const int32_t s = t.sprite;
  if (s < 0 || s >= kOffscreenSaveSprite) return;
  const int32_t w = sprites.Record(s).width, h = sprites.Record(s).height;
  if (w < 1 || h < 1) return;
  sprites.FreeAlphaMask(s);
  if (FramebufferObjectsSupported && t.framebuffer != 0 && t.savedBinding == -1) {
    t.Begin();
    Aim(n);
    window.SetViewport(0, 0, w, h);
    SetViewportRect(0, 0, w, h);
    return;
  }
  if (FramebufferObjectsSupported && t.savedBinding != -1) AppendErrorLog(kRebindLogLine);
  // Through the back buffer. The whole target is the sprite's texture area, as it is for a
  // framebuffer object.
  if (t.framebuffer == 0) {
    t.width = sprites.Record(s).textureWidth;
    t.height = sprites.Record(s).textureHeight;
  }
  savedOrientation = context.orientation;
  context.orientation = 0;
  Aim(n);
  fallbackActive = 1;
  window.SetViewport(0, 0, w, h);
  grabs.GrabSpriteArea(kOffscreenSaveSprite, 0, 0, w, h, false);
  {
    // Key-coloured pixels stand for transparent ones until the end keys them out again.
    const CopyDrawState copy(false);
    drawing.FillRect(0, 0, w, h, sprites.DrawingColourKey());
  }
  {
    const CopyDrawState copy(true);
    drawing.DrawSprite(s, 0, 0);
  }
}

void RenderTargets::EndOffscreenFallback() {
  fallbackActive = 0;
  const int32_t n = Current();
  if (n < 0 || n >= kRenderTargetCount) return;
  const int32_t s = renderTargets[n].sprite;
  if (s >= 0 && s < kOffscreenSaveSprite) {
    const SpriteRecord& r = sprites.Record(s);
    // The program may have moved the viewport: the copies need the screen's own.
    window.SetViewport(0, 0, r.width, r.height);
    // The frame layout is the program's, as it is when a framebuffer object draws.
    const int16_t frameWidth = r.frameWidth, frameHeight = r.frameHeight;
    grabs.GrabSpriteArea(s, 0, 0, r.width, r.height, true);
    sprites.SetSpriteFrameSize(s, frameWidth, frameHeight);
  }
  {
    // The saved area goes back as it was, transparent-looking pixels included.
    const CopyDrawState copy(false);
    drawing.DrawSprite(kOffscreenSaveSprite, 0, 0);
  }
  context.orientation = savedOrientation;
}

void RenderTargets::EndOffscreen() {
  if (Current() >= 0 && Current() < kRenderTargetCount) {
    RenderTarget& t = renderTargets[Current()];
    if (fallbackActive)
      EndOffscreenFallback();
    else if (FramebufferObjectsSupported && t.savedBinding != -1)
      t.End();  // the drawing is already in the sprite's texture
  }
  Aim(-1);
  if (context.window) window.SetViewport(0, 0, 0, 0);  // no window, no context to set it on
}
