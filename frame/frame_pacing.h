// The pacing rule of the flip, written over a clock so that it can run on a fake one.
#pragma once
#include <cstdint>

struct PacingClock {
  virtual ~PacingClock() = default;
  virtual void Pump() = 0;
  virtual double Now() = 0;
  virtual void Sleep(int32_t milliseconds) = 0;
};

// Time between flips for a rate: 1000 / fps, or 2 ms for a rate of 0 or less.
double FramePeriodForRate(int32_t fps);
// Waits for the due time, pumping on every pass: sleeps (left - 3) whole milliseconds while
// more than 7 ms are left, spins while more than 1 ms is left. Returns the last reading.
double PaceUntilDue(double due, PacingClock& clock);
// The next due time from the last reading: one period on; two when the first is already
// past; now plus one period when both are. A period of 0 or less changes nothing.
double AdvanceDue(double due, double period, double now);
