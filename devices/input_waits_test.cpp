/*
 * Feeds key codes one at a time to LineInputKey and checks the text and whether the line ended.
 */
#include "devices/input_waits.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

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
      // Fails if a case lists keys after the one that ends the line.
      ASSERT_FALSE(ended) << c.start;
      ended = LineInputKey(text, k);
    }
    EXPECT_STREQ(text.data, c.result) << c.start;
    EXPECT_EQ(ended, c.ended) << c.start;
  }
}

}  // namespace
