// The binary model reader: every input is given the magic number so the binary path runs.
#include "fuzz/ddd_fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  std::string bytes(reinterpret_cast<const char*>(data), size);
  if (bytes.size() < 4 || memcmp(bytes.data(), "\x17\xB3\xC6\x00", 4) != 0) bytes.insert(0, "\x17\xB3\xC6\x00", 4);
  LoadAndPrepare(bytes);
  return 0;
}
