// The reply as the download takes it: header, status, Content-Length and body cap over
// arbitrary bytes in arbitrary pieces. Whatever the split, the same end (complete, refused,
// whole or cut at the close), the same refusal and the same body; a body never longer than
// its announced length or the cap, and always the bytes that follow the header.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "net/http_reply.h"

namespace {

struct Outcome {
  int end = 0;  // 1 complete, 2 refused, 3 whole at the close, 4 not whole at the close
  HttpRefusal refusal = HttpRefusal::None;
  std::string body;
  int64_t contentLength = -1;
  int32_t headerBytes = 0;
};

Outcome Read(const uint8_t* reply, size_t size, const std::vector<size_t>& steps, int64_t cap) {
  Outcome out;
  HttpReplyReader r;
  r.maxBodyBytes = cap;
  size_t at = 0, s = 0;
  while (at < size && out.end == 0) {
    size_t n = std::min(steps[s++ % steps.size()], size - at);
    // An exactly sized copy, so that a read past the piece is caught.
    std::vector<uint8_t> piece(reply + at, reply + at + n);
    at += n;
    HttpBodyPiece body;
    HttpProgress p = r.Feed(piece.data(), int32_t(n), body);
    if (body.length < 0 || body.length > int32_t(n)) abort();
    if (body.length > 0) {
      if (body.bytes < piece.data() || body.bytes + body.length > piece.data() + n) abort();
      out.body.append(reinterpret_cast<const char*>(body.bytes), size_t(body.length));
    }
    if (p == HttpProgress::Complete) out.end = 1;
    if (p == HttpProgress::Refused) out.end = 2;
  }
  if (out.end == 0) out.end = r.CompleteAtClose() ? 3 : 4;
  out.refusal = r.refusal;
  out.contentLength = r.contentLength;
  out.headerBytes = r.headerBytes;
  if (r.bodyBytes != int64_t(out.body.size())) abort();
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size > (1 << 18)) return 0;
  // Two bytes choose the split, one the cap; the rest is the reply.
  std::vector<size_t> steps = {size_t(data[0] % 17) + 1, size_t(data[1] % 5) + 1, 4096};
  int64_t cap = data[2] == 255 ? INT64_MAX : int64_t(data[2]) * 4;
  const uint8_t* reply = data + 3;
  size -= 3;

  Outcome whole = Read(reply, size, {size ? size : 1}, cap);
  Outcome split = Read(reply, size, steps, cap);
  if (whole.end != split.end || whole.refusal != split.refusal) abort();
  if (whole.end == 2 && whole.refusal == HttpRefusal::None) abort();
  if (whole.end != 2 && whole.body != split.body) abort();
  if (whole.end == 2) return 0;

  if (int64_t(whole.body.size()) > cap) abort();
  if (whole.contentLength >= 0 && int64_t(whole.body.size()) > whole.contentLength) abort();
  // Complete means all of an announced length; whole at the close means no length or all of it.
  if (whole.end == 1 && int64_t(whole.body.size()) != whole.contentLength) abort();
  if (whole.end == 3 && whole.contentLength >= 0 && int64_t(whole.body.size()) != whole.contentLength) abort();
  // The body is the bytes right after the header.
  if (!whole.body.empty()) {
    if (size_t(whole.headerBytes) + whole.body.size() > size) abort();
    if (memcmp(whole.body.data(), reply + whole.headerBytes, whole.body.size()) != 0) abort();
  }
  return 0;
}
