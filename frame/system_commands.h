// The console line, documents, other programs and the file dialog.
#pragma once
#include <cstdint>

#include <string>
#include <vector>

#include "../runtime/engine_string.h"

// One line of standard input (at most 4094 bytes per call), its line feed removed; empty at
// the end of input.
EngineString ReadConsoleLine();
// Opens a file or address with the desktop's handler (xdg-open), without a shell.
void OpenDocument(const EngineString& path);
// Starts the command (split by the Windows rules, never through a shell). 1.0 when it
// started; with wait, *exitCode gets its exit code.
double RunProgram(EngineString& command, double wait, double show, double* exitCode);
[[noreturn]] void RunProgramAndExit(const EngineString& command);
// The open or save dialog (zenity); "NO_FILE" when cancelled or unavailable.
EngineString FileDialog(int32_t open, const EngineString& filter);

// The dialog's command line for a filter text "desc|patterns|desc|patterns".
void BuildFileDialogArgs(int32_t open, const char* filter, std::vector<std::string>& argv);
