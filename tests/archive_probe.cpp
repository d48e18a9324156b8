// Looks media names up in an archive appended to this very program.
//
//   archive_probe <name> <expected file> ...   each name resolves, in memory and in
//                                              temporary-file mode, to the file's bytes
//   archive_probe --none <name>                nothing is appended: the lookup fails and
//                                              disables the handle
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/files.h"
#include "system/file_stream.h"
#include "system/media_archive.h"

namespace {

std::string ReadDisk(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// False when the name cannot be opened or the read fails; an empty entry succeeds without a read.
bool ReadStream(const char* name, std::string& bytes) {
  FileStream stream;
  if (!stream.OpenRead(name)) return false;
  bytes.assign(size_t(stream.Size()), '\0');
  return bytes.empty() || stream.Read(bytes.data(), int32_t(bytes.size()));
}

// Returns the number of failed checks. The two modes use separate handles, so neither lookup can
// lean on what the other left in its handle.
int Check(int argc, char** argv) {
  EngineString self(platform::ExecutablePath().c_str());
  ArchiveHandle* data = CreateArchiveHandle();
  ArchiveHandle* playback = CreateArchiveHandle();
  MountArchive(data, self.data);
  MountArchive(playback, self.data);
  char output[1024];
  int failures = 0;
  if (argc == 3 && strcmp(argv[1], "--none") == 0) {
    // With nothing appended the output keeps the name as asked, unlike a miss in a mounted
    // archive, which empties it.
    if (ResolveMediaFile(data, argv[2], output, true) || strcmp(output, argv[2]) != 0 || data->enabled != 0) {
      fprintf(stderr, "a program without an archive resolved %s to '%s'\n", argv[2], output);
      ++failures;
    }
  } else {
    // Arguments go in pairs; a last name without its expected file is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
      std::string expected = ReadDisk(argv[i + 1]), got;
      // The order matters: the output is examined and opened only after the lookup has succeeded.
      if (!ResolveMediaFile(data, argv[i], output, true) || strncmp(output, "mem://", 6) != 0 ||
          !ReadStream(output, got) || got != expected) {
        fprintf(stderr, "memory lookup of %s failed ('%s')\n", argv[i], output);
        ++failures;
      }
      if (!ResolveMediaFile(playback, argv[i], output, false) || !ReadStream(output, got) || got != expected ||
          strncmp(output, platform::PrivateTempFolder().c_str(), platform::PrivateTempFolder().size()) != 0) {
        fprintf(stderr, "temporary-file lookup of %s failed ('%s')\n", argv[i], output);
        ++failures;
      }
    }
  }
  // Both handles must be gone before main looks for temporary files left behind.
  DestroyArchiveHandle(playback);
  DestroyArchiveHandle(data);
  return failures;
}

}  // namespace

// Exits with 2 when the scratch folder cannot be set up, 1 when a check failed and 0 otherwise.
int main(int argc, char** argv) {
  // A folder of its own, current and temporary.
  char pattern[] = "/tmp/archive_probe.XXXXXX";
  if (!mkdtemp(pattern)) return 2;
  std::filesystem::path base = pattern;
  std::filesystem::create_directory(base / "tmp");
  setenv("TMPDIR", (base / "tmp").c_str(), 1);
  setenv("HOME", base.c_str(), 1);
  // From here on relative paths start in the scratch folder, so the expected files have to be
  // given as absolute paths.
  if (chdir(base.c_str()) != 0) return 2;
  int failures = Check(argc, argv);
  // Every temporary file went with its handle.
  for (const auto& e : std::filesystem::directory_iterator(platform::PrivateTempFolder())) {
    // The engine log belongs to no handle, so it may remain.
    if (e.path().filename() == "ErrorLog.txt") continue;
    fprintf(stderr, "left behind: %s\n", e.path().c_str());
    ++failures;
  }
  std::filesystem::current_path("/");
  std::filesystem::remove_all(base);
  printf("%s\n", failures ? "FAILED" : "ok");
  return failures ? 1 : 0;
}
