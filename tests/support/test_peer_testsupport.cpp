/*
 * Plain TCP helpers on the loopback address, and a scripted HTTP server built from them. Waits
 * that take a time in ms turn it into a deadline on NowMs where they loop, so bytes trickling in
 * do not extend them. HttpPeer serves one connection on its own thread: it reads the request head,
 * sends its pieces in order and then ends the connection in the chosen way.
 */
#include "tests/support/test_peer_testsupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace testpeer {

int64_t NowMs() {
  // The steady clock ignores changes to the system time. Its values mean something only as
  // differences.
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

static sockaddr_in Loopback(uint16_t port) {
  sockaddr_in a;
  memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(kLoopbackHost);
  a.sin_port = htons(port);
  return a;
}

static uint16_t BoundPort(int fd) {
  sockaddr_in a;
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

Listener::Listener(int backlog) {
  fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Port 0 lets the system choose a port. BoundPort reads the choice back after the bind.
  sockaddr_in a = Loopback(0);
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd, backlog) == 0) {
    port = BoundPort(fd);
  }
}

PortHold::PortHold() {
  fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int reuse = 1;
  sockaddr_in a;
  memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  // The socket is bound but not put into listening, so it takes no connections itself.
  if (fd >= 0 && setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) == 0 &&
      bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
    port = BoundPort(fd);
}

PortHold::~PortHold() {
  if (fd >= 0) close(fd);
}

Listener::~Listener() {
  if (fd >= 0) close(fd);
}

int Listener::Accept(int ms) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, ms) <= 0) return -1;
  return accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
}

// A port the system handed a socket of that type, given back at once.
static uint16_t UnusedPort(int type) {
  int fd = socket(AF_INET, type, 0);
  sockaddr_in a = Loopback(0);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  uint16_t port = BoundPort(fd);
  close(fd);
  return port;
}

uint16_t FreeUdpPort() { return UnusedPort(SOCK_DGRAM); }

int ConnectTo(uint16_t port, int receiveBuffer) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Set before connect, because TCP settles its window scaling during the handshake.
  if (receiveBuffer > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  sockaddr_in a = Loopback(port);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool SendAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a SIGPIPE
    // that would end the test program. A send may also take only part of the bytes, hence the
    // loop.
    ssize_t r = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    done += size_t(r);
  }
  return true;
}

std::string ReadUntil(int fd, const std::string& until, size_t limit, int ms) {
  std::string got;
  int64_t deadline = NowMs() + ms;
  // An empty `until` reads up to the limit, the close or the time-out. In each case the bytes so
  // far are returned, and they may run past `until`.
  while (got.size() < limit && (until.empty() || got.find(until) == std::string::npos)) {
    int64_t left = deadline - NowMs();
    if (left <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, int(left)) <= 0) break;
    char buf[4096];
    // With a limit of 6000 and 5000 bytes read, at most 1000 more are asked for.
    size_t want = limit - got.size() < sizeof buf ? limit - got.size() : sizeof buf;
    ssize_t r = recv(fd, buf, want, 0);
    if (r <= 0) break;
    got.append(buf, size_t(r));
  }
  return got;
}

bool WaitForClose(int fd, int ms) {
  int64_t deadline = NowMs() + ms;
  for (;;) {
    int64_t left = deadline - NowMs();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, int(left)) <= 0) continue;
    char buf[4096];
    ssize_t r = recv(fd, buf, sizeof buf, 0);
    // An error such as a reset counts as closed too.
    if (r <= 0) return true;
  }
}

void CloseWithReset(int fd) {
  // Lingering switched on with zero seconds makes close drop the connection with a reset instead
  // of the normal shutdown.
  linger l{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  close(fd);
}

void Close(int fd) {
  if (fd >= 0) close(fd);
}

void HttpPeer::Start() {
  worker = std::thread([this] {
    int fd = listener.Accept(5000);
    if (fd < 0) return;
    connected = true;
    // The worker writes request, so read it only after Join.
    request = ReadUntil(fd, "\r\n\r\n", 1 << 16, 3000);
    for (const Piece& p : pieces) {
      if (p.pauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(p.pauseMs));
      if (!SendAll(fd, p.bytes)) break;
    }
    if (end == End::Reset) {
      CloseWithReset(fd);
      return;
    }
    // Holds the connection open without sending until the client closes it or silentMs pass.
    if (end == End::Silent) WaitForClose(fd, silentMs);
    close(fd);
  });
}

void HttpPeer::Join() {
  if (worker.joinable()) worker.join();
}

}  // namespace testpeer
