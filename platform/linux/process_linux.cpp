// Program start over posix_spawnp: no shell ever sees a command.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/process.h"

extern char** environ;

namespace platform {
namespace {

// Children started without waiting stay listed here until ReapChildren collects them; without that
// they would linger as zombies. The list has no lock, so calls that touch it must not overlap.
std::vector<pid_t> BackgroundChildren;

// The pointers borrow the strings of argv, which must outlive the result unchanged. The closing
// null marks the end of the list for the spawn call.
std::vector<char*> ArgvOf(const std::vector<std::string>& argv) {
  std::vector<char*> v;
  for (const std::string& a : argv) v.push_back(const_cast<char*>(a.c_str()));
  v.push_back(nullptr);
  return v;
}

// With null actions the child simply inherits the standard streams. On success the caller owns pid
// and has to see that it is waited for.
bool Spawn(const std::vector<std::string>& argv, pid_t& pid, posix_spawn_file_actions_t* actions) {
  if (argv.empty() || argv[0].empty()) return false;
  std::vector<char*> v = ArgvOf(argv);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The child starts with default signal handling, whatever SDL installed here.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // A child inherits the blocked signals of the calling thread, so an empty mask is set as well.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  // The error comes back as the result, not in errno.
  int rc = posix_spawnp(&pid, v[0], actions, &attr, v.data(), environ);
  posix_spawnattr_destroy(&attr);
  return rc == 0;
}

// Follows the shell's convention: exit(3) gives 3, death by signal 9 gives 128 + 9 = 137.
int64_t CodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 0;
}

bool WaitFor(pid_t pid, int64_t* exitCode) {
  int status = 0;
  for (;;) {
    pid_t r = waitpid(pid, &status, 0);
    if (r == pid) break;
    if (r < 0 && errno == EINTR) continue;
    return false;
  }
  if (exitCode) *exitCode = CodeOf(status);
  return true;
}

}  // namespace

// True means the program started, not that it succeeded. exitCode is written only after a
// successful wait.
bool StartProgram(const std::vector<std::string>& argv, bool wait, int64_t* exitCode) {
  pid_t pid;
  if (!Spawn(argv, pid, nullptr)) return false;
  if (wait) {
    WaitFor(pid, exitCode);
  } else {
    BackgroundChildren.push_back(pid);
  }
  return true;
}

bool StartInBackground(const std::vector<std::string>& argv) {
  pid_t pid;
  if (!Spawn(argv, pid, nullptr)) return false;
  BackgroundChildren.push_back(pid);
  return true;
}

void ReapChildren() {
  for (size_t i = 0; i < BackgroundChildren.size();) {
    int status;
    pid_t r = waitpid(BackgroundChildren[i], &status, WNOHANG);
    if (r == BackgroundChildren[i] || (r < 0 && errno == ECHILD)) {
      // The last entry fills the gap, so i stays put to examine it next.
      BackgroundChildren[i] = BackgroundChildren.back();
      BackgroundChildren.pop_back();
    } else {
      ++i;
    }
  }
}

bool RunAndCapture(const std::vector<std::string>& argv, std::string& output, int64_t* exitCode) {
  output.clear();
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  pid_t pid;
  bool started = Spawn(argv, pid, &actions);
  posix_spawn_file_actions_destroy(&actions);
  // While this copy of the write end is open, the read loop below would never see the end.
  close(fds[1]);
  if (!started) {
    close(fds[0]);
    return false;
  }
  char buf[4096];
  for (;;) {
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    output.append(buf, size_t(n));
  }
  close(fds[0]);
  // Waiting comes after reading: a child blocked on a full pipe would never exit.
  WaitFor(pid, exitCode);
  return true;
}

bool ProgramAvailable(const char* name) {
  if (!name || !*name) return false;
  if (strchr(name, '/')) return access(name, X_OK) == 0;
  const char* path = getenv("PATH");
  if (!path) path = "/usr/bin:/bin";
  std::string dirs(path);
  size_t start = 0;
  // The <= admits an empty last entry, which means the current directory: "/usr/bin:" has size 9,
  // and start reaches 9.
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir(end > start ? dirs.substr(start, end - start) : std::string(1, '.'));
    std::string full = dir + "/" + name;
    struct stat st;
    // Directories can pass X_OK too, hence the check for a regular file.
    if (stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(full.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace platform
