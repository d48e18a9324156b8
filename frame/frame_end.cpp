#include "frame/frame_end.h"

#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "devices/input_devices.h"
#include "devices/music_player.h"
#include "frame/call_by_name.h"
#include "frame/commands_2d.h"
#include "frame/program.h"
#include "frame/screen_object.h"
#include "frame/timers.h"
#include "platform/process.h"
#include "platform/system.h"
#include "platform/text_encoding.h"
#include "platform/window.h"
#include "render3d/renderer3d.h"
#include "runtime/error_words.h"
#include "runtime/number_text.h"

int32_t MessageCallbackState = -1;
GameRoutine MessageCallback = nullptr;

namespace {

// A pipe is fully buffered: every line goes out at once.
void SayLine(const char* text) {
  platform::WriteStdout(text, strlen(text));
  platform::FlushStdStreams();
}

void PollInput() {
  KeyPollCounter = 0;
  if (!InputObject) return;
  InputObject->PollKeyboard();
  MouseState m;
  for (int32_t i = 0; i < InputObject->MouseCount(); ++i) InputObject->GetMouseState(m, true);
}

// Reads and consumes the current mouse, clamps its reference point to the screen.
void ClampMouseToScreen(int32_t& x, int32_t& y, bool& b1, bool& b2) {
  x = y = 0;
  b1 = b2 = false;
  if (!InputObject) return;
  MouseState m;
  InputObject->GetMouseState(m, true);
  MouseRecord& r = InputObject->mice[InputObject->currentMouse];
  int32_t px = r.refX, py = r.refY;
  int32_t maxX = 0, maxY = 0;
  if (ScreenObject) {
    ScreenObject->OrientPoint(px, py);
    bool turned = ScreenObject->orientation == 1 || ScreenObject->orientation == 3;
    maxX = turned ? ScreenObject->height : ScreenObject->width;
    maxY = turned ? ScreenObject->width : ScreenObject->height;
  }
  if (px < 0) px = 0;
  if (px > maxX) px = maxX;
  if (py < 0) py = 0;
  if (py > maxY) py = maxY;
  x = px;
  y = py;
  if (ScreenObject) ScreenObject->UnorientPoint(px, py);
  r.refX = px;
  r.refY = py;
  b1 = m.button1 != 0;
  b2 = m.button2 != 0;
}

double AxisValue(int32_t v) {
  double d = double(v) / 32767.0;
  return d < -1 ? -1 : (d > 1 ? 1 : d);
}

bool HatMoved(uint32_t pov) {
  int hx = 0, hy = 0;
  if (pov == 4500 || pov == 9000 || pov == 13500) hx = 1;
  if (pov == 22500 || pov == 27000 || pov == 31500) hx = -1;
  if (pov == 13500 || pov == 18000 || pov == 22500) hy = 1;
  if (pov == 0 || pov == 4500 || pov == 31500) hy = -1;
  int32_t ox = hx, oy = 0, px = 0, py = hy;
  if (ScreenObject && ScreenObject->orientation != 0) {
    // Turned screens turn the hat as a direction, not as a point.
    ScreenObject->OrientVector(ox, oy);
    ScreenObject->OrientVector(px, py);
    return (ox | oy | px | py) != 0;
  }
  return hx != 0 || hy != 0;
}

bool JoystickMoved() {
  if (!InputObject) return false;
  for (int32_t j = InputObject->JoystickCount() - 1; j >= 0; --j) {
    DIJOYSTATE s;
    InputObject->ReadJoystick(s, j);
    for (uint8_t b : s.rgbButtons)
      if (b) return true;
    int32_t ax = s.lX, ay = s.lY;
    if (ScreenObject) ScreenObject->OrientVector(ax, ay);
    double x = AxisValue(ax);
    if (x > 0.1 || x < -0.1) return true;
    InputObject->ReadJoystick(s, j);
    ax = s.lX, ay = s.lY;
    if (ScreenObject) ScreenObject->OrientVector(ax, ay);
    double y = AxisValue(ay);
    if (y > 0.1 || y < -0.1) return true;
    InputObject->ReadJoystick(s, j);
    double z = AxisValue(s.lZ);
    if (z > 0.1 || z < -0.1) return true;
    InputObject->ReadJoystick(s, j);
    if (HatMoved(s.rgdwPOV[0])) return true;
  }
  return false;
}

void PumpWithCallback() {
  ServiceMusicLoop();
  FindMessageCallback();
  PumpMessages(ScreenObject, MessageCallback);
}

}  // namespace

