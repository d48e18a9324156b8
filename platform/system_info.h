// What the machine tells about itself: wall clock and calendar, the root file system's id,
// the battery, the user's folders and the GL context of this thread.
#pragma once
#include <cstdint>
#include <string>

namespace platform {

// Seconds since 1970-01-01 00:00:00 UTC.
int64_t WallClockSeconds();

struct CalendarTime {
  int32_t year = 0;    // e.g. 2012
  int32_t month = 0;   // 1 to 12
  int32_t day = 0;     // 1 to 31
  int32_t hour = 0;
  int32_t minute = 0;
  int32_t second = 0;
};
// The calendar time of a moment in the local time zone (TZ read again each time) or in UTC.
bool BreakDownTime(int64_t seconds, bool utc, CalendarTime& out);

// The id of the file system holding "/"; false when the query fails.
bool RootFileSystemId(uint64_t& id);

// Battery charge in percent; -1 when there is no battery or the charge is unknown.
int BatteryPercent();

// The user's documents folder: XDG_DOCUMENTS_DIR of the XDG user-dirs file, else $HOME.
// No trailing '/'; empty when neither is known.
std::string DocumentsFolder();

// True when this thread has a current GL context.
bool GlContextCurrent();
// GlProcAddress lives with the window layer (platform/window.h).

}  // namespace platform
