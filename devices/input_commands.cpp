/*
 * Answers a program's questions about keys, mice and joysticks from the shared InputObject, and
 * gives neutral values when there is none. Joystick directions and mouse movements are turned to
 * match the screen's orientation where ScreenObject exists. Mouse positions are kept unturned in
 * InputObject's mouse records, so reading turns them one way and setting turns them back.
 * KeyPollCounter ties PollInputDevices to KeyState, which polls the keyboard itself once enough
 * calls have passed without a poll.
 */
#include "devices/input_commands.h"

#include "devices/input_devices.h"
#include "frame/screen_object.h"
#include "runtime/engine_array.h"
#include "system/program_objects.h"

int32_t KeyPollCounter = 0;

namespace {

// The neutral state for a missing InputObject lets the axis, hat and button functions below go
// without a null test of their own.
DIJOYSTATE ReadJoystickOrNeutral(int32_t index) {
  DIJOYSTATE s;
  if (InputObject)
    InputObject->ReadJoystick(s, index);
  else
    NeutralJoystickState(s);
  return s;
}

// The clamp matters at the negative end: -32768 / 32767 is slightly below -1 and comes out as
// exactly -1.
double AxisValue(int32_t v) { return MaxDouble(-1, MinDouble(1, double(v) / 32767.0)); }

// Toward zero: only beyond 30000 either way does an axis count.
int32_t DigitalValue(int32_t v) { return v / 30000; }

// Angles are in hundredths of a degree clockwise from up, and y grows downwards, so 4500 gives (1,
// -1). A centred hat, or an angle not listed, gives (0, 0).
void HatDirection(uint32_t pov, int32_t& hx, int32_t& hy) {
  switch (pov) {
    case 0: hx = 0, hy = -1; break;
    case 4500: hx = 1, hy = -1; break;
    case 9000: hx = 1, hy = 0; break;
    case 13500: hx = 1, hy = 1; break;
    case 18000: hx = 0, hy = 1; break;
    case 22500: hx = -1, hy = 1; break;
    case 27000: hx = -1, hy = 0; break;
    case 31500: hx = -1, hy = -1; break;
    default: hx = hy = 0; break;
  }
}

void TurnVector(int32_t& a, int32_t& b) {
  if (ScreenObject) ScreenObject->Window().OrientVector(a, b);
}

// A movement turns as a position does, without the position's offset.
void TurnMovement(int32_t& dx, int32_t& dy) {
  if (!ScreenObject) return;
  // Both old values are copied first because a quarter turn swaps them: with orientation 1, (3, 5)
  // becomes (5, -3).
  int32_t a = dx, b = dy;
  switch (ScreenObject->Window().Orientation()) {
    case 1: dx = b, dy = -a; break;
    case 2: dx = -a, dy = -b; break;
    case 3: dx = -b, dy = a; break;
    default: break;
  }
}

}  // namespace

void ReadMouseOnScreen(int32_t& x, int32_t& y, int32_t& button1, int32_t& button2) {
  x = y = button1 = button2 = 0;
  if (!InputObject) return;
  MouseState s;
  InputObject->GetMouseState(s, true);
  button1 = s.button1 != 0;
  button2 = s.button2 != 0;
  // refX and refY are held in unturned window coordinates. They are turned, clamped and handed
  // out, then turned back and stored, so the record keeps the clamped position too.
  MouseRecord& r = InputObject->mice[InputObject->currentMouse];
  int32_t px = r.refX, py = r.refY;
  if (ScreenObject) {
    ScreenObject->Window().OrientPoint(px, py);
    int32_t maxX = 0, maxY = 0;
    ScreenObject->Window().TurnedWindowSize(maxX, maxY);
    // The limits themselves are allowed: with maxX at 640, -5 becomes 0 and 700 becomes 640.
    px = px < 0 ? 0 : (px > maxX ? maxX : px);
    py = py < 0 ? 0 : (py > maxY ? maxY : py);
    x = px;
    y = py;
    // Only px and py are turned back here; x and y already hold the turned position for the
    // caller.
    ScreenObject->Window().UnorientPoint(px, py);
  } else {
    x = px;
    y = py;
  }
  r.refX = px;
  r.refY = py;
}

