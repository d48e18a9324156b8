// The screen object's off-screen screens: making them on sprites and switching drawing into
// them and back. With framebuffer objects (frame/render_target.h) the drawing lands straight
// in the sprite's texture; without them it goes through the window's back buffer.
#pragma once
#include <cstdint>

#include "render_target.h"
#include "screen_context.h"

class Drawing2D;
class ScreenGrabs;
class ScreenWindow;
class SpriteTable;

// The sprite entry the fallback keeps the covered window area in. No program number
// reaches it through FindFreeSprite, and CreateOffscreen refuses it as a target sprite.
constexpr int32_t kOffscreenSaveSprite = 65536;

// The off-screen screens and which of them drawing goes into, named to the other parts in
// the context's target.
class RenderTargets {
 public:
  // A screen's image is a sprite of the table; switching sets the window's viewport; the
  // fallback draws and grabs through the 2D drawing and the grabs.
  RenderTargets(ScreenContext& context, SpriteTable& sprites, ScreenWindow& window, Drawing2D& drawing,
                ScreenGrabs& grabs)
      : context(context), sprites(sprites), window(window), drawing(drawing), grabs(grabs) {}
  RenderTargets(const RenderTargets&) = delete;
  RenderTargets& operator=(const RenderTargets&) = delete;

  // n 0 to 31 onto sprite s (0 to 65535) of w x h pixels; anything else does nothing.
  void CreateOffscreen(int32_t n, int32_t s, int32_t w, int32_t h);
  // Drawing goes into off-screen screen n until EndOffscreen or the flip; n outside 0 to 31,
  // or a screen never made, draws into the window.
  void UseOffscreen(int32_t n);
  void EndOffscreen();
  // Every screen's framebuffer, while the context that made them is current.
  void ReleaseAll();

  // The screen in use, -1 for the window.
  int32_t Current() const { return context.target.screen; }
  // Screen n; n must be 0 to 31.
  const RenderTarget& Target(int32_t n) const { return renderTargets[n]; }
  // Whether the screen in use draws through the back buffer.
  bool FallbackActive() const { return fallbackActive != 0; }

 private:
  // The end of an off-screen screen that ran through the back buffer: its drawing goes into
  // its sprite and the covered window area is put back.
  void EndOffscreenFallback();
  // Drawing goes into screen n from now on (-1: the window).
  void Aim(int32_t n);

  ScreenContext& context;
  SpriteTable& sprites;
  ScreenWindow& window;
  Drawing2D& drawing;
  ScreenGrabs& grabs;
  RenderTarget renderTargets[kRenderTargetCount];
  // The program's orientation while a screen runs through the back buffer.
  int32_t savedOrientation = 0;
  uint8_t fallbackActive = 0;
};
