// The channel line reader on any bytes: a memory channel and a disk channel give the lines
// that a plain model of the rule gives (line end within 1024 bytes, one CR before it
// dropped, else 1024 bytes delivered; the text ends at its first NUL).
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "system/file_channels.h"
#include "system/memory_files.h"

namespace {

std::vector<std::string> Model(const uint8_t* data, size_t size) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < size) {
    size_t window = size - pos < 1024 ? size - pos : 1024;
    const void* lf = memchr(data + pos, '\n', window);
    std::string line;
    if (lf) {
      size_t n = size_t(static_cast<const uint8_t*>(lf) - (data + pos));
      line.assign(reinterpret_cast<const char*>(data + pos), n);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      pos += n + 1;
    } else {
      line.assign(reinterpret_cast<const char*>(data + pos), window);
      pos += window;
    }
    lines.push_back(line.substr(0, strnlen(line.c_str(), line.size())));
  }
  return lines;
}

std::vector<std::string> ReadAll(int32_t channel) {
  std::vector<std::string> lines;
  EngineString s;
  while (!FileChannelAtEnd(channel)) {
    ChannelReadLine(channel, s);
    lines.emplace_back(s.data, size_t(s.length));
  }
  return lines;
}

const std::string& DiskName() {
  static const std::string name = [] {
    char path[] = "/tmp/brindle-fuzz-lines-XXXXXX";
    int fd = mkstemp(path);
    if (fd >= 0) close(fd);
    return std::string(path);
  }();
  return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 18)) return 0;
  std::vector<std::string> expected = Model(data, size);

  auto block = NewMemoryBlock(int32_t(size));
  if (size) memcpy(block->bytes.get(), data, size);
  EngineString name = RegisterMemoryFile(block);
  if (!OpenFileChannel(0, name, 1)) abort();
  if (ReadAll(0) != expected) abort();
  CloseFileChannel(0);
  WithdrawMemoryFile(name.data);

  FILE* f = fopen(DiskName().c_str(), "wb");
  if (!f) abort();
  if (size) fwrite(data, 1, size, f);
  fclose(f);
  if (!OpenFileChannel(1, EngineString(DiskName().c_str()), 1)) abort();
  if (ReadAll(1) != expected) abort();
  CloseFileChannel(1);
  unlink(DiskName().c_str());
  return 0;
}
