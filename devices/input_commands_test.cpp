// The key, mouse and joystick commands on recorded controller states and a screen object
// without a window (orientation and size only).
#include "devices/input_commands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "devices/input_devices.h"
#include "frame/screen_object.h"
#include "platform/input.h"
#include "system/program_objects.h"

namespace {

// One recorded PlayForce call. The fields stand in the order of that method's arguments, so
// push_back can fill them from a brace list, and the Rumble table uses the same type for its
// expected values.
struct Force {
  int32_t magnitude, dirX, dirY;
  uint32_t durationMs, iterations;
};

// A controller whose readings the test sets and whose forces it can look at afterwards.
// AddJoystick takes ownership of it, so the tests create it with new and never delete it
// themselves.
class FakeJoystick final : public platform::Joystick {
 public:
  explicit FakeJoystick(std::string name) : name_(std::move(name)) {}
  // Counts every attempt, attached or not, so a test can prove that a call never reached the
  // device. Detached, it reports failure and hands out a default reading instead of the stored
  // state.
  bool Read(platform::JoystickReading& out) override {
    ++reads;
    out = attached ? state : platform::JoystickReading();
    return attached;
  }
  // Cuts the name to size - 1 bytes and always terminates it, so size must be at least 1. A
  // 600-character name offered a buffer of 522 is cut to 521 characters and the zero.
  void Name(char* out, int32_t size) override {
    size_t n = name_.size() < size_t(size - 1) ? name_.size() : size_t(size - 1);
    memcpy(out, name_.data(), n);
    out[n] = 0;
  }
  void PlayForce(int32_t m, int32_t x, int32_t y, uint32_t ms, uint32_t it) override {
    forces.push_back({m, x, y, ms, it});
  }
  platform::JoystickReading state;
  bool attached = true;
  int reads = 0;
  std::vector<Force> forces;

