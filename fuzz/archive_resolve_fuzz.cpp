// Media-name lookups over any archive bytes, held in a memory file or a disk file.
// Byte 0 chooses: bit 0 a disk archive, bit 1 temporary-file lookups; the rest is the archive.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "system/file_stream.h"
#include "system/media_archive.h"

namespace {

// Every input is mounted as an archive on a fresh handle, and four fixed names are looked up in
// it; a name that resolves is opened as a stream and read through. Before the first input the
// process moves into a temporary directory of its own, so the relative name fuzz.sbx lands there,
// and an exit handler removes the directory.
std::string& FuzzFolder() {
  static std::string folder;
  return folder;
}

void ReadAll(const char* name) {
  FileStream stream;
  if (!stream.OpenRead(name)) return;
  static uint8_t sink[65536];
  while (stream.position < stream.size) {
    int32_t n = stream.size - stream.position;
    if (n > int32_t(sizeof sink)) n = int32_t(sizeof sink);
    if (!stream.Read(sink, n)) break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/archive_fuzz.XXXXXX";
  if (!mkdtemp(pattern) || chdir(pattern) != 0) abort();
  setenv("TMPDIR", pattern, 1);
  FuzzFolder() = pattern;
  // atexit takes a plain function, so the lambda captures nothing and gets the path from
  // FuzzFolder(). The call just above has already built that static string, so it is destroyed
  // only after this handler has run.
  atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(FuzzFolder(), ignored);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1 << 20)) return 0;
  bool onDisk = data[0] & 1;
  bool memoryMode = !(data[0] & 2);
  EngineString memoryName;
  if (onDisk) {
    FILE* f = fopen("fuzz.sbx", "wb");
    if (!f) abort();
    fwrite(data + 1, 1, size - 1, f);
    fclose(f);
  } else {
    std::shared_ptr<MemoryBlock> block = NewMemoryBlock(int32_t(size - 1));
    if (size > 1) memcpy(block->bytes.get(), data + 1, size - 1);
    memoryName = RegisterMemoryFile(block);
  }
  ArchiveHandle* handle = CreateArchiveHandle();
  MountArchive(handle, onDisk ? "fuzz.sbx" : memoryName.data);
  static const char* names[] = {"a", "Media/B.PNG", "ship.png", ""};
  char output[1024];
  for (const char* name : names) {
    if (ResolveMediaFile(handle, name, output, memoryMode)) {
      ReadAll(output);
      // The handle's own last name comes back as it is.
      char again[1024];
      // A resolved name must resolve again, to the same text.
      if (memoryMode && (!ResolveMediaFile(handle, output, again, true) || strcmp(again, output) != 0)) abort();
    }
  }
  DestroyArchiveHandle(handle);
  if (!onDisk) WithdrawMemoryFile(memoryName.data);
  return 0;
}
