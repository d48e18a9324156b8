// Starting other programs: never through a shell.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// A command line split by the Windows rules: the program name up to the next blank or,
// when it starts with a quote, to the closing quote; then arguments with the backslash
// and quote rules of the Windows C run time.
std::vector<std::string> SplitCommandLine(const char* line);

// Starts argv[0] (looked up on PATH) with argv. With wait, blocks until it ends and
// stores its exit code (128 + signal number for a signal) in *exitCode.
// False when it cannot be started.
bool StartProgram(const std::vector<std::string>& argv, bool wait, int64_t* exitCode);
// Starts argv without waiting; the child is collected later by ReapChildren.
bool StartInBackground(const std::vector<std::string>& argv);
// Collects children of StartInBackground that have ended; never blocks.
void ReapChildren();
// Runs argv to its end, its standard output captured. False when it cannot be started.
bool RunAndCapture(const std::vector<std::string>& argv, std::string& output, int64_t* exitCode);
// A program of that name is found on PATH (or is an executable path).
bool ProgramAvailable(const char* name);

}  // namespace platform
