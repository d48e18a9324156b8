/*
 * Checks the text of the error codes, the diagnostic outputs and the fatal path. LastErrorCode and
 * CurrentLine are process-wide, so the tests that set them here put them back to 0. Output is read
 * back from files or captured streams, and the cases that are traced or end the process run in a
 * child.
 */
#include "runtime/error_words.h"

#include <gtest/gtest.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "runtime/program_calls.h"

namespace {

std::string ReadFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(ErrorWords, LastErrorTextTable) {
  // The precision in %.4d counts digits without the sign, so -1 gives "-0001", and five digits
  // stay uncut. Codes 8 and 21 exist in ErrorCode but have no text of their own.
  struct Case { int32_t code; const char* text; } cases[] = {
      {0, "0000 success"}, {3, "0003 no such file"}, {7, "0007 out of memory"},
      {9, "0009 out of bounds"}, {20, "0020 out of data"}, {8, "0008 unknown error"},
      {21, "0021 unknown error"}, {-1, "-0001 unknown error"}, {12345, "12345 unknown error"}};
  for (auto c : cases) {
    LastErrorCode = c.code;
    EXPECT_STREQ(LastErrorText().data, c.text);
  }
  LastErrorCode = 0;
}

TEST(ErrorWords, SetRecordsTheLineAndClearKeepsIt) {
  CurrentLine = 120;
  SetLastErrorCode(3);
  EXPECT_EQ(LastErrorCode, 3);
  EXPECT_EQ(ErrorLine, 120);
  CurrentLine = 7;
  ClearLastErrorCode();
  EXPECT_EQ(LastErrorCode, 0);
  EXPECT_EQ(ErrorLine, 120);
  CurrentLine = 0;
}

TEST(ErrorWords, DebugOutputOnlyWhileTraced) {
  char path[] = "/tmp/brindle-debug-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  setenv("BRINDLE_DEBUG_OUTPUT", path, 1);
  DebugOutput(EngineString("untraced\n"));
  EXPECT_EQ(ReadFile(path), "");

  // A child that asks to be traced has its parent as tracer.
  pid_t child = fork();
  // The child stops itself once it is traced, so that the parent can wait for that state before
  // letting it print.
  if (child == 0) {
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    raise(SIGSTOP);
    DebugOutput(EngineString("traced %s\n"));
    _exit(0);  // LeakSanitizer cannot run in a traced process
  }
  int status = 0;
  waitpid(child, &status, 0);  // stopped
  // The null last argument delivers no signal, so the child runs on, still traced.
  ptrace(PTRACE_CONT, child, nullptr, nullptr);
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(ReadFile(path), "TXtraced %s\n");
  unsetenv("BRINDLE_DEBUG_OUTPUT");
  unlink(path);
}

TEST(ErrorWords, PrintStdoutWritesPercentSignsUnchanged) {
  testing::internal::CaptureStdout();
  PrintStdout(EngineString("100% %s %d"));
  fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "100% %s %d");
  testing::internal::CaptureStderr();
  PrintStderr(EngineString("err\n"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "err\n");
}

// Installed only inside the death test's child process, so ProgramCalls stays unchanged for the
// other tests.
void ReturningHandler() {}

TEST(ErrorWordsDeath, FatalFailureEndsWithCodeOneAndExit) {
  // EXPECT_EXIT matches standard error only; standard output therefore goes to a file that is read
  // afterwards.
  EXPECT_EXIT(
      {
        freopen((::testing::TempDir() + "fatal_stdout.txt").c_str(), "w", stdout);
        FatalFailure(9);
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(ReadFile(::testing::TempDir() + "fatal_stdout.txt"), "exit\n");
  // A handler that returns (an END already under way) still never lets the caller go on.
  EXPECT_EXIT(
      {
        freopen("/dev/null", "w", stdout);
        ProgramCalls.fatalFailure = ReturningHandler;
        FatalFailure(9);
      },
      ::testing::ExitedWithCode(1), "");
}

}  // namespace
