// Files and folders over POSIX.
#include "platform/files.h"
#include "platform/settings.h"

#include <dirent.h>
#include <poll.h>
#include <sched.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

bool EqualNoCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (LowerAscii(*a) != LowerAscii(*b)) return false;
  return *a == *b;
}

bool EntryExists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// Finds `component` inside `folder` ignoring ASCII case; exact spelling wins,
// else the lowest name in byte order.
bool MatchComponent(const std::string& folder, const std::string& component, std::string& found) {
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return false;
  bool any = false;
  while (dirent* e = readdir(dir)) {
    if (!EqualNoCase(e->d_name, component.c_str())) continue;
    if (!any || strcmp(e->d_name, found.c_str()) < 0) found = e->d_name;
    any = true;
  }
  closedir(dir);
  return any;
}

std::string Join(const std::string& folder, const std::string& component) {
  if (folder.empty()) return component;
  if (folder.back() == '/') return folder + component;
  return folder + "/" + component;
}

// Resolves every component of `name` (already normalised); with `lastAsSpelled`
// the final component is kept as written.
bool ResolveComponents(const std::string& name, bool lastAsSpelled, std::string& out) {
  if (EntryExists(name) || name == "/") {
    out = name;
    return true;
  }
  std::string current = name[0] == '/' ? "/" : "";
  size_t pos = name[0] == '/' ? 1 : 0;
  while (pos <= name.size()) {
    size_t slash = name.find('/', pos);
    bool last = slash == std::string::npos;
    std::string component = name.substr(pos, last ? std::string::npos : slash - pos);
    pos = last ? name.size() + 1 : slash + 1;
    if (component.empty()) continue;  // repeated or trailing separators
    std::string candidate = Join(current, component);
    if (last && lastAsSpelled) {
      current = candidate;
      break;
    }
    if (component == "." || component == ".." || EntryExists(candidate)) {
      current = candidate;
      continue;
    }
    std::string found;
    if (!MatchComponent(current, component, found)) return false;
    current = Join(current, found);
  }
  if (current.empty()) return false;
  out = current;
  return true;
}

// A file we may not write: no write permission for us, or none for anyone (the read-only
// mark, which holds for the super-user too). Such a target is never replaced.
bool ReadOnlyFile(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  if ((st.st_mode & 0222) == 0) return true;
  return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES;
}

int OpenChecked(const char* name, int flags, mode_t mode, bool create) {
  std::string path;
  if (create ? !ResolveForCreate(name, path) : !ResolveExisting(name, path)) return -1;
  int fd;
  do {
    fd = open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

bool NormaliseName(const char* name, std::string& out) {
  if (!name || !*name) return false;
  size_t n = strnlen(name, kMaxNameBytes);
  if (n >= size_t(kMaxNameBytes)) return false;
  out.assign(name, n);
  for (char& c : out)
    if (c == '\\') c = '/';
  return true;
}

bool ResolveExisting(const char* name, std::string& out) {
  std::string n;
  if (!NormaliseName(name, n)) return false;
  return ResolveComponents(n, false, out);
}

bool ResolveForCreate(const char* name, std::string& out) {
  std::string n;
  if (!NormaliseName(name, n)) return false;
  // An existing entry in another case is written over, not duplicated.
  if (ResolveComponents(n, false, out)) return true;
  return ResolveComponents(n, true, out);
}

int OpenForRead(const char* name) {
  int fd = OpenChecked(name, O_RDONLY | O_NONBLOCK, 0, false);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > INT32_MAX) {
    close(fd);
    return -1;
  }
  int fl = fcntl(fd, F_GETFL);
  if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  return fd;
}

int OpenForReadWriteNew(const char* name) {
  return OpenChecked(name, O_RDWR | O_CREAT | O_TRUNC, 0666, true);
}

int64_t ReadBytes(int fd, void* dst, int64_t n) {
  int64_t done = 0;
  char* p = static_cast<char*>(dst);
  while (done < n) {
    ssize_t r = read(fd, p + done, size_t(n - done));
    if (r < 0) {
      if (errno == EINTR) continue;
      return done ? done : -1;
    }
    if (r == 0) break;
    done += r;
  }
  return done;
}

namespace {

// The write timeout a write that gave up on this thread waited for, -1 when the last
// write did not give up so.
thread_local int StalledWriteMs = -1;

int64_t NowMs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Waits until `fd` takes bytes again; false when it took none for the write timeout.
bool WaitUntilWritable(int fd, int timeoutMs) {
  const int64_t deadline = NowMs() + timeoutMs;
  for (;;) {
    int64_t left = deadline - NowMs();
    if (left <= 0) return false;
    pollfd p{fd, POLLOUT, 0};
    int r = poll(&p, 1, int(left));
    if (r > 0) return true;  // writable, or an error the next write reports
    if (r < 0 && errno != EINTR) return true;
  }
}

}  // namespace

int SaveWriteTimeoutMs() {
  return int(NumberSetting("BRINDLE_SAVE_WRITE_TIMEOUT_MS", kDefaultSaveWriteTimeoutMs, 1, 3600000));
}

int64_t WriteBytes(int fd, const void* src, int64_t n) {
  int64_t done = 0;
  const char* p = static_cast<const char*>(src);
  StalledWriteMs = -1;
  while (done < n) {
    ssize_t r = write(fd, p + done, size_t(n - done));
    if (r < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        // A pipe or device opened without blocking: waited for, but not for good.
        const int timeout = SaveWriteTimeoutMs();
        if (WaitUntilWritable(fd, timeout)) continue;
        StalledWriteMs = timeout;
        errno = ETIMEDOUT;
      }
      return done ? done : -1;
    }
    if (r == 0) break;
    done += r;
  }
  return done;
}

