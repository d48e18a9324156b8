#include "frame/frame_pacing.h"

#include <algorithm>

double FramePeriodForRate(int32_t fps) { return fps > 0 ? 1000.0 / double(fps) : 2.0; }

void WakeLateness::Add(double lateness) {
  recent[next] = lateness > 0 ? lateness : 0.0;
  next = (next + 1) % kKept;
  if (kept < kKept) ++kept;
}

double WakeLateness::Least() const { return kept ? *std::min_element(recent, recent + kept) : 0.0; }

double PaceUntilDue(double due, PacingClock& clock, WakeLateness& lateness) {
  bool slept = false;
  for (;;) {
    clock.Pump();
    const double now = clock.Now();
    if (due - now <= kReleaseLead) return now;
    if (slept) continue;  // woken before the release point: the rest is shorter than a wake-up's lateness
    slept = true;
    const double wake = due - kReleaseLead - lateness.Least();
    if (wake > now) lateness.Add(clock.SleepUntil(wake) - wake);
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
