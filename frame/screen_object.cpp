/*
 * Joins the parts where one step touches several of them: the window's creation and teardown, and
 * the end of a frame. Creation prepares the desktop values, opens the window, starts the frame
 * clock and makes a first flip before the GL context is examined and the 2D state set. A flip
 * leaves off-screen drawing, shows the frame, readies the buffer for the next one and only then
 * waits. Teardown frees GL objects before the window that holds their context.
 */
#include "frame/screen_object.h"

#include "frame/drawing_layer.h"
#include "frame/frame_pacing.h"
#include "frame/timers.h"
#include "platform/window.h"
#include "runtime/program_calls.h"
#include "system/engine_log.h"
#include "system/user_notices.h"

namespace {

void Log(const char* text) { AppendErrorLog(text); }

// The engine's clock and pump behind the pacing rule.
struct FlipClock : PacingClock {
  OpenGLLumivane* screen;
  GameRoutine callback;
  FlipClock(OpenGLLumivane* s, GameRoutine c) : screen(s), callback(c) {}
  void Pump() override { CallUp(ProgramCalls.pumpMessages, screen->Context().window, callback); }
  double Now() override { return ElapsedMilliseconds(); }
  // The clock is read again after the sleep, so the pacing rule sees the real wake time and not
  // the deadline.
  double SleepUntil(double deadline) override {
    SleepUntilElapsed(deadline);
    return ElapsedMilliseconds();
  }
};

// The sleeps of the flip, whichever screen object flips: it is the machine that wakes late.
WakeLateness FlipLateness;

}  // namespace

OpenGLLumivane* ScreenObject = nullptr;
PlatformWindow* MainWindow = nullptr;

bool EngineRunning(const char* command) {
  if (ScreenObject) return true;
  ReportEngineNotRunning(command);
  return false;
}

OpenGLLumivane::OpenGLLumivane() = default;

OpenGLLumivane::~OpenGLLumivane() {
  targets.EndOffscreen();
  // While the context is still current: the members' own releases find nothing left.
  targets.ReleaseAll();
  DestroyScreen();
}

bool OpenGLLumivane::CreateGlWindow(int32_t w, int32_t h, int32_t bpp, int32_t frameRate, int32_t samplesWanted) {
  platform::DesktopInfo desktop;
  if (!window.PrepareGlWindow(frameRate, samplesWanted, desktop)) return false;
  // The old window goes only once the desktop could be described; if that fails, it stays up.
  if (context.window) DestroyScreen();
  if (!window.OpenGlWindow(w, h, bpp, desktop)) return false;
  Log("get accurate timer - 1st call\n");
  window.StartFrameClock();
  Log("flip - 1st call\n");
  FlipAndPace(nullptr);
  window.LearnGlContext();
  Log("2D VP\n");
  drawing.Reset2DState();
  Log("OGLV init [OK]\n");
  return true;
}

int OpenGLLumivane::DestroyScreen() {
  if (context.window) {
    grabs.FreeAllTiledImages();
    sprites.FreeAllSprites();
    sprites.DeleteSprite(kOffscreenSaveSprite);
  }
  window.CloseGlWindow();
  return 0;
}

int OpenGLLumivane::FlipAndPace(GameRoutine callback) {
  targets.EndOffscreen();
  // What is held back belongs to the frame being shown.
  FlushDrawing();
  platform::SwapGlWindow(context.window);
  // The cast makes counts of 128 and more negative, so they are treated like an image without
  // tiles. A background stands in for the colour clear, and only a pending depth clear runs before
  // it.
  if (int8_t(grabs.Tiled(0).tilesAcross) > 0) {
    if (drawing.TakeDepthClear()) ClearBuffers(kClearDepth);
    grabs.DrawTiledImage(0);
  } else if (drawing.AutoClear() || drawing.DepthClearPending()) {
    uint32_t mask = drawing.AutoClear() ? uint32_t(kClearColour) : 0u;
    if (drawing.TakeDepthClear()) mask |= kClearDepth;
    ClearBuffers(mask);
  }
  FlipClock clock(this, callback);
  window.PaceFrame(clock, FlipLateness);
  return 1;
}

void OpenGLLumivane::AttachCamera(const float* view, const float* projection) {
  context.cameraView = view;
  context.cameraProjection = projection;
}

void OpenGLLumivane::DetachCamera(const float* view) {
  // A view that is no longer the attached one changes nothing, so detaching late cannot take away
  // a newer camera.
  if (context.cameraView != view) return;
  context.cameraView = nullptr;
  context.cameraProjection = nullptr;
}
