// The screen object's window and GL context: the window and its size, the frame timing, the
// screen orientation with its transforms and the viewport, set for the target that drawing
// goes into (the window, or the off-screen screen RenderTargets names in the context).
#pragma once
#include <cstdint>

#include "screen_context.h"

struct PlatformWindow;
namespace platform {
struct DesktopInfo;
}

// A window size is at least 1 x 1 and neither larger than the desktop nor than the largest
// viewport GL draws (a limit of 0 is not known and not applied).
bool ScreenSizeFits(int32_t width, int32_t height, int32_t desktopWidth, int32_t desktopHeight,
                    int32_t maxViewportWidth, int32_t maxViewportHeight);

// Whole-word search of the context's extension list.
bool HasGlExtension(const char* name);

extern int32_t DesktopWidth;
extern int32_t DesktopHeight;

struct PacingClock;
struct WakeLateness;

class ScreenWindow {
 public:
  explicit ScreenWindow(ScreenContext& context) : context(context) {}
  ScreenWindow(const ScreenWindow&) = delete;
  ScreenWindow& operator=(const ScreenWindow&) = delete;

  // Window creation in the three steps the screen object runs around its first flip: the
  // frame period, the samples asked and the desktop (false without a desktop); the window
  // and its context (false when none can be made); what the context offers.
  bool PrepareGlWindow(int32_t frameRate, int32_t samplesWanted, platform::DesktopInfo& desktop);
  bool OpenGlWindow(int32_t width, int32_t height, int32_t bitsPerPixel, const platform::DesktopInfo& desktop);
  void LearnGlContext();
  // The window goes, and its context with it.
  void CloseGlWindow();
  // Out of fullscreen and hidden, messages pumped: around a dialog and for a hidden start.
  int HideWindowForDialog();

  // Fullscreen only when the window system really gives the window the whole display;
  // otherwise one log line and windowed mode, false.
  bool EnterFullscreen();
  bool EnterWindowed();
  // A size it refuses (ScreenModeAllowed) leaves the mode as it is: false.
  bool ChangeScreenMode(int32_t width, int32_t height, int32_t bitsPerPixel, int32_t fullscreen);
  // True for a window size the screen can take; any other is logged in one line.
  bool ScreenModeAllowed(int32_t width, int32_t height) const;
  void SetTitle(const char* text);
  void SetFrameRate(int32_t fps);
  // The frame clock starts now.
  void StartFrameClock();
  // Waits until the frame is due, pumping, and sets the next due time; the reading at release.
  double PaceFrame(PacingClock& clock, WakeLateness& lateness);

  void SetViewport(int32_t x, int32_t y, int32_t w, int32_t h);
  void GetViewport(int32_t& x, int32_t& y, int32_t& w, int32_t& h) const;
  void SetScreenSize(int32_t w, int32_t h);
  void OrientPoint(int32_t& x, int32_t& y) const;
  void UnorientPoint(int32_t& x, int32_t& y) const;
  void OrientVector(int32_t& dx, int32_t& dy) const;
  void OrientRect(int32_t& x, int32_t& y, int32_t& w, int32_t& h) const;
  void UnorientRect(int32_t& x, int32_t& y, int32_t& w, int32_t& h) const;
  // The screen size drawing sees: the image of the off-screen screen in use, else the
  // window turned by the orientation.
  void DrawingSurfaceSize(int32_t& w, int32_t& h) const;

  PlatformWindow* Handle() const { return context.window; }
  int32_t Width() const { return context.width; }
  int32_t Height() const { return context.height; }
  int32_t Orientation() const { return context.orientation; }
  bool Fullscreen() const { return fullscreen != 0; }
  double FramePeriod() const { return framePeriod; }
  double NextFrameDue() const { return nextFrameDue; }
  // The reading at which the last flip released its frame (ms of ElapsedMilliseconds).
  double FrameReleased() const { return frameReleased; }
  // The window's size as the screen sees it: turned by the orientation.
  void TurnedWindowSize(int32_t& w, int32_t& h) const;
  bool BgraReadback() const { return context.bgraReadback != 0; }
  // Whether drawing goes into an off-screen screen, and the height of its image (0 for the
  // window).
  bool DrawingOffscreen() const { return context.DrawingOffscreen(); }
  int32_t OffscreenImageHeight() const;
  // The stored viewport as it was, GL left as it is (for a pass that reset the 2D state in
  // the middle of a 3D frame and put GL's own viewport back itself).
  void RestoreViewportRecord(int32_t x, int32_t y, int32_t w, int32_t h);

 private:
  ScreenContext& context;
  int32_t bitsPerPixel = 0;
  uint8_t fullscreen = 0;
  int32_t samples = 0;
  double nextFrameDue = 0;
  double framePeriod = 0;
  double frameReleased = 0;
};
