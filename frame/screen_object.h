// The one screen object: owner of the window, its GL context and every piece of drawing
// state that outlives a frame. It is a facade over its parts, each of which owns its state
// and builds on the parts before it:
//   SpriteTable    frame/sprite_table.h    sprites, alpha masks, colour keys, texture binding
//   ScreenWindow   frame/screen_window.h   window and context, orientation, viewport, targets
//   Drawing2D      frame/draw_2d.h         2D drawing over the drawing layer
//   Fonts          frame/fonts.h           fonts and text
//   ScreenGrabs    frame/screen_grabs.h    grabs, read-backs, saves and tiled images
//   RenderTargets  frame/render_targets.h  off-screen screens
// What it does itself spans the parts: making and destroying the window with everything on
// it, and the flip.
#pragma once
#include <cstdint>

#include "render_targets.h"
#include "../system/program_description.h"

class OpenGLLumivane : public RenderTargets {
 public:
  OpenGLLumivane();
  virtual ~OpenGLLumivane();

  // Window and context; false when none can be made.
  bool CreateGlWindow(int32_t width, int32_t height, int32_t bitsPerPixel, int32_t frameRate, int32_t samples);
  int DestroyScreen();
  int HideWindowForDialog();
  // The frame end's half of the object.
  int FlipAndPace(GameRoutine callback = nullptr);
};

struct PlatformWindow;
// The engine's one screen object and its current window: the program's life makes and
// destroys both; null before start-up and after shutdown.
extern OpenGLLumivane* ScreenObject;
extern PlatformWindow* MainWindow;