void PollInputDevices() {
  // A fresh poll follows, so KeyState may answer another 128 calls before polling for itself.
  KeyPollCounter = 0;
  if (!InputObject) return;
  InputObject->PollKeyboard();
  MouseState m;
  for (int32_t i = 0; i < InputObject->MouseCount(); ++i) InputObject->GetMouseState(m, true);
}

bool EscapeKeyDown() {
  return InputObject && (InputObject->IsKeyDown(kKeyEscapeAlternate) || InputObject->IsKeyDown(kKeyEscape));
}

// Alt+F4 counts whatever EscapeEndsProgram says; that flag governs the escape key alone.
bool EndKeysHeld() {
  if (EscapeEndsProgram && EscapeKeyDown()) return true;
  return InputObject && InputObject->IsKeyDown(kKeyLeftAlt) && InputObject->IsKeyDown(kKeyF4);
}

// Each test reads the controller afresh.
bool AnyJoystickMoved() {
  if (!InputObject) return false;
  // A dead zone of a tenth of the range: a raw value of 3276 is still rest, 3277 is movement.
  auto moved = [](double axis) { return axis > 0.1 || axis < -0.1; };
  for (int32_t j = InputObject->JoystickCount() - 1; j >= 0; --j) {
    DIJOYSTATE s;
    InputObject->ReadJoystick(s, j);
    for (uint8_t b : s.rgbButtons)
      if (b) return true;
    if (moved(JoystickX(j)) || moved(JoystickY(j)) || moved(JoystickZ(j))) return true;
    // A turned screen turns the hat, but a turned direction is a direction all the same.
    int32_t hx, hy;
    HatDirection(ReadJoystickOrNeutral(j).rgdwPOV[0], hx, hy);
    if (hx != 0 || hy != 0) return true;
  }
  return false;
}

int32_t KeyState(int32_t key) {
  // Keeps key states moving in a program that loops on KeyState without calling PollInputDevices.
  // From 0, 128 calls only count up; the next one polls and starts again at 0.
  if (KeyPollCounter + 1 > 128) {
    KeyPollCounter = 0;
    if (InputObject) InputObject->PollKeyboard();
  } else {
    ++KeyPollCounter;
  }
  // The mask keeps the key number within 0 to 255, so 256 asks about key 0.
  return (InputObject && InputObject->IsKeyDown(key & 255)) ? 1 : 0;
}

EngineString TypedKeyString() {
  int32_t c = InputObject ? InputObject->PopTypedChar() : 0;
  if (c == 0) return EngineString("");
  char text[2] = {char(c), 0};
  return EngineString(text);
}

int32_t JoystickButton(int32_t index, int32_t button) {
  // As unsigned, a negative button becomes a huge number, so this one test guards both ends of the
  // 32-entry array.
  if (uint32_t(button) > 31) return 0;
  return ReadJoystickOrNeutral(index).rgbButtons[button];
}

double JoystickX(int32_t index) {
  DIJOYSTATE s = ReadJoystickOrNeutral(index);
  // Both axes are turned together even though one is returned, since on a turned screen the X
  // value may come from lY. JoystickY does the same with a reading of its own.
  TurnVector(s.lX, s.lY);
  return AxisValue(s.lX);
}

double JoystickY(int32_t index) {
  DIJOYSTATE s = ReadJoystickOrNeutral(index);
  TurnVector(s.lX, s.lY);
  return AxisValue(s.lY);
}

double JoystickZ(int32_t index) { return AxisValue(ReadJoystickOrNeutral(index).lZ); }

double JoystickRX(int32_t index) {
  DIJOYSTATE s = ReadJoystickOrNeutral(index);
  TurnVector(s.lRx, s.lRy);
  return AxisValue(s.lRx);
}

double JoystickRY(int32_t index) {
  DIJOYSTATE s = ReadJoystickOrNeutral(index);
  TurnVector(s.lRx, s.lRy);
  return AxisValue(s.lRy);
}

