// The one screen object: owner of the window, its GL context and every piece of drawing
// state that outlives a frame. It is a facade over its parts, each a member with its own
// state, made with the parts it uses and the context record they share:
//   ScreenContext  frame/screen_context.h  size, orientation, viewport, the target, camera
//   SpriteTable    frame/sprite_table.h    sprites, alpha masks, colour keys, texture binding
//   ScreenWindow   frame/screen_window.h   window and context, timing, orientation, viewport
//   Drawing2D      frame/draw_2d.h         2D drawing over the drawing layer
//   Fonts          frame/fonts.h           fonts and text
//   ScreenGrabs    frame/screen_grabs.h    grabs, read-backs, saves and tiled images
//   RenderTargets  frame/render_targets.h  off-screen screens and the one in use
// What it does itself spans the parts: making and destroying the window with everything on
// it, and the flip. Everything else is asked of the part that does it.
#pragma once
#include <cstdint>

#include "draw_2d.h"
#include "fonts.h"
#include "render_targets.h"
#include "screen_context.h"
#include "screen_grabs.h"
#include "screen_window.h"
#include "sprite_table.h"
#include "../system/program_description.h"

class OpenGLLumivane {
 public:
  OpenGLLumivane();
  virtual ~OpenGLLumivane();
  OpenGLLumivane(const OpenGLLumivane&) = delete;
  OpenGLLumivane& operator=(const OpenGLLumivane&) = delete;

  // Window and context; false when none can be made.
  bool CreateGlWindow(int32_t width, int32_t height, int32_t bitsPerPixel, int32_t frameRate, int32_t samples);
  // Every sprite and tiled image goes, then the window.
  int DestroyScreen();
  // The frame end's half of the object.
  int FlipAndPace(GameRoutine callback = nullptr);
  // The 3D renderer's camera, for the drawings that face it, while the renderer exists.
  void AttachCamera(const float* view, const float* projection);
  // Only the camera attached goes.
  void DetachCamera(const float* view);

  ScreenContext& Context() { return context; }
  const ScreenContext& Context() const { return context; }
  SpriteTable& Sprites() { return sprites; }
  const SpriteTable& Sprites() const { return sprites; }
  ScreenWindow& Window() { return window; }
  const ScreenWindow& Window() const { return window; }
  Drawing2D& Drawing() { return drawing; }
  const Drawing2D& Drawing() const { return drawing; }
  Fonts& Text() { return fonts; }
  const Fonts& Text() const { return fonts; }
  ScreenGrabs& Grabs() { return grabs; }
  const ScreenGrabs& Grabs() const { return grabs; }
  RenderTargets& Targets() { return targets; }
  const RenderTargets& Targets() const { return targets; }

 private:
  ScreenContext context;
  SpriteTable sprites;
  ScreenWindow window{context};
  Drawing2D drawing{context, sprites, window};
  Fonts fonts{context, sprites, drawing};
  ScreenGrabs grabs{context, sprites, window, drawing};
  RenderTargets targets{context, sprites, window, drawing, grabs};
};

struct PlatformWindow;
// The engine's one screen object and its current window: the program's life makes and
// destroys both; null before start-up and after shutdown.
extern OpenGLLumivane* ScreenObject;
extern PlatformWindow* MainWindow;
// True while the screen object exists. Before ProgramEntry has started the engine, or after
// its end, a command has no screen to work on: false, and the command is told once.
bool EngineRunning(const char* command);
