// Raw session peers for the tests: their own little-endian codec on plain POSIX sockets,
// so they share nothing with the code under test. Every read has a time-out.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace sessionpeer {

struct Wire {
  uint8_t type = 0;
  uint16_t length = 0;
  uint16_t to = 0;
  uint16_t from = 0;
  std::string payload;
};

// 7 header bytes as the protocol lays them out.
std::string Header(uint8_t type, uint16_t length, uint16_t to, uint16_t from);
std::string Encode(uint8_t type, uint16_t to, uint16_t from, const std::string& payload = "");
// A create request's 136-byte payload.
std::string CreatePayload(const std::string& name, uint8_t hidden = 0);
std::string U16(uint16_t v);
uint16_t ReadU16(const std::string& bytes, size_t at = 0);

// A connected socket speaking the protocol by hand.
struct RawPeer {
  int fd = -1;
  std::string pending;
  bool eof = false;  // the other end closed (or reset)

  RawPeer() = default;
  explicit RawPeer(int connected) : fd(connected) {}
  ~RawPeer();
  RawPeer(const RawPeer&) = delete;
  RawPeer& operator=(const RawPeer&) = delete;

  bool Connect(uint16_t port, int receiveBuffer = 0);
  bool Send(const std::string& bytes);
  // One whole message within ms; false on time-out or close (eof set).
  bool Read(Wire& out, int ms);
  // Takes the next whole message already read, without waiting.
  bool Next(Wire& out);
  // Reads what has arrived without waiting, at most `limit` bytes; false once the other end
  // closed (eof set).
  bool Drain(size_t limit);
  // Reads until a message of that type arrives (others are dropped) or ms pass.
  bool ReadType(uint8_t type, Wire& out, int ms);
  // Create request and its answer: the new id or 0.
  uint16_t Create(const std::string& name, int ms = 2000);
  // True when the other end closed within ms (bytes on the way are skipped).
  bool WaitClosed(int ms);
  void Close();
};

// Aborts the test program when a test outlives its time: a hang is reported, not waited on.
class Watchdog {
 public:
  Watchdog(int seconds, const char* what);
  ~Watchdog();

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::thread thread_;
};

}  // namespace sessionpeer
