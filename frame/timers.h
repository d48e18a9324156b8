// The engine timer: milliseconds as doubles on the monotonic clock.
#pragma once
#include <cstdint>

// Milliseconds since its own first call (which returns 0).
double ElapsedMilliseconds();
void InitTimer();
// Program time: milliseconds since the end of start-up.
double MillisecondsSinceStart();
void SleepMs(int32_t milliseconds);
// Sleeps until ElapsedMilliseconds reaches ms (at once when it has).
void SleepUntilElapsed(double ms);
