// The one rule for a file the engine writes over (the INI and line-file write-backs, the
// game's high-score table): the bytes go to a temporary file beside the target, which
// replaces it only when whole. A save that cannot complete keeps the old file, logs one
// line, tells the user on standard error, sets code 3 and goes on.
#pragma once
#include <string>

// `what` names the file for the user ("the high-score table"). False when not saved.
bool SaveFileReporting(const std::string& target, const std::string& bytes, const char* what);
