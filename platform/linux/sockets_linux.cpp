// IPv4 sockets over POSIX. Waits use poll: descriptors may lie above FD_SETSIZE.
#include "platform/sockets.h"

#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/system.h"

namespace platform {

// Translates errno values into Winsock's numbering, so ECONNREFUSED becomes 10061. EPIPE shares
// the code of ECONNRESET, since both mean the connection is gone. A value not listed gives 10022,
// the same as EINVAL.
int32_t SocketErrorFromErrno(int error) {
  switch (error) {
    case 0: return 0;
    case EINTR: return 10004;
    case EBADF: return 10009;
    case EACCES: return 10013;
    case EFAULT: return 10014;
    case EINVAL: return 10022;
    case EMFILE:
    case ENFILE: return 10024;
    case EAGAIN: return 10035;
    case EINPROGRESS: return 10036;
    case EALREADY: return 10037;
    case ENOTSOCK: return 10038;
    case EDESTADDRREQ: return 10039;
    case EMSGSIZE: return 10040;
    case EPROTOTYPE: return 10041;
    case ENOPROTOOPT: return 10042;
    case EPROTONOSUPPORT: return 10043;
    case EOPNOTSUPP: return 10045;
    case EAFNOSUPPORT: return 10047;
    case EADDRINUSE: return 10048;
    case EADDRNOTAVAIL: return 10049;
    case ENETDOWN: return 10050;
    case ENETUNREACH: return 10051;
    case ENETRESET: return 10052;
    case ECONNABORTED: return 10053;
    case ECONNRESET:
    case EPIPE: return 10054;
    case ENOBUFS:
    case ENOMEM: return 10055;
    case EISCONN: return 10056;
    case ENOTCONN: return 10057;
    case ESHUTDOWN: return 10058;
    case ETIMEDOUT: return 10060;
    case ECONNREFUSED: return 10061;
    case EHOSTDOWN: return 10064;
    case EHOSTUNREACH: return 10065;
    default: return 10022;
  }
}

// Call it directly after the failing call, before anything else can overwrite errno.
static int32_t LastCode() { return SocketErrorFromErrno(errno); }

void PrepareSocketDescriptors() {
  // The usual soft limit of 1024 cannot hold a full socket table beside the program's files.
  static std::once_flag once;
  // Raises the soft limit to 4096, or to the hard limit if that is lower, and never reduces it:
  // soft 1024 with hard 2048 becomes 2048. A failure leaves the limit as it was.
  std::call_once(once, [] {
    rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    rlim_t wanted = 4096;
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < wanted) wanted = limit.rlim_max;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
      limit.rlim_cur = wanted;
      setrlimit(RLIMIT_NOFILE, &limit);
    }
  });
}

// Nothing is byte-swapped here, so an endpoint carries address and port in network order. On a
// little-endian machine port 80 is held as 0x5000.
static sockaddr_in ToSockaddr(SocketEndpoint e) {
  sockaddr_in a;
  memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_port = e.port;
  a.sin_addr.s_addr = e.address;
  return a;
}

