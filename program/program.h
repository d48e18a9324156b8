// The life of the process: entry, start-up, shutdown and END.
//
// A program on the engine describes itself in one ProgramDescription
// (system/program_description.h) and hands it over once, from its own main:
//
//   int main(int argc, char** argv) { return ProgramEntry(MyProgram, 1, argc, argv); }
//
// What it supplies:
// - gameMainProgram (required): the main program. It runs once the engine has started and
//   ends the process through EndProgram (ESC, the close box and Alt+F4 end it there too);
//   when it returns, ProgramEntry ends through EndProgram. Without one the program ends
//   right after start-up.
// - applyProjectSettings (optional): writes ProjectSettings (system/program_objects.h) and
//   the caption into ProjectCaption(); runs before anything else of the engine. It starts
//   from the defaults and changes what it names: 640 x 480 windowed at 60 frames per second,
//   no multisampling, the mouse shared, debug mode off, the caption left empty.
// - programStartHook (optional): called right before the main program. Default: nothing.
// - programEndHook (optional): called once at shutdown, right after the file channels
//   closed. Default: nothing.
// - callByNameTable (optional): the routines CallByName finds, and with them the optional
//   callbacks BDL_ON_QUIT, BDL_ON_PAUSE, BDL_ON_RESUME and BDL_WIN32_MSG; an array of
//   {routine, name} ended by {nullptr, nullptr}, names unique, compared case-sensitively.
//   Default: no routines.
// - buildDateTimeString, buildHostIdString, projectVersionString (optional): the texts
//   PlatformInfo gives for "COMPILED", "HOSTID" and "VERSION". Defaults:
//   "Jan 01 2000-00:00:00", " 0000000" and "000.000".
// The engine keeps a copy of the description; the routines and the table it points to must
// live as long as the program.
#pragma once
#include <cstdint>

#include "../runtime/engine_string.h"
#include "../system/program_description.h"
#include "../system/program_objects.h"

struct PlatformWindow;

// The whole life of the process: settings, start-up, the main program, END. show mode 0
// starts with the window hidden; argc/argv build the command line text. Does not return.
int ProgramEntry(const ProgramDescription& program, int showMode, int argc, char** argv);
// Only the start-up, for a program that runs its own loop on the engine: settings, then
// AppInit with the window shown; the error words are cleared. 1 when the engine started,
// 0 when no window could be made. The program ends through EndProgram.
int ProgramInitOnly(const ProgramDescription& program);
// Creates the engine in its fixed order. False when no window could be made: then it stops
// there and nothing after the screen object exists.
bool AppInit(int showMode, const char* caption);
void ShutdownEngine();
// Fills every entry of ProgramCalls (runtime/program_calls.h), the calls the lower layers
// make upward; ProgramEntry and ProgramInitOnly do it first of all, and AppInit again for a
// program that starts the engine itself.
void RegisterProgramCalls();
// END: shuts down and ends the process with code 0. Returns only while an END is under way.
void EndProgram();
// The fatal path: one "brindle: fatal: ..." line naming FatalFailureCause() on standard
// error and in the engine log, END's steps, "exit", then code 1. The endings the engine does
// not start (a lost display, an exception nobody caught, a SIGTERM or SIGINT no pump takes:
// platform/endings.h) come here too; a failure inside a fatal ending ends at once, told once.
void EndProgramFatal();
void SetEscapeEndsProgram(double value);
void DebugBreakpoint(int32_t value);
void SetSourcePosition(int32_t module, int32_t line);
PlatformWindow* MainWindowHandle();
void OpenDebugConsole();
void SetCommandLineText(const char* text);
EngineString GetCommandLineText();
// The command line as Windows would hold it: arguments joined, quoted where needed.
EngineString JoinCommandLine(int argc, char** argv);
// The executable's folder with '/' separators.
EngineString ExecutableFolderText();
