// The screen object's window and GL context: the window and its size, the frame timing, the
// screen orientation with its transforms, the viewport, and the target that drawing goes
// into (the window, or one of the 32 off-screen screens).
#pragma once
#include <cstdint>

#include "render_target.h"
#include "sprite_table.h"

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

class ScreenWindow : public SpriteTable {
 public:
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

  // For the layers above the frame.
  PlatformWindow* Window() const { return window; }
  int32_t Width() const { return width; }
  int32_t Height() const { return height; }
  int32_t Orientation() const { return orientation; }
  // The window's size as the screen sees it: turned by the orientation.
  void TurnedWindowSize(int32_t& w, int32_t& h) const;
  bool BgraReadback() const { return bgraReadback != 0; }
  // Whether drawing goes into an off-screen screen, and the height of its image (0 for the
  // window).
  bool DrawingOffscreen() const;
  int32_t OffscreenImageHeight() const;
  // The stored viewport as it was, GL left as it is (for a pass that reset the 2D state in
  // the middle of a 3D frame and put GL's own viewport back itself).
  void RestoreViewportRecord(int32_t x, int32_t y, int32_t w, int32_t h);

  uint8_t bgraReadback = 0;
  RenderTarget renderTargets[kRenderTargetCount];
  int32_t currentOffscreen = -1;
  PlatformWindow* window = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  int32_t bitsPerPixel = 0;
  uint8_t fullscreen = 0;
  int32_t samples = 0;
  int32_t viewportX = 0, viewportY = 0, viewportWidth = 0, viewportHeight = 0;
  int32_t orientation = 0;
  double nextFrameDue = 0;
  double framePeriod = 0;
  // The reading at which the last flip released its frame (ms of ElapsedMilliseconds).
  double frameReleased = 0;

 protected:
  ScreenWindow() = default;
  ~ScreenWindow() = default;

  // Window creation in the three steps the screen object runs around its first flip: the
  // frame period, the samples asked and the desktop (false without a desktop); the window
  // and its context (false when none can be made); what the context offers.
  bool PrepareGlWindow(int32_t frameRate, int32_t samplesWanted, platform::DesktopInfo& desktop);
  bool OpenGlWindow(int32_t width, int32_t height, int32_t bitsPerPixel, const platform::DesktopInfo& desktop);
  void LearnGlContext();
  // The window goes, and its context with it.
  void CloseGlWindow();
};
