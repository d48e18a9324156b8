// The main window with its OpenGL context, its events, the keyboard and pointer state and
// the message box. Texts handed in are the engine's 8-bit texts (Windows-1252).
#pragma once
#include <cstdint>
#include <string>

// One window with its current GL context; opaque to the engine.
struct PlatformWindow;

namespace platform {

struct GlWindowRequest {
  int32_t width = 0;
  int32_t height = 0;
  int32_t bitsPerPixel = 0;  // 16 asks 5/6/5 colour, anything else 8/8/8
  int32_t samples = 0;       // multisample count to try first; 0 = single-sampled
};

struct DesktopInfo {
  int32_t width = 0;
  int32_t height = 0;
  int32_t bitsPerPixel = 0;
};

// Opens the video layer on first use. False when there is no display.
bool DesktopDescription(DesktopInfo& out);

// A hidden window of the requested client size with a current GL context (double buffer,
// depth 24, stencil 8). Multisampling is tried from the requested count down, halving,
// then single-sampled; *samplesGot gets the count that was made (0 for none).
// Null when no window or context can be made.
PlatformWindow* CreateGlWindow(const GlWindowRequest& request, int32_t* samplesGot);
// Why the last CreateGlWindow failed, one cause each: "no display: DISPLAY is not set",
// "no display: DISPLAY names no X server ...", "no window: ... no GLX", "no usable OpenGL
// context: ..."; empty after one that succeeded.
const std::string& LastWindowFailure();
// A window that was made but cannot serve (its context is too old): the caller's cause.
void SetWindowFailure(const std::string& cause);
void DestroyGlWindow(PlatformWindow* window);
void SwapGlWindow(PlatformWindow* window);

// Extension support decided by the context's own list, whole words only.
bool GlExtensionSupported(const char* name);
// Only meaningful after GlExtensionSupported said yes: a pointer never proves support.
// For a program's own GL calls: the function comes back as an entry that draws what the
// engine holds back first (platform/gl_calls.h).
void* GlProcAddress(const char* name);
// The function itself, for the drawing layer and the 3D renderer, which begin their GL work
// through the layer.
void* GlEntryPoint(const char* name);

void SetWindowTitle(PlatformWindow* window, const char* text);
void ShowWindow(PlatformWindow* window);
void HideWindow(PlatformWindow* window);
void RaiseWindow(PlatformWindow* window);
bool WindowShown(PlatformWindow* window);
bool WindowHasFocus(PlatformWindow* window);
// Client size change and placement centred in the usable desktop area, its origin added.
void PlaceWindowCentred(PlatformWindow* window, int32_t width, int32_t height);
// Fullscreen only in a display mode of exactly width x height (with the colour depth
// first, then without). False when there is none; the window is then left alone.
bool EnterFullscreenMode(PlatformWindow* window, int32_t width, int32_t height, int32_t bitsPerPixel);
void LeaveFullscreenMode(PlatformWindow* window);
// Waits up to timeoutMs for the window system to have given the window what was asked of
// it: fullscreen, the whole display of width x height from its origin; windowed, a client
// area of width x height. The window system has its own say (a window manager may refuse,
// or take its time, and without one a fullscreen request changes nothing), so the real
// placement is read, not the one asked for. False when it does not match by then.
bool AwaitWindowPlacement(PlatformWindow* window, bool fullscreen, int32_t width, int32_t height, int32_t timeoutMs);
// The window system's own id of the window (the X window id); 0 when unknown.
uint64_t WindowSystemId(PlatformWindow* window);

// Events, in the order the window system delivered them.
enum class WindowEventKind { Other, FocusGained, FocusLost, Close, Quit, Text, Key };
enum : int32_t { kEventKeyOther = 0, kEventKeyReturn = 1, kEventKeyBackspace = 2, kEventKeyTab = 3 };
struct WindowEvent {
  WindowEventKind kind = WindowEventKind::Other;
  bool windowShown = false;  // the main window was shown when the event was taken
  bool altHeld = false;      // left Alt (not AltGr) was down: Text and Key
  int32_t key = kEventKeyOther;  // Key: key presses, repeats included
  char text[32] = {};            // Text: UTF-8, NUL-terminated
};
// Only the events of the given window, and those of the program as a whole (Quit), are
// taken; events of any other window are dropped on the way, as nothing else would take
// them. A null window has no events.
bool WindowEventPending(PlatformWindow* window);
bool TakeWindowEvent(PlatformWindow* window, WindowEvent& event);

// The 256-byte key state in DirectInput scan-code order (bit 7 = down), refreshed only
// while the window has the keyboard focus; false (state untouched) otherwise.
bool ReadKeyboardState(PlatformWindow* window, uint8_t state[256]);
// The scan-code table: DirectInput key number for an SDL scancode, 0 for none.
int32_t KeyNumberForScancode(int32_t scancode);
// Caps Lock as the window system holds it for the keyboard.
bool CapsLockOn();

// Pointer: absolute position in client coordinates (also outside the window) or, in
// relative mode, the movement since the last read. Buttons: 1 left, 2 right, 4 middle.
// Position and buttons are asked of the window system at the read, so that a pointer
// another program moved, or a button pressed outside the window, counts at once.
struct PointerReading {
  int32_t x = 0, y = 0;    // absolute mode
  int32_t dx = 0, dy = 0;  // relative mode
  int32_t buttons = 0;
  int32_t wheel = 0;       // sign of the wheel steps since the last read
};
// False (reading all zero) without a window to read against.
bool ReadPointer(PlatformWindow* window, bool relative, PointerReading& out);
void WindowOuterSize(PlatformWindow* window, int32_t& width, int32_t& height);
void SetPointerShown(bool shown);
// False when the window system refuses relative mode.
bool SetRelativePointer(bool relative);
void WarpPointer(PlatformWindow* window, int32_t x, int32_t y);

// A warning box without owner window. With BRINDLE_NO_DIALOGS=1 or without a display the
// text goes to standard error and the program goes on.
void ShowMessageBox(const char* caption, const char* text);
// True when dialogs go to standard error instead.
bool DialogsSuppressed();

}  // namespace platform
