#include "frame/frame_pacing.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Each reading moves the clock on by one step, as the time a pass takes; sleeps add exactly
// what was asked.
struct FakeClock : PacingClock {
  double t = 0;
  double step = 1.0;
  int pumps = 0;
  std::vector<int32_t> sleeps;
  void Pump() override { ++pumps; }
  double Now() override {
    double now = t;
    t += step;
    return now;
  }
  void Sleep(int32_t ms) override {
    sleeps.push_back(ms);
    t += ms;
  }
};

TEST(FramePacing, WaitRule) {
  struct Case {
    const char* name;
    double due;
    std::vector<int32_t> sleeps;
    int pumps;
    double lastNow;
  } cases[] = {
      // 20 ms left: one sleep of 17, woken at 18, spins once more, released at 1 ms left.
      {"20 ms left", 20.0, {17}, 3, 19.0},
      // Exactly 7 ms spins, never sleeps.
      {"exactly 7 ms", 7.0, {}, 7, 6.0},
      // Just above 7 ms sleeps the whole milliseconds of left - 3.
      {"7.5 ms", 7.5, {4}, 4, 7.0},
      // Exactly 1 ms stops at once, after one pump.
      {"exactly 1 ms", 1.0, {}, 1, 0.0},
      {"already late", -5.0, {}, 1, 0.0},
  };
  for (const Case& c : cases) {
    FakeClock clock;
    double now = PaceUntilDue(c.due, clock);
    EXPECT_EQ(clock.sleeps, c.sleeps) << c.name;
    EXPECT_EQ(clock.pumps, c.pumps) << c.name;
    EXPECT_DOUBLE_EQ(now, c.lastNow) << c.name;
  }
}

TEST(FramePacing, SleepTruncatesTowardZero) {
  FakeClock clock;
  clock.step = 0.25;
  PaceUntilDue(30.9, clock);  // left 30.9 -> sleep 27, then 3.65 left: spin
  ASSERT_FALSE(clock.sleeps.empty());
  EXPECT_EQ(clock.sleeps[0], 27);
  EXPECT_EQ(clock.sleeps.size(), 1u);
}

TEST(FramePacing, DueTimeAdvance) {
  const double p30 = FramePeriodForRate(30);
  struct Case {
    const char* name;
    double due, period, now, next;
  } cases[] = {
      {"on time", 100.0, p30, 99.5, 100.0 + p30},
      {"overrun of half a period", 100.0, p30, 100.0 + 0.5 * p30, 100.0 + p30},
      {"overrun of 1.5 periods", 100.0, p30, 100.0 + 1.5 * p30, 100.0 + 2 * p30},
      {"overrun of 3 periods", 100.0, p30, 100.0 + 3 * p30, 100.0 + 4 * p30},
      {"rate 0", 100.0, FramePeriodForRate(0), 99.0, 102.0},
      {"period 0 keeps the due time", 100.0, 0.0, 500.0, 100.0},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(AdvanceDue(c.due, c.period, c.now), c.next) << c.name;
}

TEST(FramePacing, PeriodForRate) {
  EXPECT_DOUBLE_EQ(FramePeriodForRate(30), 1000.0 / 30);
  EXPECT_DOUBLE_EQ(FramePeriodForRate(60), 1000.0 / 60);
  EXPECT_DOUBLE_EQ(FramePeriodForRate(0), 2.0);
  EXPECT_DOUBLE_EQ(FramePeriodForRate(-4), 2.0);
}

// Thirty frames of an empty loop at 30 fps take one second on the fake clock.
TEST(FramePacing, SteadyRhythm) {
  FakeClock clock;
  clock.step = 0.1;
  const double period = FramePeriodForRate(30);
  double due = 0;
  double first = -1, last = 0;
  for (int i = 0; i < 31; ++i) {
    double now = PaceUntilDue(due, clock);
    if (first < 0) first = now;
    last = now;
    EXPECT_LE(now - due, 0.0);
    EXPECT_GT(now - due, -1.2);
    due = AdvanceDue(due, period, now);
  }
  EXPECT_NEAR(last - first, 1000.0, 1.5);
}

}  // namespace
