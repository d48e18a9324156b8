// Reads, line reads and seeks in any order on a disk file: the stream with its read-ahead
// gives what the same operations give without one, and, while every operation stays inside
// the data, what a memory file of the same bytes gives.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "system/file_stream.h"
#include "system/memory_files.h"
#include "system/unbuffered_stream_testsupport.h"

namespace {

const std::string& DiskName() {
  static const std::string name = [] {
    char path[] = "/tmp/brindle-fuzz-ops-XXXXXX";
    int fd = mkstemp(path);
    if (fd >= 0) close(fd);
    return std::string(path);
  }();
  return name;
}

// Two bytes make one operation; the high bit of the first widens reads and seeks past the
// small read-ahead that a small file gets.
StreamOp Decode(uint8_t kind, uint8_t parameter) {
  StreamOp op{StreamOp::Kind((kind & 0x7F) % 5)};
  bool wide = (kind & 0x80) != 0;
  switch (op.kind) {
    case StreamOp::kRead: op.a = parameter * (wide ? 37 : 1); break;
    case StreamOp::kReadLine:
    case StreamOp::kReadLineWindow: op.a = parameter == 255 ? 1024 : 1 + parameter % 100; break;
    case StreamOp::kSeek:
      op.origin = StreamOrigin((kind & 0x7F) / 5 % 3);
      op.a = (int32_t(parameter) - 128) * (wide ? 41 : 1);
      break;
    case StreamOp::kSize: break;
  }
  return op;
}

bool StaysInside(const StreamOp& op, int32_t position, int32_t size) {
  if (op.kind == StreamOp::kRead) return int64_t(position) + op.a <= size;
  if (op.kind != StreamOp::kSeek) return true;
  int64_t base = op.origin == StreamOrigin::Begin ? 0 : op.origin == StreamOrigin::Current ? position : size;
  return base + op.a >= 0 && base + op.a <= size;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 17)) return 0;
  size_t opBytes = 2 * size_t(data[0] % 64);
  if (opBytes > size - 1) opBytes = (size - 1) & ~size_t(1);
  const uint8_t* ops = data + 1;
  const uint8_t* body = ops + opBytes;
  int32_t n = int32_t(size - 1 - opBytes);

  FILE* f = fopen(DiskName().c_str(), "wb");
  if (!f) abort();
  if (n) fwrite(body, 1, size_t(n), f);
  fclose(f);
  auto block = NewMemoryBlock(n);
  if (n) memcpy(block->bytes.get(), body, size_t(n));
  EngineString memoryName = RegisterMemoryFile(block);

  FileStream disk, memory;
  UnbufferedDiskReader model;
  if (!disk.OpenRead(DiskName().c_str()) || !model.Open(DiskName().c_str()) || !memory.OpenRead(memoryName.data))
    abort();
  bool inside = true;
  for (size_t i = 0; i + 1 < opBytes; i += 2) {
    StreamOp op = Decode(ops[i], ops[i + 1]);
    inside = inside && StaysInside(op, disk.position, n);
    StreamOpResult got = ApplyStreamOp(disk, op);
    if (!(got == ApplyStreamOp(model, op))) abort();
    if (inside && !(got == ApplyStreamOp(memory, op))) abort();
  }
  disk.Close();
  memory.Close();
  WithdrawMemoryFile(memoryName.data);
  unlink(DiskName().c_str());
  return 0;
}
