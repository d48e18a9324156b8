// Parts of the screen object built alone for unit tests: each record holds one part and
// exactly the parts it is made with, over a context record of its own; no screen object
// and no window around them.
#pragma once

#include "frame/draw_2d.h"
#include "frame/fonts.h"
#include "frame/render_targets.h"
#include "frame/screen_context.h"
#include "frame/screen_grabs.h"
#include "frame/screen_window.h"
#include "frame/sprite_table.h"

struct WindowAlone {
  ScreenContext context;
  SpriteTable sprites;
  ScreenWindow window{context, sprites};
};

struct DrawingAlone : WindowAlone {
  Drawing2D drawing{context, sprites, window};
};

struct FontsAlone : DrawingAlone {
  Fonts fonts{context, sprites, drawing};
};

struct GrabsAlone : DrawingAlone {
  ScreenGrabs grabs{context, sprites, window, drawing};
};

struct TargetsAlone : GrabsAlone {
  RenderTargets targets{context, sprites, window, drawing, grabs};
};
