#include "devices/input_devices.h"

#include "frame/program.h"

InputDevices::InputDevices() = default;
InputDevices::~InputDevices() = default;

int32_t InputDevices::Init(PlatformWindow* w, bool exclusiveMouse) {
  window = w;
  pointerShown = !exclusiveMouse;
  return 1;
}

void InputDevices::PollKeyboard() {}

void SetPointerVisible(bool show) {
  if (!InputObject) return;
  InputObject->mouseLevel = show ? 6 : 5;
  InputObject->pointerShown = show;
}
