// What several parts of the screen object read: the window and its size, the orientation,
// the viewport, the target that drawing goes into and the 3D scene's camera. The screen
// object holds one and hands it to every part it makes; each field has one part that writes
// it (named beside it), the others only read.
#pragma once
#include <cstdint>

struct PlatformWindow;
struct SpriteRecord;

// The off-screen screen that drawing goes into (written by RenderTargets): its number, -1
// for the window; the sprite that keeps its image; the size of what it draws into, the
// sprite's texture area; and the sprite's record in the table, read as it is at each use
// (the program may change the sprite while it draws into it).
struct DrawTarget {
  int32_t screen = -1;
  int32_t sprite = -1;
  int32_t width = 0;
  int32_t height = 0;
  const SpriteRecord* picture = nullptr;
};

struct ScreenContext {
  // ScreenWindow: the window and the size the program asked for, unturned.
  PlatformWindow* window = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  // 0 to 3 quarter turns of the screen against the window: the program's command sets it,
  // RenderTargets puts it aside while an off-screen screen draws through the back buffer.
  int32_t orientation = 0;
  // ScreenWindow: the viewport as the program gave it, in screen coordinates.
  int32_t viewportX = 0, viewportY = 0, viewportWidth = 0, viewportHeight = 0;
  // ScreenWindow: pixels are read back as BGRA.
  uint8_t bgraReadback = 0;
  DrawTarget target;
  // The 3D renderer's camera while one exists (column-major matrices it keeps up to date),
  // for the drawings that face it.
  const float* cameraView = nullptr;
  const float* cameraProjection = nullptr;

  bool DrawingOffscreen() const { return target.screen >= 0; }
  bool Turned() const { return orientation == 1 || orientation == 3; }
};
