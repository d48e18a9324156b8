// The waits that take input: the idle step with the pause loop, and the waits for a typed
// key, a mouse click and a line typed on the screen. Each keeps the music and the main
// window's messages going.
#pragma once
#include <cstdint>

#include "../runtime/engine_string.h"

// Up to 15 rounds of about 5 ms, fewer when a key, the mouse or a controller moves; holds
// the program while it is paused. ESC ends the program while EscapeEndsProgram is set.
void IdleWaitStep();
void WaitForKey();
void WaitForMouse();
void ReadLineOnScreen(EngineString& text, int32_t x, int32_t y, int32_t kerning);
void ReadLineOnScreenInt(int32_t& out, int32_t x, int32_t y, int32_t kerning);
void ReadLineOnScreenNumber(double& out, int32_t x, int32_t y, int32_t kerning);

// One key of the line input: c = 13 or 10 ends it (true); 8 takes the last byte; 0 leaves
// the text alone; any other byte is appended.
bool LineInputKey(EngineString& text, int32_t c);
