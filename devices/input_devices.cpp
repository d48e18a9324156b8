/*
 * Turns the platform's keyboard, pointer and controller readings into the state that the input
 * commands use, and queues typed characters. A mouse read passes through ReadMouseDevice, which
 * finds the new position, to GetMouseState, which measures it against a stored reference and moves
 * that reference on only when the read consumes. pointerShown chooses between absolute and
 * relative reading, so it has to change together with the platform's pointer mode, as ShowPointer
 * does. Controllers enter through AddJoystick and belong to the object until Init runs again or
 * the destructor deletes them.
 */
#include "devices/input_devices.h"

#include <cstring>

#include "devices/input_names.h"

#include "platform/input.h"
#include "platform/window.h"
#include "runtime/number_text.h"
#include "system/engine_log.h"

InputDevices* InputObject = nullptr;

void NeutralJoystickState(DIJOYSTATE& s) {
  memset(&s, 0, sizeof s);
  for (uint32_t& p : s.rgdwPOV) p = platform::kHatCentred;
}

namespace {

// Takes the oldest character off the front; false when the queue is empty.
bool TakeOldestTypedChar(GrowableArray<uint8_t>& queue, uint8_t& c) {
  if (queue.count == 0) return false;
  c = queue.data[0];
  // Shifts the remaining characters down by one; with a single character waiting the length is 0
  // and nothing moves.
  memmove(queue.data, queue.data + 1, size_t(queue.count - 1));
  --queue.count;
  return true;
}

// Characters of the US layout by key number: alone, with Shift. The keypad keys are
// taken as their number-pad keys, which give the same character either way.
struct KeyCharacters {
  char plain[256] = {};
  char shifted[256] = {};
  // Gives consecutive key numbers their characters: the row from 30 puts 'a' at 30, 's' at 31 and
  // '`' at 41. Only the end of plainRow stops the loop, so shiftedRow must be at least as long.
  constexpr void Row(int first, const char* plainRow, const char* shiftedRow) {
    for (int i = 0; plainRow[i]; ++i) {
      plain[first + i] = plainRow[i];
      shifted[first + i] = shiftedRow[i];
    }
  }
  constexpr KeyCharacters() {
    Row(2, "1234567890-=", "!@#$%^&*()_+");
    Row(16, "qwertyuiop[]", "QWERTYUIOP{}");
    Row(30, "asdfghjkl;'`", "ASDFGHJKL:\"~");
    Row(43, "\\zxcvbnm,./", "|ZXCVBNM<>?");
    Row(55, "*", "*");
    Row(57, " ", " ");
    Row(71, "789-456+1230.", "789-456+1230.");
    Row(86, "\\", "|");
    Row(181, "/", "/");
  }
};
// Built at compile time, so a row running past key 255 is a compile error rather than a stray
// write.
constexpr KeyCharacters kUsKeys;

// -1..1; a NaN pulls nowhere rather than reaching an integer conversion.
float ClampUnit(float v) {
  // NaN is the one value unequal to itself. Both range tests below would be false for it and let
  // it through.
  if (v != v) return 0;
  return v < -1 ? -1 : (v > 1 ? 1 : v);
}

}  // namespace

InputDevices::InputDevices() {
  // The growth settings come before the first Append, which allocates the block they describe.
  mice.growBy = 1;
  mice.minCapacity = 4;
  mice.Append(MouseRecord{0, 0, 100, 100, 0});
  BuildScanCodeTable();
}

InputDevices::~InputDevices() {
  // Leaves relative mode and shows the system pointer again, so neither outlasts the object.
  ShowPointer(true);
  for (platform::Joystick*& j : joysticks) {
    delete j;
    j = nullptr;
  }
}

