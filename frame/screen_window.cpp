/*
 * Opens, switches and closes the GL window, paces its frames and maps coordinates between the
 * screen the program sees and the window as it lies. PrepareGlWindow, OpenGlWindow and
 * LearnGlContext run in that order: the second needs the desktop values, the third a live context.
 * Size, orientation, target and viewport sit in the shared context record, and the GL viewport and
 * projection follow a change there only when SetViewport runs. The mode switches therefore call it
 * last, after the window has been placed.
 */
#include "frame/screen_window.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "frame/drawing_layer.h"
#include "frame/frame_pacing.h"
#include "frame/gl_entry_points.h"
#include "frame/sprites.h"
#include "frame/timers.h"
#include "platform/system.h"
#include "platform/window.h"
#include "runtime/program_calls.h"
#include "system/engine_log.h"
#include "system/file_stream.h"

// Desktop size as PrepareGlWindow last read it. While it is still 0 x 0, ScreenModeAllowed refuses
// every size.
int32_t DesktopWidth = 0;
int32_t DesktopHeight = 0;

namespace {

// Set only when a software renderer is found, so the warning comes at most once however often the
// window is re-created. With other renderers the check runs again, but on the name kept from the
// first query.
bool SoftwareRendererChecked = false;
bool RendererNameQueried = false;
std::string RendererName;

const char kBuiltinDriverText[] =
    "Please update your GFX adapter's driver\nso it can render OpenGL by HARDWARE\n\n\nBitte aktualisieren Sie "
    "Ihren\nGrafkkartentreiber, damit er OpenGL\nper HARDWARE unterst\xfctzt!";

void Log(const char* text) { AppendErrorLog(text); }

// The listed names match anywhere, because the renderer text may carry details after them, as in
// "llvmpipe (256 bits)". The last name must match whole. An empty name counts as hardware.
bool IsSoftwareRenderer(const std::string& name) {
  static const char* const kSoftware[] = {"llvmpipe", "softpipe", "swrast"};
  for (const char* s : kSoftware)
    if (name.find(s) != std::string::npos) return true;
  return name == "Mesa Windows GDI Driver";
}

void SoftwareRendererCheck() {
  if (SoftwareRendererChecked) return;
  if (!RendererNameQueried) {
    const char* r = ContextString(kContextRenderer);
    RendererName = r ? r : "";
    RendererNameQueried = true;
  }
  if (!IsSoftwareRenderer(RendererName)) return;
  SoftwareRendererChecked = true;
  Log("*** OpenGL Software Emulation - update driver!\n");
  FileStream f;
  // Without the text file there is no message box, only the log line.
  if (!f.OpenRead("opengldriver.txt")) return;
  char buffer[2048];
  memset(buffer, 0, sizeof buffer);
  int32_t n = f.Size();
  // At most 2047 of the 2048 zeroed bytes are filled, so the text stays terminated. An empty file
  // or a failed read leaves the first byte 0, which selects the built-in text below.
  if (n > 2047) n = 2047;
  if (n > 0 && !f.Read(buffer, n)) buffer[0] = 0;
  f.Close();
  platform::ShowMessageBox("No OpenGL Hardware Drivers", buffer[0] ? buffer : kBuiltinDriverText);
}

}  // namespace

bool HasGlExtension(const char* name) { return GlExtensionListed(name); }

// Counts from the next advance of the due time; the frame already scheduled keeps its moment.
void ScreenWindow::SetFrameRate(int32_t fps) { framePeriod = FramePeriodForRate(fps); }

// Makes the first frame due at once. It must run before the first PaceFrame, which measures from
// this value.
void ScreenWindow::StartFrameClock() { nextFrameDue = ElapsedMilliseconds(); }

// The due time carries over from call to call: it sets the end of this wait and is then moved on
// for the next frame. The moment of release is kept separately, since it can be later than the due
// time.
double ScreenWindow::PaceFrame(PacingClock& clock, WakeLateness& lateness) {
  const double now = PaceUntilDue(nextFrameDue, clock, lateness);
  frameReleased = now;
  nextFrameDue = AdvanceDue(nextFrameDue, framePeriod, now);
  return now;
}

// Fullscreen is left before the window is hidden, and clearing the flag keeps CloseGlWindow from
// leaving it a second time. Messages are pumped once so that the change is handled before the
// dialog comes.
int ScreenWindow::HideWindowForDialog() {
  if (fullscreen) platform::LeaveFullscreenMode(context.window);
  platform::HideWindow(context.window);
  fullscreen = 0;
  CallUp(ProgramCalls.pumpMessages, context.window, nullptr);
  return 1;
}