int64_t SeekFile(int fd, int64_t offset, SeekOrigin origin) {
  int whence = origin == SeekOrigin::Begin ? SEEK_SET : origin == SeekOrigin::Current ? SEEK_CUR : SEEK_END;
  off_t r = lseek(fd, off_t(offset), whence);
  return r < 0 ? -1 : int64_t(r);
}

int64_t SizeOfOpenFile(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return -1;
  return int64_t(st.st_size);
}

int PermissionBitsOfOpenFile(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return -1;
  return int(st.st_mode & 0777);
}

bool SyncFile(int fd) { return fsync(fd) == 0; }

void CloseFile(int fd) {
  if (fd >= 0) close(fd);
}

EntryKind KindOfEntry(const char* name) {
  std::string path;
  if (!ResolveExisting(name, path)) return EntryKind::None;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return EntryKind::None;
  if (S_ISDIR(st.st_mode)) return EntryKind::Folder;
  if (S_ISREG(st.st_mode)) return EntryKind::File;
  return EntryKind::Other;
}

int64_t SizeOfPath(const char* name) {
  std::string path;
  if (!ResolveExisting(name, path)) return -1;
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return int64_t(st.st_size);
}

bool EntryIsMissing(const char* name) {
  std::string spelled, path;
  if (!NormaliseName(name, spelled)) return true;
  if (!ResolveExisting(name, path)) path = spelled;
  struct stat st;
  if (stat(path.c_str(), &st) == 0) return false;
  return errno == ENOENT || errno == ENOTDIR;
}

bool DeleteFileEntry(const char* name) {
  std::string path;
  if (!ResolveExisting(name, path)) return false;
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  return unlink(path.c_str()) == 0;
}

bool RemoveFolderEntry(const char* name) {
  std::string path;
  if (!ResolveExisting(name, path)) return false;
  return rmdir(path.c_str()) == 0;
}

bool CreateFolderEntry(const char* name) {
  std::string path;
  if (!ResolveForCreate(name, path)) return false;
  return mkdir(path.c_str(), 0777) == 0;
}

bool RenameEntry(const char* from, const char* to) {
  std::string a, b;
  if (!ResolveExisting(from, a) || !ResolveForCreate(to, b)) return false;
  return rename(a.c_str(), b.c_str()) == 0;
}

bool GetCurrentFolder(std::string& out) {
  char buf[PATH_MAX];
  if (!getcwd(buf, sizeof buf)) return false;
  out = buf;
  return true;
}

bool SetCurrentFolder(const char* name) {
  std::string path;
  if (!ResolveExisting(name, path)) return false;
  return chdir(path.c_str()) == 0;
}