int32_t InputDevices::Init(PlatformWindow* w, bool exclusiveMouse) {
  int32_t result = kInputReady;
  currentMouse = 0;
  window = w;
  platform::PointerReading p;
  // Position and reference start at the same point, so the first read reports no jump.
  if (platform::ReadPointer(window, false, p)) {
    MouseRecord& r = mice[currentMouse];
    r.x = r.refX = p.x;
    r.y = r.refY = p.y;
  }
  memset(keyState, 0, sizeof keyState);
  BuildScanCodeTable();
  // Set before ShowPointer below, which then treats the call as a change from hidden to shown and
  // puts the pointer at the reference point. mouse is also set first, because ShowPointer reads
  // it.
  pointerShown = false;
  mouse = exclusiveMouse;
  if (exclusiveMouse) {
    mouseCoopLevel = 5;
    platform::SetPointerShown(false);
    if (!platform::SetRelativePointer(true)) {
      AppendErrorLog("can't aquire mouse - first try\n");
      AppendErrorLog("No DX_Mouse\n");
      // Not fatal: the controllers are still opened, and the caller learns of it from the result
      // alone.
      result = kInputNoExclusiveMouse;
    }
  } else {
    ShowPointer(true);
  }
  // A repeated Init drops the controllers of the last one. The count must return to 0 as well,
  // since AddJoystick fills the place it names.
  for (platform::Joystick*& j : joysticks) {
    delete j;
    j = nullptr;
  }
  joystickCount = 0;
  platform::Joystick* found[kMaxJoysticks] = {};
  int32_t n = platform::OpenJoysticks(found, kMaxJoysticks);
  for (int32_t i = 0; i < n; ++i) AddJoystick(found[i]);
  return result;
}

void InputDevices::BuildScanCodeTable() {
  for (int i = 0; i < 256; ++i) ScanCodeVkTable[i] = uint16_t(i);
}

void InputDevices::PollKeyboard() {
  // Only our own window's keys count; without focus the last snapshot stays.
  platform::ReadKeyboardState(window, keyState);
}

bool InputDevices::IsKeyDown(int32_t key) const { return (keyState[key & 255] & 0x80) != 0; }

