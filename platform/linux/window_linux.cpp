// The window, its GL context, its events, keyboard and pointer state over SDL2.
#include "platform/window.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/endings.h"
#include "platform/gl_calls.h"
#include "platform/settings.h"
#include "platform/text_encoding.h"

struct PlatformWindow {
  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;
};

namespace platform {
namespace {

bool VideoReady = false;
bool VideoFailed = false;
Uint16 LastKeyModifiers = 0;
int WheelSum = 0;

int SumWheel(void*, SDL_Event* e) {
  if (e->type == SDL_MOUSEWHEEL) {
    int y = e->wheel.y;
    if (e->wheel.direction == SDL_MOUSEWHEEL_FLIPPED) y = -y;
    WheelSum += y;
  }
  return 0;
}

// Why the last window could not be made, as the user is told it.
std::string& WindowFailure() {
  static auto* text = new std::string;
  return *text;
}

void NoteWindowFailure(const char* what) {
  const char* why = SDL_GetError();
  WindowFailure() = what;
  if (why && *why) WindowFailure() += std::string(" (") + why + ")";
}

// Why no display could be opened, as the player can mend it: the variable is missing, or
// it names a server that does not answer.
std::string NoDisplayCause() {
  const char* x = SDL_getenv("DISPLAY");
  const char* wl = SDL_getenv("WAYLAND_DISPLAY");
  if (x && *x) return std::string("no display: DISPLAY names no X server that can be reached (DISPLAY=") + x + ")";
  if (wl && *wl)
    return std::string("no display: WAYLAND_DISPLAY names no compositor that can be reached (WAYLAND_DISPLAY=") + wl +
           ")";
  return "no display: DISPLAY is not set, so there is no screen to open a window on";
}

// The X server answers but offers no GLX: it can show windows, never OpenGL ones.
bool XServerLacksGlx() {
#if defined(SDL_VIDEO_DRIVER_X11)
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver || SDL_strcmp(driver, "x11") != 0) return false;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  int opcode = 0, event = 0, error = 0;
  bool glx = XQueryExtension(display, "GLX", &opcode, &event, &error);
  XCloseDisplay(display);
  return !glx;
#else
  return false;
#endif
}

// The connection to the display broke: what is left of the window is not asked of it any
// more (taking a window down waits for the server's answer, which never comes).
bool DisplayGone = false;

#if defined(SDL_VIDEO_DRIVER_X11)
// The connection to the X server broke (the server ended or went away): Xlib would print
// its own line and end the process with exit(). The program's fatal ending names it instead.
int OnDisplayLost(Display* display) {
  char cause[256];
  const char* name = display ? XDisplayString(display) : nullptr;
  snprintf(cause, sizeof cause, "the display was lost: the connection to the X server %s broke",
           name && *name ? name : "(unnamed)");
  DisplayGone = true;
  EndFatally(cause);
}
#endif

// Ours, and set again once SDL and the GL library have made their connections, so that
// neither one's handler stands in its place.
void TakeDisplayErrors() {
#if defined(SDL_VIDEO_DRIVER_X11)
  XSetIOErrorHandler(OnDisplayLost);
#endif
}

bool EnsureVideo() {
  if (VideoReady) return true;
  if (VideoFailed) return false;
  SDL_SetMainReady();
  const char* asked = SDL_getenv("SDL_VIDEODRIVER");
  const bool chosen = asked && *asked;
  // SIGINT and SIGTERM are the engine's (platform/endings.h): a pump takes them as a quit.
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    // A driver the environment chose is SDL's to explain; else the display is missing.
    NoteWindowFailure(chosen ? "no display: the video system cannot start" : NoDisplayCause().c_str());
    VideoFailed = true;
    return false;
  }
  // Without a display SDL falls back to drivers that show nothing; a player would get an
  // invisible game. Only an explicit SDL_VIDEODRIVER may choose them.
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver && !chosen && (SDL_strcmp(driver, "offscreen") == 0 || SDL_strcmp(driver, "dummy") == 0)) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    WindowFailure() = NoDisplayCause();
    VideoFailed = true;
    return false;
  }
  SDL_AddEventWatch(SumWheel, nullptr);
  TakeDisplayErrors();
  VideoReady = true;
  return true;
}

