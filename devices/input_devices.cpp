#include "devices/input_devices.h"

#include <cstring>

#include "frame/program.h"
#include "platform/window.h"

int32_t KeyPollCounter = 0;

void NeutralJoystickState(DIJOYSTATE& s) {
  memset(&s, 0, sizeof s);
  for (uint32_t& p : s.rgdwPOV) p = 0xFFFFFFFFu;
}

namespace {

// Takes the oldest character off the front; false when the queue is empty.
bool TakeOldestTypedChar(GrowableArray<uint8_t>& queue, uint8_t& c) {
  if (queue.count == 0) return false;
  c = queue.data[0];
  memmove(queue.data, queue.data + 1, size_t(queue.count - 1));
  --queue.count;
  return true;
}

}  // namespace

InputDevices::InputDevices() = default;

InputDevices::~InputDevices() { ShowPointer(true); }

int32_t InputDevices::Init(PlatformWindow* w, bool exclusiveMouse) {
  currentMouse = 0;
  window = w;
  platform::PointerReading p;
  platform::ReadPointer(window, false, p);
  MouseRecord& r = mice[currentMouse];
  r.x = r.refX = p.x;
  r.y = r.refY = p.y;
  memset(keyState, 0, sizeof keyState);
  pointerShown = false;
  if (!exclusiveMouse) ShowPointer(true);
  return 1;
}

void InputDevices::PollKeyboard() {
  // Only our own window's keys count; without focus the last snapshot stays.
  platform::ReadKeyboardState(window, keyState);
}

bool InputDevices::IsKeyDown(int32_t key) const { return (keyState[key & 255] & 0x80) != 0; }

void InputDevices::ShowPointer(bool show) {
  mouseCoopLevel = show ? 6 : 5;
  if (show) {
    platform::SetRelativePointer(false);
    if (!pointerShown) platform::WarpPointer(window, mice[currentMouse].refX, mice[currentMouse].refY);
    platform::SetPointerShown(true);
  } else {
    platform::SetPointerShown(false);
    platform::SetRelativePointer(true);
  }
  pointerShown = show;
}

int32_t InputDevices::PopTypedChar() {
  uint8_t c;
  if (!TakeOldestTypedChar(typedChars, c)) return 0;
  return int32_t(int8_t(c));
}

bool InputDevices::DropTypedChar() {
  uint8_t c;
  return TakeOldestTypedChar(typedChars, c);
}

int32_t InputDevices::ReadMouseDevice(int32_t& x, int32_t& y, int32_t& wheel) {
  platform::PointerReading p;
  platform::ReadPointer(window, !pointerShown, p);
  wheel = p.wheel;
  if (pointerShown) {
    x = p.x;
    y = p.y;
  } else {
    x += p.dx;
    y += p.dy;
  }
  int32_t w = 0, h = 0;
  platform::WindowOuterSize(window, w, h);
  if (x < 0) x = 0;
  if (x > w) x = w;
  if (y < 0) y = 0;
  if (y > h) y = h;
  return p.buttons;
}

void InputDevices::GetMouseState(MouseState& s, bool consume) {
  MouseRecord& r = mice[currentMouse];
  int32_t wheelStep = 0, buttons;
  if (pointerShown) {
    int32_t x = r.refX, y = r.refY;
    buttons = ReadMouseDevice(x, y, wheelStep);
    s.dx = int16_t(x - r.refX);
    s.dy = int16_t(y - r.refY);
    if (consume) {
      r.x = r.refX = x;
      r.y = r.refY = y;
    }
  } else {
    buttons = ReadMouseDevice(r.x, r.y, wheelStep);
    s.dx = int16_t(r.x - r.refX);
    s.dy = int16_t(r.y - r.refY);
    if (consume) {
      r.refX = r.x;
      r.refY = r.y;
    }
  }
  int32_t wheel = r.wheel + wheelStep;
  s.wheel = int16_t(wheel);
  r.wheel = consume ? 0 : wheel;
  s.button1 = (buttons & 1) ? 1 : 0;
  s.button2 = (buttons & 2) ? 1 : 0;
  s.button3 = (buttons & 4) ? 1 : 0;
}

bool InputDevices::AnyMouseButton() {
  MouseState s;
  GetMouseState(s, true);
  GetMouseState(s, false);
  return s.button1 || s.button2 || s.button3;
}

// Joysticks arrive with the controller code; until then there are none.
bool InputDevices::ReadJoystick(DIJOYSTATE& state, int32_t) {
  NeutralJoystickState(state);
  return false;
}

bool KeyState(int32_t key) {
  if (!InputObject) return false;
  if (++KeyPollCounter > 128) {
    KeyPollCounter = 0;
    InputObject->PollKeyboard();
  }
  return InputObject->IsKeyDown(key);
}

void SetPointerVisible(bool show) {
  if (InputObject) InputObject->ShowPointer(show);
}
