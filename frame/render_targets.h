// The screen object's off-screen screens: making them on sprites and switching drawing into
// them and back. With framebuffer objects (frame/render_target.h) the drawing lands straight
// in the sprite's texture; without them it goes through the window's back buffer.
#pragma once
#include <cstdint>

#include "screen_grabs.h"

// The sprite entry the fallback keeps the covered window area in. No program number
// reaches it through FindFreeSprite, and CreateOffscreen refuses it as a target sprite.
constexpr int32_t kOffscreenSaveSprite = 65536;

// The program's orientation while an off-screen screen runs through the back buffer.
extern int32_t SavedOrientation;
// Set while the off-screen screen in use draws through the back buffer.
extern uint8_t OffscreenFallbackActive;

class RenderTargets : public ScreenGrabs {
 public:
  // n 0 to 31 onto sprite s (0 to 65535) of w x h pixels; anything else does nothing.
  void CreateOffscreen(int32_t n, int32_t s, int32_t w, int32_t h);
  // Drawing goes into off-screen screen n until EndOffscreen or the flip; n outside 0 to 31,
  // or a screen never made, draws into the window.
  void UseOffscreen(int32_t n);
  void EndOffscreen();

 protected:
  RenderTargets() = default;
  ~RenderTargets() = default;

 private:
  // The end of an off-screen screen that ran through the back buffer: its drawing goes into
  // its sprite and the covered window area is put back.
  void EndOffscreenFallback();
};
