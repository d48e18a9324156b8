// Failures a user can cause or fix (no display, a missing or damaged media file or archive,
// a folder that cannot be written, a save that failed): the engine log gets its line as
// always, and standard error one line that names the cause and where the log is, once per
// cause, so that a player who starts the program from a terminal is told why.
#pragma once
#include <cstddef>
#include <string>

// Logs "cause\n" every time; the first time this cause is reported, standard error gets
// "brindle: cause (engine log: <path>)". Causes that differ only in the "mem://" names
// they carry count as one.
void ReportUserFailure(const std::string& cause);

// An asset that fails to load: one log line "<loader>: cannot load <name>: <reason>", and the
// user's line once for that name and reason. `name` is the name the program asked for.
void ReportAssetFailure(const char* loader, const char* name, const char* reason);

// A command of the program called while the engine is not running (before ProgramEntry has
// started it, or after its end) does nothing: told once for that command.
void ReportEngineNotRunning(const char* command);

// The line of an ending other than END: "fatal: <cause>; the program ends with exit code 1",
// logged and told on standard error every time (a process ends once).
void ReportFatalEnding(const std::string& cause);

// The line standard error gets for a cause (without its line end).
std::string UserFailureLine(const std::string& cause);

// Every cause counts as not yet told (a test's fresh start).
void ForgetReportedFailures();

// The most causes remembered as told; past it the oldest is forgotten (and may be told
// again), so that a long run of distinct causes cannot grow the set without bound.
constexpr size_t kToldCausesLimit = 256;
// How many causes are remembered as told.
size_t ToldCauseCount();
