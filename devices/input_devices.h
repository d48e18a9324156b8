// The input object: keyboard, mice, joysticks and the typed-character queue.
#pragma once
#include <cstdint>

#include "../runtime/growable_array.h"

struct PlatformWindow;
namespace platform {
class Joystick;
}

struct MouseRecord {
  int32_t x, y;        // last read position, window client pixels
  int32_t refX, refY;  // where movement is measured from
  int32_t wheel;       // wheel steps not yet consumed
};

struct MouseState {
  int16_t button1, button2, button3;  // left, right, middle: 0 or 1
  int16_t dx, dy;                     // position minus reference position
  int16_t wheel;                      // wheel steps including this read
};

// The joystick state every reader fills: axes -32768..32768, hats in hundredths of a degree
// clockwise from up, button bytes 128 while pressed.
struct DIJOYSTATE {
  int32_t lX, lY, lZ, lRx, lRy, lRz;
  int32_t rglSlider[2];
  uint32_t rgdwPOV[4];
  uint8_t rgbButtons[32];
};
// Every axis 0, no buttons, hats centred.
void NeutralJoystickState(DIJOYSTATE& state);

// The US layout's character of a key number, as the key alone or with Shift gives it;
// Caps Lock turns the letters only. The keypad gives its digits, point and signs whatever
// the lock and Shift state. 0 for keys without a character of their own.
int32_t UsKeyCharacter(int32_t key, bool shift, bool capsLock);

// Typed characters wait here, oldest first; QueueTypedChar keeps no more than this many.
constexpr int32_t kMaxTypedChars = 16;
constexpr int32_t kMaxJoysticks = 10;
constexpr int32_t kJoystickNameSize = 522;

// Results of InputDevices::Init.
constexpr int32_t kInputReady = 1;
constexpr int32_t kInputNoExclusiveMouse = int32_t(0x8000000Cu);

struct InputDevices {
  InputDevices();
  ~InputDevices();
  InputDevices(const InputDevices&) = delete;
  InputDevices& operator=(const InputDevices&) = delete;

  // Binds the window, takes the mouse (relative whenever the pointer is hidden; with
  // exclusiveMouse from the start) and opens the first ten controllers.
  int32_t Init(PlatformWindow* window, bool exclusiveMouse);

  // ---- keyboard, pointer mode, typed characters ----
  void PollKeyboard();
  bool IsKeyDown(int32_t key) const;
  void ShowPointer(bool show);
  int32_t PopTypedChar();
  bool DropTypedChar();
  // The character of a key on the US layout with the Shift and Caps Lock state of the
  // moment, as a signed byte; 0 for none.
  int32_t ScanCodeToAscii(int32_t key);
  // Key numbers are the keys themselves here: there is always a keyboard to read them from.
  void BuildScanCodeTable();

  // ---- mice ----
  // x, y hold the start position on entry. Returns button bits 1 left, 2 right, 4 middle.
  int32_t ReadMouseDevice(int32_t& x, int32_t& y, int32_t& wheel);
  void GetMouseState(MouseState& state, bool consume);
  bool AnyMouseButton();
  int32_t MouseCount() const { return 1; }
  void SelectMouse(int32_t n);

  // ---- joysticks ----
  int32_t JoystickCount() const { return joystickCount; }
  // out holds at least kJoystickNameSize bytes.
  void JoystickName(char* out, int32_t index) const;
  // False for an index without a controller; a controller that cannot be read reads
  // neutral and true.
  bool ReadJoystick(DIJOYSTATE& state, int32_t index);
  void PlayJoystickForce(int32_t index, uint32_t iterations, float durationMs, float x, float y);
  // Puts a controller in the next place and owns it from then on (Init does this for every
  // one it opens). False, with the controller deleted, when ten are held already.
  bool AddJoystick(platform::Joystick* device);

  // First field: the queue of typed characters (first block 512, steps of 128).
  GrowableArray<uint8_t> typedChars;
  // Always exactly one record (first block 4, steps of 1).
  GrowableArray<MouseRecord> mice;
  int32_t currentMouse = 0;
  // The mouse was taken exclusively at Init.
  bool mouse = false;
  platform::Joystick* joysticks[kMaxJoysticks] = {};
  char joystickNames[kMaxJoysticks][kJoystickNameSize] = {};
  uint8_t keyState[256] = {};
  PlatformWindow* window = nullptr;
  bool pointerShown = false;
  // 5 while the exclusive mouse is held hidden, 6 while the pointer shows.
  int32_t mouseCoopLevel = 6;
  int32_t joystickCount = 0;
  uint16_t ScanCodeVkTable[256] = {};
};

// The engine's one input object, made and destroyed by the program's life.
extern InputDevices* InputObject;

// The main window's typed characters into the input object's queue: only the low byte
// counts, 0 is ignored, 13 becomes 10, other control characters but 8 and 9 are dropped,
// and so is everything once kMaxTypedChars wait.
void QueueTypedChar(int32_t code);
