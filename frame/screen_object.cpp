#include "frame/screen_object.h"

#include "frame/drawing_layer.h"
#include "frame/frame_pacing.h"
#include "frame/timers.h"
#include "platform/window.h"
#include "runtime/program_calls.h"
#include "system/engine_log.h"

namespace {

void Log(const char* text) { AppendErrorLog(text); }

// The engine's clock and pump behind the pacing rule.
struct FlipClock : PacingClock {
  OpenGLLumivane* screen;
  GameRoutine callback;
  FlipClock(OpenGLLumivane* s, GameRoutine c) : screen(s), callback(c) {}
  void Pump() override { CallUp(ProgramCalls.pumpMessages, screen->window, callback); }
  double Now() override { return ElapsedMilliseconds(); }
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

OpenGLLumivane::OpenGLLumivane() = default;

OpenGLLumivane::~OpenGLLumivane() {
  EndOffscreen();
  // While the context is still current: the members' own releases find nothing left.
  for (RenderTarget& t : renderTargets) t.Release();
  DestroyScreen();
}

bool OpenGLLumivane::CreateGlWindow(int32_t w, int32_t h, int32_t bpp, int32_t frameRate, int32_t samplesWanted) {
  platform::DesktopInfo desktop;
  if (!PrepareGlWindow(frameRate, samplesWanted, desktop)) return false;
  if (window) DestroyScreen();
  if (!OpenGlWindow(w, h, bpp, desktop)) return false;
  Log("get accurate timer - 1st call\n");
  nextFrameDue = ElapsedMilliseconds();
  Log("flip - 1st call\n");
  FlipAndPace(nullptr);
  LearnGlContext();
  Log("2D VP\n");
  Reset2DState();
  Log("OGLV init [OK]\n");
  return true;
}

int OpenGLLumivane::DestroyScreen() {
  if (window) {
    for (int k = 0; k < kTiledImageCount; ++k) FreeTiledImage(k);
    if (sprites) {
      for (int s = 0; s < kSpriteCount; ++s) {
        SpriteRecord& r = sprites[s];
        DeleteTexture(r.texture);
        DeleteTexture(r.mipmappedTexture);
        r.width = r.height = 0;
      }
    }
  }
  CloseGlWindow();
  return 0;
}

int OpenGLLumivane::HideWindowForDialog() {
  if (fullscreen) platform::LeaveFullscreenMode(window);
  platform::HideWindow(window);
  fullscreen = 0;
  CallUp(ProgramCalls.pumpMessages, window, nullptr);
  return 1;
}

int OpenGLLumivane::FlipAndPace(GameRoutine callback) {
  EndOffscreen();
  // What is held back belongs to the frame being shown.
  FlushDrawing();
  platform::SwapGlWindow(window);
  if (int8_t(tiledImages[0].tilesAcross) > 0) {
    if (depthClearPending) {
      depthClearPending = 0;
      ClearBuffers(kClearDepth);
    }
    DrawTiledImage(0);
  } else if (autoClear || depthClearPending) {
    uint32_t mask = autoClear ? uint32_t(kClearColour) : 0u;
    if (depthClearPending) {
      mask |= kClearDepth;
      depthClearPending = 0;
    }
    ClearBuffers(mask);
  }
  FlipClock clock(this, callback);
  const double now = PaceUntilDue(nextFrameDue, clock, FlipLateness);
  frameReleased = now;
  nextFrameDue = AdvanceDue(nextFrameDue, framePeriod, now);
  return 1;
}
