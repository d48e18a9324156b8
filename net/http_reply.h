// Reading an HTTP/1.0 reply as it arrives in pieces of any size: where the header ends,
// whether the status line says success, how long the body says it is, when the body is
// whole, and the text copy of the body.
#pragma once
#include <cstdint>

// More header than this and the reply is refused: a peer cannot make us scan for ever.
constexpr int32_t kHttpMaxHeaderBytes = 65536;

// Why a reply is not taken.
enum class HttpRefusal : uint8_t {
  None,
  HeaderTooLong,
  Status,         // the status line is not "HTTP/x.y 2NN"
  BadLength,      // a Content-Length that is not a plain number, or two that differ
  BodyTooLarge,   // more body, announced or sent, than the caller takes
  TransferCoding, // a Transfer-Encoding header: the body would be stored with its framing
};

// What the reply's bytes so far amount to.
enum class HttpProgress : uint8_t {
  More,      // read on
  Complete,  // the announced body is all here: stop reading
  Refused,   // stop reading, the download fails (refusal says why)
};

// The body part of one piece fed to the reader.
struct HttpBodyPiece {
  const uint8_t* bytes = nullptr;
  int32_t length = 0;
  bool withHeaderEnd = false;  // the piece that ended the header carried it
};

struct HttpReplyReader {
  int32_t lineFeeds = 0;  // consecutive line feeds; carriage returns neither count nor reset
  int32_t headerBytes = 0;
  bool headerEnded = false;
  bool headerTooLong = false;
  bool firstLineDone = false;
  int32_t statusLength = 0;
  char statusLine[32] = {};  // the first bytes of the first line, carriage returns dropped

  // The header line being read (after the status line), its first bytes only.
  char line[48] = {};
  int32_t lineLength = 0;
  bool lineCut = false;

  int64_t contentLength = -1;  // -1 when the header names none
  bool lengthInvalid = false;
  bool transferCoded = false;  // a Transfer-Encoding header was seen

  // Body bytes the caller takes at most; past it the reply is refused.
  int64_t maxBodyBytes = INT64_MAX;
  int64_t bodyBytes = 0;  // body taken so far
  HttpRefusal refusal = HttpRefusal::None;

  // Scans bytes while the header lasts; returns how many of the n bytes were header.
  // The rest (when headerEnded) is the first piece of the body; when headerTooLong the
  // scan stopped and the reply is to be refused.
  int32_t ScanHeader(const uint8_t* bytes, int32_t n);
  // The first line reads "HTTP/x.y NNN" with NNN from 200 to 299.
  bool StatusIsSuccess() const;

  // Takes the next n bytes of the reply. `body` receives the part of them that belongs to
  // the body: never more than the announced length, never past maxBodyBytes.
  HttpProgress Feed(const uint8_t* bytes, int32_t n, HttpBodyPiece& body);
  // The server closed the connection in order: true when that ends a whole body of a
  // successful reply (no Content-Length, or all of it arrived).
  bool CompleteAtClose() const;

 private:
  void EndHeaderLine();
  HttpProgress Refuse(HttpRefusal why);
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