double JoystickRZ(int32_t index) { return AxisValue(ReadJoystickOrNeutral(index).lRz); }

double JoystickPovX(int32_t index) {
  int32_t hx, hy;
  // The hat becomes a vector before it is turned, because TurnVector works on x and y parts, not
  // on angles.
  HatDirection(ReadJoystickOrNeutral(index).rgdwPOV[0], hx, hy);
  TurnVector(hx, hy);
  return hx;
}

double JoystickPovY(int32_t index) {
  int32_t hx, hy;
  HatDirection(ReadJoystickOrNeutral(index).rgdwPOV[0], hx, hy);
  TurnVector(hx, hy);
  return hy;
}

void JoystickDigitalInt(int32_t& x, int32_t& y, int32_t& button1, int32_t& button2) {
  DIJOYSTATE s = ReadJoystickOrNeutral(0);
  // These axes are not turned with the screen, unlike those of JoystickX and JoystickY. A raw
  // 29999 gives 0, and 30000 gives 1.
  x = DigitalValue(s.lX);
  y = DigitalValue(s.lY);
  button1 = s.rgbButtons[0];
  button2 = s.rgbButtons[1];
}

void JoystickDigital(double& x, double& y, double& button1, double& button2) {
  int32_t ix, iy, b1, b2;
  JoystickDigitalInt(ix, iy, b1, b2);
  x = ix;
  y = iy;
  button1 = b1;
  button2 = b2;
}

EngineString JoystickName(int32_t index) {
  char name[kJoystickNameSize];
  // Emptied first so that without an InputObject the result is an empty string.
  name[0] = 0;
  if (InputObject) InputObject->JoystickName(name, index);
  return EngineString(name);
}

double JoystickCount() { return InputObject ? InputObject->JoystickCount() : 0; }

void JoystickRumble(int32_t index, double durationMs, double x, double y) {
  if (InputObject) InputObject->PlayJoystickForce(index, 1, float(durationMs), float(x), float(y));
}

// Without an InputObject one mouse is still reported, whereas JoystickCount reports none.
int32_t MouseCount() { return InputObject ? InputObject->MouseCount() : 1; }

void SelectMouse(int32_t n) {
  // A number at or past the count falls back to mouse 0.
  if (InputObject) InputObject->SelectMouse(n < MouseCount() ? n : 0);
}

int32_t MouseAxisValue(int32_t axis) {
  if (!InputObject) return 0;
  MouseState s;
  InputObject->GetMouseState(s, false);
  int32_t dx = s.dx, dy = s.dy;
  // Only the movement is turned; wheel and buttons have no direction on the screen and pass
  // through as read.
  TurnMovement(dx, dy);
  switch (axis) {
    case kMouseAxisX: return dx;
    case kMouseAxisY: return dy;
    case kMouseAxisWheel: return s.wheel;
    case kMouseAxisLeftButton: return s.button1;
    case kMouseAxisRightButton: return s.button2;
    case kMouseAxisMiddleButton: return s.button3;
    default: return 0;
  }
}

void ReadMouseInt(int32_t& x, int32_t& y, int32_t& button1, int32_t& button2) {
  ReadMouseOnScreen(x, y, button1, button2);
}

void ReadMouse(double& x, double& y, double& button1, double& button2) {
  int32_t ix, iy, b1, b2;
  ReadMouseOnScreen(ix, iy, b1, b2);
  x = ix;
  y = iy;
  button1 = b1;
  button2 = b2;
}

void SetPointerVisible(double show) {
  if (InputObject) InputObject->ShowPointer(show != 0);
}

void SetMousePosition(int32_t x, int32_t y) {
  if (!InputObject) return;
  // The caller's position is on the turned screen, while the record is unturned, so this reverses
  // what ReadMouseOnScreen does. No limit is applied here; the next ReadMouseOnScreen clamps the
  // position.
  if (ScreenObject) ScreenObject->Window().UnorientPoint(x, y);
  MouseRecord& r = InputObject->mice[InputObject->currentMouse];
  r.x = r.refX = x;
  r.y = r.refY = y;
}
