#include "net/http_reply.h"

#include <cstring>

int32_t HttpReplyReader::ScanHeader(const uint8_t* bytes, int32_t n) {
  if (headerEnded || headerTooLong) return 0;
  for (int32_t i = 0; i < n; ++i) {
    if (headerBytes >= kHttpMaxHeaderBytes) {
      headerTooLong = true;
      return i;
    }
    ++headerBytes;
    uint8_t b = bytes[i];
    if (!firstLineDone) {
      if (b == '\n')
        firstLineDone = true;
      else if (b != '\r' && statusLength < int32_t(sizeof statusLine) - 1)
        statusLine[statusLength++] = char(b);
    }
    if (b == '\r') continue;
    if (b != '\n') {
      lineFeeds = 0;
      continue;
    }
    if (++lineFeeds == 2) {
      headerEnded = true;
      return i + 1;
    }
  }
  return n;
}

static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool HttpReplyReader::StatusIsSuccess() const {
  const char* p = statusLine;
  const char* end = statusLine + statusLength;
  if (statusLength < 12 || memcmp(p, "HTTP/", 5) != 0) return false;
  p += 5;
  if (p == end || !IsDigit(*p)) return false;
  while (p < end && IsDigit(*p)) ++p;
  if (p == end || *p++ != '.') return false;
  if (p == end || !IsDigit(*p)) return false;
  while (p < end && IsDigit(*p)) ++p;
  if (p == end || *p++ != ' ') return false;
  if (end - p < 3 || !IsDigit(p[0]) || !IsDigit(p[1]) || !IsDigit(p[2])) return false;
  if (end - p > 3 && p[3] != ' ') return false;
  int code = (p[0] - '0') * 100 + (p[1] - '0') * 10 + (p[2] - '0');
  return code >= 200 && code <= 299;
}

void HttpBodyText::Start(char* destination, int32_t size) {
  buffer = destination && size > 0 ? destination : nullptr;
  room = buffer ? size : 0;
  position = 0;
  if (buffer) buffer[0] = 0;
}

void HttpBodyText::Append(const uint8_t* piece, int32_t k) {
  if (!buffer || k <= 0 || room <= 1) return;
  int32_t c = k < room - 1 ? k : room - 1;
  // A bounded text copy: the text stops at a zero byte, the rest of the c bytes are zeros.
  const void* zero = memchr(piece, 0, size_t(c));
  int32_t text = zero ? int32_t(static_cast<const uint8_t*>(zero) - piece) : c;
  memcpy(buffer + position, piece, size_t(text));
  memset(buffer + position + text, 0, size_t(c - text));
  position += c;
  buffer[position] = 0;
  room -= c;
}
