// Lines of a memory file against a model of the line rule, and the memory-name parser
// on arbitrary text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "system/file_stream.h"
#include "system/memory_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  int32_t max = 1 + data[0] % 80;
  const uint8_t* body = data + 1;
  int32_t n = int32_t(size - 1);

  // The name parser never reads past the text and accepts only names it would write.
  std::string text(reinterpret_cast<const char*>(body), size_t(n));
  uint32_t s, id;
  if (ParseMemoryFileName(text.c_str(), s, id)) {
    char again[32];
    snprintf(again, sizeof again, "mem://%8x.%8x", s, id);
    if (strcmp(again, text.c_str()) != 0) abort();
  }
  LookupMemoryFile(text.c_str());

  auto block = NewMemoryBlock(n);
  memcpy(block->bytes.get(), body, size_t(n));
  EngineString name = RegisterMemoryFile(block);
  FileStream stream;
  if (!stream.OpenRead(name.data)) abort();
  std::vector<char> buffer(size_t(max) + 1);
  int32_t pos = 0;
  while (stream.ReadLine(buffer.data(), max)) {
    // Model: the line end within max bytes ends the line (one CR before it dropped),
    // else max - 1 bytes are delivered.
    int32_t scan = n - pos < max ? n - pos : max;
    const void* lf = memchr(body + pos, '\n', size_t(scan));
    int32_t take, consumed;
    if (lf) {
      take = int32_t(static_cast<const uint8_t*>(lf) - (body + pos));
      consumed = take + 1;
      if (take > 0 && body[pos + take - 1] == '\r') --take;
    } else {
      take = n - pos < max - 1 ? n - pos : max - 1;
      consumed = take;
    }
    if (memcmp(buffer.data(), body + pos, size_t(take)) != 0 || buffer[size_t(take)] != 0) abort();
    pos += consumed;
    if (stream.position != pos) abort();
    if (consumed == 0) break;
  }
  if (pos != n && max > 1) abort();
  WithdrawMemoryFile(name.data);
  return 0;
}
