// The input object: keyboard, mice, joysticks and the typed-character queue.
#pragma once
#include <cstdint>

struct PlatformWindow;

struct MouseRecord {
  int32_t x, y, referenceX, referenceY, wheel;
};

struct InputDevices {
  InputDevices();
  ~InputDevices();
  int32_t Init(PlatformWindow* window, bool exclusiveMouse);
  void PollKeyboard();

  PlatformWindow* window = nullptr;
  bool pointerShown = true;
  int32_t mouseLevel = 6;
  uint8_t keyState[256] = {};
  MouseRecord mice[1] = {{0, 0, 100, 100, 0}};
  int32_t currentMouse = 0;
};

// Shows or hides the system pointer over the input object's window.
void SetPointerVisible(bool show);
