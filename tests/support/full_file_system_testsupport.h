// Test support: a folder that is a full file system, for the failure of a write that began
// well. In a forked child only. Where the child may have a private mount namespace (the
// super-user, or a user namespace), the folder becomes a small tmpfs in it, filled to the
// last byte; the mount lives and dies with the child and never shows outside it. Elsewhere a
// file size limit stands in: a write that makes a file longer than the limit fails.
#pragma once
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace full_file_system {

inline bool WriteWhole(const std::string& path, const char* text) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  size_t n = text ? std::char_traits<char>::length(text) : 0;
  bool ok = fwrite(text, 1, n, f) == n;
  return fclose(f) == 0 && ok;
}

inline bool PrivateMounts() {
  if (unshare(CLONE_NEWNS) != 0) {
    uid_t uid = geteuid();
    gid_t gid = getegid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    std::string uidMap = "0 " + std::to_string(uid) + " 1", gidMap = "0 " + std::to_string(gid) + " 1";
    if (!WriteWhole("/proc/self/setgroups", "deny") || !WriteWhole("/proc/self/uid_map", uidMap.c_str()) ||
        !WriteWhole("/proc/self/gid_map", gidMap.c_str()))
      return false;
  }
  // Nothing mounted from here on may reach the parent's namespace.
  return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// Makes `folder` full, with `files` (name, text) in it first. Returns how: "tmpfs" or
// "size limit" (then writes past `limit` bytes of a file fail, the engine log's too).
inline std::string MakeFull(const std::string& folder, const std::vector<std::pair<std::string, std::string>>& files,
                            long limit = 64) {
  if (PrivateMounts() && mount("brindle-full", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") == 0) {
    for (const auto& [name, text] : files) WriteWhole(folder + "/" + name, text.c_str());
    int fd = open((folder + "/filler").c_str(), O_WRONLY | O_CREAT, 0600);
    static const char block[4096] = {};
    while (fd >= 0 && write(fd, block, sizeof block) > 0) {
    }
    while (fd >= 0 && write(fd, block, 1) > 0) {
    }
    if (fd >= 0) close(fd);
    return "tmpfs";
  }
  for (const auto& [name, text] : files) WriteWhole(folder + "/" + name, text.c_str());
  signal(SIGXFSZ, SIG_IGN);
  rlimit r{rlim_t(limit), rlim_t(limit)};
  setrlimit(RLIMIT_FSIZE, &r);
  return "size limit";
}

}  // namespace full_file_system