int DisplayOf(SDL_Window* w) {
  int d = w ? SDL_GetWindowDisplayIndex(w) : 0;
  return d < 0 ? 0 : d;
}

// Input reads pump the window system's events so that SDL's states are current. The pointer
// read that follows a keyboard read in the same poll takes the events that read brought.
bool KeyboardPumpUnread = false;

struct LivePointer {
  int x = 0, y = 0;  // window client coordinates, also outside the window
  int buttons = 0;   // 1 left, 2 right, 4 middle
};

// The pointer as the window system holds it now. SDL's own states follow the events it
// has seen: a pointer another program warps, or a button pressed outside the window, is
// missing from them.
bool QueryLivePointer(PlatformWindow* window, LivePointer& out) {
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window->window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  ::Window root = 0, child = 0;
  int rootX = 0, rootY = 0, winX = 0, winY = 0;
  unsigned int mask = 0;
  if (!XQueryPointer(info.info.x11.display, info.info.x11.window, &root, &child, &rootX, &rootY, &winX, &winY,
                     &mask))
    return false;  // the pointer is on another screen
  out.x = winX;
  out.y = winY;
  out.buttons = ((mask & Button1Mask) ? 1 : 0) | ((mask & Button3Mask) ? 2 : 0) | ((mask & Button2Mask) ? 4 : 0);
  return true;
#else
  (void)window;
  (void)out;
  return false;
#endif
}

// SDL's button mask in LivePointer's bits.
int PointerButtons(Uint32 b) {
  return ((b & SDL_BUTTON_LMASK) ? 1 : 0) | ((b & SDL_BUTTON_RMASK) ? 2 : 0) | ((b & SDL_BUTTON_MMASK) ? 4 : 0);
}

// While the pointer is over the window, its events come to us, so the state the last pump
// left is the window system's own, without asking the server.
bool PointerSeenInWindow(PlatformWindow* window, LivePointer& out) {
  if (SDL_GetMouseFocus() != window->window) return false;
  out.buttons = PointerButtons(SDL_GetMouseState(&out.x, &out.y));
  return true;
}

}  // namespace

bool DesktopDescription(DesktopInfo& out) {
  if (!EnsureVideo()) return false;
  SDL_DisplayMode mode;
  if (SDL_GetDesktopDisplayMode(0, &mode) != 0) return false;
  out.width = mode.w;
  out.height = mode.h;
  out.bitsPerPixel = int32_t(SDL_BITSPERPIXEL(mode.format));
  return true;
}

const std::string& LastWindowFailure() { return WindowFailure(); }

void SetWindowFailure(const std::string& cause) { WindowFailure() = cause; }

PlatformWindow* CreateGlWindow(const GlWindowRequest& request, int32_t* samplesGot) {
  if (samplesGot) *samplesGot = 0;
  WindowFailure().clear();
  if (!EnsureVideo()) return nullptr;
  int width = request.width, height = request.height;
  if (width <= 0 || height <= 0) {
    DesktopInfo d;
    if (!DesktopDescription(d)) return nullptr;
    if (width <= 0) width = d.width;
    if (height <= 0) height = d.height;
  }
  const bool small = request.bitsPerPixel == 16;
  for (int n = request.samples > 0 ? request.samples : 0;; n /= 2) {
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, small ? 5 : 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, small ? 6 : 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, small ? 5 : 8);
    // The multisample format of the Windows build asked for alpha as well.
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, n > 0 ? 8 : 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, n > 0 ? 1 : 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, n > 0 ? n : 0);
    SDL_Window* w = SDL_CreateWindow("Brindle", 0, 0, width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!w)
      NoteWindowFailure(XServerLacksGlx() ? "no window: the display refused an OpenGL window: its X server offers no GLX"
                                          : "no window: the display refused an OpenGL window");
    if (w) {
      SDL_GLContext ctx = SDL_GL_CreateContext(w);
      if (!ctx || SDL_GL_MakeCurrent(w, ctx) != 0)
        NoteWindowFailure("no usable OpenGL context: the display made none for the window");
      if (ctx && SDL_GL_MakeCurrent(w, ctx) == 0) {
        SDL_GL_SetSwapInterval(0);  // not supported everywhere; swaps then never wait anyway
        TakeDisplayErrors();
        auto* pw = new PlatformWindow;
        pw->window = w;
        pw->context = ctx;
        if (samplesGot) *samplesGot = n;
        return pw;
      }
      if (ctx) SDL_GL_DeleteContext(ctx);
      SDL_DestroyWindow(w);
    }
    if (n == 0) return nullptr;
  }
}

