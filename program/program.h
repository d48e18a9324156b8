// The life of the process: entry, start-up, shutdown and END.
#pragma once
#include <cstdint>

#include "runtime/engine_string.h"
#include "system/program_objects.h"

struct PlatformWindow;

// show mode: 0 starts hidden. argc/argv build the command line text.
int ProgramEntry(int showMode, int argc, char** argv);
int ProgramInitOnly();
int AppInit(int showMode, const char* caption);
void ShutdownEngine();
// END: shuts down and ends the process with code 0. Returns only while an END is under way.
void EndProgram();
// The fatal path: END's steps, "exit", then code 1.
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
