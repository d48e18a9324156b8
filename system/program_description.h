// What a program gives the engine about itself: one record, handed over once when it enters
// the engine (program/program.h says what a program supplies and what it may leave out).
// The engine keeps a copy with every part the program left out filled with its default, so
// the layers that read it never meet a missing part; before a program installs one, the
// defaults are in force (unit tests run on them).
#pragma once

#include "../runtime/engine_string.h"

// A routine of the program: no arguments, no result.
using GameRoutine = void (*)();
struct CallByNameEntry {
  GameRoutine routine;
  const char* name;
};

struct ProgramDescription {
  // The main program; its result would be the process's, but it ends through END.
  int (*gameMainProgram)() = nullptr;
  // Fills ProjectSettings and the caption (ProjectCaption) before anything else runs.
  void (*applyProjectSettings)() = nullptr;
  // Called right before the main program.
  void (*programStartHook)() = nullptr;
  // Called once at shutdown, right after the file channels closed.
  void (*programEndHook)() = nullptr;
  // The routines CallByName finds, ended by {nullptr, nullptr}; names unique, compared
  // case-sensitively.
  const CallByNameEntry* callByNameTable = nullptr;
  // The platform-information keys COMPILED, HOSTID and VERSION.
  EngineString (*buildDateTimeString)() = nullptr;
  EngineString (*buildHostIdString)() = nullptr;
  EngineString (*projectVersionString)() = nullptr;
};

// The settings a program starts from: a 640 x 480 window at 60 frames per second, the mouse
// shared, debug mode off. The program's own settings step runs after it and changes what it
// names.
void ApplyDefaultProjectSettings();
// Copies the description; a part left null takes its default.
void InstallProgramDescription(const ProgramDescription& description);
// The description in force, every part present except perhaps the main program.
const ProgramDescription& InstalledProgram();
