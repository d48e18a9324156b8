// Entry data with any declared size: it unpacks to exactly that size or is refused.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "system/media_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  ArchiveCodec codec;
  int32_t n = codec.Decode(data, int32_t(size));
  if (n == 0) return 0;
  int32_t declared = int32_t(uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 |
                             uint32_t(data[3]) << 24);
  if (n != declared || codec.outputLength != n) abort();
  // Packing the bytes again gives them back.
  ArchiveCodec packer, unpacker;
  int32_t packed = packer.Encode(codec.output->bytes.get(), n);
  if (packed < 7 || !unpacker.Unpack(packer.output->bytes.get(), packed)) abort();
  if (unpacker.outputLength != n || memcmp(unpacker.output->bytes.get(), codec.output->bytes.get(), size_t(n)) != 0)
    abort();
  return 0;
}
