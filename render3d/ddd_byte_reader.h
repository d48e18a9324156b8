// The byte reading both .ddd model forms share (render3d/ddd_binary.h, render3d/ddd_text.h),
// and the bound on what a model file may make the engine allocate.
#pragma once
#include <cstdint>

#include "../system/file_stream.h"

// The most storage a model file may make a mesh (or a text model) take. Frames repeat
// every vertex and each array starts at 512 entries, so a small hostile file could
// otherwise ask for gigabytes.
constexpr int64_t kDddMeshByteLimit = int64_t(256) << 20;

// Reads a stream's bytes in order, knowing how many are left, for the model readers.
class DddByteReader {
 public:
  explicit DddByteReader(FileStream& stream);
  // Copies n bytes out; false, with nothing copied and nothing consumed, when fewer are left.
  bool Take(void* destination, int32_t n);
  // The next byte, or -1 at the end of the data.
  int Next();
  int64_t BytesLeft() const { return int64_t(have - at) + unread; }

 private:
  bool Fill();
  FileStream& stream;
  int64_t unread;  // bytes of the stream not yet in the buffer
  int32_t at = 0;
  int32_t have = 0;
  uint8_t buffer[65536];
};

// The capacity a GrowableArray reaches when it must hold n elements from empty.
int64_t GrowthCapacity(int64_t n, int32_t growBy, int32_t minCapacity);
