// Time, standard streams, debugger detection and process end over POSIX.
#include "platform/system.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/settings.h"

namespace platform {

// Wraps POSIX clocks, sleeps, output streams, the environment and process end.
// MonotonicNanoseconds and SleepUntilMonotonic share one clock, so a deadline is a reading of the
// first plus an interval. Text written to the standard streams may stay buffered until
// FlushStdStreams or one of the exit functions pushes it out.
int64_t MonotonicNanoseconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void SleepMilliseconds(double ms) {
  // Written as a negation so that NaN returns here too.
  if (!(ms > 0)) return;
  if (ms > 1e9) ms = 1e9;
  timespec req;
  req.tv_sec = time_t(ms / 1000);
  // For 1500.5 ms, tv_sec is 1 and the remaining 500.5 ms become 500500000 ns.
  req.tv_nsec = long((ms - double(req.tv_sec) * 1000) * 1e6);
  // nanosleep rejects a nanosecond field of a full second or more.
  if (req.tv_nsec >= 1000000000) req.tv_nsec = 999999999;
  timespec rem;
  while (nanosleep(&req, &rem) != 0 && errno == EINTR) req = rem;
}

void SleepUntilMonotonic(int64_t deadlineNanoseconds) {
  if (deadlineNanoseconds <= 0) return;
  timespec at;
  at.tv_sec = time_t(deadlineNanoseconds / 1000000000);
  at.tv_nsec = long(deadlineNanoseconds % 1000000000);
  // The deadline is absolute, so a sleep broken by a signal restarts with the same value and does
  // not drift. The error is the return value here, not errno.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
  }
}

void WriteStdout(const char* text, size_t n) { fwrite(text, 1, n, stdout); }
void WriteStderr(const char* text, size_t n) { fwrite(text, 1, n, stderr); }

void FlushStdStreams() {
  fflush(stdout);
  fflush(stderr);
}

bool DebuggerAttached() {
  int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[4096];
  ssize_t n = read(fd, buf, sizeof buf - 1);
  close(fd);
  if (n <= 0) return false;
  buf[n] = 0;
  const char* p = strstr(buf, "TracerPid:");
  if (!p) return false;
  // TracerPid holds the tracing process's id, 0 when there is none; 10 is the length of the label.
  return atol(p + 10) != 0;
}

void WriteDebugger(const char* text, size_t n) {
  // Once a target is set, text goes there or nowhere: a failed open does not fall back to stderr.
  if (const char* target = TextSetting("BRINDLE_DEBUG_OUTPUT")) {
    int fd = open(target, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) {
      size_t done = 0;
      while (done < n) {
        ssize_t w = write(fd, text + done, n - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) break;
        done += size_t(w);
      }
      close(fd);
    }
    return;
  }
  fwrite(text, 1, n, stderr);
  fflush(stderr);
}

// Writing to a closed pipe then fails with EPIPE instead of ending the process.
void PrepareProcess() { signal(SIGPIPE, SIG_IGN); }

void ExitProcess(int code) {
  fflush(stdout);
  fflush(stderr);
  exit(code);
}

// _exit skips exit handlers and stdio's own flushing, hence the explicit flushes first.
void ExitProcessNow(int code) {
  fflush(stdout);
  fflush(stderr);
  _exit(code);
}

const char* GetEnvironment(const char* name) { return getenv(name); }

bool SetEnvironmentVariable(const char* name, const char* value) { return setenv(name, value, 1) == 0; }

bool UnsetEnvironmentVariable(const char* name) { return unsetenv(name) == 0; }

std::vector<std::string> EnvironmentEntries() {
  std::vector<std::string> out;
  for (char** e = environ; e && *e; ++e) out.emplace_back(*e);
  return out;
}

}  // namespace platform
