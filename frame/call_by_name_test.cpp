/*
 * Checks that pausing follows both the window's activity and AutoPause, and that asserting 0 ends
 * the process with code 21. The pause test sets the shared words first, since earlier tests may
 * have left them changed.
 */
#include "frame/call_by_name.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "runtime/error_words.h"
#include "runtime/program_calls.h"
#include "system/program_objects.h"

namespace {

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
  // The statement runs in a child process, so neither the replaced fatalFailure nor the exit
  // reaches the other tests.
  EXPECT_EXIT(
      {
        ProgramCalls.fatalFailure = [] { exit(LastErrorCode); };
        AssertValue(0);
      },
      ::testing::ExitedWithCode(21), "");
}

}  // namespace
