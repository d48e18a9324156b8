// GL calls counted for the benchmarks, and the call a benchmark makes before its own GL calls.
#pragma once
#include <cstdint>

// GL calls made by the process so far.
uint64_t CountedGlCalls();
// What the engine holds back is drawn before the benchmark's own GL calls.
void BeforeOwnGlCalls();
