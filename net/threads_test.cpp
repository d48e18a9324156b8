/*
 * Runs real threads through the thread layer and checks what comes back: the argument a detached
 * thread saw, exit codes from joins, and a lower bound on sleeping. A detached thread cannot be
 * joined, so it reports through an atomic that the test polls.
 */
#include "net/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

std::atomic<void*> SeenArgument{nullptr};
int32_t Record(void* argument) {
  SeenArgument = argument;
  return 0;
}
int32_t Twice(void* argument) { return *static_cast<int32_t*>(argument) * 2; }

TEST(Threads, DetachedThreadGetsItsArgument) {
  // Static, so its address stays valid even if the detached thread outlives the test body.
  static int token;
  SeenArgument = nullptr;
  EXPECT_EQ(ThreadCreate(Record, &token, false), 0);
  // Polls at most 200 times 10 ms, about two seconds: a thread that does not run fails the test
  // instead of hanging it.
  for (int i = 0; i < 200 && SeenArgument.load() == nullptr; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(SeenArgument.load(), &token);
}

TEST(Threads, JoinGivesTheExitCodeOnce) {
  int32_t value = 21;
  int32_t handle = ThreadCreate(Twice, &value, true);
  ASSERT_GT(handle, 0);
  int32_t code = -1;
  EXPECT_EQ(ThreadJoin(handle, &code), 0);
  EXPECT_EQ(code, 42);
  // The handle is closed by the join.
  EXPECT_EQ(ThreadJoin(handle, &code), 22);
  EXPECT_EQ(ThreadJoin(0, nullptr), 22);
  EXPECT_EQ(ThreadJoin(-1, nullptr), 22);
  EXPECT_EQ(ThreadJoin(999999, nullptr), 22);
}

TEST(Threads, JoinableHandlesDiffer) {
  int32_t value = 1;
  int32_t a = ThreadCreate(Twice, &value, true);
  int32_t b = ThreadCreate(Twice, &value, true);
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  EXPECT_NE(a, b);
  int32_t ca = 0, cb = 0;
  EXPECT_EQ(ThreadJoin(b, &cb), 0);
  EXPECT_EQ(ThreadJoin(a, &ca), 0);
  EXPECT_EQ(ca, 2);
  EXPECT_EQ(cb, 2);
}

TEST(Threads, SleepWaitsAtLeastItsTime) {
  auto start = std::chrono::steady_clock::now();
  ThreadSleep(50);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
  ThreadYield();
  ThreadSleep(0);
}

}  // namespace
