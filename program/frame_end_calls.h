// The frame end's calls into the devices, the music, the 3D renderer and the program's life,
// the typed-character producer, and the waits built on them.
#pragma once
#include <cstdint>

#include "runtime/engine_string.h"

// Gives the frame layer its calls upward (see frame/program_calls.h).
void RegisterFrameEndCalls();

void QueueTypedChar(int32_t code);
void IdleWaitStep();
void WaitForKey();
void WaitForMouse();
void ReadLineOnScreen(EngineString& text, int32_t x, int32_t y, int32_t kerning);
void ReadLineOnScreenInt(int32_t& out, int32_t x, int32_t y, int32_t kerning);
void ReadLineOnScreenNumber(double& out, int32_t x, int32_t y, int32_t kerning);

// One key of the line input: c = 13 or 10 ends it (true); 8 takes the last byte; 0 leaves
// the text alone; any other byte is appended.
bool LineInputKey(EngineString& text, int32_t c);
