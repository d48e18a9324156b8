#include "frame/timers.h"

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
