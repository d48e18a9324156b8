// The text model reader: every input begins with the word the reader asks for.
#include "fuzz/ddd_fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  std::string bytes(reinterpret_cast<const char*>(data), size);
  if (bytes.compare(0, 4, "DDDA") != 0) bytes.insert(0, "DDDA ");
  LoadAndPrepare(bytes);
  return 0;
}
