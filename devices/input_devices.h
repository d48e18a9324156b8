// The input object: keyboard, mice, joysticks and the typed-character queue.
#pragma once
#include <cstdint>

#include "runtime/growable_array.h"

struct PlatformWindow;

struct MouseRecord {
  int32_t x, y, refX, refY, wheel;
};

struct MouseState {
  int16_t button1, button2, button3, dx, dy, wheel;
};

struct DIJOYSTATE {
  int32_t lX, lY, lZ, lRx, lRy, lRz;
  int32_t rglSlider[2];
  uint32_t rgdwPOV[4];
  uint8_t rgbButtons[32];
};
// Every axis 0, no buttons, hats centred.
void NeutralJoystickState(DIJOYSTATE& state);

// Typed characters wait here, oldest first; QueueTypedChar keeps no more than this many.
constexpr int32_t kMaxTypedChars = 16;

struct InputDevices {
  InputDevices();
  ~InputDevices();
  InputDevices(const InputDevices&) = delete;
  InputDevices& operator=(const InputDevices&) = delete;

  int32_t Init(PlatformWindow* window, bool exclusiveMouse);
  void PollKeyboard();
  bool IsKeyDown(int32_t key) const;
  void ShowPointer(bool show);
  int32_t PopTypedChar();
  bool DropTypedChar();

  int32_t ReadMouseDevice(int32_t& x, int32_t& y, int32_t& wheel);
  void GetMouseState(MouseState& state, bool consume);
  bool AnyMouseButton();
  int32_t MouseCount() const { return 1; }
  void SelectMouse(int32_t) { currentMouse = 0; }
  int32_t JoystickCount() const { return joystickCount; }
  bool ReadJoystick(DIJOYSTATE& state, int32_t index);

  // First field: the queue of typed characters (first block 512, steps of 128).
  GrowableArray<uint8_t> typedChars;
  MouseRecord mice[1] = {{0, 0, 100, 100, 0}};
  int32_t currentMouse = 0;
  uint8_t keyState[256] = {};
  PlatformWindow* window = nullptr;
  bool pointerShown = false;
  int32_t mouseCoopLevel = 6;
  int32_t joystickCount = 0;
};

extern int32_t KeyPollCounter;
// The key command: polls the keyboard on every 129th call, then tests key & 255.
bool KeyState(int32_t key);

// Shows or hides the system pointer over the input object's window.
void SetPointerVisible(bool show);
