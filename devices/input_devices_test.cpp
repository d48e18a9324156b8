/*
 * Checks the queue of typed characters: which codes enter it, how many it holds and how they come
 * out. QueueTypedChar is given no object, so the fixture puts a fresh InputDevices into the global
 * InputObject for each test, and the tests read the result back through that global.
 */
#include "devices/input_devices.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct WithInputObject : ::testing::Test {
  void SetUp() override { InputObject = new InputDevices; }
  void TearDown() override {
    delete InputObject;
    InputObject = nullptr;
  }
  // Stops at 0, which is what an empty queue gives; a typed 0 is never queued, so it cannot end
  // the loop early.
  std::string Drain() {
    std::string out;
    for (int32_t c; (c = InputObject->PopTypedChar()) != 0;) out += char(c);
    return out;
  }
};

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
  // The letters c to o take the 13 places left after the first three; p to v are dropped.
  for (int i = 0; i < 20; ++i) QueueTypedChar('c' + i);
  EXPECT_EQ(InputObject->typedChars.count, 16);
  EXPECT_EQ(InputObject->typedChars.capacity, 512);  // the first block, never outgrown
  EXPECT_EQ(Drain(), std::string("ab\ncdefghijklmno"));
  // Popping makes room again, so the limit holds for waiting characters only.
  QueueTypedChar('z');
  EXPECT_EQ(Drain(), "z");
}

TEST_F(WithInputObject, PopAndDrop) {
  EXPECT_EQ(InputObject->PopTypedChar(), 0);
  EXPECT_FALSE(InputObject->DropTypedChar());
  QueueTypedChar(200);
  QueueTypedChar('q');
  EXPECT_EQ(InputObject->PopTypedChar(), -56);  // a signed byte
  EXPECT_TRUE(InputObject->DropTypedChar());
  EXPECT_FALSE(InputObject->DropTypedChar());
}

}  // namespace