void FindMessageCallback() {
  if (MessageCallbackState != -1) return;
  MessageCallback = LookupRoutineByName("BDL_WIN32_MSG");
  MessageCallbackState = MessageCallback ? 1 : 0;
}

void QueueTypedChar(int32_t code) {
  uint8_t c = uint8_t(code & 0xFF);
  if (c == 0) return;
  if (c == 13) c = 10;
  if (c < 32 && c != 8 && c != 9 && c != 10) return;
  if (!InputObject) return;
  GrowableArray<uint8_t>& queue = InputObject->typedChars;
  if (queue.count >= kMaxTypedChars) return;
  queue.Append(c);  // a queue that cannot grow ends the process, as every failed allocation does
}

void MainWindowProc(const platform::WindowEvent& e) {
  using platform::WindowEventKind;
  switch (e.kind) {
    case WindowEventKind::Text: {
      if (e.altHeld) break;  // Alt combinations are commands, not characters
      unsigned char bytes[32];
      int n = platform::Utf8ToLatin1(e.text, bytes, sizeof bytes);
      for (int i = 0; i < n; ++i) QueueTypedChar(bytes[i]);
      break;
    }
    case WindowEventKind::Key:
      if (e.altHeld) break;
      if (e.key == platform::kEventKeyReturn) QueueTypedChar(13);
      if (e.key == platform::kEventKeyBackspace) QueueTypedChar(8);
      if (e.key == platform::kEventKeyTab) QueueTypedChar(9);
      break;
    case WindowEventKind::FocusGained:
      // A window that is not shown never counts as activated or deactivated: hiding it
      // ourselves moves the focus too.
      if (ProjectSettings.debugMode || !e.windowShown) break;
      platform::SetWindowTitle(MainWindow, WindowCaption().data);
      UpdatePausedState(0);
      break;
    case WindowEventKind::FocusLost: {
      if (ProjectSettings.debugMode || !e.windowShown) break;
      EngineString title = ConcatStringCString(WindowCaption(), " <pause>");
      platform::SetWindowTitle(MainWindow, title.data);
      UpdatePausedState(1);
      break;
    }
    case WindowEventKind::Close:
    case WindowEventKind::Quit:
      // The close box, SIGTERM and SIGINT end the program; during an END nothing more.
      EndProgram();
      break;
    default:
      break;
  }
}

int PumpMessages(OpenGLLumivane*, GameRoutine callback) {
  platform::ReapChildren();
  platform::WindowEvent e;
  if (callback) {
    while (platform::WindowEventPending()) {
      callback();
      if (!platform::TakeWindowEvent(e)) break;
      MainWindowProc(e);
    }
  } else {
    while (platform::TakeWindowEvent(e)) MainWindowProc(e);
  }
  return 1;
}

// The frame end's input: ESC and Alt+F4 end the program. False when an END is under way.
static bool TakeFrameInput() {
  PollInput();
  if (InputObject) {
    if (EscapeEndsProgram && (InputObject->IsKeyDown(129) || InputObject->IsKeyDown(1))) {
      SetLastErrorCode(0);
      EndProgram();
      return false;
    }
    if (InputObject->IsKeyDown(56) && InputObject->IsKeyDown(62)) {
      SetLastErrorCode(0);
      EndProgram();
      return false;
    }
  }
  return true;
}

void ServeWindow() {
  if (!TakeFrameInput()) return;
  PumpWithCallback();
}

