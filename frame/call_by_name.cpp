/*
 * Finds the program's routines by name in the installed program's table and runs them, both on
 * request and as callbacks for pausing, resuming and window messages. Pause changes go through
 * CallByName, which searches the table each time, while the message callback keeps its first
 * search result. AutoPause and Paused are shared with the rest of the engine.
 */
#include "frame/call_by_name.h"

#include <cstring>

#include "runtime/error_words.h"
#include "system/program_objects.h"

GameRoutine LookupRoutineByName(const char* name) {
  if (!name) return nullptr;
  // The table ends at the first entry without a routine. An entry with a null name is skipped, and
  // of two equal names the first wins.
  for (const CallByNameEntry* e = InstalledProgram().callByNameTable; e->routine; ++e)
    if (e->name && strcmp(e->name, name) == 0) return e->routine;
  return nullptr;
}

GameRoutine LookupRoutineByName(const EngineString& name) { return LookupRoutineByName(name.data); }

double CallByName(const char* name) {
  GameRoutine r = LookupRoutineByName(name);
  if (r) {
    r();
    return 1.0;
  }
  if (strcmp(name, "BDL_ON_QUIT") != 0 && strcmp(name, "BDL_WIN32_MSG") != 0) {
    EngineString text("CALLBYNAME \"");
    text.AppendCString(name);
    text.AppendCString("\" *** failed ***\n");
    DebugOutput(text);
  }
  return 0.0;
}

double CallByName(const EngineString& name) { return CallByName(name.data); }

void InvokeMessageCallback() {
  static bool looked = false;
  static GameRoutine routine = nullptr;
  // The search runs once, and a null result is kept too, so a program without the routine costs
  // one test per message.
  if (!looked) {
    looked = true;
    routine = LookupRoutineByName("BDL_WIN32_MSG");
  }
  if (routine) routine();
}

void UpdatePausedState(int32_t inactive) {
  int32_t p = (inactive != 0 && AutoPause) ? 1 : 0;
  if (p != Paused) {
    Paused = p;
    CallByName(p ? "BDL_ON_PAUSE" : "BDL_ON_RESUME");
  }
  // Stored again because the callback may have changed Paused: the state worked out above wins.
  Paused = p;
}

void SetAutoPause(int32_t flag) {
  AutoPause = flag ? 1 : 0;
  if (!flag && Paused) {
    Paused = 0;
    CallByName("BDL_ON_RESUME");
    Paused = 0;
  }
}

void AssertValue(int32_t value) {
  if (value) return;
  DebugOutput(EngineString("Assertion: Value = 0\n"));
  // A failed assertion is a fatal failure: code 21, "exit", exit code 1.
  FatalFailure(kErrorAssertion);
}

int32_t GetEscapeEndsProgram() { return EscapeEndsProgram ? 1 : 0; }
