// Loopback peers for the network tests, written on raw POSIX sockets so that they share
// nothing with the code under test. Every wait has a time-out; nothing leaves 127.0.0.1.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace testpeer {

constexpr uint32_t kLoopbackHost = 0x7F000001u;

// A listening TCP socket on 127.0.0.1 and a port the system chose.
struct Listener {
  int fd = -1;
  uint16_t port = 0;  // host order
  explicit Listener(int backlog = 16);
  ~Listener();
  // The accepted descriptor, or -1 when nobody came within ms.
  int Accept(int ms);
};

// A port that nothing listens on and that no other socket can be given while this lives: a TCP
// socket bound to it on every address, with address reuse, that does not listen. Connects to it
// are refused. A listener that asks for the port by number, with address reuse too (as the
// engine's do), may still take it, so a test that listens on one port again and again keeps it
// between its rounds; a port found by binding 0 and closing again could be taken meanwhile by
// anybody's connection.
struct PortHold {
  int fd = -1;
  uint16_t port = 0;  // host order
  PortHold();
  ~PortHold();
  PortHold(const PortHold&) = delete;
  PortHold& operator=(const PortHold&) = delete;
};
// A UDP port that was free a moment ago.
uint16_t FreeUdpPort();

// A connected client socket (blocking), or -1; a receive buffer of that size when one is given.
int ConnectTo(uint16_t port, int receiveBuffer = 0);
bool SendAll(int fd, const std::string& bytes);
// Reads until `until` appears, `limit` bytes arrived, the peer closed or ms passed.
std::string ReadUntil(int fd, const std::string& until, size_t limit, int ms);
// Waits up to ms for the peer to close: true when it did (end of stream or reset).
bool WaitForClose(int fd, int ms);
// Closes with a reset instead of an orderly end.
void CloseWithReset(int fd);
void Close(int fd);

int64_t NowMs();

// One HTTP exchange: accept one connection, read the request, send the pieces with the
// pauses given, then end as asked. Runs on its own thread and always stops by itself.
struct HttpPeer {
  enum class End { Close, Reset, Silent };
  struct Piece {
    std::string bytes;
    int pauseMs = 0;  // before this piece
  };
  std::vector<Piece> pieces;
  End end = End::Close;
  int silentMs = 3000;  // how long a silent peer waits for the client to give up

  Listener listener;
  std::string request;
  std::atomic<bool> connected{false};
  std::thread worker;

  HttpPeer() = default;
  explicit HttpPeer(std::vector<Piece> replies, End how = End::Close) : pieces(std::move(replies)), end(how) {}
  ~HttpPeer() { Join(); }
  void Start();
  void Join();
  uint16_t Port() const { return listener.port; }
};

}  // namespace testpeer
