// The engine log "ErrorLog.txt" in the engine's private temporary folder.
#pragma once

void AppendErrorLog(const char* text);
void RestartErrorLog();
// Where the log lives; empty when the private folder is refused.
const char* ErrorLogPath();
