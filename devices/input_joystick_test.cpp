// Controllers through SDL's joystick layer, on virtual joysticks that the test attaches.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "devices/input_commands.h"
#include "devices/input_devices.h"
#include "platform/input.h"
#include "system/program_objects.h"

namespace {

// The last strengths the virtual device was given. The count of calls tells a repeated equal
// strength from no call at all.
struct RumbleSeen {
  int calls = 0;
  Uint16 low = 0, high = 0;
};

// SDL passes the description's userdata back as user, and the result 0 tells it that the rumble
// worked.
int SDLCALL RecordRumble(void* user, Uint16 low, Uint16 high) {
  auto* seen = static_cast<RumbleSeen*>(user);
  ++seen->calls;
  seen->low = low;
  seen->high = high;
  return 0;
}

constexpr const char* kPadName = "Brindle Virtual Pad";
constexpr const char* kGamepadName = "Brindle Virtual Gamepad";

// A virtual device the test attaches and the input object opens; real controllers on the
// test machine may come first or after, so ours is found by its name.
struct VirtualDevice : ::testing::Test {
  // The device must be attached before InputObject->Init runs, since the input object is expected
  // to have opened it by then. A failed ASSERT leaves only this function, so a caller with more to
  // do has to ask HasFatalFailure itself.
  void Attach(SDL_VirtualJoystickDesc& d, Uint32 subsystemUsed) {
    subsystem = subsystemUsed;
    ASSERT_EQ(SDL_InitSubSystem(subsystem), 0) << SDL_GetError();
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    device = SDL_JoystickAttachVirtualEx(&d);
    ASSERT_GE(device, 0) << SDL_GetError();
    handle = SDL_JoystickOpen(device);
    ASSERT_NE(handle, nullptr) << SDL_GetError();
    InputObject = new InputDevices;
    InputObject->Init(nullptr, false);
    // JoystickName is expected to give the device's name twice, as in "Brindle Virtual Pad,
    // Brindle Virtual Pad".
    std::string want = std::string(d.name) + ", " + d.name;
    for (int32_t i = 0; i < InputObject->JoystickCount(); ++i) {
      char name[kJoystickNameSize];
      InputObject->JoystickName(name, i);
      if (want == name) index = i;
    }
    ASSERT_GE(index, 0) << "the virtual device was not opened";
  }
  // Undoes Attach in reverse: the input object goes while SDL and the device still exist, the
  // subsystem last. googletest calls this after a failed SetUp too, so each step looks at its own
  // member first.
  void TearDown() override {
    delete InputObject;
    InputObject = nullptr;
    if (handle) SDL_JoystickClose(handle);
    // SDL's device indices shift as controllers come and go, so the index is checked again before
    // it is detached.
    if (device >= 0 && SDL_JoystickIsVirtual(device)) SDL_JoystickDetachVirtual(device);
    if (subsystem) SDL_QuitSubSystem(subsystem);
  }
  DIJOYSTATE Read() {
    DIJOYSTATE s;
    EXPECT_TRUE(InputObject->ReadJoystick(s, index));
    return s;
  }
  Uint32 subsystem = 0;
  int device = -1;
  // The test's own handle, through which it moves the axes, buttons and hat.
  SDL_Joystick* handle = nullptr;
  // The input object's number for the device, which need not equal SDL's index in device; -1 until
  // Attach finds the name.
  int32_t index = -1;
};

struct VirtualJoystick : VirtualDevice {
  void SetUp() override {
    SDL_VirtualJoystickDesc d;
    // Zeroed so that the callbacks not set here stay null.
    memset(&d, 0, sizeof d);
    d.type = SDL_JOYSTICK_TYPE_UNKNOWN;
    d.naxes = 8;
    d.nbuttons = 32;
    d.nhats = 1;
    d.name = kPadName;
    // SDL keeps this pointer while the device is attached; the member outlives it because TearDown
    // detaches the device before the fixture is destroyed.
    d.userdata = &rumble;
    d.Rumble = RecordRumble;
    Attach(d, SDL_INIT_JOYSTICK);
  }
  RumbleSeen rumble;
};

TEST_F(VirtualJoystick, AtRest) {
  DIJOYSTATE s = Read();
  EXPECT_EQ(s.lX, 0);
  EXPECT_EQ(s.lY, 0);
  EXPECT_EQ(s.rgdwPOV[0], 0xFFFFFFFFu);
  for (int i = 1; i < 4; ++i) EXPECT_EQ(s.rgdwPOV[i], 0xFFFFFFFFu);  // hats it does not have
  for (uint8_t b : s.rgbButtons) EXPECT_EQ(b, 0);
  EXPECT_EQ(JoystickX(index), 0);
  EXPECT_EQ(JoystickPovY(index), 0);
}

TEST_F(VirtualJoystick, AxesOntoTheEngineRange) {
  struct Case {
    Sint16 device;
    int32_t engine;
  } cases[] = {  // positive values scale by 32768 / 32767, to the nearest
      {32767, 32768}, {-32768, -32768}, {0, 0}, {-1, -1}, {1, 1}, {16384, 16385}, {-16384, -16384}};
  // 16384 * 32768 / 32767 is about 16384.5, just above the half, so it becomes 16385. Negative
  // values already reach -32768 and stay as they are.
  for (const Case& c : cases) {
    // All eight axes get the same value, so this loop proves the scaling and that each field is
    // filled, but not which axis fills which field.
    for (int a = 0; a < 8; ++a) ASSERT_EQ(SDL_JoystickSetVirtualAxis(handle, a, c.device), 0);
    DIJOYSTATE s = Read();
    const int32_t got[] = {s.lX, s.lY, s.lZ, s.lRx, s.lRy, s.lRz, s.rglSlider[0], s.rglSlider[1]};
    for (int a = 0; a < 8; ++a) EXPECT_EQ(got[a], c.engine) << "axis " << a << " at " << c.device;
  }
  // Three different values tell the axes apart; the commands bring the ends of the range to 1 and
  // -1.
  SDL_JoystickSetVirtualAxis(handle, 0, 32767);
  SDL_JoystickSetVirtualAxis(handle, 1, -32768);
  SDL_JoystickSetVirtualAxis(handle, 2, 0);
  EXPECT_EQ(JoystickX(index), 1);
  EXPECT_EQ(JoystickY(index), -1);
  EXPECT_EQ(JoystickZ(index), 0);
}

TEST_F(VirtualJoystick, ThirtyTwoButtons) {
  // The first two, one in the middle and the last, so that a shifted or cut-off button table
  // shows.
  for (int b : {0, 1, 17, 31}) ASSERT_EQ(SDL_JoystickSetVirtualButton(handle, b, SDL_PRESSED), 0);
  DIJOYSTATE s = Read();
  for (int b = 0; b < 32; ++b) {
    bool down = b == 0 || b == 1 || b == 17 || b == 31;
    // A pressed button sets the high bit of its byte, as in DirectInput; JoystickButton passes
    // that 128 on unchanged.
    EXPECT_EQ(s.rgbButtons[b], down ? 128 : 0) << b;
  }
  EXPECT_EQ(JoystickButton(index, 31), 128);
  EXPECT_EQ(JoystickButton(index, 2), 0);
  int32_t x, y, b1, b2;
  // The digital form always reads joystick 0.
  if (index == 0) {
    JoystickDigitalInt(x, y, b1, b2);
    EXPECT_EQ(b1, 128);
    EXPECT_EQ(b2, 128);
  }
  SDL_JoystickSetVirtualButton(handle, 31, SDL_RELEASED);
  // No Read comes between the release and this call, so the command has to fetch the new state
  // itself.
  EXPECT_EQ(JoystickButton(index, 31), 0);
}

// A hat reads as hundredths of a degree, clockwise from up: right is 90 degrees, so 9000, and
// right-up is 45, so 4500. As up is 0, the centred hat needs a value of its own, 0xFFFFFFFF.
TEST_F(VirtualJoystick, HatDirections) {
  struct Case {
    Uint8 hat;
    uint32_t pov;
  } cases[] = {
      {SDL_HAT_UP, 0},           {SDL_HAT_RIGHTUP, 4500},  {SDL_HAT_RIGHT, 9000},
      {SDL_HAT_RIGHTDOWN, 13500}, {SDL_HAT_DOWN, 18000},   {SDL_HAT_LEFTDOWN, 22500},
      {SDL_HAT_LEFT, 27000},     {SDL_HAT_LEFTUP, 31500},  {SDL_HAT_CENTERED, 0xFFFFFFFFu},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(SDL_JoystickSetVirtualHat(handle, 0, c.hat), 0);
    EXPECT_EQ(Read().rgdwPOV[0], c.pov) << int(c.hat);
  }
  // Up is negative on the Y axis, so right-up gives 1 and -1.
  SDL_JoystickSetVirtualHat(handle, 0, SDL_HAT_RIGHTUP);
  EXPECT_EQ(JoystickPovX(index), 1);
  EXPECT_EQ(JoystickPovY(index), -1);
}

// Both motors are expected to get the same strength. Fractions are cut off: half of 65535 is 32767
// and a quarter is 16383.
TEST_F(VirtualJoystick, RumbleReachesTheDevice) {
  ASSERT_EQ(SDL_JoystickIsHaptic(handle), 0);  // so the rumble path is the one taken
  struct Case {
    double x, y;
    Uint16 strength;
  } cases[] = {{2, 0, 32767}, {1, 1, 65535}, {0.5, 0.5, 16383}};
  for (const Case& c : cases) {
    int before = rumble.calls;
    // 5000 ms outlasts the test, so SDL does not stop an expired rumble in between and add a call
    // of its own.
    JoystickRumble(index, 5000, c.x, c.y);
    SDL_JoystickUpdate();
    // The strengths alone could be left over from an earlier call, so a new call has to be seen
    // first.
    ASSERT_GT(rumble.calls, before) << c.x << " " << c.y;
    EXPECT_EQ(rumble.low, c.strength) << c.x << " " << c.y;
    EXPECT_EQ(rumble.high, c.strength) << c.x << " " << c.y;
  }
  // No length: nothing reaches the device, which would take 0 as a rumble without end.
  const int before = rumble.calls;
  // NaN compares false with everything, and 0.25 is above zero but holds no whole millisecond, so
  // a plain test for a negative or zero length would miss both.
  for (double ms : {0.0, -5.0, std::nan(""), 0.25}) {
    JoystickRumble(index, ms, 1, 1);
    SDL_JoystickUpdate();
    EXPECT_EQ(rumble.calls, before) << ms;
  }
}

// The axis, hat and button are moved away from rest first; otherwise the neutral values after the
// detach would prove nothing.
TEST_F(VirtualJoystick, DetachedReadsNeutral) {
  SDL_JoystickSetVirtualAxis(handle, 0, 32767);
  SDL_JoystickSetVirtualHat(handle, 0, SDL_HAT_UP);
  SDL_JoystickSetVirtualButton(handle, 3, SDL_PRESSED);
  EXPECT_EQ(Read().lX, 32768);
  ASSERT_EQ(SDL_JoystickDetachVirtual(device), 0);
  // Keeps TearDown from detaching a device that is already gone.
  device = -1;
  DIJOYSTATE s;
  // The read still succeeds after the detach: the index stays valid and gives neutral values.
  EXPECT_TRUE(InputObject->ReadJoystick(s, index));
  EXPECT_EQ(s.lX, 0);
  EXPECT_EQ(s.rgdwPOV[0], 0xFFFFFFFFu);
  EXPECT_EQ(s.rgbButtons[3], 0);
  EXPECT_EQ(JoystickPovY(index), 0);
}

// A pad whose layout SDL knows, with its axes and buttons in SDL's own numbering: the
// triggers rest at the bottom of the device's range.
struct VirtualGamepad : VirtualDevice {
  void SetUp() override {
    SDL_VirtualJoystickDesc d;
    // This also leaves nhats at 0, so the D-pad exists only as four of the buttons.
    memset(&d, 0, sizeof d);
    d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    d.naxes = SDL_CONTROLLER_AXIS_MAX;
    d.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    d.name = kGamepadName;
    Attach(d, SDL_INIT_GAMECONTROLLER);
    // A failed ASSERT in Attach returns only from Attach; without this check SetUp would go on
    // with a device that may not exist.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(SDL_IsGameController(device)) << "SDL gives the virtual pad no layout";
  }
};

// The triggers rest at -32768 on the device and still have to read 0 here, unlike a stick, for
// which -32768 is one end.
TEST_F(VirtualGamepad, AtRestEveryAxisIsCentred) {
  DIJOYSTATE s = Read();
  const int32_t axes[] = {s.lX, s.lY, s.lZ, s.lRx, s.lRy, s.lRz, s.rglSlider[0], s.rglSlider[1]};
  for (int a = 0; a < 8; ++a) EXPECT_EQ(axes[a], 0) << "axis " << a;
  EXPECT_EQ(s.rgdwPOV[0], 0xFFFFFFFFu);
  for (uint8_t b : s.rgbButtons) EXPECT_EQ(b, 0);
  for (double v : {JoystickX(index), JoystickY(index), JoystickZ(index), JoystickRX(index), JoystickRY(index),
                   JoystickRZ(index)})
    EXPECT_EQ(v, 0);
}

// SDL numbers the right stick 2 and 3 and the left trigger 4, while the engine has the left
// trigger in slot 2 and the right stick in 3 and 4. A trigger's whole travel, -32768 to 32767,
// becomes 0 to 32768.
TEST_F(VirtualGamepad, AxesInTheEngineOrder) {
  struct Case {
    SDL_GameControllerAxis axis;
    Sint16 value;
    int slot;  // lX, lY, lZ, lRx, lRy, lRz
    int32_t engine;
  } cases[] = {
      {SDL_CONTROLLER_AXIS_LEFTX, 32767, 0, 32768},        {SDL_CONTROLLER_AXIS_LEFTY, -32768, 1, -32768},
      {SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767, 2, 32768},  {SDL_CONTROLLER_AXIS_RIGHTX, -16384, 3, -16384},
      {SDL_CONTROLLER_AXIS_RIGHTY, 16384, 4, 16385},       {SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767, 5, 32768},
  };
  for (const Case& c : cases) {
    // Triggers rest at the bottom of the device's range, sticks in its middle.
    for (int a = 0; a < SDL_CONTROLLER_AXIS_MAX; ++a) {
      bool trigger = a == SDL_CONTROLLER_AXIS_TRIGGERLEFT || a == SDL_CONTROLLER_AXIS_TRIGGERRIGHT;
      ASSERT_EQ(SDL_JoystickSetVirtualAxis(handle, a, trigger ? -32768 : 0), 0);
    }
    // Only one axis leaves its rest, so a value that lands in a second slot shows as well.
    ASSERT_EQ(SDL_JoystickSetVirtualAxis(handle, c.axis, c.value), 0);
    DIJOYSTATE s = Read();
    const int32_t got[] = {s.lX, s.lY, s.lZ, s.lRx, s.lRy, s.lRz};
    for (int slot = 0; slot < 6; ++slot)
      EXPECT_EQ(got[slot], slot == c.slot ? c.engine : 0) << "SDL axis " << int(c.axis) << ", slot " << slot;
  }
}

// The engine's button numbers are not SDL's: the left shoulder is 9 in SDL and 4 here. The D-pad's
// four buttons turn into a hat angle instead.
TEST_F(VirtualGamepad, ButtonsAndDPad) {
  struct Case {
    SDL_GameControllerButton button;
    int engine;
  } cases[] = {
      {SDL_CONTROLLER_BUTTON_A, 0},          {SDL_CONTROLLER_BUTTON_B, 1},
      {SDL_CONTROLLER_BUTTON_X, 2},          {SDL_CONTROLLER_BUTTON_Y, 3},
      {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 4}, {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 5},
      {SDL_CONTROLLER_BUTTON_BACK, 6},       {SDL_CONTROLLER_BUTTON_START, 7},
      {SDL_CONTROLLER_BUTTON_LEFTSTICK, 8},  {SDL_CONTROLLER_BUTTON_RIGHTSTICK, 9},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(SDL_JoystickSetVirtualButton(handle, c.button, SDL_PRESSED), 0);
    DIJOYSTATE s = Read();
    for (int b = 0; b < 32; ++b) EXPECT_EQ(s.rgbButtons[b], b == c.engine ? 128 : 0) << int(c.button) << " " << b;
    EXPECT_EQ(s.rgdwPOV[0], 0xFFFFFFFFu) << "a button is no D-pad direction";
    // Released again so that the next case has a single button down.
    ASSERT_EQ(SDL_JoystickSetVirtualButton(handle, c.button, SDL_RELEASED), 0);
  }
  struct Pad {
    std::vector<SDL_GameControllerButton> held;
    uint32_t pov;
  } pads[] = {
      {{SDL_CONTROLLER_BUTTON_DPAD_UP}, 0},
      {{SDL_CONTROLLER_BUTTON_DPAD_UP, SDL_CONTROLLER_BUTTON_DPAD_RIGHT}, 4500},
      {{SDL_CONTROLLER_BUTTON_DPAD_DOWN}, 18000},
      {{SDL_CONTROLLER_BUTTON_DPAD_DOWN, SDL_CONTROLLER_BUTTON_DPAD_LEFT}, 22500},
      {{SDL_CONTROLLER_BUTTON_DPAD_UP, SDL_CONTROLLER_BUTTON_DPAD_DOWN}, 0xFFFFFFFFu},
  };
  // Two neighbouring directions give the diagonal between them, up and right 4500; two opposite
  // ones cancel out and read as centred.
  for (const Pad& p : pads) {
    for (SDL_GameControllerButton b : p.held) ASSERT_EQ(SDL_JoystickSetVirtualButton(handle, b, SDL_PRESSED), 0);
    DIJOYSTATE s = Read();
    EXPECT_EQ(s.rgdwPOV[0], p.pov);
    for (uint8_t b : s.rgbButtons) EXPECT_EQ(b, 0) << "the D-pad is no button";
    for (SDL_GameControllerButton b : p.held) ASSERT_EQ(SDL_JoystickSetVirtualButton(handle, b, SDL_RELEASED), 0);
  }
  ASSERT_EQ(SDL_JoystickSetVirtualButton(handle, SDL_CONTROLLER_BUTTON_DPAD_LEFT, SDL_PRESSED), 0);
  EXPECT_EQ(JoystickPovX(index), -1);
  EXPECT_EQ(JoystickPovY(index), 0);
}

// Magnitudes run from 0 to 10000, and values outside are clamped, so -4 gives 0 and 20000 the full
// level. The scaled result loses its fraction: 2500 * 32767 / 10000 is 8191.75 and gives 8191.
TEST(ForceLevels, HapticAndRumble) {
  struct Case {
    int32_t magnitude;
    int16_t haptic;
    uint16_t rumble;
  } cases[] = {{0, 0, 0}, {5000, 16383, 32767}, {10000, 32767, 65535}, {2500, 8191, 16383}, {-4, 0, 0},
               {20000, 32767, 65535}};
  for (const Case& c : cases) {
    EXPECT_EQ(platform::HapticLevel(c.magnitude), c.haptic) << c.magnitude;
    EXPECT_EQ(platform::RumbleStrength(c.magnitude), c.rumble) << c.magnitude;
  }
}

}  // namespace