bool ListFolder(const char* name, std::vector<FolderEntry>& out) {
  out.clear();
  std::string path;
  if (!ResolveExisting(name, path)) return false;
  DIR* dir = opendir(path.c_str());
  if (!dir) return false;
  int dfd = dirfd(dir);
  while (dirent* e = readdir(dir)) {
    FolderEntry entry;
    entry.name = e->d_name;
    if (e->d_type == DT_DIR) {
      entry.folder = true;
    } else if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
      struct stat st;
      entry.folder = fstatat(dfd, e->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
    }
    out.push_back(std::move(entry));
  }
  closedir(dir);
  return true;
}

bool AbsoluteName(const char* name, std::string& out) {
  std::string path;
  if (!ResolveForCreate(name, path) && !NormaliseName(name, path)) return false;
  if (path[0] != '/') {
    std::string cwd;
    if (!GetCurrentFolder(cwd)) return false;
    path = Join(cwd, path);
  }
  out = path;
  return true;
}

namespace {

// "<target name>.<pid>.<n>.tmp": the pid when the name has that form, else 0.
pid_t TemporaryOwner(const char* entry, const std::string& base) {
  size_t n = base.size();
  if (strncmp(entry, base.c_str(), n) != 0 || entry[n] != '.') return 0;
  const char* p = entry + n + 1;
  long pid = 0;
  const char* digits = p;
  while (*p >= '0' && *p <= '9' && pid < INT_MAX / 10) pid = pid * 10 + (*p++ - '0');
  if (p == digits || *p != '.' || pid <= 0) return 0;
  const char* count = ++p;
  while (*p >= '0' && *p <= '9') ++p;
  if (p == count || strcmp(p, ".tmp") != 0) return 0;
  return pid_t(pid);
}

// Removes what saves of this target left when their process died before the rename: a
// temporary of ours whose process is gone. Temporaries of live processes (our own
// included: another stream may be writing the same target) are theirs to finish.
void RemoveStaleTemporaries(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  int dfd = dirfd(dir);
  while (dirent* e = readdir(dir)) {
    pid_t owner = TemporaryOwner(e->d_name, base);
    if (owner == 0 || owner == getpid()) continue;
    if (kill(owner, 0) == 0 || errno != ESRCH) continue;
    struct stat st;
    if (fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) || st.st_uid != geteuid()) continue;
    unlinkat(dfd, e->d_name, 0);
  }
  closedir(dir);
}

}  // namespace

