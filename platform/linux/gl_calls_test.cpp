// The flushing entries: arguments in registers and on the stack reach the function as they
// were, the hook runs first, and the pool hands out each address once.
#include "platform/gl_calls.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

int HookCalls = 0;
int HookCallsSeenByTarget = -1;
void CountingHook() {
  ++HookCalls;
  // A hook that uses the vector registers itself, as any compiled code may.
  volatile double scratch = 1.5;
  scratch = scratch * 3.25 + double(HookCalls);
  (void)scratch;
}

// Ten integers (four of them on the stack) and ten doubles (two on the stack).
double Mixed(int a, int64_t b, int c, int64_t d, int e, int f, int g, int64_t h, int i, int j, double x0, double x1,
             double x2, double x3, double x4, double x5, double x6, double x7, double x8, double x9) {
  HookCallsSeenByTarget = HookCalls;
  return double(a) + 2.0 * double(b) + 3.0 * c + 4.0 * double(d) + 5.0 * e + 6.0 * f + 7.0 * g + 8.0 * double(h) +
         9.0 * i + 10.0 * j + 11.0 * x0 + 12.0 * x1 + 13.0 * x2 + 14.0 * x3 + 15.0 * x4 + 16.0 * x5 + 17.0 * x6 +
         18.0 * x7 + 19.0 * x8 + 20.0 * x9;
}

float Floats(float a, float b, float c) { return a * 100.0f + b * 10.0f + c; }

TEST(GlEntries, ArgumentsReachTheFunctionAfterTheHook) {
  if (platform::GlEntryPoolSize() == 0) GTEST_SKIP() << "no stubs on this machine";
  platform::SetGlFlushHook(CountingHook);
  auto entry = reinterpret_cast<decltype(&Mixed)>(platform::FlushingGlEntry(reinterpret_cast<void*>(&Mixed)));
  ASSERT_NE(reinterpret_cast<void*>(entry), reinterpret_cast<void*>(&Mixed));
  HookCalls = 0;
  const double direct = Mixed(1, -2, 3, 1LL << 40, 5, 6, -7, 8, 9, 10, 0.5, -1.25, 2, 3, 4, 5, 6, 7, 8.5, -9);
  const double through = entry(1, -2, 3, 1LL << 40, 5, 6, -7, 8, 9, 10, 0.5, -1.25, 2, 3, 4, 5, 6, 7, 8.5, -9);
  EXPECT_EQ(through, direct);
  EXPECT_EQ(HookCalls, 1);
  EXPECT_EQ(HookCallsSeenByTarget, 1);  // the hook ran before the function
  auto floats = reinterpret_cast<decltype(&Floats)>(platform::FlushingGlEntry(reinterpret_cast<void*>(&Floats)));
  EXPECT_EQ(floats(1.0f, 2.0f, 3.0f), 123.0f);
  EXPECT_EQ(HookCalls, 2);
  // Without a hook the entry goes straight on.
  platform::SetGlFlushHook(nullptr);
  EXPECT_EQ(floats(4.0f, 5.0f, 6.0f), 456.0f);
  EXPECT_EQ(HookCalls, 2);
}

TEST(GlEntries, OneEntryPerAddressWhileThePoolLasts) {
  EXPECT_EQ(platform::FlushingGlEntry(nullptr), nullptr);
  if (platform::GlEntryPoolSize() == 0) GTEST_SKIP() << "no stubs on this machine";
  void* const mixed = reinterpret_cast<void*>(&Mixed);
  void* const first = platform::FlushingGlEntry(mixed);
  EXPECT_EQ(platform::FlushingGlEntry(mixed), first);
  // Addresses that are never called fill the pool; past its end an address comes back as it is.
  static char filler[512];
  int handedOut = platform::GlEntriesUsed();
  for (int i = 0; handedOut < platform::GlEntryPoolSize(); ++i) {
    void* const address = filler + i;
    EXPECT_NE(platform::FlushingGlEntry(address), address);
    handedOut = platform::GlEntriesUsed();
  }
  void* const late = filler + 511;
  EXPECT_EQ(platform::FlushingGlEntry(late), late);
  EXPECT_EQ(platform::GlEntriesUsed(), platform::GlEntryPoolSize());
  // What was handed out goes on working.
  platform::SetGlFlushHook(CountingHook);
  HookCalls = 0;
  auto entry = reinterpret_cast<decltype(&Mixed)>(platform::FlushingGlEntry(mixed));
  EXPECT_EQ(entry(1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1), 210.0);
  EXPECT_EQ(HookCalls, 1);
  platform::SetGlFlushHook(nullptr);
}

TEST(GlEntries, OnlyGlLibraryFunctionsAreGl) {
  EXPECT_TRUE(platform::InGlLibrary(reinterpret_cast<void*>(&glGetString)));
  EXPECT_FALSE(platform::InGlLibrary(reinterpret_cast<void*>(&strlen)));
  EXPECT_FALSE(platform::InGlLibrary(reinterpret_cast<void*>(&Mixed)));
  EXPECT_FALSE(platform::InGlLibrary(nullptr));
  void* const own = reinterpret_cast<void*>(&Floats);
  EXPECT_EQ(platform::FlushingLibrarySymbol(own), own);
}

}  // namespace
