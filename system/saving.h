// The one rule for a file the engine writes over (the INI and line-file write-backs, the
// game's high-score table, channels, copies, pictures and models): the bytes go to a
// temporary file beside the target, which replaces it only when whole. A save that cannot
// complete keeps the old file, logs one line, tells the user on standard error, sets code 3
// and goes on.
#pragma once
#include <string>

// `what` names the file for the user ("the high-score table"). False when not saved.
bool SaveFileReporting(const std::string& target, const std::string& bytes, const char* what);

// Tells a save that failed in that one way: code 3, then "<what> was not saved to <target>
// (<failure>); the old file is kept" in the log and, once, on standard error. `target` is
// the name the program gave; it is shown as an absolute name.
void ReportFailedSave(const std::string& target, const char* what, const std::string& failure);
