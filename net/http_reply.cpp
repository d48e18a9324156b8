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
    } else if (b == '\n') {
      EndHeaderLine();
    } else if (b != '\r') {
      if (lineLength < int32_t(sizeof line))
        line[lineLength++] = char(b);
      else
        lineCut = true;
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

static char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// The line being read begins with the field name (ASCII case ignored).
static bool LineNames(const char* line, int32_t lineLength, const char* name, int32_t nameLength) {
  if (lineLength < nameLength) return false;
  for (int32_t i = 0; i < nameLength; ++i)
    if (LowerAscii(line[i]) != name[i]) return false;
  return true;
}

void HttpReplyReader::EndHeaderLine() {
  static const char kName[] = "content-length:";
  static const char kCoding[] = "transfer-encoding:";
  const int32_t nameLength = int32_t(sizeof kName - 1);
  // Any coding, "identity" included: HTTP/1.0 has none, and chunked framing taken as the
  // body would be stored as if it were the resource.
  if (LineNames(line, lineLength, kCoding, int32_t(sizeof kCoding - 1))) transferCoded = true;
  if (LineNames(line, lineLength, kName, nameLength)) {
    // Only a plain decimal number between optional blanks is a length; anything else could
    // be read two ways, and a body whose end is in doubt is not taken.
    int32_t i = nameLength;
    while (i < lineLength && (line[i] == ' ' || line[i] == '\t')) ++i;
    int64_t value = 0;
    int32_t digits = 0;
    for (; i < lineLength && line[i] >= '0' && line[i] <= '9'; ++i, ++digits)
      if (digits < 18) value = value * 10 + (line[i] - '0');
    while (i < lineLength && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (lineCut || digits == 0 || digits > 18 || i != lineLength || (contentLength >= 0 && contentLength != value))
      lengthInvalid = true;
    else
      contentLength = value;
  }
  lineLength = 0;
  lineCut = false;
}

HttpProgress HttpReplyReader::Refuse(HttpRefusal why) {
  refusal = why;
  return HttpProgress::Refused;
}

HttpProgress HttpReplyReader::Feed(const uint8_t* bytes, int32_t n, HttpBodyPiece& body) {
  body = HttpBodyPiece{};
  if (refusal != HttpRefusal::None) return HttpProgress::Refused;
  if (n <= 0) return HttpProgress::More;
  if (!headerEnded) {
    int32_t header = ScanHeader(bytes, n);
    if (headerTooLong) return Refuse(HttpRefusal::HeaderTooLong);
    if (!headerEnded) return HttpProgress::More;
    // An error page is not the resource, and a body too big need not be read at all.
    if (!StatusIsSuccess()) return Refuse(HttpRefusal::Status);
    if (transferCoded) return Refuse(HttpRefusal::TransferCoding);
    if (lengthInvalid) return Refuse(HttpRefusal::BadLength);
    if (contentLength > maxBodyBytes) return Refuse(HttpRefusal::BodyTooLarge);
    bytes += header;
    n -= header;
    body.withHeaderEnd = true;
  }
  // Bytes past the announced length belong to nothing.
  if (contentLength >= 0 && n > contentLength - bodyBytes) n = int32_t(contentLength - bodyBytes);
  if (n > maxBodyBytes - bodyBytes) return Refuse(HttpRefusal::BodyTooLarge);
  body.bytes = bytes;
  body.length = n;
  bodyBytes += n;
  if (contentLength >= 0 && bodyBytes == contentLength) return HttpProgress::Complete;
  return HttpProgress::More;
}

bool HttpReplyReader::CompleteAtClose() const {
  if (refusal != HttpRefusal::None || lengthInvalid || transferCoded || !StatusIsSuccess()) return false;
  return contentLength < 0 || bodyBytes == contentLength;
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
