#include "net/mutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Runs f on another thread and waits at most 2 s for it.
template <typename F>
bool OnOtherThread(F f) {
  std::atomic<bool> done{false};
  std::thread t([&] {
    f();
    done = true;
  });
  for (int i = 0; i < 200 && !done; ++i) std::this_thread::sleep_for(10ms);
  bool finished = done;
  if (!finished) t.detach();  // a hung lock: report it rather than hang the suite
  else t.join();
  return finished;
}

TEST(Mutex, SecondLockByTheHolderDoesNotDeepen) {
  MutexHandle m = nullptr;
  ASSERT_EQ(MutexInit(&m), kMutexOk);
  EXPECT_EQ(MutexLock(&m), kMutexOk);
  EXPECT_EQ(MutexLock(&m), kMutexAlreadyOwner);
  EXPECT_EQ(MutexUnlock(&m), kMutexOk);
  // One unlock released it: another thread takes it without waiting.
  int32_t other = -1;
  EXPECT_TRUE(OnOtherThread([&] {
    other = MutexLock(&m);
    MutexUnlock(&m);
  }));
  EXPECT_EQ(other, kMutexOk);
  EXPECT_EQ(MutexUnlock(&m), kMutexNotOwner);
  EXPECT_EQ(MutexDestroy(&m), kMutexOk);
  EXPECT_EQ(m, nullptr);
}

TEST(Mutex, AStrangersUnlockChangesNothing) {
  MutexHandle m = nullptr;
  ASSERT_EQ(MutexInit(&m), kMutexOk);
  ASSERT_EQ(MutexLock(&m), kMutexOk);
  int32_t stranger = -1;
  EXPECT_TRUE(OnOtherThread([&] { stranger = MutexUnlock(&m); }));
  EXPECT_EQ(stranger, kMutexNotOwner);
  // The holder still holds it: its own unlock succeeds, and only once.
  EXPECT_EQ(MutexUnlock(&m), kMutexOk);
  EXPECT_EQ(MutexUnlock(&m), kMutexNotOwner);
  EXPECT_EQ(MutexDestroy(&m), kMutexOk);
}

TEST(Mutex, InvalidHandles) {
  EXPECT_EQ(MutexInit(nullptr), kMutexInvalid);
  EXPECT_EQ(MutexLock(nullptr), kMutexInvalid);
  EXPECT_EQ(MutexUnlock(nullptr), kMutexInvalid);
  EXPECT_EQ(MutexDestroy(nullptr), kMutexInvalid);
  MutexHandle m = nullptr;
  EXPECT_EQ(MutexLock(&m), kMutexInvalid);
  ASSERT_EQ(MutexInit(&m), kMutexOk);
  ASSERT_EQ(MutexDestroy(&m), kMutexOk);
  EXPECT_EQ(MutexLock(&m), kMutexInvalid);
  EXPECT_EQ(MutexUnlock(&m), kMutexInvalid);
  EXPECT_EQ(MutexDestroy(&m), kMutexInvalid);
}

TEST(Mutex, DestroyWhileAnotherThreadHoldsItIsRefused) {
  MutexHandle m = nullptr;
  ASSERT_EQ(MutexInit(&m), kMutexOk);
  std::atomic<bool> held{false}, release{false};
  std::thread holder([&] {
    MutexLock(&m);
    held = true;
    while (!release) std::this_thread::sleep_for(1ms);
    MutexUnlock(&m);
  });
  while (!held) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(MutexDestroy(&m), kMutexInvalid);
  EXPECT_NE(m, nullptr);
  release = true;
  holder.join();
  // The holder's own hold is released by its destroy.
  EXPECT_EQ(MutexLock(&m), kMutexOk);
  EXPECT_EQ(MutexDestroy(&m), kMutexOk);
}

TEST(Mutex, TwoThreadsCountUnderTheLock) {
  MutexHandle m = nullptr;
  ASSERT_EQ(MutexInit(&m), kMutexOk);
  int64_t counter = 0;  // deliberately plain: only the mutex keeps the sum right
  auto work = [&] {
    for (int i = 0; i < 100000; ++i) {
      ASSERT_EQ(MutexLock(&m), kMutexOk);
      int64_t v = counter;
      counter = v + 1;
      ASSERT_EQ(MutexUnlock(&m), kMutexOk);
    }
  };
  std::thread a(work), b(work);
  a.join();
  b.join();
  EXPECT_EQ(counter, 200000);
  EXPECT_EQ(MutexDestroy(&m), kMutexOk);
}

}  // namespace
