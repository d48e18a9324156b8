/*
 * Turns a failure into an engine log line and, at most once per remembered cause, a line on
 * standard error. The asset and not-running reports only build the cause text and hand it to
 * ReportUserFailure, which logs first and then asks a shared set of told causes whether the
 * terminal should hear it. A fatal ending bypasses that set, so each call is told. The set is
 * keyed by a normalised copy of the cause, while the log and the terminal get the text as given.
 */
#include "system/user_notices.h"

#include <cctype>

#include "platform/files.h"
#include "platform/system.h"
#include "platform/told_once.h"
#include "system/engine_log.h"

namespace {

// The causes already told. Never destroyed: failures reported from at-exit handlers come
// after static destruction.
platform::ToldOnce& Told() {
  static auto* told = new platform::ToldOnce(kToldCausesLimit);
  return *told;
}

// Eight characters of a "%8x" field: blanks, then hexadecimal digits.
bool HexField(const std::string& text, size_t at) {
  // Keeps the loop in range, so a caller may pass an offset near or past the end.
  if (at + 8 > text.size()) return false;
  for (size_t i = at; i < at + 8; ++i)
    if (text[i] != ' ' && !isxdigit(static_cast<unsigned char>(text[i]))) return false;
  return true;
}

// A memory file's name changes with every mount of the same archive: the cause it names is
// the same, so every "mem://%8x.%8x" name stands as one.
std::string CauseKey(const std::string& cause) {
  std::string key;
  key.reserve(cause.size());
  for (size_t i = 0; i < cause.size();) {
    if (cause.compare(i, 6, "mem://") == 0 && HexField(cause, i + 6) && i + 14 < cause.size() &&
        cause[i + 14] == '.' && HexField(cause, i + 15)) {
      key += "mem://*";
      i += 23;
      continue;
    }
    key += cause[i++];
  }
  return key;
}

std::string LogPlace() {
  std::string path = ErrorLogPath();
  if (path.empty()) {
    std::string folder = platform::PrivateTempFolder();
    // No separator is added here, so the folder's path has to end with its own.
    if (!folder.empty()) path = folder + "ErrorLog.txt";
  }
  return path.empty() ? "no engine log: the temporary folder is refused" : "engine log: " + path;
}

void TellOnTerminal(const std::string& cause) {
  std::string line = UserFailureLine(cause) + "\n";
  platform::WriteStderr(line.data(), line.size());
}

}  // namespace

std::string UserFailureLine(const std::string& cause) { return "brindle: " + cause + " (" + LogPlace() + ")"; }

void ReportUserFailure(const std::string& cause) {
  AppendErrorLog((cause + "\n").c_str());
  if (Told().First(CauseKey(cause))) TellOnTerminal(cause);
}

void ReportAssetFailure(const char* loader, const char* name, const char* reason) {
  std::string cause = std::string(loader ? loader : "?") + ": cannot load " + (name && *name ? name : "(no name)") +
                      ": " + (reason ? reason : "?");
  ReportUserFailure(cause);
}

void ReportEngineNotRunning(const char* command) {
  ReportUserFailure(std::string(command ? command : "a command") +
                    " was called while the engine is not running (before ProgramEntry has started it, or after "
                    "its end): it does nothing");
}

void ReportFatalEnding(const std::string& cause) {
  std::string line = "fatal: " + (cause.empty() ? std::string("a fatal failure") : cause) +
                     "; the program ends with exit code 1";
  AppendErrorLog((line + "\n").c_str());
  TellOnTerminal(line);
}

void ForgetReportedFailures() { Told().Forget(); }

size_t ToldCauseCount() { return Told().Count(); }
