// The pacing rule of the flip, written over a clock so that it can run on a fake one.
#pragma once
#include <cstdint>

struct PacingClock {
  virtual ~PacingClock() = default;
  virtual void Pump() = 0;
  virtual double Now() = 0;
  // Sleeps until Now() reaches the deadline; returns the reading on waking.
  virtual double SleepUntil(double deadline) = 0;
};

// How late this machine's sleeps wake up: the least lateness of the last sleeps, so that
// one slow wake-up under load does not shorten the sleeps after it.
struct WakeLateness {
  static constexpr int kKept = 16;
  double recent[kKept] = {};
  int kept = 0;
  int next = 0;
  void Add(double lateness);
  double Least() const;  // 0 before the first sleep
};

// A frame is released once no more than this is left before its due time.
constexpr double kReleaseLead = 1.0;

// Time between flips for a rate: 1000 / fps, or 2 ms for a rate of 0 or less.
double FramePeriodForRate(int32_t fps);
// Waits for the release point without spinning: one sleep to an absolute deadline, as early
// as the machine's usual lateness asks, and a second one to the release point itself when
// the first woke before it. Then one pump. Returns the reading at the release point.
double PaceUntilDue(double due, PacingClock& clock, WakeLateness& lateness);
// The next due time from the last reading: one period on; two when the first is already
// past; now plus one period when both are. A period of 0 or less changes nothing.
double AdvanceDue(double due, double period, double now);