void InputDevices::ShowPointer(bool show) {
  if (mouse) mouseCoopLevel = show ? 6 : 5;
  if (show) {
    platform::SetRelativePointer(false);
    // While hidden, the reference moved without the system pointer, so the pointer is put there on
    // the change to shown. When it is shown already, a warp would pull it back from where the user
    // has it. pointerShown must therefore be updated last.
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
  // Sign-extended, so a stored 200 returns as -56; 0 means that the queue was empty.
  return int32_t(int8_t(c));
}

bool InputDevices::DropTypedChar() {
  uint8_t c;
  return TakeOldestTypedChar(typedChars, c);
}

void QueueTypedChar(int32_t code) {
  uint8_t c = uint8_t(code & 0xFF);
  if (c == 0) return;
  // Must come before the control character test, which would otherwise drop 13.
  if (c == 13) c = 10;
  if (c < 32 && c != 8 && c != 9 && c != 10) return;
  if (!InputObject) return;
  GrowableArray<uint8_t>& queue = InputObject->typedChars;
  // When full, the new character is lost and the waiting ones stay.
  if (queue.count >= kMaxTypedChars) return;
  queue.Append(c);  // a queue that cannot grow ends the process, as every failed allocation does
}

int32_t InputDevices::ScanCodeToAscii(int32_t key) {
  switch (key) {
    case kKeyBackspace: return 8;
    case kKeyReturn:
    case kKeyKeypadEnter: return 10;
    case kKeyLeftControl: case kKeyLeftShift: case kKeyRightShift: case kKeyLeftAlt: case kKeyCapsLock:
    case kKeyNumLock: case kKeyMenu: return 0;
    default: break;
  }
  // Our own snapshot, taken now; without the focus the keys count as released.
  uint8_t snapshot[256] = {};
  bool shift = false;
  // Either Shift key counts; OR-ing the two bytes keeps bit 7 if it is set in one of them.
  if (platform::ReadKeyboardState(window, snapshot)) shift = ((snapshot[kKeyLeftShift] | snapshot[kKeyRightShift]) & 0x80) != 0;
  int32_t c = UsKeyCharacter(key, shift, platform::CapsLockOn());
  if (c >= 1 && c <= 31 && c != 8 && c != 10) c = 0;
  return int32_t(int8_t(uint8_t(c)));
}

int32_t UsKeyCharacter(int32_t key, bool shift, bool capsLock) {
  if (key < 0 || key > 255) return 0;
  const char plain = kUsKeys.plain[key];
  const bool letter = plain >= 'a' && plain <= 'z';
  // For a letter the two states cancel each other: upper case needs exactly one of them.
  const bool upper = letter ? shift != capsLock : shift;
  return uint8_t(upper ? kUsKeys.shifted[key] : plain);
}

int32_t InputDevices::ReadMouseDevice(int32_t& x, int32_t& y, int32_t& wheel) {
  wheel = 0;
  platform::PointerReading p;
  // Nothing to read against: no buttons, no movement, the position left as it was.
  if (!platform::ReadPointer(window, !pointerShown, p)) return 0;
  wheel = p.wheel;
  // A shown pointer gives an absolute position that replaces x and y; a hidden one gives steps
  // that are added to them.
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
  // The limit is inclusive, so x may equal the width and y the height.
  if (x > w) x = w;
  if (y < 0) y = 0;
  if (y > h) y = h;
  return p.buttons;
}

void InputDevices::GetMouseState(MouseState& s, bool consume) {
  MouseRecord& r = mice[currentMouse];
  int32_t wheelStep = 0, buttons;
  if (pointerShown) {
    // Works on copies, so a look that does not consume leaves the record as it was.
    int32_t x = r.refX, y = r.refY;
    buttons = ReadMouseDevice(x, y, wheelStep);
    s.dx = int16_t(x - r.refX);
    s.dy = int16_t(y - r.refY);
    if (consume) {
      r.x = r.refX = x;
      r.y = r.refY = y;
    }
  } else {
    // The record itself takes the steps, even on a look; only the reference waits for a consuming
    // read. With the reference at 100 and x at 103, a further step of 2 reports 5.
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
  s.button1 = (buttons & kMouseLeftButtonBit) ? 1 : 0;
  s.button2 = (buttons & kMouseRightButtonBit) ? 1 : 0;
  s.button3 = (buttons & kMouseMiddleButtonBit) ? 1 : 0;
}

bool InputDevices::AnyMouseButton() {
  MouseState s;
  for (int32_t i = 0; i < mice.count; ++i) GetMouseState(s, true);
  // The loop has used up movement and wheel; this last look supplies the buttons of the current
  // mouse.
  GetMouseState(s, false);
  return s.button1 || s.button2 || s.button3;
}

// Only one record exists, whatever the number.
void InputDevices::SelectMouse(int32_t) { currentMouse = 0; }

bool InputDevices::AddJoystick(platform::Joystick* device) {
  if (!device) return false;
  if (joystickCount >= kMaxJoysticks) {
    delete device;
    return false;
  }
  joysticks[joystickCount] = device;
  device->Name(joystickNames[joystickCount], kJoystickNameSize);
  ++joystickCount;
  return true;
}

void InputDevices::JoystickName(char* out, int32_t index) const {
  if (index >= 0 && index < joystickCount) {
    memcpy(out, joystickNames[index], kJoystickNameSize);
    out[kJoystickNameSize - 1] = 0;
  } else {
    out[0] = 0;
  }
}

bool InputDevices::ReadJoystick(DIJOYSTATE& state, int32_t index) {
  // Done before any check, so the caller gets a usable state on every return path.
  NeutralJoystickState(state);
  if (index < 0 || index >= kMaxJoysticks || !joysticks[index]) return false;
  platform::JoystickReading r;
  if (!joysticks[index]->Read(r)) return true;
  state.lX = r.axes[0];
  state.lY = r.axes[1];
  state.lZ = r.axes[2];
  state.lRx = r.axes[3];
  state.lRy = r.axes[4];
  state.lRz = r.axes[5];
  state.rglSlider[0] = r.axes[6];
  state.rglSlider[1] = r.axes[7];
  memcpy(state.rgdwPOV, r.hats, sizeof state.rgdwPOV);
  memcpy(state.rgbButtons, r.buttons, sizeof state.rgbButtons);
  return true;
}

void InputDevices::PlayJoystickForce(int32_t index, uint32_t iterations, float durationMs, float x, float y) {
  if (index < 0 || index >= kMaxJoysticks || !joysticks[index]) return;
  // A force of no length plays nothing: handed on, 0 would be taken as "for ever". NaN
  // counts as no length; huge durations saturate.
  if (!(durationMs > 0.0f)) return;
  const int32_t ms = SaturateToInt32(durationMs);
  // Catches lengths between 0 and 1 ms, which pass the test above but convert to 0.
  if (ms <= 0) return;
  x = ClampUnit(x);
  y = ClampUnit(y);
  int32_t magnitude = SaturateToInt32((x * x + y * y) * 10000.0f * 0.5f);
  int32_t dirX = SaturateToInt32(x * 32767.0f);
  int32_t dirY = SaturateToInt32(y * 32767.0f);
  joysticks[index]->PlayForce(magnitude, dirX, dirY, uint32_t(ms), iterations);
}