int32_t OpenSocket(bool udp, int& fd) {
  fd = socket(AF_INET, (udp ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC, 0);
  return fd < 0 ? LastCode() : 0;
}

static int32_t SetIntOption(int fd, int level, int name, int value) {
  return setsockopt(fd, level, name, &value, sizeof value) == 0 ? 0 : LastCode();
}

int32_t SetAddressReuse(int fd) { return SetIntOption(fd, SOL_SOCKET, SO_REUSEADDR, 1); }
int32_t SetBroadcast(int fd) { return SetIntOption(fd, SOL_SOCKET, SO_BROADCAST, 1); }
int32_t SetSendBufferSize(int fd, int32_t bytes) { return SetIntOption(fd, SOL_SOCKET, SO_SNDBUF, bytes); }

int32_t SetNonBlocking(int fd, bool nonBlocking) {
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return LastCode();
  // The other status flags are read first and written back, since F_SETFL replaces them together.
  flags = nonBlocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  return fcntl(fd, F_SETFL, flags) == 0 ? 0 : LastCode();
}

int32_t BindSocket(int fd, SocketEndpoint local) {
  sockaddr_in a = ToSockaddr(local);
  return bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 ? 0 : LastCode();
}

int32_t ListenOnSocket(int fd, int backlog) { return listen(fd, backlog) == 0 ? 0 : LastCode(); }

int MaximumListenBacklog() {
  // Worked out on the first call and kept, so a later change of the kernel setting is not noticed.
  static const int backlog = [] {
    // The kernel cuts any backlog to this value; without it, the compiled-in maximum.
    int value = 0;
    int fd = open("/proc/sys/net/core/somaxconn", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      // The zeroed buffer and the byte withheld from read keep the text terminated for atoi.
      char text[32] = {};
      ssize_t n = read(fd, text, sizeof text - 1);
      close(fd);
      if (n > 0) value = atoi(text);
    }
    return value > 0 ? value : SOMAXCONN;
  }();
  return backlog;
}

// After a bind to port 0 this tells which port the kernel chose.
int32_t LocalEndpointOf(int fd, SocketEndpoint& local) {
  sockaddr_in a;
  socklen_t len = sizeof a;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return LastCode();
  local.address = a.sin_addr.s_addr;
  local.port = a.sin_port;
  return 0;
}

int32_t AcceptOnSocket(int fd, int& accepted, SocketEndpoint& peer) {
  sockaddr_in a;
  memset(&a, 0, sizeof a);
  socklen_t len = sizeof a;
  // On Linux an accepted socket does not inherit O_NONBLOCK from its listener, so both flags are
  // given here. A non-blocking listener with nobody waiting yields EAGAIN, returned as 10035.
  accepted = accept4(fd, reinterpret_cast<sockaddr*>(&a), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (accepted < 0) return LastCode();
  peer.address = a.sin_addr.s_addr;
  peer.port = a.sin_port;
  return 0;
}

// On a non-blocking socket the usual result is EINPROGRESS, returned as 10036: the attempt is
// under way, and FinishConnect or FinishOneOfConnects learns how it ended.
int32_t StartConnect(int fd, SocketEndpoint remote) {
  sockaddr_in a = ToSockaddr(remote);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return 0;
  return LastCode();
}

// poll on one descriptor, resumed after a signal with the time that is left.
static int PollOne(int fd, short events, int32_t timeoutMs, short& revents) {
  // Widened before multiplying: 3000 ms is already 3,000,000,000 ns, too much for 32 bits.
  int64_t deadline = MonotonicNanoseconds() + int64_t(timeoutMs) * 1000000;
  for (;;) {
    pollfd p{fd, events, 0};
    int r = poll(&p, 1, timeoutMs);
    if (r >= 0) {
      revents = p.revents;
      return r;
    }
    if (errno != EINTR) return -1;
    int64_t left = deadline - MonotonicNanoseconds();
    // Rounded up, so 0.4 ms left waits 1 ms instead of returning early: (400000 + 999999) /
    // 1000000 = 1.
    timeoutMs = left > 0 ? int32_t((left + 999999) / 1000000) : 0;
  }
}

// Returns 0 once connected, kSocketInProgress when the time runs out, otherwise the error. Reading
// SO_ERROR also clears it, so the reason for a failure can be fetched only once.
int32_t FinishConnect(int fd, int32_t timeoutMs) {
  short revents = 0;
  int r = PollOne(fd, POLLOUT, timeoutMs, revents);
  if (r < 0) return LastCode();
  if (r == 0) return kSocketInProgress;
  // Writable is not connected: a refused connect also polls writable.
  int error = 0;
  socklen_t len = sizeof error;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) return LastCode();
  return error == 0 ? 0 : SocketErrorFromErrno(error);
}

// Returns the index of a socket whose attempt has ended, well or badly, and code tells which. With
// -1, code is kSocketInProgress if the time ran out, or else the error. When several have ended
// the lowest index is reported; the others keep their result for a later call, provided the caller
// leaves out the one already reported.
int FinishOneOfConnects(const int* fds, int count, int32_t timeoutMs, int32_t& code) {
  constexpr int kMost = 16;
  if (count < 1 || count > kMost) {
    code = SocketErrorFromErrno(EINVAL);
    return -1;
  }
  pollfd p[kMost];
  for (int i = 0; i < count; ++i) p[i] = pollfd{fds[i], POLLOUT, 0};
  int64_t deadline = MonotonicNanoseconds() + int64_t(timeoutMs) * 1000000;
  int r;
  while ((r = poll(p, nfds_t(count), timeoutMs)) < 0) {
    if (errno != EINTR) {
      code = LastCode();
      return -1;
    }
    int64_t left = deadline - MonotonicNanoseconds();
    timeoutMs = left > 0 ? int32_t((left + 999999) / 1000000) : 0;
  }
  code = kSocketInProgress;
  if (r == 0) return -1;
  for (int i = 0; i < count; ++i) {
    if (!p[i].revents) continue;
    int error = 0;
    socklen_t len = sizeof error;
    // A failed query counts as the outcome of this socket, not of the whole call.
    if (getsockopt(fds[i], SOL_SOCKET, SO_ERROR, &error, &len) != 0) error = errno;
    code = error == 0 ? 0 : SocketErrorFromErrno(error);
    return i;
  }
  return -1;
}

// A null destination needs a connected socket. On a stream, sent may be less than n, and the
// caller has to send the rest. MSG_NOSIGNAL turns a broken connection into an error code where
// SIGPIPE could end the process.
int32_t SendOnSocket(int fd, const void* bytes, int32_t n, const SocketEndpoint* to, int32_t& sent) {
  ssize_t r;
  if (to) {
    sockaddr_in a = ToSockaddr(*to);
    r = sendto(fd, bytes, size_t(n), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&a), sizeof a);
  } else {
    r = send(fd, bytes, size_t(n), MSG_NOSIGNAL);
  }
  if (r < 0) {
    sent = -1;
    return LastCode();
  }
  sent = int32_t(r);
  return 0;
}

