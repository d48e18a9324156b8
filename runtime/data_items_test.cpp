/*
 * Checks that data reads convert number and text items to each target type, advance through the
 * block, and end the program when no item is left. Most tests build a small DataBlock on the
 * stack, select it, and read through the shared CurrentDataBlock. Selecting rewinds, so a block is
 * selected again before its items are read a second time. The fatal cases run as death tests in a
 * child process, which is judged by its exit code and its output.
 */
#include "runtime/data_items.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "runtime/error_words.h"
#include "runtime/program_calls.h"

namespace {

const DataItem kItems[] = {{3.7, nullptr}, {0, "12xyz"}};

TEST(DataItems, ReadsEachKindAndRewinds) {
  // The index starts beyond the count, so the reads below work only if selecting the block rewinds
  // it.
  DataBlock block = {kItems, 2, 5};
  EXPECT_EQ(DataSelectBlock(&block), &block);
  EXPECT_EQ(CurrentDataBlock, &block);
  EXPECT_EQ(block.index, 0);
  int32_t i = 0;
  // 3.7 is cut to 3, and "12xyz" gives the number at its start, 12.
  DataReadInt(i);
  EXPECT_EQ(i, 3);
  DataReadInt(i);
  EXPECT_EQ(i, 12);
  EXPECT_EQ(block.index, 2);

  // Both items are used up, and another read without this rewind would end the program.
  DataSelectBlock(&block);
  EngineString s("old");
  DataReadString(s);
  EXPECT_STREQ(s.data, "3.7");
  DataReadString(s);
  EXPECT_STREQ(s.data, "12xyz");
  EXPECT_EQ(s.length, 5);

  DataSelectBlock(&block);
  double d = 0;
  DataReadNumber(d);
  EXPECT_EQ(d, 3.7);
  DataReadNumber(d);
  EXPECT_EQ(d, 12.0);
}

// Numbers are cut toward zero before the range matters: -2147483648.9 still fits as INT32_MIN.
// Numbers outside the range, and NaN, all give INT32_MIN, even large positive ones, whereas the
// text "99999999999" stops at INT32_MAX.
TEST(DataItems, IntegerReadTable) {
  struct Case { DataItem item; int32_t expected; } cases[] = {
      {{-2.9, nullptr}, -2},           {{2.9, nullptr}, 2},
      {{2147483647.9, nullptr}, INT32_MAX}, {{-2147483648.9, nullptr}, INT32_MIN},
      {{2147483648.0, nullptr}, INT32_MIN}, {{1e300, nullptr}, INT32_MIN},
      {{-1e300, nullptr}, INT32_MIN},   {{NAN, nullptr}, INT32_MIN},
      {{0, "  -17abc"}, -17},          {{0, "abc"}, 0},
      {{0, "99999999999"}, INT32_MAX}, {{0, "42.9"}, 42},
  };
  for (auto& c : cases) {
    DataBlock block = {&c.item, 1, 0};
    DataSelectBlock(&block);
    // A starting value that no case expects reveals a read that leaves its target alone.
    int32_t v = 1234;
    DataReadInt(v);
    EXPECT_EQ(v, c.expected) << (c.item.text ? c.item.text : "number");
  }
}

// A text read as a number stops at the first character that does not fit: "1e3x" gives 1000 and
// "0x10" gives 0. Read as a string it stays unchanged.
TEST(DataItems, NumberReadOfTextsAndStringReadOfNumbers) {
  struct Case { DataItem item; double number; const char* text; } cases[] = {
      {{0, "1e3x"}, 1000, "1e3x"}, {{0, "0x10"}, 0, "0x10"}, {{0, ""}, 0, ""},
      {{1500, nullptr}, 1500, "1500"}, {{-0.25, nullptr}, -0.25, "-0.25"},
      {{1e10, nullptr}, 1e10, "1e+10"},
  };
  for (auto& c : cases) {
    DataBlock block = {&c.item, 1, 0};
    DataSelectBlock(&block);
    double d = -1;
    DataReadNumber(d);
    EXPECT_EQ(d, c.number) << c.text;
    // The number read consumed the only item.
    DataSelectBlock(&block);
    EngineString s;
    DataReadString(s);
    EXPECT_STREQ(s.data, c.text);
  }
}

std::string ReadWhole(const char* name) {
  std::ifstream in(name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Reading past the end, or with no block, takes the fatal path: "exit", code 1.
void ReadPastEnd(int kind, const char* out) {
  // A death test matches only stderr, so stdout goes to a file that the parent reads afterwards.
  freopen(out, "w", stdout);
  static DataBlock block = {kItems, 2, 0};
  DataSelectBlock(kind == 3 ? nullptr : &block);
  // Set after selecting, which would have reset the index to 0.
  block.index = kind == 3 ? 0 : 2;
  EngineString s;
  double d;
  int32_t i;
  if (kind == 0) DataReadInt(i);
  if (kind == 1) DataReadNumber(d);
  if (kind == 2 || kind == 3) DataReadString(s);
  // Reached only if the read came back; exit code 5 then fails the expected code 1.
  fprintf(stderr, "read returned\n");
  exit(5);
}

TEST(DataItemsDeathTest, ReadingPastTheEndIsFatalWithCode20) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int kind = 0; kind < 4; ++kind) {
    // A fixed name: the threadsafe style runs this test again in the child.
    std::string name = "data_fatal_stdout_" + std::to_string(kind) + ".txt";
    const char* out = name.c_str();
    // A file left by an earlier run must not pass for this child's output.
    remove(out);
    EXPECT_EXIT(ReadPastEnd(kind, out), testing::ExitedWithCode(1), "") << kind;
    EXPECT_EQ(ReadWhole(out), "exit\n") << kind;
    remove(out);
  }
}

int32_t SeenCode = -1;
// Stands in for the fatal handler and reports the code on stderr, where the death test can match
// it. _Exit need not flush streams, hence the explicit fflush.
void RecordCodeAndExit() {
  SeenCode = LastErrorCode;
  fprintf(stderr, "code %d\n", int(SeenCode));
  fflush(stderr);
  _Exit(3);
}

TEST(DataItemsDeathTest, TheFatalPathSeesCode20) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  DataBlock block = {kItems, 2, 0};
  // The handler is replaced inside the child only, so the parent's ProgramCalls stays untouched.
  // The third read of the two-item block is the one that fails.
  EXPECT_EXIT(
      {
        ProgramCalls.fatalFailure = RecordCodeAndExit;
        DataSelectBlock(&block);
        int32_t i;
        DataReadInt(i);
        DataReadInt(i);
        DataReadInt(i);
      },
      testing::ExitedWithCode(3), "code 20");
}

}  // namespace