void ShowScreen() {
  if (ActivateRequest) {
    SayLine("activate\n");
    platform::ShowWindow(MainWindow);
    platform::RaiseWindow(MainWindow);
    SayLine("ok\n");
    ActivateRequest = 0;
  }
  PreviousFrameStamp = FrameStamp;
  FrameStamp = ElapsedMilliseconds();
  while (Paused) IdleWaitStep();
  if (!TakeFrameInput()) return;
  if (Renderer3D) Renderer3D->SetShadowPass(0);
  PumpWithCallback();
  if (!ScreenObject) return;
  ScreenObject->FlipAndPace(MessageCallback);
  if (GlStateCache[kCacheBlend] == 1) {
    glDisable(GL_BLEND);
    GlStateCache[kCacheBlend] = 0;
  }
  ScreenObject->alpha = 1.0f;
  glColor4f(1, 1, 1, 1);
  ScreenObject->Reset2DState();
  Cmd3DSetMipmapping(0);
  if (Renderer3D) Renderer3D->UseShader(-1);
}

void IdleWaitStep() {
  int32_t x0, y0;
  bool b1, b2;
  ClampMouseToScreen(x0, y0, b1, b2);
  for (int round = 0; round < 15; ++round) {
    PumpWithCallback();
    if (Paused) {
      SayLine("pause loop in showscreen/hibernate\n");
      while (Paused && !ActivateRequest) {
        PumpWithCallback();
        platform::SleepMilliseconds(200);
      }
      SayLine("pause loop ended\n");
      return;
    }
    PollInput();
    if (EscapeEndsProgram && InputObject && (InputObject->IsKeyDown(129) || InputObject->IsKeyDown(1)))
      EndProgram();
    for (int32_t k = 0; k < 255; ++k)
      if (KeyState(k)) return;
    int32_t x, y;
    bool c1, c2;
    ClampMouseToScreen(x, y, c1, c2);
    if (x != x0 || y != y0 || c1 != b1 || c2 != b2) return;
    if (JoystickMoved()) return;
    platform::SleepMilliseconds(5);
  }
}

void WaitForKey() {
  if (!InputObject) return;
  while (InputObject->DropTypedChar()) {
  }
  while (!InputObject->DropTypedChar()) {
    PumpWithCallback();
    IdleWaitStep();
    if (!InputObject) return;
  }
  while (InputObject->DropTypedChar()) {
  }
}

void WaitForMouse() {
  if (!InputObject) return;
  // Waiting for a release pumps and sleeps too: a bare spin would starve the window.
  auto waitForRelease = [] {
    while (InputObject && InputObject->AnyMouseButton()) {
      PumpWithCallback();
      platform::SleepMilliseconds(5);
    }
  };
  waitForRelease();
  while (InputObject && !InputObject->AnyMouseButton()) IdleWaitStep();
  waitForRelease();
}

bool LineInputKey(EngineString& text, int32_t c) {
  if (c == 13 || c == 10) return true;
  if (c == 0) return false;
  if (c == 8) {
    if (text.length > 0) text.Truncate(text.length - 1);
    return false;
  }
  text.AppendChar(char(c));
  return false;
}

void ReadLineOnScreen(EngineString& text, int32_t x, int32_t y, int32_t kerning) {
  if (!ScreenObject || !InputObject) return;
  ScreenObject->GrabScreenToTiledImage(3);
  ScreenObject->DrawTiledImage(3);
  PrintText(text, x, y, 0);
  ShowScreen();
  int blink = 0;
  bool cursorShown = false;
  for (;;) {
    InputObject->PollKeyboard();
    int32_t c = InputObject->PopTypedChar();
    if (c == 0 && ++blink > 20) {
      blink = 0;
      cursorShown = !cursorShown;
    }
    if (LineInputKey(text, c)) {
      ScreenObject->FreeTiledImage(3);
      return;
    }
    ScreenObject->DrawTiledImage(3);
    if (cursorShown)
      PrintText(ConcatStringCString(text, "_"), x, y, kerning);
    else
      PrintText(text, x, y, kerning);
    ShowScreen();
  }
}

void ReadLineOnScreenInt(int32_t& out, int32_t x, int32_t y, int32_t kerning) {
  EngineString text;
  ReadLineOnScreen(text, x, y, kerning);
  out = ParseIntPrefix(text.data);
}

void ReadLineOnScreenNumber(double& out, int32_t x, int32_t y, int32_t kerning) {
  EngineString text;
  ReadLineOnScreen(text, x, y, kerning);
  out = ParseNumberPrefix(text.data);
}