void DestroyGlWindow(PlatformWindow* window) {
  if (!window) return;
  if (DisplayGone) {
    delete window;
    return;
  }
  SDL_GL_MakeCurrent(window->window, nullptr);
  if (window->context) SDL_GL_DeleteContext(window->context);
  if (window->window) SDL_DestroyWindow(window->window);
  delete window;
}

void SwapGlWindow(PlatformWindow* window) {
  if (window) SDL_GL_SwapWindow(window->window);
}

bool GlExtensionSupported(const char* name) {
  return VideoReady && name && *name && SDL_GL_ExtensionSupported(name) == SDL_TRUE;
}

void* GlEntryPoint(const char* name) { return VideoReady && name ? SDL_GL_GetProcAddress(name) : nullptr; }

void* GlProcAddress(const char* name) { return FlushingGlEntry(GlEntryPoint(name)); }

void SetWindowTitle(PlatformWindow* window, const char* text) {
  if (!window) return;
  std::string utf8 = Cp1252ToUtf8(text ? text : "");
  SDL_SetWindowTitle(window->window, utf8.c_str());
}

void ShowWindow(PlatformWindow* window) {
  if (window) SDL_ShowWindow(window->window);
}
void HideWindow(PlatformWindow* window) {
  if (window) SDL_HideWindow(window->window);
}
void RaiseWindow(PlatformWindow* window) {
  if (window) SDL_RaiseWindow(window->window);
}
bool WindowShown(PlatformWindow* window) {
  return window && (SDL_GetWindowFlags(window->window) & SDL_WINDOW_SHOWN) != 0;
}
bool WindowHasFocus(PlatformWindow* window) {
  return window && VideoReady && SDL_GetKeyboardFocus() == window->window;
}

void PlaceWindowCentred(PlatformWindow* window, int32_t width, int32_t height) {
  if (!window) return;
  SDL_SetWindowSize(window->window, width, height);
  SDL_Rect area;
  if (SDL_GetDisplayUsableBounds(DisplayOf(window->window), &area) != 0) {
    area.x = area.y = 0;
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) != 0) return;
    area.w = mode.w;
    area.h = mode.h;
  }
  SDL_SetWindowPosition(window->window, area.x + (area.w - width) / 2, area.y + (area.h - height) / 2);
}

bool EnterFullscreenMode(PlatformWindow* window, int32_t width, int32_t height, int32_t bitsPerPixel) {
  if (!window) return false;
  int d = DisplayOf(window->window);
  int count = SDL_GetNumDisplayModes(d);
  SDL_DisplayMode found;
  bool have = false;
  for (int pass = 0; pass < 2 && !have; ++pass) {
    if (pass == 0 && bitsPerPixel <= 0) continue;
    for (int i = 0; i < count; ++i) {
      SDL_DisplayMode m;
      if (SDL_GetDisplayMode(d, i, &m) != 0) continue;
      if (m.w != width || m.h != height) continue;
      if (pass == 0 && int32_t(SDL_BITSPERPIXEL(m.format)) != bitsPerPixel) continue;
      found = m;
      have = true;
      break;
    }
  }
  if (!have) return false;
  if (SDL_SetWindowDisplayMode(window->window, &found) != 0) return false;
  return SDL_SetWindowFullscreen(window->window, SDL_WINDOW_FULLSCREEN) == 0;
}

void LeaveFullscreenMode(PlatformWindow* window) {
  if (window) SDL_SetWindowFullscreen(window->window, 0);
}

namespace {

// The client area as the window system holds it now, in desktop coordinates.
bool ReadPlacement(PlatformWindow* window, int& x, int& y, int& w, int& h) {
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window->window, &info) && info.subsystem == SDL_SYSWM_X11) {
    Display* d = info.info.x11.display;
    XWindowAttributes a;
    ::Window child = 0;
    if (!XGetWindowAttributes(d, info.info.x11.window, &a) ||
        !XTranslateCoordinates(d, info.info.x11.window, a.root, 0, 0, &x, &y, &child))
      return false;
    w = a.width;
    h = a.height;
    return true;
  }