// Rate and sample count are stored even when the desktop query fails; the desktop size is then
// left as it was.
bool ScreenWindow::PrepareGlWindow(int32_t frameRate, int32_t samplesWanted, platform::DesktopInfo& desktop) {
  framePeriod = FramePeriodForRate(frameRate);
  samples = samplesWanted;
  Log("WIN32 init video\n");
  if (!platform::DesktopDescription(desktop)) return false;
  DesktopWidth = desktop.width;
  DesktopHeight = desktop.height;
  return true;
}

bool ScreenWindow::OpenGlWindow(int32_t w, int32_t h, int32_t bpp, const platform::DesktopInfo& desktop) {
  // Zero takes the desktop's value, each on its own: 640 x 0 on a 1024 x 768 desktop opens 640 x
  // 768.
  if (bpp == 0) bpp = desktop.bitsPerPixel;
  if (w == 0) w = desktop.width;
  if (h == 0) h = desktop.height;
  fullscreen = 0;
  context.width = w;
  context.height = h;
  bitsPerPixel = bpp;
  platform::GlWindowRequest request;
  request.width = w;
  request.height = h;
  request.bitsPerPixel = bpp;
  request.samples = samples;
  int32_t got = 0;
  context.window = platform::CreateGlWindow(request, &got);
  if (!context.window) return false;
  // The drawing layer hears of the context before it is asked for the version, and on failure
  // hears that it is gone before the window is destroyed.
  DrawingContextMade();
  // The drawing layer needs texture objects and vertex arrays, which came with OpenGL 1.1.
  if (QueriedContextVersion() < 11) {
    // Read while the context still exists; the text is copied into the failure message before the
    // window goes.
    const char* version = ContextString(kContextVersion);
    platform::SetWindowFailure(std::string("no usable OpenGL context: the display gives OpenGL ") +
                               (version ? version : "of no known version") + ", the engine needs 1.1 or later");
    DrawingContextGone();
    platform::DestroyGlWindow(context.window);
    context.window = nullptr;
    return false;
  }
  // A later re-creation keeps a single-sampled format.
  samples = 0;
  SoftwareRendererCheck();
  // Before the window shows anything: the clear below wipes what this draws.
  LearnWindowColours(w, h);
  ClearBuffers(kClearColour | kClearDepth);
  context.width = w;
  context.height = h;
  bitsPerPixel = bpp;
  fullscreen = 0;
  return true;
}

void ScreenWindow::LearnGlContext() {
  LoadGlEntryPoints();
  // No extension text counts as no BGRA support.
  const char* ext = ContextString(kContextExtensions);
  if (ext) {
    context.bgraReadback = BgraReadbackListed(ext) ? 1 : 0;
  } else {
    context.bgraReadback = 0;
  }
  if (context.bgraReadback) {
    Log("BGRA ext supported\n");
  } else {
    std::string line = std::string("BGRA ext NOT supported\n") + (ext ? ext : "") + "\n";
    Log(line.c_str());
  }
  char line[64];
  snprintf(line, sizeof line, "Texture size limit: %d\n", int(TextureSizeLimit()));
  Log(line);
  Log("init fbo\n");
  LoadFramebufferExtensions();
  // The window stays hidden until EnterFullscreen or EnterWindowed shows it.
  platform::HideWindow(context.window);
}

// Without a window this only zeroes the recorded size, so it may be called twice. The drawing
// layer is told before the context goes with the window.
void ScreenWindow::CloseGlWindow() {
  if (context.window) {
    if (fullscreen) platform::LeaveFullscreenMode(context.window);
    fullscreen = 0;
    DrawingContextGone();
    platform::DestroyGlWindow(context.window);
  }
  context.window = nullptr;
  context.width = 0;
  context.height = 0;
}

// How long a mode switch waits for the window system to place the window.
constexpr int32_t kPlacementWaitMs = 1500;

// The wanted size and depth must already be stored, as ChangeScreenMode does.
bool ScreenWindow::EnterFullscreen() {
  if (!context.window) return false;
  // The window and its context stay: every texture survives the switch. What the window
  // system made of the request decides, not what it answered.
  const bool asked = platform::EnterFullscreenMode(context.window, context.width, context.height, bitsPerPixel);
  if (asked) {
    platform::ShowWindow(context.window);
    platform::RaiseWindow(context.window);
  }
  // A refused request is not waited for. Either failure falls back to a window of the same size,
  // so false here means "not fullscreen", not "no window".
  if (!asked ||
      !platform::AwaitWindowPlacement(context.window, true, context.width, context.height, kPlacementWaitMs)) {
    platform::LeaveFullscreenMode(context.window);
    Log("No Fullscreen Mode available\n");
    EnterWindowed();
    return false;
  }
  SetViewport(0, 0, 0, 0);
  fullscreen = 1;
  return true;
}

