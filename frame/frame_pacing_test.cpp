#include "frame/frame_pacing.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Each reading moves the clock on by one step, as the time a pass takes; a sleep ends at its
// deadline plus the lateness of this fake machine.
struct FakeClock : PacingClock {
  double t = 0;
  double step = 1.0;
  double late = 0;
  int pumps = 0;
  std::vector<double> sleeps;
  void Pump() override { ++pumps; }
  double Now() override {
    double now = t;
    t += step;
    return now;
  }
  double SleepUntil(double deadline) override {
    sleeps.push_back(deadline);
    if (t < deadline) t = deadline;
    t += late;
    return t;
  }
};

TEST(FramePacing, WaitRule) {
  struct Case {
    const char* name;
    double due;
    double late;                  // how late the fake machine wakes
    std::vector<double> learned;  // lateness of earlier sleeps
    std::vector<double> sleeps;
    int pumps;
    double lastNow;
  } cases[] = {
      // 20 ms left: one sleep to the release point 1 ms before the due time, then the one
      // pump; released with exactly 1 ms left.
      {"20 ms left", 20.0, 0.0, {}, {19.0}, 1, 19.0},
      // A wait of less than 7 ms sleeps too.
      {"exactly 7 ms", 7.0, 0.0, {}, {6.0}, 1, 6.0},
      // Fractions of a millisecond are slept, not cut off.
      {"30.9 ms", 30.9, 0.0, {}, {29.9}, 1, 29.9},
      // A machine known to wake 0.25 ms late is woken that much earlier.
      {"known lateness", 20.0, 0.25, {0.4, 0.25, 0.3}, {18.75}, 1, 19.0},
      // Woken before the release point (earlier sleeps were later than this one): the rest
      // is slept too, not spun.
      {"woken early", 20.0, 0.1, {0.5}, {18.5, 19.0}, 1, 19.1},
      // Exactly 1 ms stops at once, after one pump; so does a late frame.
      {"exactly 1 ms", 1.0, 0.0, {}, {}, 1, 0.0},
      {"already late", -5.0, 0.0, {}, {}, 1, 0.0},
      // Nearer the release point than the machine's lateness: straight to the release point.
      {"inside the lateness", 1.5, 0.0, {0.8}, {0.5}, 1, 1.0},
  };
  for (const Case& c : cases) {
    FakeClock clock;
    clock.late = c.late;
    WakeLateness lateness;
    for (double l : c.learned) lateness.Add(l);
    const double now = PaceUntilDue(c.due, clock, lateness);
    EXPECT_EQ(clock.sleeps, c.sleeps) << c.name;
    EXPECT_EQ(clock.pumps, c.pumps) << c.name;
    EXPECT_DOUBLE_EQ(now, c.lastNow) << c.name;
    EXPECT_LE(c.due - now, kReleaseLead) << c.name;
  }
}

TEST(FramePacing, LatenessIsTheLeastOfTheLastSleeps) {
  WakeLateness lateness;
  EXPECT_EQ(lateness.Least(), 0.0);
  for (double l : {0.3, 0.1, 0.5}) lateness.Add(l);
  EXPECT_DOUBLE_EQ(lateness.Least(), 0.1);
  // The 0.1 drops out after as many later sleeps as are kept.
  for (int i = 0; i < WakeLateness::kKept - 2; ++i) lateness.Add(0.4);
  EXPECT_DOUBLE_EQ(lateness.Least(), 0.1);
  lateness.Add(0.4);
  EXPECT_DOUBLE_EQ(lateness.Least(), 0.4);
  // A sleep that took no time at all (a deadline already past) counts as on time.
  lateness.Add(-2.0);
  EXPECT_DOUBLE_EQ(lateness.Least(), 0.0);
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

// A scripted run at 100 fps on a machine whose sleeps wake 0.25 ms late: each frame's work,
// then the release reading and the due time after it. Idle frames are released 1 ms before
// their due time on the grid; overruns keep or reset the rhythm.
TEST(FramePacing, ReleaseTimesAndGridOfAScriptedRun) {
  FakeClock clock;
  clock.step = 0.0001;
  clock.late = 0.25;
  WakeLateness lateness;
  const double period = FramePeriodForRate(100);
  const struct {
    const char* name;
    double work, release, nextDue;
  } frames[] = {
      {"first sleep, nothing learned yet", 2.0, 9.25, 20.0},
      {"idle", 2.0, 19.0, 30.0},
      {"overrun of half a period", 15.5, 34.5, 40.0},
      {"idle after it", 2.0, 39.0, 50.0},
      {"overrun of 1.5 periods", 26.0, 65.0, 70.0},
      {"idle after it", 2.0, 69.0, 80.0},
      {"overrun of 3 periods resets the rhythm", 41.0, 110.0, 120.0},
      {"idle on the new rhythm", 2.0, 119.0, 130.0},
      {"exactly 1 ms left: released at once", 10.0, 129.0, 140.0},
      {"idle", 5.0, 139.0, 150.0},
  };
  double due = 10.0;
  for (const auto& f : frames) {
    clock.t += f.work;
    const double now = PaceUntilDue(due, clock, lateness);
    due = AdvanceDue(due, period, now);
    EXPECT_NEAR(now, f.release, 0.01) << f.name;
    EXPECT_NEAR(due, f.nextDue, 0.01) << f.name;
  }
}

// Thirty frames of an empty loop at 30 fps take one second on the fake clock.
TEST(FramePacing, SteadyRhythm) {
  FakeClock clock;
  clock.step = 0.1;
  clock.late = 0.05;
  WakeLateness lateness;
  const double period = FramePeriodForRate(30);
  double due = 0;
  double first = -1, last = 0;
  for (int i = 0; i < 31; ++i) {
    double now = PaceUntilDue(due, clock, lateness);
    if (first < 0) first = now;
    last = now;
    EXPECT_LE(now - due, 0.0);
    EXPECT_GT(now - due, -1.2);
    due = AdvanceDue(due, period, now);
  }
  EXPECT_NEAR(last - first, 1000.0, 1.5);
}

}  // namespace