#endif
  SDL_GetWindowPosition(window->window, &x, &y);
  SDL_GetWindowSize(window->window, &w, &h);
  return true;
}

}  // namespace

bool AwaitWindowPlacement(PlatformWindow* window, bool fullscreen, int32_t width, int32_t height, int32_t timeoutMs) {
  if (!window) return false;
  SDL_Rect display{0, 0, 0, 0};
  if (fullscreen && SDL_GetDisplayBounds(DisplayOf(window->window), &display) != 0) return false;
  const Uint64 deadline = SDL_GetTicks64() + Uint64(timeoutMs > 0 ? timeoutMs : 0);
  for (;;) {
    SDL_PumpEvents();  // the events stay queued for the frame's pump
    int x = 0, y = 0, w = 0, h = 0;
    if (ReadPlacement(window, x, y, w, h) && w == width && h == height &&
        (!fullscreen || (x == display.x && y == display.y)))
      return true;
    if (SDL_GetTicks64() >= deadline) return false;
    SDL_Delay(10);
  }
}

uint64_t WindowSystemId(PlatformWindow* window) {
  if (!window) return 0;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window->window, &info)) return 0;
#if defined(SDL_VIDEO_DRIVER_X11)
  if (info.subsystem == SDL_SYSWM_X11) return uint64_t(info.info.x11.window);
#endif
  return 0;
}

namespace {

// The window an event is addressed to; 0 for the program as a whole and for devices.
Uint32 EventWindowId(const SDL_Event& e) {
  switch (e.type) {
    case SDL_WINDOWEVENT: return e.window.windowID;
    case SDL_KEYDOWN:
    case SDL_KEYUP: return e.key.windowID;
    case SDL_TEXTEDITING: return e.edit.windowID;
    case SDL_TEXTINPUT: return e.text.windowID;
    case SDL_MOUSEMOTION: return e.motion.windowID;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: return e.button.windowID;
    case SDL_MOUSEWHEEL: return e.wheel.windowID;
    default: return 0;
  }
}

// Drops what waits for another window and looks at the next event left. The window system
// is pumped only once nothing of ours is queued: a pump that takes n events asks it once
// more, not n times.
bool PeekEventFor(PlatformWindow* window, SDL_Event& e) {
  if (!VideoReady || !window) return false;
  const Uint32 own = SDL_GetWindowID(window->window);
  for (bool pumped = false;; pumped = true) {
    while (SDL_PeepEvents(&e, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1) {
      const Uint32 id = EventWindowId(e);
      if (id == 0 || id == own) return true;
      SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    if (pumped) return false;
    SDL_PumpEvents();
  }
}

}  // namespace

// SIGTERM and SIGINT come as a quit, before anything else that waits.
bool WindowEventPending(PlatformWindow* window) {
  if (VideoReady && window && QuitSignalWaiting()) return true;
  SDL_Event e;
  return PeekEventFor(window, e);
}

bool TakeWindowEvent(PlatformWindow* window, WindowEvent& out) {
  if (VideoReady && window && TakeQuitSignal()) {
    out = WindowEvent();
    out.kind = WindowEventKind::Quit;
    return true;
  }
  SDL_Event e;
  if (!PeekEventFor(window, e)) return false;
  SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
  out = WindowEvent();
  switch (e.type) {
    case SDL_QUIT:
      out.kind = WindowEventKind::Quit;
      break;
    case SDL_WINDOWEVENT: {
      SDL_Window* w = SDL_GetWindowFromID(e.window.windowID);
      out.windowShown = w && (SDL_GetWindowFlags(w) & SDL_WINDOW_SHOWN) != 0;
      if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) out.kind = WindowEventKind::FocusGained;
      if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
        out.kind = WindowEventKind::FocusLost;
        LastKeyModifiers = 0;
      }
      if (e.window.event == SDL_WINDOWEVENT_CLOSE) out.kind = WindowEventKind::Close;
      break;
    }
    case SDL_KEYDOWN:
      LastKeyModifiers = e.key.keysym.mod;
      out.kind = WindowEventKind::Key;
      out.altHeld = (e.key.keysym.mod & KMOD_LALT) != 0;
      switch (e.key.keysym.scancode) {
        case SDL_SCANCODE_RETURN:
        case SDL_SCANCODE_KP_ENTER:
          out.key = kEventKeyReturn;
          break;
        case SDL_SCANCODE_BACKSPACE:
          out.key = kEventKeyBackspace;
          break;
        case SDL_SCANCODE_TAB:
          out.key = kEventKeyTab;
          break;
        default:
          break;
      }
      break;
    case SDL_KEYUP:
      LastKeyModifiers = e.key.keysym.mod;
      break;
    case SDL_TEXTINPUT:
      out.kind = WindowEventKind::Text;
      out.altHeld = (LastKeyModifiers & KMOD_LALT) != 0;
      static_assert(sizeof out.text >= sizeof e.text.text);
      memcpy(out.text, e.text.text, sizeof e.text.text);
      out.text[sizeof out.text - 1] = 0;
      break;
    default:
      break;
  }
  return true;
}