namespace {

// "<step>: <what the system said>", from errno as the failing call left it.
std::string FailureText(const std::string& step) {
  std::string why = LastFileErrorText();
  return why.empty() ? step : step + ": " + why;
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string LastComponentOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A link the system would not follow for us: in a folder that every user may write and
// where each may remove only their own entries (/tmp, a shared game folder), a link that
// belongs neither to us nor to the folder's owner. Another user may have put it there to
// have us write a file of ours (or, for the super-user, any file) in their place. The
// engine follows links itself, so it keeps that rule itself, whether or not the system's
// own protection is switched on.
bool PlantedLink(const std::string& link, const struct stat& st) {
  struct stat folder;
  if (stat(FolderOf(link).c_str(), &folder) != 0) return true;  // cannot tell: not followed
  if ((folder.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH)) return false;
  return st.st_uid != geteuid() && st.st_uid != folder.st_uid;
}

std::string PlantedLinkText(const std::string& link) {
  return "refused: " + link + " is a link of another user in a folder every user may write";
}

// The folders on the way to `path`'s last component: false, with the refusal in
// `failure`, when one of them is a planted link.
bool NoPlantedFolderLink(const std::string& path, std::string& failure) {
  for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
    if (path[at - 1] == '/') continue;
    std::string folder = path.substr(0, at);
    struct stat st;
    if (lstat(folder.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && PlantedLink(folder, st)) {
      failure = PlantedLinkText(folder);
      errno = EACCES;
      return false;
    }
  }
  return true;
}

// Where a save of `path` lands: through every symbolic link to the name it leads to, so a
// link stays a link and its file is saved. A dangling link leads to a name that does not
// exist yet: the file is made there, as an open of the link would make it. False, with
// `failure` set, for a planted link on the way (PlantedLink) or a loop of links.
bool SaveDestination(const std::string& path, std::string& out, std::string& failure) {
  std::string at = path;
  for (int hops = 0; hops < 40; ++hops) {
    if (!NoPlantedFolderLink(at, failure)) return false;
    struct stat st;
    if (lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      out = at;
      return true;
    }
    if (PlantedLink(at, st)) {
      failure = PlantedLinkText(at);
      errno = EACCES;
      return false;
    }
    char link[PATH_MAX];
    ssize_t n = readlink(at.c_str(), link, sizeof link - 1);
    if (n <= 0) {
      failure = FailureText("cannot follow the link " + at);
      return false;
    }
    link[n] = 0;
    size_t slash = at.rfind('/');
    at = link[0] == '/' || slash == std::string::npos ? std::string(link) : at.substr(0, slash + 1) + link;
  }
  errno = ELOOP;
  failure = FailureText("cannot follow the link " + path);
  return false;
}

// The file a save or an append of `target` writes, after the links it may follow; false,
// with `failure` set (`step` naming what could not be done), when there is none. A name
// found only by ignoring letter case is never a link: a new name must not land on a link
// that merely looks like it.
bool WriteTarget(const char* target, const char* step, std::string& path, std::string& failure) {
  std::string spelled, resolved;
  if (!NormaliseName(target, spelled) || !ResolveForCreate(target, resolved)) {
    failure = FailureText(step);
    return false;
  }
  struct stat st;
  if (LastComponentOf(resolved) != LastComponentOf(spelled) && lstat(resolved.c_str(), &st) == 0 &&
      S_ISLNK(st.st_mode)) {
    failure = "refused: the name is the link " + LastComponentOf(resolved) + " in another letter case";
    errno = EACCES;
    return false;
  }
  if (!SaveDestination(resolved, path, failure)) return false;
  if (ReadOnlyFile(path)) {
    errno = EACCES;
    failure = FailureText(step);
    return false;
  }
  return true;
}

// The temporary takes what the old file had: owner and group where we may give them (the
// group alone where we may not give the owner), then the permission bits, which a change
// of owner may have cleared.
void TakeOverAttributes(int fd, const struct stat& old) {
  if (fchown(fd, old.st_uid, old.st_gid) != 0) (void)!fchown(fd, uid_t(-1), old.st_gid);
  (void)!fchmod(fd, old.st_mode & 07777);
}

}  // namespace

namespace {

// The saves under way, so that a fatal ending can take their temporaries away: a process
// that ends in the middle of saves leaves none of them behind, and no old file is
// replaced by what was half written. Fixed storage and atomics alone: the ending may come
// from a signal handler or from another thread while the saves go on.
constexpr int kPendingSaveEntries = 64;
enum PendingState : int { kEntryFree, kEntryFilling, kEntryLive, kEntryAbandoning, kEntryAbandoned };
struct PendingEntry {
  std::atomic<int> state{kEntryFree};
  pid_t owner;  // a forked child inherits the table, not the saves in it
  char temporary[PATH_MAX];
};
PendingEntry PendingSaves[kPendingSaveEntries];

// An entry for a temporary about to be made; -1 when none is free (errno set).
int RegisterPendingSave(const std::string& temporary) {
  if (temporary.size() >= sizeof PendingSaves[0].temporary) {
    errno = ENAMETOOLONG;
    return -1;
  }
  for (int i = 0; i < kPendingSaveEntries; ++i) {
    int expected = kEntryFree;
    if (!PendingSaves[i].state.compare_exchange_strong(expected, kEntryFilling)) continue;
    PendingSaves[i].owner = getpid();
    memcpy(PendingSaves[i].temporary, temporary.c_str(), temporary.size() + 1);
    PendingSaves[i].state.store(kEntryLive);
    return i;
  }
  errno = EMFILE;  // more saves at once than the engine ever makes
  return -1;
}

// Gives the entry back; true when its save was still the process's own, false when a fatal
// ending abandoned it meanwhile.
bool ReleasePendingSave(int entry) {
  if (entry < 0 || entry >= kPendingSaveEntries) return true;
  std::atomic<int>& state = PendingSaves[entry].state;
  for (;;) {
    int now = state.load();
    if (now == kEntryAbandoning) {
      sched_yield();  // another thread is removing the temporary under this name
      continue;
    }
    if (state.compare_exchange_weak(now, kEntryFree)) return now == kEntryLive;
  }
}

bool PendingSaveLive(int entry) {
  return entry < 0 || entry >= kPendingSaveEntries || PendingSaves[entry].state.load() == kEntryLive;
}

bool BeginSaveAt(const char* target, PendingSave& save, int newFileBits) {
  std::string path;
  if (!WriteTarget(target, "cannot create the file", path, save.failure)) return false;
  struct stat old;
  const bool exists = stat(path.c_str(), &old) == 0;
  if (exists && !S_ISREG(old.st_mode) && !S_ISDIR(old.st_mode)) {
    // A device or a pipe holds nothing a rename could keep, and renaming over it would
    // replace the device itself: it is written as it is.
    if (!S_ISCHR(old.st_mode) && !S_ISFIFO(old.st_mode)) {
      errno = EINVAL;
      return false;
    }
    // Never through a link put there since: what is opened must still be that kind of file.
    int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat now;
    if (fstat(fd, &now) != 0 || (now.st_mode & S_IFMT) != (old.st_mode & S_IFMT)) {
      close(fd);
      errno = EINVAL;
      return false;
    }
    // It stays without blocking: a write that nothing takes gives up after the write
    // timeout instead of holding the program for good.
    save.fd = fd;
    save.target = path;
    return true;
  }
  RemoveStaleTemporaries(path);
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[64];
    snprintf(suffix, sizeof suffix, ".%d.%u.tmp", int(getpid()), counter++);
    std::string temporary = path + suffix;
    // Known before it exists, so that no ending can come between its making and its entry.
    const int entry = RegisterPendingSave(temporary);
    if (entry < 0) return false;
    // Over an old file the temporary is never readable by more than the old one was.
    int fd = open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, exists ? 0600 : mode_t(newFileBits & 0777));
    if (fd >= 0 && !PendingSaveLive(entry)) {
      // A fatal ending came meanwhile: the program is ending, and nothing more is saved.
      close(fd);
      unlink(temporary.c_str());
      ReleasePendingSave(entry);
      save.failure = "the program is ending";
      return false;
    }
    if (fd >= 0) {
      if (exists && S_ISREG(old.st_mode)) TakeOverAttributes(fd, old);
      save.fd = fd;
      save.temporary = temporary;
      save.target = path;
      save.entry = entry;
      return true;
    }
    const int e = errno;
    ReleasePendingSave(entry);
    errno = e;
    if (errno != EEXIST) return false;
  }
  return false;
}

}  // namespace

