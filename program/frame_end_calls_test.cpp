/*
 * Tests typed-character queueing and line editing, and also the pause state, assertions, the
 * Escape flag, screen turning and the frame period. The queue tests run on an InputDevices made
 * anew for each test, with no window. Several other tests change global state and put it back at
 * their end, since later tests share the process.
 */
#include "program/frame_end_calls.h"

#include <gtest/gtest.h>

#include <string>

#include "devices/input_devices.h"
#include "frame/call_by_name.h"
#include "frame/screen_object.h"
#include "program/program.h"
#include "runtime/error_words.h"

namespace {

struct WithInputObject : ::testing::Test {
  void SetUp() override { InputObject = new InputDevices; }
  void TearDown() override {
    delete InputObject;
    InputObject = nullptr;
  }
  // Stopping at 0 loses nothing, because a zero byte is never queued.
  std::string Drain() {
    std::string out;
    for (int32_t c; (c = InputObject->PopTypedChar()) != 0;) out += char(c);
    return out;
  }
};

// The cases share one queue, which Drain empties between them. 0x200 has a low byte of 0 and is
// therefore dropped.
TEST_F(WithInputObject, QueueRules) {
  struct Case {
    const char* name;
    std::vector<int32_t> typed;
    std::string queued;
  } cases[] = {
      {"printable and high bytes", {'a', ' ', 0xFF, 0xA0}, "a \xff\xa0"},
      {"carriage return becomes line feed", {13, 10}, "\n\n"},
      {"backspace and tab stay", {8, 9}, "\b\t"},
      {"control characters are dropped", {0, 1, 7, 11, 27, 31}, ""},
      {"only the low byte counts", {0x100 + 'x', 0x200}, "x"},
  };
  for (const Case& c : cases) {
    for (int32_t code : c.typed) QueueTypedChar(code);
    EXPECT_EQ(Drain(), c.queued) << c.name;
  }
}

TEST_F(WithInputObject, SixteenAtMost) {
  // "ab", Return and 20 letters within one frame: 16 characters in all.
  QueueTypedChar('a');
  QueueTypedChar('b');
  QueueTypedChar(13);
  // Three places are taken, so 13 of the 20 letters fit, 'c' to 'o', and the last seven are
  // dropped.
  for (int i = 0; i < 20; ++i) QueueTypedChar('c' + i);
  EXPECT_EQ(InputObject->typedChars.count, 16);
  EXPECT_EQ(InputObject->typedChars.capacity, 512);  // the first block, never outgrown
  EXPECT_EQ(Drain(), std::string("ab\ncdefghijklmno"));
  QueueTypedChar('z');
  EXPECT_EQ(Drain(), "z");
}

TEST_F(WithInputObject, PopAndDrop) {
  EXPECT_EQ(InputObject->PopTypedChar(), 0);
  EXPECT_FALSE(InputObject->DropTypedChar());
  QueueTypedChar(200);
  QueueTypedChar('q');
  // 200 - 256 = -56.
  EXPECT_EQ(InputObject->PopTypedChar(), -56);  // a signed byte
  EXPECT_TRUE(InputObject->DropTypedChar());
  EXPECT_FALSE(InputObject->DropTypedChar());
}

// In the first case two backspaces turn "abc" into "a", then 'x' makes "ax" and 13 ends the line.
// Backspace on an empty text must do nothing.
TEST(LineInput, EditingKeys) {
  struct Case {
    const char* start;
    std::vector<int32_t> keys;
    const char* result;
    bool ended;
  } cases[] = {
      {"abc", {8, 8, 'x', 13}, "ax", true},
      {"", {8, 8, 'k'}, "k", false},
      {"a", {9, 10}, "a\t", true},
      {"n", {0, 0}, "n", false},
      {"", {-56}, "\xc8", false},
  };
  for (const Case& c : cases) {
    EngineString text(c.start);
    bool ended = false;
    for (int32_t k : c.keys) {
      // A key that ends the line has to be the last of its case.
      ASSERT_FALSE(ended) << c.start;
      ended = LineInputKey(text, k);
    }
    EXPECT_STREQ(text.data, c.result) << c.start;
    EXPECT_EQ(ended, c.ended) << c.start;
  }
}

// Losing the focus pauses only while AutoPause is set, and switching AutoPause off lifts a pause
// in force. The last line restores the value the test began with.
TEST(PausedState, Transitions) {
  AutoPause = 1;
  Paused = 0;
  UpdatePausedState(1);
  EXPECT_EQ(Paused, 1);
  UpdatePausedState(1);
  EXPECT_EQ(Paused, 1);
  UpdatePausedState(0);
  EXPECT_EQ(Paused, 0);
  AutoPause = 0;
  UpdatePausedState(1);
  EXPECT_EQ(Paused, 0);
  SetAutoPause(1);
  UpdatePausedState(1);
  EXPECT_EQ(Paused, 1);
  SetAutoPause(0);  // resumes at once
  EXPECT_EQ(Paused, 0);
  EXPECT_EQ(AutoPause, 0);
  SetAutoPause(1);
  EXPECT_EQ(Paused, 0);
  AutoPause = 1;
}

TEST(Assertion, ZeroIsFatalWithCode21) {
  AssertValue(5);
  EXPECT_EQ(LastErrorCode, 0);
  EXPECT_EXIT(
      {
        SetFatalHandler([] { exit(LastErrorCode); });
        AssertValue(0);
      },
      ::testing::ExitedWithCode(21), "");
}

TEST(EscapeFlag, Getter) {
  // A fraction must count as set; conversion to an integer would make it 0.
  SetEscapeEndsProgram(0.5);
  EXPECT_EQ(GetEscapeEndsProgram(), 1);
  SetEscapeEndsProgram(0);
  EXPECT_EQ(GetEscapeEndsProgram(), 0);
  SetEscapeEndsProgram(1);
}

// For a 640 x 480 window, orientation 1 maps x, y to y, 639 - x, so 10, 20 becomes 20, 629.
// Orientation 3 gives 479 - y, x, hence 459, 10. An unknown orientation such as 7 changes nothing.
TEST(Orientation, Transforms) {
  OpenGLLumivane screen;
  screen.width = 640;
  screen.height = 480;
  struct Case {
    int orientation;
    int x, y, ox, oy;  // window point and its screen point
  } cases[] = {
      {0, 5, 7, 5, 7}, {1, 0, 0, 0, 639}, {2, 0, 0, 639, 479}, {3, 0, 0, 479, 0},
      {1, 10, 20, 20, 629}, {3, 10, 20, 459, 10}, {7, 3, 4, 3, 4},
  };
  for (const Case& c : cases) {
    screen.orientation = c.orientation;
    int32_t x = c.x, y = c.y;
    screen.OrientPoint(x, y);
    EXPECT_EQ(x, c.ox) << c.orientation;
    EXPECT_EQ(y, c.oy) << c.orientation;
    screen.UnorientPoint(x, y);
    EXPECT_EQ(x, c.x) << c.orientation;
    EXPECT_EQ(y, c.y) << c.orientation;
  }
  // Vectors turn the opposite way to OrientPoint, as UnorientPoint does but without the offset:
  // orientation 1 makes 3, 4 into -4, 3.
  struct VectorCase {
    int orientation, dx, dy, odx, ody;
  } vectors[] = {{0, 3, 4, 3, 4}, {1, 3, 4, -4, 3}, {2, 3, 4, -3, -4}, {3, 3, 4, 4, -3}};
  for (const VectorCase& c : vectors) {
    screen.orientation = c.orientation;
    int32_t dx = c.dx, dy = c.dy;
    screen.OrientVector(dx, dy);
    EXPECT_EQ(dx, c.odx);
    EXPECT_EQ(dy, c.ody);
  }
  // Rectangles also go from screen to window. Their sizes turn as vectors and may become negative,
  // so the corner can be the right or bottom one: under orientation 2, x is 639 - 10 = 629 and the
  // width -100.
  struct RectCase {
    int orientation, x, y, w, h, ox, oy, ow, oh;
  } rects[] = {
      {1, 0, 0, 480, 640, 639, 0, -640, 480},
      {2, 10, 20, 100, 50, 629, 459, -100, -50},
      {3, 10, 20, 100, 50, 20, 469, 50, -100},
  };
  for (const RectCase& c : rects) {
    screen.orientation = c.orientation;
    int32_t x = c.x, y = c.y, w = c.w, h = c.h;
    screen.OrientRect(x, y, w, h);
    EXPECT_EQ(x, c.ox) << c.orientation;
    EXPECT_EQ(y, c.oy) << c.orientation;
    EXPECT_EQ(w, c.ow) << c.orientation;
    EXPECT_EQ(h, c.oh) << c.orientation;
  }
}

// Zero and negative rates give a fixed period of 2 ms instead of a division.
TEST(FrameRate, Period) {
  OpenGLLumivane screen;
  screen.SetFrameRate(30);
  EXPECT_DOUBLE_EQ(screen.framePeriod, 1000.0 / 30);
  screen.SetFrameRate(0);
  EXPECT_DOUBLE_EQ(screen.framePeriod, 2.0);
  screen.SetFrameRate(-1);
  EXPECT_DOUBLE_EQ(screen.framePeriod, 2.0);
}

}  // namespace
