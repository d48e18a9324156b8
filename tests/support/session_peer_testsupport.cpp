/*
 * Builds and parses messages of a 7-byte header plus payload, and drives one socket with them.
 * Read and Drain append whatever bytes arrive to pending, and Next cuts whole messages off its
 * front, so message borders need not match the borders of the reads. ReadType and Create are built
 * on Read. Watchdog stands apart: a thread that ends the process unless its object is destroyed in
 * time.
 */
#include "tests/support/session_peer_testsupport.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "tests/support/test_peer_testsupport.h"

namespace sessionpeer {

std::string U16(uint16_t v) {
  // Low byte first: 0x1234 becomes the bytes 34 12.
  std::string s(2, '\0');
  s[0] = char(v & 0xFF);
  s[1] = char(v >> 8);
  return s;
}

uint16_t ReadU16(const std::string& bytes, size_t at) {
  if (bytes.size() < at + 2) return 0;
  return uint16_t(uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8);
}

std::string Header(uint8_t type, uint16_t length, uint16_t to, uint16_t from) {
  return std::string(1, char(type)) + U16(length) + U16(to) + U16(from);
}

std::string Encode(uint8_t type, uint16_t to, uint16_t from, const std::string& payload) {
  return Header(type, uint16_t(payload.size()), to, from) + payload;
}

std::string CreatePayload(const std::string& name, uint8_t hidden) {
  std::string p = std::string(4, '\xFF') + U16(0xFFFE) + std::string(1, char(hidden)) + std::string(1, '\0');
  // Eight bytes come before the name, and the field is cut or zero-filled to 128, which makes 136.
  // A name of 128 bytes or more leaves no closing zero.
  std::string field = name.substr(0, 128);
  field.resize(128, '\0');
  return p + field;
}

RawPeer::~RawPeer() { Close(); }

bool RawPeer::Connect(uint16_t port, int receiveBuffer) {
  fd = testpeer::ConnectTo(port, receiveBuffer);
  return fd >= 0;
}

bool RawPeer::Send(const std::string& bytes) { return fd >= 0 && testpeer::SendAll(fd, bytes); }

bool RawPeer::Next(Wire& out) {
  if (pending.size() < 7) return false;
  uint16_t length = ReadU16(pending, 1);
  // With a length of 5, 12 bytes must be present. Until then pending stays untouched and a partial
  // message waits for the rest.
  if (pending.size() < 7u + length) return false;
  out.type = uint8_t(pending[0]);
  out.length = length;
  out.to = ReadU16(pending, 3);
  out.from = ReadU16(pending, 5);
  out.payload = pending.substr(7, length);
  pending.erase(0, 7u + length);
  return true;
}

bool RawPeer::Drain(size_t limit) {
  char buffer[16384];
  while (fd >= 0 && limit > 0) {
    size_t want = limit < sizeof buffer ? limit : sizeof buffer;
    ssize_t n = recv(fd, buffer, want, MSG_DONTWAIT);
    // EAGAIN means only that nothing is waiting, so it does not count as a close.
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      eof = true;
      return false;
    }
    if (n < 0) break;
    pending.append(buffer, size_t(n));
    limit -= size_t(n);
  }
  return true;
}

bool RawPeer::Read(Wire& out, int ms) {
  int64_t deadline = testpeer::NowMs() + ms;
  for (;;) {
    // Buffered messages come first, so they are still delivered after the other end has closed.
    if (Next(out)) return true;
    int64_t left = deadline - testpeer::NowMs();
    if (left <= 0 || fd < 0) return false;
    pollfd p{fd, POLLIN, 0};
    // A time-out or an interrupted poll goes round again, and the deadline check ends the loop.
    if (poll(&p, 1, int(left)) <= 0) continue;
    char buffer[4096];
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) {
      eof = true;
      return false;
    }
    pending.append(buffer, size_t(n));
  }
}

bool RawPeer::ReadType(uint8_t type, Wire& out, int ms) {
  int64_t deadline = testpeer::NowMs() + ms;
  for (;;) {
    // Dropped messages use up the same deadline, so a stream of other types cannot prolong the
    // wait.
    int64_t left = deadline - testpeer::NowMs();
    if (left <= 0 || !Read(out, int(left))) return false;
    if (out.type == type) return true;
  }
}

uint16_t RawPeer::Create(const std::string& name, int ms) {
  if (!Send(Encode(1, 0, 0, CreatePayload(name)))) return 0;
  Wire w;
  if (!ReadType(2, w, ms)) return 0;
  return w.to;
}

bool RawPeer::WaitClosed(int ms) { return testpeer::WaitForClose(fd, ms); }

void RawPeer::Close() {
  if (fd >= 0) close(fd);
  fd = -1;
}

Watchdog::Watchdog(int seconds, const char* what) {
  thread_ = std::thread([this, seconds, what] {
    std::unique_lock<std::mutex> hold(mutex_);
    // The predicate also covers done_ being set before this thread starts to wait, when the
    // notification would be missed.
    if (!wake_.wait_for(hold, std::chrono::seconds(seconds), [this] { return done_; })) {
      fprintf(stderr, "watchdog: %s did not finish within %d s\n", what, seconds);
      fflush(stderr);
      _exit(3);
    }
  });
}

Watchdog::~Watchdog() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    done_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

}  // namespace sessionpeer