bool BeginSave(const char* target, PendingSave& save, int newFileBits) {
  save = PendingSave{};
  errno = 0;
  if (BeginSaveAt(target, save, newFileBits)) return true;
  if (save.failure.empty()) save.failure = FailureText("cannot create the file");
  return false;
}

int OpenForAppend(const char* name, std::string* failure) {
  std::string path, why;
  errno = 0;
  int fd = -1;
  if (WriteTarget(name, "cannot open the file", path, why)) {
    // Never through a link put there since; a pipe without a reader is refused, not waited for.
    do {
      fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    // A pipe or device stays without blocking, so that its writes give up after the write
    // timeout; a regular file blocks as files do.
    struct stat st;
    if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
      int fl = fcntl(fd, F_GETFL);
      if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    }
    if (fd >= 0 && lseek(fd, 0, SEEK_END) < 0 && errno != ESPIPE) {
      close(fd);
      fd = -1;
    }
    if (fd < 0) why = FailureText("cannot open the file");
  }
  if (fd < 0 && failure) *failure = why;
  return fd;
}

bool WriteSave(PendingSave& save, const void* bytes, int64_t n) {
  errno = 0;
  if (save.fd >= 0 && WriteBytes(save.fd, bytes, n) == n) return true;
  // errno holds what the failing write said, also after a part was written.
  save.failure = FailureText("cannot write the file");
  return false;
}

