#include "frame/timers.h"

#include <cmath>
#include <cstdint>

#include "platform/system.h"
#include "system/program_objects.h"

namespace {
bool TimerStarted = false;
int64_t TimerOrigin = 0;
}  // namespace

double ElapsedMilliseconds() {
  int64_t now = platform::MonotonicNanoseconds();
  if (!TimerStarted) {
    TimerStarted = true;
    TimerOrigin = now;
  }
  return double(now - TimerOrigin) / 1e6;
}

void InitTimer() { ElapsedMilliseconds(); }

double MillisecondsSinceStart() { return ElapsedMilliseconds() - StartStamp; }

void SleepMs(int32_t milliseconds) { platform::SleepMilliseconds(double(milliseconds)); }

void SleepUntilElapsed(double ms) {
  ElapsedMilliseconds();  // the origin is set
  if (!(ms > 0)) return;
  if (ms > 9e12) ms = 9e12;  // some hundred years: still a time the clock can hold
  // Rounded up: the reading after the wake-up is never short of ms.
  platform::SleepUntilMonotonic(TimerOrigin + int64_t(std::ceil(ms * 1e6)));
}
