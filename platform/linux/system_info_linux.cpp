// Machine information over POSIX and SDL.
#include "platform/system_info.h"

#include <SDL.h>
#include <sys/statvfs.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace platform {

// Answers questions about the machine, asking the system afresh at each call. The battery and GL
// queries go through SDL, the rest through the C library and POSIX. The longest path is the
// documents folder: the environment gives the home and configuration directories,
// ReadUserDirsValue searches user-dirs.dirs, and the home directory stands in when that yields
// nothing.
int64_t WallClockSeconds() { return int64_t(time(nullptr)); }

// Leaves out untouched when the conversion fails.
bool BreakDownTime(int64_t seconds, bool utc, CalendarTime& out) {
  time_t t = time_t(seconds);
  tm parts;
  if (utc) {
    if (!gmtime_r(&t, &parts)) return false;
  } else {
    tzset();  // localtime_r need not look at TZ again by itself
    if (!localtime_r(&t, &parts)) return false;
  }
  // The tm fields count years from 1900 and months from 0: second 0 in UTC gives 70 and 0, stored
  // as year 1970, month 1.
  out.year = parts.tm_year + 1900;
  out.month = parts.tm_mon + 1;
  out.day = parts.tm_mday;
  out.hour = parts.tm_hour;
  out.minute = parts.tm_min;
  out.second = parts.tm_sec;
  return true;
}

bool RootFileSystemId(uint64_t& id) {
  struct statvfs st;
  if (statvfs("/", &st) != 0) return false;
  id = uint64_t(st.f_fsid);
  return true;
}

// Gives -1 without a battery, in an unknown state, or when SDL cannot tell the charge.
int BatteryPercent() {
  int percent = -1;
  SDL_PowerState state = SDL_GetPowerInfo(nullptr, &percent);
  if (state == SDL_POWERSTATE_NO_BATTERY || state == SDL_POWERSTATE_UNKNOWN) return -1;
  return percent;
}

namespace {

// The value of XDG_DOCUMENTS_DIR in a user-dirs file: "$HOME/..." or an absolute path.
bool ReadUserDirsValue(const std::string& file, const std::string& home, std::string& out) {
  FILE* f = fopen(file.c_str(), "re");
  if (!f) return false;
  bool found = false;
  char line[4096];
  static const char key[] = "XDG_DOCUMENTS_DIR=";
  while (fgets(line, sizeof line, f)) {
    const char* p = line;
    while (*p == ' ' || *p == '\t') ++p;
    if (strncmp(p, key, sizeof key - 1) != 0) continue;
    p += sizeof key - 1;
    if (*p != '"') continue;
    ++p;
    std::string value;
    bool closed = false;
    for (; *p && *p != '\n'; ++p) {
      // The p[1] test keeps a backslash at the very end from stepping past the terminator.
      if (*p == '\\' && p[1]) {
        value += *++p;
      } else if (*p == '"') {
        closed = true;
        break;
      } else {
        value += *p;
      }
    }
    if (!closed) continue;
    // With home /home/u, "$HOME/Docs" becomes /home/u/Docs; "$HOMES/Docs" fails the test at index
    // 5 and is dropped below as not absolute.
    if (value.compare(0, 5, "$HOME") == 0 && (value.size() == 5 || value[5] == '/')) {
      if (home.empty()) continue;
      value = home + value.substr(5);
    } else if (value.empty() || value[0] != '/') {
      continue;
    }
    out = value;  // the last assignment wins, as when the file is sourced
    found = true;
  }
  fclose(f);
  return found;
}

}  // namespace

std::string DocumentsFolder() {
  const char* homeEnv = getenv("HOME");
  std::string home = homeEnv ? homeEnv : "";
  const char* config = getenv("XDG_CONFIG_HOME");
  std::string base;
  // A relative XDG_CONFIG_HOME is ignored in favour of .config under the home directory.
  if (config && config[0] == '/')
    base = config;
  else if (!home.empty())
    base = home + "/.config";
  std::string folder;
  if (base.empty() || !ReadUserDirsValue(base + "/user-dirs.dirs", home, folder)) folder = home;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

bool GlContextCurrent() { return SDL_GL_GetCurrentContext() != nullptr; }


}  // namespace platform