bool CommitSave(PendingSave& save) {
  if (save.fd < 0) return false;
  errno = 0;
  if (save.temporary.empty()) {
    // Written in place (a device or a pipe): nothing to rename, and such files may refuse
    // a sync.
    bool closed = close(save.fd) == 0;
    std::string failure = closed ? std::string() : FailureText("cannot complete the file");
    save = PendingSave{};
    save.failure = failure;
    return closed;
  }
  if (!PendingSaveLive(save.entry)) {
    // A fatal ending abandoned it: its temporary is gone, and the old file stays.
    close(save.fd);
    ReleasePendingSave(save.entry);
    save = PendingSave{};
    save.failure = "the program is ending: the save was abandoned";
    save.abandoned = true;
    return false;
  }
  bool ok = fsync(save.fd) == 0;
  ok = (close(save.fd) == 0) && ok;
  save.fd = -1;
  struct stat st;
  // An existing folder of the target's name is left alone, and so is a file made
  // read-only while the save was written.
  if (ok && lstat(save.target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    ok = false;
    errno = EISDIR;
  }
  if (ok && ReadOnlyFile(save.target)) {
    ok = false;
    errno = EACCES;
  }
  if (ok) ok = rename(save.temporary.c_str(), save.target.c_str()) == 0;
  if (!ok) {
    save.failure = FailureText("cannot complete the file");
    unlink(save.temporary.c_str());
  }
  ReleasePendingSave(save.entry);
  save.entry = -1;
  save.temporary.clear();
  return ok;
}

void AbandonSave(PendingSave& save) {
  if (save.fd >= 0) close(save.fd);
  if (!save.temporary.empty()) unlink(save.temporary.c_str());
  ReleasePendingSave(save.entry);
  std::string failure = std::move(save.failure);
  save = PendingSave{};
  save.failure = std::move(failure);
}

void AbandonPendingSaves() {
  const pid_t self = getpid();
  for (PendingEntry& e : PendingSaves) {
    if (e.state.load() != kEntryLive || e.owner != self) continue;
    int expected = kEntryLive;
    if (!e.state.compare_exchange_strong(expected, kEntryAbandoning)) continue;
    unlink(e.temporary);
    e.state.store(kEntryAbandoned);
  }
}

bool SaveWholeFile(const char* target, const void* bytes, int64_t n) {
  std::string failure;
  return SaveWholeFile(target, bytes, n, failure);
}

bool SaveWholeFile(const char* target, const void* bytes, int64_t n, std::string& failure) {
  failure.clear();
  PendingSave save;
  bool ok = BeginSave(target, save);
  if (ok && !WriteSave(save, bytes, n)) {
    AbandonSave(save);
    ok = false;
  }
  if (ok) ok = CommitSave(save);
  failure = save.failure;
  return ok;
}

std::string LastFileErrorText() {
  if (errno == ETIMEDOUT && StalledWriteMs >= 0)
    return "the pipe or device took no bytes for " + std::to_string(StalledWriteMs) +
           " ms (BRINDLE_SAVE_WRITE_TIMEOUT_MS)";
  return errno ? std::string(strerror(errno)) : std::string();
}

const std::string& ExecutablePath() {
  static const std::string path = [] {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, size_t(n)) : std::string();
  }();
  return path;
}

const std::string& ExecutableFolder() {
  static const std::string folder = [] {
    const std::string& p = ExecutablePath();
    size_t slash = p.rfind('/');
    if (slash == std::string::npos) return std::string(".");
    return slash == 0 ? std::string("/") : p.substr(0, slash);
  }();
  return folder;
}

std::string PrivateTempFolder() {
  std::string base = "/tmp";
  const char* env = getenv("TMPDIR");
  struct stat st;
  if (env && env[0] == '/' && stat(env, &st) == 0 && S_ISDIR(st.st_mode)) base = env;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  std::string folder = base + "/brindle-" + std::to_string(geteuid());
  mkdir(folder.c_str(), 0700);
  if (lstat(folder.c_str(), &st) != 0) return std::string();
  if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0) return std::string();
  return folder + "/";
}

int CreateExclusive(const char* name) {
  return open(name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
}

std::string ApplicationDataPath() {
  std::string base;
  const char* xdg = getenv("XDG_DATA_HOME");
  if (xdg && xdg[0] == '/') {
    base = xdg;
  } else {
    const char* home = getenv("HOME");
    if (!home || !*home) return std::string();
    base = std::string(home) + "/.local/share";
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base == "/" ? "/Brindle" : base + "/Brindle";
}

std::string ApplicationDataFolder() {
  std::string folder = ApplicationDataPath();
  if (folder.empty()) return folder;
  // Make the parents as needed.
  for (size_t i = 1; i < folder.size(); ++i) {
    if (folder[i] != '/') continue;
    std::string part = folder.substr(0, i);
    mkdir(part.c_str(), 0700);
  }
  mkdir(folder.c_str(), 0700);
  struct stat st;
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::string();
  return folder;
}

}  // namespace platform

namespace platform {
int OpenLogForAppend(const char* name) {
  int fd = open(name, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
    close(fd);
    return -1;
  }
  return fd;
}
}  // namespace platform
