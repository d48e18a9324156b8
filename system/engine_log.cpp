#include "system/engine_log.h"

#include <cstring>
#include <string>

#include "platform/files.h"

namespace {
std::string& LogPathStore() {
  static std::string* path = new std::string;
  return *path;
}

bool BuildLogName(std::string& name) {
  std::string folder = platform::PrivateTempFolder();
  if (folder.empty()) {
    LogPathStore().clear();
    return false;
  }
  name = folder + "ErrorLog.txt";
  // Written only when it changes: lines come from other threads too (a fatal ending, a
  // session worker's notices), and they all read the path.
  if (LogPathStore() != name) LogPathStore() = name;
  return true;
}
}  // namespace

const char* ErrorLogPath() { return LogPathStore().c_str(); }

void AppendErrorLog(const char* text) {
  if (!text) text = "NULL";
  std::string name;
  if (!BuildLogName(name)) return;
  size_t n = strlen(text);
  for (int attempt = 0; attempt < 5; ++attempt) {
    int fd = platform::OpenLogForAppend(name.c_str());
    if (fd < 0) continue;
    if (n) platform::WriteBytes(fd, text, int64_t(n));
    platform::CloseFile(fd);
    return;
  }
}

void RestartErrorLog() {
  std::string name;
  if (BuildLogName(name)) {
    if (platform::KindOfEntry(name.c_str()) == platform::EntryKind::Folder)
      platform::RemoveFolderEntry(name.c_str());
    else
      platform::DeleteFileEntry(name.c_str());
  }
  AppendErrorLog("Start new log...\n");
}
