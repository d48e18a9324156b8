// The HTTP reply reader over arbitrary bytes in arbitrary pieces: whatever the split, the
// same header end, status and body, the same text in the caller's buffer, and no access
// outside the pieces or the buffer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "net/http_reply.h"

namespace {

struct Outcome {
  bool ended = false, tooLong = false, success = false, stopped = false;
  std::string body;
  std::vector<char> text;
};

// Reads the reply as the download does: pieces of `steps` sizes in turn, the body into a
// buffer of bufferSize bytes, stopping once that is full after the header's own read.
Outcome Read(const uint8_t* reply, size_t size, const std::vector<size_t>& steps, int32_t bufferSize) {
  Outcome out;
  out.text.assign(size_t(bufferSize) + 1, '\x55');
  HttpReplyReader r;
  HttpBodyText text;
  text.Start(out.text.data(), bufferSize);
  size_t at = 0, s = 0;
  while (at < size) {
    size_t n = std::min(steps[s++ % steps.size()], size - at);
    // An exactly sized copy, so that a read past the piece is caught.
    std::vector<uint8_t> piece(reply + at, reply + at + n);
    at += n;
    const uint8_t* p = piece.data();
    int32_t k = int32_t(n);
    bool withHeader = false;
    if (!r.headerEnded) {
      int32_t header = r.ScanHeader(p, k);
      if (header < 0 || header > k) abort();
      if (r.headerTooLong) break;
      if (!r.headerEnded) continue;
      p += header;
      k -= header;
      withHeader = true;
    }
    out.body.append(reinterpret_cast<const char*>(p), size_t(k));
    text.Append(p, k);
    if (text.Full() && k > 0 && !withHeader) {
      out.stopped = true;
      break;
    }
  }
  out.ended = r.headerEnded;
  out.tooLong = r.headerTooLong;
  out.success = r.StatusIsSuccess();
  if (text.position > bufferSize - 1 && bufferSize > 0) abort();
  if (out.text[size_t(bufferSize)] != '\x55') abort();  // the byte after the buffer
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size > (1 << 18)) return 0;
  // Two bytes choose the split, one the buffer size; the rest is the reply.
  std::vector<size_t> steps = {size_t(data[0] % 17) + 1, size_t(data[1] % 5) + 1, 1023};
  int32_t bufferSize = data[2] % 64;
  const uint8_t* reply = data + 3;
  size -= 3;

  Outcome whole = Read(reply, size, {size ? size : 1}, bufferSize);
  Outcome split = Read(reply, size, steps, bufferSize);
  if (whole.ended != split.ended || whole.tooLong != split.tooLong || whole.success != split.success) abort();
  // Bytes after a zero byte depend on the split (each piece is its own text copy); the
  // text up to the first zero does not.
  if (bufferSize > 0 && strcmp(whole.text.data(), split.text.data()) != 0) abort();
  // A read stopped by a full buffer has its text; otherwise the bodies agree.
  if (!whole.stopped && !split.stopped && whole.body != split.body) abort();
  if (!whole.stopped && !split.stopped && whole.tooLong == false && whole.ended) {
    // The body is exactly what follows the header's end.
    if (whole.body.size() > size) abort();
    if (memcmp(whole.body.data(), reply + (size - whole.body.size()), whole.body.size()) != 0) abort();
  }
  if (bufferSize > 0) {
    // The text is the body's start up to its first zero byte.
    size_t textLength = strnlen(whole.text.data(), size_t(bufferSize));
    if (textLength >= size_t(bufferSize)) abort();
    std::string expected = whole.body.substr(0, std::min(whole.body.size(), size_t(bufferSize - 1)));
    expected = expected.substr(0, strnlen(expected.c_str(), expected.size()));
    if (!whole.stopped && !split.stopped && std::string(whole.text.data(), textLength) != expected) abort();
  }
  return 0;
}
