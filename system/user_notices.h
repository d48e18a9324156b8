// Failures a user can cause or fix (no display, a missing or damaged media file or archive,
// a folder that cannot be written, a save that failed): the engine log gets its line as
// always, and standard error one line that names the cause and where the log is, once per
// cause, so that a player who starts the program from a terminal is told why.
#pragma once
#include <string>

// Logs "cause\n" every time; the first time this cause is reported, standard error gets
// "brindle: cause (engine log: <path>)".
void ReportUserFailure(const std::string& cause);

// An asset that fails to load: one log line "<loader>: cannot load <name>: <reason>", and the
// user's line once for that name and reason. `name` is the name the program asked for.
void ReportAssetFailure(const char* loader, const char* name, const char* reason);

// The line standard error gets for a cause (without its line end).
std::string UserFailureLine(const std::string& cause);

// Every cause counts as not yet told (a test's fresh start).
void ForgetReportedFailures();
