// Routines of the program found by name in its table (the description's callByNameTable),
// the callbacks that fire through them, and the small commands around them.
#pragma once
#include <cstdint>

#include "../runtime/engine_string.h"
#include "../system/program_description.h"

// Case-sensitive linear search; null when the table has no such routine.
GameRoutine LookupRoutineByName(const char* name);
GameRoutine LookupRoutineByName(const EngineString& name);
// 1.0 when the routine ran, 0.0 when there is none (reported to a debugger, except for
// BDL_ON_QUIT and BDL_WIN32_MSG).
double CallByName(const EngineString& name);
double CallByName(const char* name);
void InvokeMessageCallback();
// Pause on deactivation while auto-pause is on; BDL_ON_PAUSE / BDL_ON_RESUME on a change.
void UpdatePausedState(int32_t inactive);
void SetAutoPause(int32_t flag);
// 0 is fatal: code 21 and the end of the program.
void AssertValue(int32_t value);
int32_t GetEscapeEndsProgram();
