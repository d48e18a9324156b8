// Parts of the screen object built alone for unit tests: each record holds one part and
// exactly the parts it is made with, over a context record of its own; no screen object
// and no window around them. A part that reaches GL reaches the recording one.
#pragma once
#include <string>
#include <vector>

#include "frame/draw_2d.h"
#include "frame/fonts.h"
#include "frame/recording_gl.h"
#include "frame/render_targets.h"
#include "frame/screen_context.h"
#include "frame/screen_grabs.h"
#include "frame/screen_window.h"
#include "frame/sprite_table.h"

// The window part is made with the context alone; the table beside it holds the pictures
// of the targets a test names in the context, and is the first part of all the others.
struct WindowAlone {
  ScreenContext context;
  SpriteTable sprites;
  ScreenWindow window{context};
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

// The recording GL in place for as long as it lives (declared before the parts, so that
// they go while it is still there).
struct RecordingGlInPlace {
  RecordingGlInPlace() { InstallRecordingGl(); }
  ~RecordingGlInPlace() { RemoveRecordingGl(); }
  RecordingGlInPlace(const RecordingGlInPlace&) = delete;
  RecordingGlInPlace& operator=(const RecordingGlInPlace&) = delete;
};

// The recorded calls of one name, in order.
inline std::vector<RecordedGlCall> RecordedCallsNamed(const std::string& name) {
  std::vector<RecordedGlCall> out;
  for (const RecordedGlCall& c : RecordedGlCalls())
    if (c.name == name) out.push_back(c);
  return out;
}
