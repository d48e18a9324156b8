/*
 * Queues typed characters and builds the blocking waits and the on-screen line input on that
 * queue. QueueTypedChar puts characters in; WaitForKey and ReadLineOnScreen take them out. The key
 * and mouse waits share IdleWaitStep, which pumps messages and music, sleeps briefly and returns
 * early on input, so its callers loop and test their own condition. InputObject and ScreenObject
 * are globals that are null before start-up and after shutdown, hence the repeated tests.
 */
#include "program/frame_end_calls.h"

#include "devices/input_commands.h"
#include "devices/input_devices.h"
#include "devices/input_names.h"
#include "devices/music_player.h"
#include "devices/sound_device.h"
#include "frame/commands_2d.h"
#include "frame/frame_end.h"
#include "frame/program_calls.h"
#include "frame/screen_object.h"
#include "platform/system.h"
#include "program/program.h"
#include "render3d/renderer3d.h"
#include "runtime/number_text.h"

namespace {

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
    ScreenObject->TurnedWindowSize(maxX, maxY);
  }
  // The limits belong to the turned screen, so the point is clamped between the two turns. Both
  // limits are inclusive; without a screen they stay 0 and so does the point.
  if (px < 0) px = 0;
  if (px > maxX) px = maxX;
  if (py < 0) py = 0;
  if (py > maxY) py = maxY;
  x = px;
  y = py;
  // Stored back in window coordinates, so that the next read goes on from the clamped place rather
  // than from somewhere outside.
  if (ScreenObject) ScreenObject->UnorientPoint(px, py);
  r.refX = px;
  r.refY = py;
  b1 = m.button1 != 0;
  b2 = m.button2 != 0;
}

// Scales to -1..1. The clamp matters at the low end: -32768 / 32767 is slightly below -1.
double AxisValue(int32_t v) {
  double d = double(v) / 32767.0;
  return d < -1 ? -1 : (d > 1 ? 1 : d);
}

// The hat angle is in hundredths of a degree, clockwise from up: 4500 is up and right, giving hx =
// 1 and hy = -1. Just the eight multiples of 4500 count; a centred hat matches none of them and
// gives false.
bool HatMoved(uint32_t pov) {
  int hx = 0, hy = 0;
  if (pov == 4500 || pov == 9000 || pov == 13500) hx = 1;
  if (pov == 22500 || pov == 27000 || pov == 31500) hx = -1;
  if (pov == 13500 || pov == 18000 || pov == 22500) hy = 1;
  if (pov == 0 || pov == 4500 || pov == 31500) hy = -1;
  int32_t ox = hx, oy = 0, px = 0, py = hy;
  if (ScreenObject && ScreenObject->Orientation() != 0) {
    // Turned screens turn the hat as a direction, not as a point.
    ScreenObject->OrientVector(ox, oy);
    ScreenObject->OrientVector(px, py);
    return (ox | oy | px | py) != 0;
  }
  return hx != 0 || hy != 0;
}

// True for any pressed button, a hat direction, or an axis more than a tenth off centre, about
// 3277 of 32767, so that a stick resting slightly off does not count. The state is read afresh
// before each axis and the hat.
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

// ESC under either of its numbers.
bool EscapeDown() { return InputObject->IsKeyDown(kKeyEscapeAlternate) || InputObject->IsKeyDown(kKeyEscape); }

// FindMessageCallback runs before the pump, so that MessageCallback is passed as it stands after
// the search.
void PumpWithCallback() {
  ServiceMusicLoop();
  FindMessageCallback();
  PumpMessages(ScreenObject, MessageCallback);
}

// Alt+F4 counts even when EscapeEndsProgram is off.
bool EndKeysHeld() {
  if (!InputObject) return false;
  if (EscapeEndsProgram && EscapeDown()) return true;
  return InputObject->IsKeyDown(kKeyLeftAlt) && InputObject->IsKeyDown(kKeyF4);
}

void LeaveShadowPass() {
  if (Renderer3D) Renderer3D->SetShadowPass(0);
}

void ResetRenderer() {
  Cmd3DSetMipmapping(0);
  if (Renderer3D) Renderer3D->UseShader(-1);
}