bool ScreenWindow::EnterWindowed() {
  // With no window there is nothing to place and that counts as success, whereas EnterFullscreen
  // fails.
  if (!context.window) return true;
  const bool wasFullscreen = fullscreen != 0;
  if (wasFullscreen) platform::LeaveFullscreenMode(context.window);
  platform::PlaceWindowCentred(context.window, context.width, context.height);
  platform::ShowWindow(context.window);
  platform::RaiseWindow(context.window);
  // A window manager coming back from fullscreen may put its own idea of the window
  // back after ours: then ours once more.
  if (wasFullscreen &&
      !platform::AwaitWindowPlacement(context.window, false, context.width, context.height, kPlacementWaitMs)) {
    platform::PlaceWindowCentred(context.window, context.width, context.height);
    // The result is not used: after a second try the window is taken as it stands. The two waits
    // can add up to about three seconds.
    platform::AwaitWindowPlacement(context.window, false, context.width, context.height, kPlacementWaitMs);
  }
  SetViewport(0, 0, 0, 0);
  fullscreen = 0;
  return true;
}

// The viewport limits apply separately, and one of 0 or less is skipped as unknown. 8192 x 4000
// fails against 8192 x 2048 on height alone, even on a larger desktop.
bool ScreenSizeFits(int32_t w, int32_t h, int32_t desktopW, int32_t desktopH, int32_t maxW, int32_t maxH) {
  if (w <= 0 || h <= 0) return false;
  if (w > desktopW || h > desktopH) return false;
  if ((maxW > 0 && w > maxW) || (maxH > 0 && h > maxH)) return false;
  return true;
}

bool ScreenWindow::ScreenModeAllowed(int32_t w, int32_t h) const {
  int32_t maxW = 0, maxH = 0;
  // Without a window GL cannot be asked, so both limits stay 0 and the desktop alone decides.
  if (context.window) MaxViewportSize(maxW, maxH);
  if (ScreenSizeFits(w, h, DesktopWidth, DesktopHeight, maxW, maxH)) return true;
  char line[96];
  snprintf(line, sizeof line, "Screen mode %dx%d refused\n", int(w), int(h));
  Log(line);
  return false;
}

bool ScreenWindow::ChangeScreenMode(int32_t w, int32_t h, int32_t bpp, int32_t full) {
  // Zero keeps the current value, and the resulting size is checked before anything is stored, so
  // a refusal changes nothing. From 1024 x 768, a request for 0 x 600 is checked and stored as
  // 1024 x 600. If fullscreen then fails, the new size remains for the window.
  if (!ScreenModeAllowed(w ? w : context.width, h ? h : context.height)) return false;
  if (w) context.width = w;
  if (h) context.height = h;
  if (bpp) bitsPerPixel = bpp;
  return full ? EnterFullscreen() : EnterWindowed();
}

void ScreenWindow::SetTitle(const char* text) { platform::SetWindowTitle(context.window, text); }

// Window point to screen point, with width and height those of the unturned window. In orientation
// 1 and width 1024, (1003, 10) becomes (10, 1023 - 1003) = (10, 20). The copies are needed because
// x is overwritten before y is worked out.
void ScreenWindow::OrientPoint(int32_t& x, int32_t& y) const {
  int32_t a = x, b = y;
  switch (context.orientation) {
    case 1: x = b, y = context.width - 1 - a; break;
    case 2: x = context.width - 1 - a, y = context.height - 1 - b; break;
    case 3: x = context.height - 1 - b, y = a; break;
    default: break;
  }
}

// The inverse of OrientPoint, from screen to window: in orientation 1 and width 1024, (10, 20)
// goes back to (1003, 10).
void ScreenWindow::UnorientPoint(int32_t& x, int32_t& y) const {
  int32_t a = x, b = y;
  switch (context.orientation) {
    case 1: x = context.width - 1 - b, y = a; break;
    case 2: x = context.width - 1 - a, y = context.height - 1 - b; break;
    case 3: x = b, y = context.height - 1 - a; break;
    default: break;
  }
}

// Turns a step the way UnorientPoint turns points, from screen to window; the sizes cancel out. In
// orientation 1 a step right, (1, 0), becomes a step down the window, (0, 1).
void ScreenWindow::OrientVector(int32_t& dx, int32_t& dy) const {
  int32_t a = dx, b = dy;
  switch (context.orientation) {
    case 1: dx = -b, dy = a; break;
    case 2: dx = -a, dy = -b; break;
    case 3: dx = b, dy = -a; break;
    default: break;
  }
}

