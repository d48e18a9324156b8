// What the engine needs of the program that runs on it. The game provides these; test
// programs provide their own.
#pragma once
#include "runtime/engine_string.h"

using GameRoutine = void (*)();
struct CallByNameEntry {
  GameRoutine routine;
  const char* name;
};

void ApplyProjectSettings();
int GameMainProgram();
void ProgramStartHook();
void ProgramEndHook();
// Sorted by name, ended by {nullptr, nullptr}.
extern const CallByNameEntry CallByNameTable[];
EngineString BuildDateTimeString();
EngineString BuildHostIdString();
EngineString ProjectVersionString();