bool CapsLockOn() { return VideoReady && (SDL_GetModState() & KMOD_CAPS) != 0; }

bool ReadKeyboardState(PlatformWindow* window, uint8_t state[256]) {
  if (!window || !VideoReady) return false;
  SDL_PumpEvents();
  KeyboardPumpUnread = true;
  if (SDL_GetKeyboardFocus() != window->window) return false;
  int n = 0;
  const Uint8* keys = SDL_GetKeyboardState(&n);
  memset(state, 0, 256);
  for (int sc = 0; sc < n; ++sc)
    if (keys[sc])
      if (int32_t key = KeyNumberForScancode(sc)) state[key] = 0x80;
  return true;
}

bool ReadPointer(PlatformWindow* window, bool relative, PointerReading& out) {
  out = PointerReading();
  if (!window || !VideoReady) return false;
  // A keyboard read of the same poll has just pumped: one pump serves both.
  if (!KeyboardPumpUnread) SDL_PumpEvents();
  KeyboardPumpUnread = false;
  int x = 0, y = 0;
  LivePointer live;
  const bool haveLive = PointerSeenInWindow(window, live) || QueryLivePointer(window, live);
  const int buttons = haveLive ? live.buttons : PointerButtons(SDL_GetMouseState(nullptr, nullptr));
  if (relative) {
    SDL_GetRelativeMouseState(&x, &y);
    out.dx = x;
    out.dy = y;
  } else if (haveLive) {
    out.x = live.x;
    out.y = live.y;
  } else {
    int wx = 0, wy = 0;
    SDL_GetGlobalMouseState(&x, &y);
    SDL_GetWindowPosition(window->window, &wx, &wy);
    out.x = x - wx;
    out.y = y - wy;
  }
  out.buttons = buttons;
  out.wheel = WheelSum > 0 ? 1 : (WheelSum < 0 ? -1 : 0);
  WheelSum = 0;
  return true;
}

void WindowOuterSize(PlatformWindow* window, int32_t& width, int32_t& height) {
  width = height = 0;
  if (!window) return;
  int w = 0, h = 0, top = 0, left = 0, bottom = 0, right = 0;
  SDL_GetWindowSize(window->window, &w, &h);
  if (SDL_GetWindowBordersSize(window->window, &top, &left, &bottom, &right) != 0) top = left = bottom = right = 0;
  width = w + left + right;
  height = h + top + bottom;
}

void SetPointerShown(bool shown) {
  if (VideoReady) SDL_ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE);
}

bool SetRelativePointer(bool relative) {
  if (!VideoReady) return false;
  return SDL_SetRelativeMouseMode(relative ? SDL_TRUE : SDL_FALSE) == 0;
}

void WarpPointer(PlatformWindow* window, int32_t x, int32_t y) {
  if (window) SDL_WarpMouseInWindow(window->window, x, y);
}

bool DialogsSuppressed() {
  if (FlagSetting("BRINDLE_NO_DIALOGS", false)) return true;
  const char* x = getenv("DISPLAY");
  const char* wl = getenv("WAYLAND_DISPLAY");
  return !(x && *x) && !(wl && *wl);
}

void ShowMessageBox(const char* caption, const char* text) {
  std::string c = Cp1252ToUtf8(caption ? caption : "");
  std::string t = Cp1252ToUtf8(text ? text : "");
  if (DialogsSuppressed() ||
      SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, c.c_str(), t.c_str(), nullptr) != 0) {
    fprintf(stderr, "%s: %s\n", c.c_str(), t.c_str());
    fflush(stderr);
  }
}

}  // namespace platform
