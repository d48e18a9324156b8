// The GL library's own functions, defined in the test program in the library's place: a call
// that reaches one has gone round the table of entry points (frame/gl_table.h).
#pragma once
#include <cstdint>

// Calls that reached the GL library's functions directly, in this process.
uint64_t DirectGlCalls();
