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
  double now = clock.Now();
  if (due - now > kReleaseLead) {
    const double release = due - kReleaseLead;
    const double wake = release - lateness.Least();
    if (wake > now) {
      now = clock.SleepUntil(wake);
      lateness.Add(now - wake);
    }
    // Woken before the release point (this sleep was less late than the usual), or too near
    // it to aim early: sleep the rest too. A sleep never ends before its deadline.
    while (due - now > kReleaseLead) now = clock.SleepUntil(release);
  }
  clock.Pump();
  return now;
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
