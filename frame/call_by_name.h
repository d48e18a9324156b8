// Routines of the program found by name in its CallByNameTable.
#pragma once
#include "frame/game_hooks.h"

// Case-sensitive linear search; null when the table has no such routine.
GameRoutine LookupRoutineByName(const char* name);
// Runs the routine; a missing one is reported for the engine's own callbacks only
// through the debugger channel.
bool CallByName(const char* name);