int32_t ReceiveOnSocket(int fd, void* bytes, int32_t n, bool udp, SocketEndpoint* from, int32_t& received) {
  ssize_t r;
  if (udp) {
    sockaddr_in a;
    memset(&a, 0, sizeof a);
    socklen_t len = sizeof a;
    // MSG_TRUNC makes the result the datagram's full length, which is how a cut one is noticed.
    // With n = 512 and a datagram of 1500 bytes, r is 1500, received becomes 512 and the remainder
    // is lost.
    r = recvfrom(fd, bytes, size_t(n), MSG_TRUNC, reinterpret_cast<sockaddr*>(&a), &len);
    if (r >= 0 && from) {
      from->address = a.sin_addr.s_addr;
      from->port = a.sin_port;
    }
    if (r > n) {
      received = n;
      return kSocketMessageTooLong;
    }
  } else {
    r = recv(fd, bytes, size_t(n), 0);
  }
  if (r < 0) {
    received = -1;
    return LastCode();
  }
  // For a stream, 0 bytes with code 0 means the peer has finished sending, if n was above 0.
  received = int32_t(r);
  return 0;
}

// Returns 1 when ready, 0 when the time is up and -1 on error. A negative timeout becomes 0,
// because poll would take it as waiting without limit. Hang-ups and socket errors also count as
// ready, so the next send or receive reports them.
int WaitForSocket(int fd, bool forWrite, int32_t timeoutMs, int32_t& error) {
  short revents = 0;
  int r = PollOne(fd, forWrite ? POLLOUT : POLLIN, timeoutMs < 0 ? 0 : timeoutMs, revents);
  if (r < 0) {
    error = LastCode();
    return -1;
  }
  // poll itself succeeds on a descriptor that is not open and only marks it POLLNVAL; this gives
  // the same code as ENOTSOCK.
  if (r > 0 && (revents & POLLNVAL)) {
    error = 10038;
    return -1;
  }
  error = 0;
  return r > 0 ? 1 : 0;
}

int32_t CloseSocket(int fd) {
  // With lingering off, close returns at once and the kernel still tries to deliver queued data in
  // the background.
  linger off{0, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &off, sizeof off);
  shutdown(fd, SHUT_RDWR);  // an unconnected socket says ENOTCONN, which is no failure here
  return close(fd) == 0 ? 0 : LastCode();
}

static int32_t LookupErrorCode(int e) {
  switch (e) {
    case EAI_NONAME: return 11001;
    case EAI_AGAIN: return 11002;
    case EAI_FAIL: return 11003;
#ifdef EAI_NODATA
    case EAI_NODATA: return 11004;
#endif
    // The resolver left the real reason in errno, so this has to run before any other call.
    case EAI_SYSTEM: return LastCode();
    default: return 10022;
  }
}

int32_t ResolveHostName(const char* name, uint32_t& address) {
  address = 0;
  if (!name || !*name) return kSocketHostNotFound;
  addrinfo hints;
  memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_INET;
  // Naming one socket type keeps the resolver from listing each address once per type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  int e = getaddrinfo(name, nullptr, &hints, &found);
  if (e != 0) return LookupErrorCode(e);
  int32_t code = kSocketHostNotFound;
  for (addrinfo* a = found; a; a = a->ai_next) {
    if (a->ai_family == AF_INET && a->ai_addr) {
      // The first IPv4 address wins and stays in network order, as ToSockaddr expects it.
      address = reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
      code = 0;
      break;
    }
  }
  freeaddrinfo(found);
  return code;
}

int32_t ListInterfaceAddresses(std::vector<uint32_t>& addresses) {
  addresses.clear();
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return LastCode();
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    // An interface may have no address at all, hence the null check. Loopback is not filtered out,
    // and an interface with two IPv4 addresses contributes both.
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !(i->ifa_flags & IFF_UP)) continue;
    addresses.push_back(reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
  }
  freeifaddrs(list);
  return 0;
}

}  // namespace platform
