// Test support: a folder that cannot be written, for a save that cannot even begin. In a
// forked child only. Where the child may have a private mount namespace, the folder is bound
// onto itself read-only, which refuses the super-user too; elsewhere its mode loses its write
// bits, which refuses every other user. Empty when neither makes the folder refuse this user.
#pragma once
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/support/full_file_system_testsupport.h"

namespace read_only_folder {

inline std::string MakeReadOnly(const std::string& folder) {
  if (full_file_system::PrivateMounts() && mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
      mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0)
    return "read-only mount";
  if (geteuid() == 0 || chmod(folder.c_str(), 0555) != 0) return "";
  return "mode 0555";
}

}  // namespace read_only_folder
