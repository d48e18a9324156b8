#include "system/user_notices.h"

#include <set>

#include "platform/files.h"
#include "platform/system.h"
#include "system/engine_log.h"

namespace {

// Never destroyed: failures reported from at-exit handlers come after static destruction.
std::set<std::string>& Told() {
  static auto* told = new std::set<std::string>;
  return *told;
}

std::string LogPlace() {
  std::string path = ErrorLogPath();
  if (path.empty()) {
    std::string folder = platform::PrivateTempFolder();
    if (!folder.empty()) path = folder + "ErrorLog.txt";
  }
  return path.empty() ? "no engine log: the temporary folder is refused" : "engine log: " + path;
}

}  // namespace

std::string UserFailureLine(const std::string& cause) { return "brindle: " + cause + " (" + LogPlace() + ")"; }

void ReportUserFailure(const std::string& cause) {
  AppendErrorLog((cause + "\n").c_str());
  if (!Told().insert(cause).second) return;
  std::string line = UserFailureLine(cause) + "\n";
  platform::WriteStderr(line.data(), line.size());
}

void ReportAssetFailure(const char* loader, const char* name, const char* reason) {
  std::string cause = std::string(loader ? loader : "?") + ": cannot load " + (name && *name ? name : "(no name)") +
                      ": " + (reason ? reason : "?");
  ReportUserFailure(cause);
}

void ForgetReportedFailures() { Told().clear(); }
