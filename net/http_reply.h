// Reading an HTTP/1.0 reply as it arrives in pieces of any size: where the header ends,
// whether the status line says success, and the text copy of the body.
#pragma once
#include <cstdint>

// More header than this and the reply is refused: a peer cannot make us scan for ever.
constexpr int32_t kHttpMaxHeaderBytes = 65536;

struct HttpReplyReader {
  int32_t lineFeeds = 0;  // consecutive line feeds; carriage returns neither count nor reset
  int32_t headerBytes = 0;
  bool headerEnded = false;
  bool headerTooLong = false;
  bool firstLineDone = false;
  int32_t statusLength = 0;
  char statusLine[32] = {};  // the first bytes of the first line, carriage returns dropped

  // Scans bytes while the header lasts; returns how many of the n bytes were header.
  // The rest (when headerEnded) is the first piece of the body; when headerTooLong the
  // scan stopped and the reply is to be refused.
  int32_t ScanHeader(const uint8_t* bytes, int32_t n);
  // The first line reads "HTTP/x.y NNN" with NNN from 200 to 299.
  bool StatusIsSuccess() const;
};

// A caller's buffer that the body goes into as text: a zero byte in the body ends the
// text, and the room left always keeps a terminator.
struct HttpBodyText {
  char* buffer = nullptr;
  int32_t room = 0;
  int32_t position = 0;

  void Start(char* destination, int32_t size);
  void Append(const uint8_t* piece, int32_t k);
  bool Full() const { return buffer && room <= 1; }
};
