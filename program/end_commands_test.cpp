/*
 * Checks the successful end on both its paths: a first end leaves the process with code 0, and one
 * inside a running end returns to its caller.
 */
#include "program/end_commands.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "program/program.h"
#include "runtime/error_words.h"

namespace {

std::string ReadWhole(const char* name) {
  std::ifstream in(name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(EndCommandsDeathTest, EndWithSuccessEndsWithCodeZeroAfterAFailure) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const char* out = "end_success_stdout.txt";
  remove(out);
  EXPECT_EXIT(
      {
        freopen(out, "w", stdout);
        CurrentLine = 40;
        SetLastErrorCode(kErrorNoSuchFile);
        CurrentLine = 41;
        EndWithSuccess();
        fprintf(stderr, "returned\n");
        _Exit(5);
      },
      testing::ExitedWithCode(0), "");
  // Comparing the whole output also shows that nothing else was printed during the end.
  EXPECT_EQ(ReadWhole(out), "exit\n");
  remove(out);
}

TEST(EndCommands, DuringAnEndItReturnsWithTheCodeCleared) {
  // With this set EndProgram returns at once, so the test process survives; it goes back to 0 for
  // later tests.
  EndUnderWay = 1;
  CurrentLine = 12;
  SetLastErrorCode(kErrorNoSuchFile);
  EndWithSuccess();
  EXPECT_EQ(LastErrorCode, 0);
  EXPECT_EQ(ErrorLine, 12);
  EndUnderWay = 0;
}

}  // namespace