 private:
  std::string name_;
};

// The commands work on global objects, so each test gets a new input object and screen object.
// Init is not called: the window pointer stays null and the tests write positions, keys and
// controller states straight into the objects.
struct InputCommands : ::testing::Test {
  void SetUp() override {
    InputObject = new InputDevices;
    ScreenObject = new OpenGLLumivane;
    // The position table in MousePositionOnTheScreen is worked out for 640 by 480; a change here
    // changes its expected numbers.
    ScreenObject->Context().width = 640;
    ScreenObject->Context().height = 480;
    // This becomes joystick 0. The pointer kept here is only borrowed and is valid until TearDown
    // deletes the input object.
    pad = new FakeJoystick("Pad One, Pad One");
    ASSERT_TRUE(InputObject->AddJoystick(pad));
    // The counter is a global that outlives the fixture. A count left by an earlier test would
    // shift the call on which KeyState polls.
    KeyPollCounter = 0;
  }
  void TearDown() override {
    // The destructor deletes every joystick added, pad included.
    delete InputObject;
    InputObject = nullptr;
    delete ScreenObject;
    ScreenObject = nullptr;
  }
  MouseRecord& Mouse() { return InputObject->mice[InputObject->currentMouse]; }
  FakeJoystick* pad = nullptr;
};

TEST_F(InputCommands, KeyStatePollsOnEvery129thCall) {
  // Calls 1 to 128 only count up; the 129th finds the count at its limit, polls and starts again
  // from 0.
  for (int i = 1; i <= 128; ++i) {
    KeyState(30);
    ASSERT_EQ(KeyPollCounter, i);
  }
  KeyState(30);  // this one polls
  EXPECT_EQ(KeyPollCounter, 0);
  KeyState(30);
  EXPECT_EQ(KeyPollCounter, 1);
}

TEST_F(InputCommands, KeyStateTestsTheLowByte) {
  // Written into the snapshot by hand. The nine calls below start from a count of 0 and stay far
  // under 129, so no poll replaces these bytes.
  InputObject->keyState[1] = 0x80;
  InputObject->keyState[200] = 0x80;
  InputObject->keyState[57] = 0x7F;  // only bit 7 means down
  struct Case {
    // Only the low byte picks the key: 257 and -255 both give 1, and 456 gives 200. 129 stays 129,
    // which shows that bit 7 of the number is not cut off.
    int32_t key, down;
  } cases[] = {{1, 1}, {257, 1}, {-255, 1}, {2, 0}, {200, 1}, {456, 1}, {57, 0}, {0, 0}, {129, 0}};
  for (const Case& c : cases) EXPECT_EQ(KeyState(c.key), c.down) << c.key;
}

TEST_F(InputCommands, TypedKeyString) {
  EXPECT_STREQ(TypedKeyString().data, "");
  // Appended directly, past the filter in QueueTypedChar, so this test covers only the reading
  // side: oldest first, one character per call.
  InputObject->typedChars.Append('a');
  InputObject->typedChars.Append('b');
  InputObject->typedChars.Append(200);
  EXPECT_STREQ(TypedKeyString().data, "a");
  EXPECT_STREQ(TypedKeyString().data, "b");
  EngineString high = TypedKeyString();
  EXPECT_EQ(high.length, 1);
  // Where char is signed the byte 200 reads back as -56, so it is cast before comparing.
  EXPECT_EQ(uint8_t(high.data[0]), 200);
  EXPECT_STREQ(TypedKeyString().data, "");
}

TEST_F(InputCommands, JoystickAxesHatAndButtons) {
  using Set = std::function<void(platform::JoystickReading&)>;
  // One input is set per row and one command is read. Full deflection of 32768 is expected as
  // exactly 1, although the divisor is 32767. At orientation 1 a stick at (x, y) reads as (-y, x),
  // at 2 as (-x, -y) and at 3 as (y, -x). A hat at 4500 is up and right, so x is 1 and y is -1,
  // while 9001 is not rounded to 9000 and reads 0.
  struct Case {
    const char* what;
    Set set;
    int32_t orientation;
    double (*command)(int32_t);
    double expected;
  } cases[] = {
      {"X full right", [](auto& s) { s.axes[0] = 32768; }, 0, JoystickX, 1},
      {"X full left", [](auto& s) { s.axes[0] = -32768; }, 0, JoystickX, -1},
      {"X at rest", [](auto&) {}, 0, JoystickX, 0},
      {"X half", [](auto& s) { s.axes[0] = 16000; }, 0, JoystickX, 16000 / 32767.0},
      {"Y down", [](auto& s) { s.axes[1] = 32767; }, 0, JoystickY, 1},
      {"Y down, turned once", [](auto& s) { s.axes[1] = 32767; }, 1, JoystickX, -1},
      {"X right, turned three times", [](auto& s) { s.axes[0] = 32767; }, 3, JoystickY, -1},
      {"X right, upside down", [](auto& s) { s.axes[0] = 32767; }, 2, JoystickX, -1},
      {"Z is not turned", [](auto& s) { s.axes[2] = 32768; }, 2, JoystickZ, 1},
      {"RX turned", [](auto& s) { s.axes[3] = 32768; }, 2, JoystickRX, -1},
      {"RY turned once", [](auto& s) { s.axes[3] = -32768; }, 1, JoystickRY, -1},
      {"RZ is not turned", [](auto& s) { s.axes[5] = -32768; }, 1, JoystickRZ, -1},
      {"hat 4500 x", [](auto& s) { s.hats[0] = 4500; }, 0, JoystickPovX, 1},
      {"hat 4500 y", [](auto& s) { s.hats[0] = 4500; }, 0, JoystickPovY, -1},
      {"hat 4500 x upside down", [](auto& s) { s.hats[0] = 4500; }, 2, JoystickPovX, -1},
      {"hat 4500 y upside down", [](auto& s) { s.hats[0] = 4500; }, 2, JoystickPovY, 1},
      {"hat left, turned once", [](auto& s) { s.hats[0] = 27000; }, 1, JoystickPovY, -1},
      {"hat 22500 y", [](auto& s) { s.hats[0] = 22500; }, 0, JoystickPovY, 1},
      {"hat between angles", [](auto& s) { s.hats[0] = 9001; }, 0, JoystickPovX, 0},
      {"hat centred x", [](auto&) {}, 0, JoystickPovX, 0},
      {"hat centred y", [](auto&) {}, 0, JoystickPovY, 0},
      {"winmm's centre", [](auto& s) { s.hats[0] = 65535; }, 0, JoystickPovY, 0},
      {"only the first hat", [](auto& s) { s.hats[1] = 0; }, 0, JoystickPovY, 0},
  };
  for (const Case& c : cases) {
    // Starts from a default reading, whose hats are centred, so nothing set by the row before can
    // affect this one.
    pad->state = platform::JoystickReading();
    c.set(pad->state);
    ScreenObject->Context().orientation = c.orientation;
    EXPECT_DOUBLE_EQ(c.command(0), c.expected) << c.what;
  }
}

TEST_F(InputCommands, JoystickButtons) {
  pad->state.buttons[0] = 128;
  pad->state.buttons[31] = 128;
  // The raw byte comes back, not 0 or 1: a stored 7 must be returned as 7.
  pad->state.buttons[5] = 7;
  struct Case {
    int32_t button, expected;
  } cases[] = {{0, 128}, {31, 128}, {5, 7}, {1, 0}, {32, 0}, {-1, 0}, {1 << 30, 0}};
  for (const Case& c : cases) EXPECT_EQ(JoystickButton(0, c.button), c.expected) << c.button;
  // Taken after the loop, whose valid button numbers do read the device, so that only the two
  // calls below are measured.
  int before = pad->reads;
  JoystickButton(0, 32);
  JoystickButton(0, -1);
  EXPECT_EQ(pad->reads, before);  // refused numbers read nothing
}

TEST_F(InputCommands, JoystickDigital) {
  struct Case {
    // The threshold itself counts: 29999 gives 0 and 30000 gives 1, and likewise -29999 gives 0
    // and -30000 gives -1.
    int32_t lx, ly, x, y;
  } cases[] = {{29999, 0, 0, 0}, {30000, 0, 1, 0}, {-30001, 32768, -1, 1}, {-29999, -30000, 0, -1}};
  pad->state.buttons[0] = 128;
  // The second output is button byte 1. Pressing button 2 instead shows that its byte does not end
  // up there, so b2 must stay 0.
  pad->state.buttons[2] = 128;
  for (const Case& c : cases) {
    pad->state.axes[0] = c.lx;
    pad->state.axes[1] = c.ly;
    ScreenObject->Context().orientation = 2;  // digital values are never turned
    int32_t x, y, b1, b2;
    JoystickDigitalInt(x, y, b1, b2);
    EXPECT_EQ(x, c.x) << c.lx;
    EXPECT_EQ(y, c.y) << c.ly;
    EXPECT_EQ(b1, 128);
    EXPECT_EQ(b2, 0);
    double dx, dy, d1, d2;
    JoystickDigital(dx, dy, d1, d2);
    EXPECT_EQ(dx, c.x);
    EXPECT_EQ(dy, c.y);
    EXPECT_EQ(d1, 128);
    EXPECT_EQ(d2, 0);
  }
}

TEST_F(InputCommands, MissingAndDetachedControllersReadNeutral) {
  // Joystick 0 is deflected on purpose: if a bad index fell back to it, the neutral checks below
  // would fail.
  pad->state.axes[0] = 32768;
  pad->state.hats[0] = 0;
  pad->state.buttons[0] = 128;
  // Joystick 1, 10 and -1 do not exist: neutral, and a centred hat is not "up".
  for (int32_t index : {1, 9, 10, -1}) {
    EXPECT_EQ(JoystickX(index), 0) << index;
    EXPECT_EQ(JoystickPovY(index), 0) << index;
    EXPECT_EQ(JoystickButton(index, 0), 0) << index;
    // Left uninitialised, because ReadJoystick must fill in the neutral state even when it returns
    // false.
    DIJOYSTATE s;
    EXPECT_FALSE(InputObject->ReadJoystick(s, index));
    EXPECT_EQ(s.rgdwPOV[0], 0xFFFFFFFFu);
  }
  // A hat value of 0 is the direction up, not the centre, so the existing controller reads -1
  // here.
  EXPECT_EQ(JoystickPovY(0), -1);
  pad->attached = false;
  DIJOYSTATE s;
  // Still true, because the slot holds a controller; only its reading failed. The deflected state
  // set above must not show through.
  EXPECT_TRUE(InputObject->ReadJoystick(s, 0));
  for (uint32_t p : s.rgdwPOV) EXPECT_EQ(p, 0xFFFFFFFFu);
  EXPECT_EQ(s.lX, 0);
  EXPECT_EQ(s.rgbButtons[0], 0);
  EXPECT_EQ(JoystickPovY(0), 0);
}

TEST_F(InputCommands, ReadJoystickCopiesEveryField) {
  // Every field gets its own value, axes 1000 to 8000 and hats 0, 4500, 9000 and 13500, so two
  // swapped fields would be noticed.
  for (int i = 0; i < 8; ++i) pad->state.axes[i] = 1000 * (i + 1);
  for (int i = 0; i < 4; ++i) pad->state.hats[i] = 4500u * uint32_t(i);
  for (int i = 0; i < 32; ++i) pad->state.buttons[i] = uint8_t(i);
  DIJOYSTATE s;
  ASSERT_TRUE(InputObject->ReadJoystick(s, 0));
  const int32_t axes[] = {s.lX, s.lY, s.lZ, s.lRx, s.lRy, s.lRz, s.rglSlider[0], s.rglSlider[1]};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(axes[i], 1000 * (i + 1)) << i;
  for (int i = 0; i < 4; ++i) EXPECT_EQ(s.rgdwPOV[i], 4500u * uint32_t(i)) << i;
  for (int i = 0; i < 32; ++i) EXPECT_EQ(s.rgbButtons[i], i) << i;
}

TEST_F(InputCommands, NamesAndCount) {
  EXPECT_EQ(JoystickCount(), 1);
  EXPECT_STREQ(JoystickName(0).data, "Pad One, Pad One");
  EXPECT_STREQ(JoystickName(1).data, "");
  EXPECT_STREQ(JoystickName(-1).data, "");
  ASSERT_TRUE(InputObject->AddJoystick(new FakeJoystick(std::string(600, 'n'))));
  // The stored name is cut to 521 characters, which leaves room for the terminating zero in its
  // 522 bytes.
  EXPECT_EQ(JoystickName(1).length, kJoystickNameSize - 1);
  // Places 0 and 1 are taken already, so this fills 2 to 9.
  for (int i = 2; i < kMaxJoysticks; ++i) ASSERT_TRUE(InputObject->AddJoystick(new FakeJoystick("more")));
  // A refused device is deleted by AddJoystick, so the object made here does not leak.
  EXPECT_FALSE(InputObject->AddJoystick(new FakeJoystick("eleventh")));
  EXPECT_EQ(JoystickCount(), 10);
}

TEST_F(InputCommands, Rumble) {
  const double nan = std::nan("");
  // x and y are clamped to -1..1 first, so 2 acts as 1. The magnitude is (x * x + y * y) * 5000:
  // 0.5 and -0.5 give 2500, and -1 with -1 gives 10000. Directions are scaled by 32767 and cut
  // toward zero, so 0.5 becomes 16383. A length of 0.5 ms cuts to 0 and plays nothing, while 1e12
  // saturates at 2147483647. A NaN direction counts as 0, and that empty force is still sent.
  struct Case {
    int32_t index;
    double ms, x, y;
    bool plays;
    Force force;
  } cases[] = {
      {0, 250, 2, 0, true, {5000, 32767, 0, 250, 1}},
      {0, 100, 0.5, -0.5, true, {2500, 16383, -16383, 100, 1}},
      {0, 40, -1, -1, true, {10000, -32767, -32767, 40, 1}},
      // No length plays nothing: 0 would reach the device as a rumble without end.
      {0, nan, 1, 0, false, {}},
      {0, 0, 1, 0, false, {}},
      {0, 0.5, 1, 0, false, {}},
      {0, -5, 0, 1, false, {}},
      {0, 1e12, 0, 1, true, {5000, 0, 32767, 2147483647u, 1}},
      {0, 1, 0, 1, true, {5000, 0, 32767, 1, 1}},
      {0, 10, nan, 0, true, {0, 0, 0, 10, 1}},
      {3, 10, 1, 0, false, {}},
      {-1, 10, 1, 0, false, {}},
  };
  for (const Case& c : cases) {
    pad->forces.clear();
    JoystickRumble(c.index, c.ms, c.x, c.y);
    ASSERT_EQ(pad->forces.size(), c.plays ? 1u : 0u) << c.ms << " " << c.x;
    if (!c.plays) continue;
    const Force& f = pad->forces[0];
    EXPECT_EQ(f.magnitude, c.force.magnitude) << c.ms << " " << c.x;
    EXPECT_EQ(f.dirX, c.force.dirX) << c.x;
    EXPECT_EQ(f.dirY, c.force.dirY) << c.y;
    EXPECT_EQ(f.durationMs, c.force.durationMs) << c.ms;
    EXPECT_EQ(f.iterations, 1u);
  }
  pad->forces.clear();
  // JoystickRumble asks for one iteration in every row above; calling the object directly shows
  // that the count is handed on unchanged. No direction is given, yet the force is played because
  // its length is above 0.
  InputObject->PlayJoystickForce(0, 3, 20, 0, 0);
  ASSERT_EQ(pad->forces.size(), 1u);
  EXPECT_EQ(pad->forces[0].iterations, 3u);
}

TEST_F(InputCommands, MouseMovementTurnsWithTheScreen) {
  // The pointer has to be hidden for the hand-written positions to count: while it is shown,
  // GetMouseState starts from the reference point and ignores x and y of the record.
  SetPointerVisible(0);
  ASSERT_FALSE(InputObject->pointerShown);
  // The same movement of (5, -3) read under each orientation: 1 gives (y, -x), 2 gives (-x, -y)
  // and 3 gives (-y, x). Turns 1 and 3 go the opposite way to those of the stick axes.
  struct Case {
    int32_t orientation, axis0, axis1;
  } cases[] = {{0, 5, -3}, {1, -3, -5}, {2, -5, 3}, {3, 3, 5}};
  for (const Case& c : cases) {
    ScreenObject->Context().orientation = c.orientation;
    MouseRecord& r = Mouse();
    r.refX = r.refY = 100;
    r.x = 105;  // moved 5 right and 3 up since the last consume
    r.y = 97;
    EXPECT_EQ(MouseAxisValue(0), c.axis0) << c.orientation;
    EXPECT_EQ(MouseAxisValue(1), c.axis1) << c.orientation;
    EXPECT_EQ(MouseAxisValue(0), c.axis0) << "consumed by a look";
  }
  EXPECT_EQ(MouseAxisValue(6), 0);
  EXPECT_EQ(MouseAxisValue(-1), 0);
  Mouse().wheel = 3;
  // Looking writes the wheel sum back instead of clearing it, so the second look must find 3
  // again.
  EXPECT_EQ(MouseAxisValue(2), 3);
  EXPECT_EQ(MouseAxisValue(2), 3);
  for (int axis = 3; axis <= 5; ++axis) EXPECT_EQ(MouseAxisValue(axis), 0);
  int32_t x, y, b1, b2;
  ReadMouseInt(x, y, b1, b2);  // consumes
  // The consuming read moved the reference to the current position and cleared the wheel, so
  // nothing is left to report.
  EXPECT_EQ(MouseAxisValue(0), 0);
  EXPECT_EQ(MouseAxisValue(1), 0);
  EXPECT_EQ(MouseAxisValue(2), 0);
}

TEST_F(InputCommands, MousePositionOnTheScreen) {
  SetPointerVisible(0);
  // For a 640 by 480 window, orientation 1 turns screen (10, 20) into window (639 - 20, 10) =
  // (619, 10), 2 into (639 - 10, 479 - 20) = (629, 459) and 3 into (20, 479 - 10) = (20, 469).
  // Turned by 1 or 3 the screen is 480 wide and 640 high, so (600, 600) is pulled back to (480,
  // 600), which is window (39, 480).
  struct Case {
    int32_t orientation, setX, setY;  // SetMousePosition, screen coordinates
    int32_t readX, readY;             // ReadMouseInt
    int32_t refX, refY;               // the record afterwards, window coordinates
  } cases[] = {
      {0, 10, 20, 10, 20, 10, 20},
      {1, 10, 20, 10, 20, 619, 10},
      {2, 10, 20, 10, 20, 629, 459},
      {3, 10, 20, 10, 20, 20, 469},
      {0, 700, -5, 640, 0, 640, 0},
      {0, 640, 480, 640, 480, 640, 480},  // the edges themselves are allowed
      {1, 600, 600, 480, 600, 39, 480},   // turned screens swap the bounds
      {3, -7, 900, 0, 640, 640, 479},
  };
  for (const Case& c : cases) {
    // Has to be set before the position, which is converted to window coordinates with the
    // orientation of that moment.
    ScreenObject->Context().orientation = c.orientation;
    SetMousePosition(c.setX, c.setY);
    int32_t x, y, b1, b2;
    ReadMouseInt(x, y, b1, b2);
    EXPECT_EQ(x, c.readX) << c.orientation << " " << c.setX;
    EXPECT_EQ(y, c.readY) << c.orientation << " " << c.setY;
    EXPECT_EQ(b1, 0);
    EXPECT_EQ(b2, 0);
    // The limit is applied to the record too, not just to the returned values, so the next read
    // starts from a point on the screen.
    EXPECT_EQ(Mouse().refX, c.refX) << c.orientation << " " << c.setX;
    EXPECT_EQ(Mouse().refY, c.refY) << c.orientation << " " << c.setY;
    double dx, dy, d1, d2;
    // A second read without movement must give the same point: reading and writing back do not
    // drift through the conversion.
    ReadMouse(dx, dy, d1, d2);
    EXPECT_EQ(dx, c.readX);
    EXPECT_EQ(dy, c.readY);
  }
}

TEST_F(InputCommands, OneMouse) {
  EXPECT_EQ(MouseCount(), 1);
  // Every number, negative ones included, must leave record 0 selected, since currentMouse is used
  // as an index into the records without a check.
  for (int32_t n : {1, -1, -3, 5, 0}) {
    SelectMouse(n);
    EXPECT_EQ(InputObject->currentMouse, 0) << n;
  }
  EXPECT_FALSE(InputObject->AnyMouseButton());
}

TEST_F(InputCommands, PointerSwitch) {
  const double nan = std::nan("");
  struct Case {
    double show;
    // The value is compared with zero, not converted to an integer: 0.25 would become 0 that way,
    // yet it must show the pointer. -0.0 equals zero and hides it.
    bool shown;
  } cases[] = {{0, false}, {1, true}, {-0.0, false}, {nan, true}, {0.25, true}};
  for (const Case& c : cases) {
    SetPointerVisible(c.show);
    EXPECT_EQ(InputObject->pointerShown, c.shown) << c.show;
  }
}

TEST(InputDevicesObject, FreshObject) {
  // Built without Init, so these are the values of the constructor and the field initialisers
  // alone.
  InputDevices in;
  ASSERT_EQ(in.mice.count, 1);
  EXPECT_EQ(in.mice.capacity, 4);
  EXPECT_EQ(in.mice.growBy, 1);
  const MouseRecord& r = in.mice[0];
  EXPECT_EQ(r.x, 0);
  EXPECT_EQ(r.y, 0);
  // The reference starts 100 away from the position of 0; the two come together once Init reads
  // the pointer or a read is consumed.
  EXPECT_EQ(r.refX, 100);
  EXPECT_EQ(r.refY, 100);
  EXPECT_EQ(r.wheel, 0);
  EXPECT_FALSE(in.pointerShown);
  EXPECT_EQ(in.JoystickCount(), 0);
  EXPECT_EQ(in.typedChars.count, 0);
  EXPECT_EQ(in.typedChars.growBy, 128);
  EXPECT_EQ(in.typedChars.minCapacity, 512);
  for (int k = 0; k < 256; ++k) ASSERT_EQ(in.ScanCodeVkTable[k], k);
}

TEST(InputDevicesObject, KeyToCharacter) {
  // The dummy video layer brings SDL's default (US) keymap without a display.
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  InputDevices in;
  // Backspace and both Return keys get their control characters from ScanCodeToAscii itself. 300
  // must give 0: this method does not wrap key numbers as KeyState does, or 300 would act as 44
  // and give 'z'.
  struct Case {
    int32_t key, character;
  } cases[] = {
      {14, 8},  {28, 10},  {156, 10}, {29, 0},   {42, 0},  {54, 0},  {56, 0},  {58, 0},
      {69, 0},  {221, 0},  {30, 'a'}, {44, 'z'}, {2, '1'}, {11, '0'}, {57, ' '}, {12, '-'},
      {53, '/'}, {41, '`'}, {1, 0},   {15, 0},   {59, 0},  {0, 0},   {129, 0}, {300, 0},
      // The keypad's signs, digits and point; Delete and the arrows have no character.
      {55, '*'}, {74, '-'}, {78, '+'}, {181, '/'}, {71, '7'}, {82, '0'}, {83, '.'},
      {211, 0},  {200, 0},  {199, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(in.ScanCodeToAscii(c.key), c.character) << c.key;
}

TEST(InputDevicesObject, UsLayoutWithShiftAndCapsLock) {
  // Shift and Caps Lock cancel out on letters, so 30 with both gives 'a', while Caps Lock alone
  // leaves key 2 at '1'. Backspace, 14, gives 0 here because the table holds no control
  // characters.
  struct Case {
    int32_t key;
    bool shift, caps;
    int32_t character;
  } cases[] = {
      {30, false, false, 'a'}, {30, true, false, 'A'},  {30, false, true, 'A'}, {30, true, true, 'a'},
      {2, true, false, '!'},   {2, false, true, '1'},   {11, true, false, ')'}, {13, true, false, '+'},
      {40, true, false, '"'},  {41, true, true, '~'},   {43, true, false, '|'}, {53, true, false, '?'},
      {86, true, false, '|'},  {57, true, false, ' '},  {55, true, false, '*'}, {71, true, false, '7'},
      {83, true, true, '.'},   {16, true, false, 'Q'},  {50, false, true, 'M'}, {211, true, false, 0},
      {14, true, false, 0},    {-1, false, false, 0},   {256, true, false, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(UsKeyCharacter(c.key, c.shift, c.caps), c.character) << c.key << " " << c.shift << c.caps;
}

}  // namespace
