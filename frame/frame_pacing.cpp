#include "frame/frame_pacing.h"

double FramePeriodForRate(int32_t fps) { return fps > 0 ? 1000.0 / double(fps) : 2.0; }

double PaceUntilDue(double due, PacingClock& clock) {
  for (;;) {
    clock.Pump();
    double now = clock.Now();
    double left = due - now;
    if (left > 7.0) {
      double ms = left - 3.0;
      // A due time absurdly far ahead still sleeps in steps the clock can take.
      clock.Sleep(ms < 2147483647.0 ? int32_t(ms) : INT32_MAX);
      continue;
    }
    if (left > 1.0) continue;
    return now;
  }
}

double AdvanceDue(double due, double period, double now) {
  if (!(period > 0)) return due;
  due += period;
  if (now > due) {
    due += period;
    if (now > due) due = now + period;
  }
  return due;
}