// An existing InputObject implies a ScreenObject here, as start-up makes the screen first and
// shutdown deletes it last.
void FollowWindow() {
  if (InputObject) {
    InputObject->window = ScreenObject->Window();
    InputObject->ShowPointer(InputObject->pointerShown);
  }
  if (SoundDeviceObject) SoundDeviceObject->SetWindow(MainWindow);
}

}  // namespace

void RegisterFrameEndCalls() {
  ProgramCalls.pollInput = PollInput;
  ProgramCalls.endKeysHeld = EndKeysHeld;
  ProgramCalls.idleWaitStep = IdleWaitStep;
  ProgramCalls.leaveShadowPass = LeaveShadowPass;
  ProgramCalls.serviceMusic = ServiceMusicLoop;
  ProgramCalls.resetRenderer = ResetRenderer;
  ProgramCalls.queueTypedChar = QueueTypedChar;
  ProgramCalls.endProgram = EndProgram;
  ProgramCalls.shutdownEngine = ShutdownEngine;
  ProgramCalls.followWindow = FollowWindow;
  // The screen object pumps the frame end's messages while its flip waits.
  SetMessagePump(PumpMessages);
}

// Takes the low byte only: 0x178 is queued as 'x'. Zero is refused because PopTypedChar returns 0
// for an empty queue.
void QueueTypedChar(int32_t code) {
  uint8_t c = uint8_t(code & 0xFF);
  if (c == 0) return;
  // Must come before the control-character test, which would drop 13.
  if (c == 13) c = 10;
  if (c < 32 && c != 8 && c != 9 && c != 10) return;
  if (!InputObject) return;
  GrowableArray<uint8_t>& queue = InputObject->typedChars;
  // A full queue keeps its oldest characters and drops the new one.
  if (queue.count >= kMaxTypedChars) return;
  queue.Append(c);  // a queue that cannot grow ends the process, as every failed allocation does
}

// Sleeps up to 15 times 5 ms, about 75 ms, and returns sooner on a key, a mouse change or joystick
// input. The first mouse reading is the baseline for the later ones.
void IdleWaitStep() {
  int32_t x0, y0;
  bool b1, b2;
  ClampMouseToScreen(x0, y0, b1, b2);
  for (int round = 0; round < 15; ++round) {
    PumpWithCallback();
    if (Paused) {
      SayLine("pause loop in showscreen/hibernate\n");
      // ActivateRequest also ends the pause loop, even while Paused is still set.
      while (Paused && !ActivateRequest) {
        PumpWithCallback();
        platform::SleepMilliseconds(200);
      }
      SayLine("pause loop ended\n");
      return;
    }
    PollInput();
    if (EscapeEndsProgram && InputObject && EscapeDown()) EndProgram();
    for (int32_t k = 0; k < 255; ++k)
      if (KeyState(k)) return;
    int32_t x, y;
    bool c1, c2;
    ClampMouseToScreen(x, y, c1, c2);
    // Buttons are compared with the baseline, so a release ends the step just as a press does.
    if (x != x0 || y != y0 || c1 != b1 || c2 != b2) return;
    if (JoystickMoved()) return;
    platform::SleepMilliseconds(5);
  }
}

// Characters typed beforehand are discarded, and so are those left after the awaited one. A key
// that types no character ends an idle step but not this wait.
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

// Waits for a whole new click: a button already down must first be let go, then one pressed and
// released.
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

// Bytes above 127 arrive as negative numbers, for example -56 for 0xC8, and the cast to char
// restores them.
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

// Edits text in place, starting from what it already holds. Tiled image 3 keeps the background and
// is freed at the end, so its earlier content is lost.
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
    // The cursor flips on every 21st pass without a character; typing does not reset the count.
    if (c == 0 && ++blink > 20) {
      blink = 0;
      cursorShown = !cursorShown;
    }
    if (LineInputKey(text, c)) {
      ScreenObject->FreeTiledImage(3);
      return;
    }
    // The background is drawn again first, or erased characters and the old cursor would stay
    // visible.
    ScreenObject->DrawTiledImage(3);
    if (cursorShown)
      PrintText(ConcatStringCString(text, "_"), x, y, kerning);
    else
      PrintText(text, x, y, kerning);
    ShowScreen();
  }
}

// The typed line is local; the number is parsed from its beginning once the line has ended.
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
