// The disk stream's reading rules applied straight to the system file, with no read-ahead:
// reads move the system file pointer, lines are read in pieces of at most 64 bytes and what
// lies beyond the line is given back, seeks move the system file pointer (a negative result
// leaves it). Tests and fuzz targets hold FileStream's buffered reading against it.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "../platform/files.h"
#include "file_stream.h"

struct UnbufferedDiskReader {
  int fd = -1;
  int32_t size = 0;
  int32_t position = 0;

  UnbufferedDiskReader() = default;
  UnbufferedDiskReader(const UnbufferedDiskReader&) = delete;
  UnbufferedDiskReader& operator=(const UnbufferedDiskReader&) = delete;
  ~UnbufferedDiskReader() { platform::CloseFile(fd); }

  bool Open(const char* name) {
    platform::CloseFile(fd);
    fd = platform::OpenForRead(name);
    if (fd < 0) return false;
    size = int32_t(platform::SizeOfOpenFile(fd));
    position = 0;
    return true;
  }

  bool Read(void* destination, int32_t n) {
    if (n < 0 || fd < 0) return false;
    position = int32_t(int64_t(position) + n > INT32_MAX ? INT32_MAX : position + n);
    return platform::ReadBytes(fd, destination, n) == n;
  }

  bool ReadLineWindow(char* buffer, int32_t window, int32_t deliver) {
    if (window <= 0 || deliver < 0 || deliver > window || fd < 0) return false;
    int32_t filled = 0, lineEnd = -1;
    while (filled < window) {
      int32_t piece = window - filled < 64 ? window - filled : 64;
      int64_t got = platform::ReadBytes(fd, buffer + filled, piece);
      if (got <= 0) break;
      const void* lf = memchr(buffer + filled, '\n', size_t(got));
      filled += int32_t(got);
      if (lf) {
        lineEnd = int32_t(static_cast<const char*>(lf) - buffer);
        break;
      }
      if (got < piece) break;
    }
    if (filled == 0) return false;
    int32_t take, consumed;
    if (lineEnd >= 0) {
      take = lineEnd;
      consumed = lineEnd + 1;
      if (take > 0 && buffer[take - 1] == '\r') --take;
    } else {
      take = filled < deliver ? filled : deliver;
      consumed = take;
    }
    if (filled > consumed) platform::SeekFile(fd, -(filled - consumed), platform::SeekOrigin::Current);
    position += consumed;
    buffer[take] = 0;
    return true;
  }
  bool ReadLine(char* buffer, int32_t max) { return ReadLineWindow(buffer, max, max - 1); }

  void Seek(int32_t offset, StreamOrigin origin) {
    if (fd < 0) return;
    int64_t base = origin == StreamOrigin::Begin ? 0 : origin == StreamOrigin::Current ? position : size;
    int64_t p = base + offset;
    position = p > INT32_MAX ? INT32_MAX : p < INT32_MIN ? INT32_MIN : int32_t(p);
    platform::SeekFile(fd, offset,
                       origin == StreamOrigin::Begin     ? platform::SeekOrigin::Begin
                       : origin == StreamOrigin::Current ? platform::SeekOrigin::Current
                                                         : platform::SeekOrigin::End);
  }

  int32_t Size() const {
    int64_t n = fd < 0 ? 0 : platform::SizeOfOpenFile(fd);
    return n < 0 ? 0 : int32_t(n);
  }
};

// One reading operation and what it gave, for holding readers side by side.
struct StreamOp {
  enum Kind { kRead, kReadLine, kReadLineWindow, kSeek, kSize } kind;
  int32_t a = 0;  // Read: n; ReadLine: max; ReadLineWindow: window (deliver = window); Seek: offset
  StreamOrigin origin = StreamOrigin::Begin;
};

struct StreamOpResult {
  bool ok = false;
  std::string bytes;  // Read: the whole destination; lines: the text up to its NUL
  int32_t position = 0;
  int32_t size = 0;
  bool operator==(const StreamOpResult&) const = default;
};

template <typename Reader>
StreamOpResult ApplyStreamOp(Reader& reader, const StreamOp& op) {
  StreamOpResult r;
  switch (op.kind) {
    case StreamOp::kRead: {
      // Bytes that are not delivered keep what the destination held.
      std::string out(size_t(op.a > 0 ? op.a : 0), '\xA5');
      r.ok = reader.Read(out.data(), op.a);
      r.bytes = out;
      break;
    }
    case StreamOp::kReadLine:
    case StreamOp::kReadLineWindow: {
      std::vector<char> buffer(size_t(op.a) + 1, '\xA5');
      r.ok = op.kind == StreamOp::kReadLine ? reader.ReadLine(buffer.data(), op.a)
                                            : reader.ReadLineWindow(buffer.data(), op.a, op.a);
      // A failed read leaves the buffer alone.
      r.bytes = r.ok ? std::string(buffer.data(), strnlen(buffer.data(), buffer.size())) : std::string(1, buffer[0]);
      break;
    }
    case StreamOp::kSeek:
      reader.Seek(op.a, op.origin);
      r.ok = true;
      break;
    case StreamOp::kSize:
      r.ok = true;
      r.size = reader.Size();
      break;
  }
  r.position = reader.position;
  return r;
}