// Screen rectangle to window rectangle. The turned size keeps its sign, which tells the side of
// the corner the rectangle lies on: in orientation 1 and width 1024, (0, 0, 100, 50) gives corner
// (1023, 0) and size (-50, 100). Callers needing positive sizes must normalise, as SetViewport
// does.
void ScreenWindow::OrientRect(int32_t& x, int32_t& y, int32_t& w, int32_t& h) const {
  if (context.orientation < 1 || context.orientation > 3) return;
  UnorientPoint(x, y);
  int32_t a = w, b = h;
  switch (context.orientation) {
    case 1: w = -b, h = a; break;
    case 2: w = -a, h = -b; break;
    case 3: w = b, h = -a; break;
  }
}

void ScreenWindow::UnorientRect(int32_t& x, int32_t& y, int32_t& w, int32_t& h) const {
  if (context.orientation < 1 || context.orientation > 3) return;
  UnorientPoint(x, y);
  int32_t a = w, b = h;
  switch (context.orientation) {
    case 1: w = b, h = -a; break;
    case 2: w = -a, h = -b; break;
    case 3: w = -b, h = a; break;
  }
}

void ScreenWindow::SetViewport(int32_t x, int32_t y, int32_t w, int32_t h) {
  const bool turned = context.Turned();
  const DrawTarget& target = context.target;
  // A width or height below 1 selects the whole surface and drops the given x and y too.
  if (w < 1 || h < 1) {
    x = y = 0;
    if (context.DrawingOffscreen()) {
      w = target.width;
      h = target.height;
    } else if (turned) {
      w = context.height;
      h = context.width;
    } else {
      w = context.width;
      h = context.height;
    }
  }
  if (context.DrawingOffscreen()) {
    // GL counts rows from the bottom of the picture, whose height may differ from the target's. A
    // 16 high target over a 10 high picture starts at 10 - 16 = -6, which keeps the top edges
    // together.
    SetViewportRect(x, OffscreenImageHeight() - h - y, w, h);
    LoadScreenProjection(0, w, h);
  } else {
    int32_t rx = x, ry = y, rw = w, rh = h;
    OrientRect(rx, ry, rw, rh);
    // The corner is itself a covered pixel, hence the + 1: corner 1023 with width -50 covers 974
    // to 1023, so rx becomes 974 and rw 50.
    if (rw < 0) {
      rx = rx + rw + 1;
      rw = -rw;
    }
    if (rh < 0) {
      ry = ry + rh + 1;
      rh = -rh;
    }
    SetViewportRect(rx, context.height - rh - ry, rw, rh);
    // The sides were swapped for the turned window; swapping them back gives the projection the
    // size the program asked for.
    if (turned)
      LoadScreenProjection(context.orientation, rh, rw);
    else
      LoadScreenProjection(context.orientation, rw, rh);
  }
  // Recorded before turning, so what GetViewport returns can be passed to SetViewport again.
  context.viewportX = x;
  context.viewportY = y;
  context.viewportWidth = w;
  context.viewportHeight = h;
}

void ScreenWindow::GetViewport(int32_t& x, int32_t& y, int32_t& w, int32_t& h) const {
  x = context.viewportX;
  y = context.viewportY;
  w = context.viewportWidth;
  h = context.viewportHeight;
}

int32_t ScreenWindow::OffscreenImageHeight() const {
  const SpriteRecord* picture = context.target.picture;
  return context.DrawingOffscreen() && picture ? picture->height : 0;
}

void ScreenWindow::TurnedWindowSize(int32_t& w, int32_t& h) const {
  const bool turned = context.Turned();
  w = turned ? context.height : context.width;
  h = turned ? context.width : context.height;
}

// Changes the record alone; the GL viewport and projection stay as they are.
void ScreenWindow::RestoreViewportRecord(int32_t x, int32_t y, int32_t w, int32_t h) {
  context.viewportX = x, context.viewportY = y, context.viewportWidth = w, context.viewportHeight = h;
}

// Neither checks the size nor resizes the window; it only makes the viewport cover the new size.
void ScreenWindow::SetScreenSize(int32_t w, int32_t h) {
  context.width = w;
  context.height = h;
  SetViewport(0, 0, 0, 0);
}

// Off-screen this is the picture's size, not the target's, which SetViewport uses for its full
// viewport. A target without a picture measures 0 x 0.
void ScreenWindow::DrawingSurfaceSize(int32_t& w, int32_t& h) const {
  if (context.DrawingOffscreen()) {
    const SpriteRecord* picture = context.target.picture;
    w = picture ? picture->width : 0;
    h = picture ? picture->height : 0;
  } else {
    TurnedWindowSize(w, h);
  }
}
