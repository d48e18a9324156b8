// The input object: keyboard, mice, joysticks and the typed-character queue.
#pragma once
#include <cstdint>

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

// The queue of typed characters, oldest first, never more than 16. Storage grows as the
// engine's growable array does (first block 512, steps of 128).
struct TypedCharQueue {
  uint8_t* data = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;
  static constexpr int32_t kMaxQueued = 16;
  TypedCharQueue() = default;
  TypedCharQueue(const TypedCharQueue&) = delete;
  TypedCharQueue& operator=(const TypedCharQueue&) = delete;
  ~TypedCharQueue();
  // Appends; false when the character was dropped (16 waiting, or no memory, which also
  // empties the queue).
  bool Push(uint8_t c);
  // The oldest character; false when empty.
  bool PopFront(uint8_t& c);
  void Clear();
};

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

  TypedCharQueue typedChars;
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
