// IPv4 sockets as the engine's socket layer needs them. Every call answers with an error
// code in the numbering the engine uses throughout (0 success, 10035 would block, 10054
// reset, 11001 host not found...), so nothing above this layer sees errno.
#pragma once
#include <cstdint>
#include <vector>

namespace platform {

// Address and port in network byte order.
struct SocketEndpoint {
  uint32_t address = 0;
  uint16_t port = 0;
};

constexpr int32_t kSocketOk = 0;
constexpr int32_t kSocketInterrupted = 10004;
constexpr int32_t kSocketAccessDenied = 10013;
constexpr int32_t kSocketInvalid = 10022;
constexpr int32_t kSocketWouldBlock = 10035;
constexpr int32_t kSocketInProgress = 10036;  // also what a connect that timed out reports
constexpr int32_t kSocketNotSocket = 10038;
constexpr int32_t kSocketMessageTooLong = 10040;
constexpr int32_t kSocketReset = 10054;
constexpr int32_t kSocketNotConnected = 10057;
constexpr int32_t kSocketTimedOut = 10060;
constexpr int32_t kSocketRefused = 10061;
constexpr int32_t kSocketHostNotFound = 11001;

// The code for an errno value.
int32_t SocketErrorFromErrno(int error);

// Raises the soft limit on open descriptors to min(hard, 4096) once per process.
void PrepareSocketDescriptors();

// A new socket (TCP or UDP), close-on-exec, blocking.
int32_t OpenSocket(bool udp, int& fd);
int32_t SetAddressReuse(int fd);
int32_t SetBroadcast(int fd);
// The system's send buffer for the socket (which it may round up); fixed from then on.
int32_t SetSendBufferSize(int fd, int32_t bytes);
int32_t SetNonBlocking(int fd, bool nonBlocking);
int32_t BindSocket(int fd, SocketEndpoint local);
int32_t ListenOnSocket(int fd, int backlog);
// The longest listen queue the system grants (its configured maximum), so that a burst of
// connects waits in the queue instead of having its handshakes dropped and retried seconds later.
int MaximumListenBacklog();
int32_t LocalEndpointOf(int fd, SocketEndpoint& local);
// The accepted socket is non-blocking and close-on-exec.
int32_t AcceptOnSocket(int fd, int& accepted, SocketEndpoint& peer);
// 0 when connected at once, kSocketInProgress while under way, else the failure.
int32_t StartConnect(int fd, SocketEndpoint remote);
// Waits up to timeoutMs for a connect under way: 0 connected, kSocketInProgress when
// nothing happened in time, else the connect's own failure (refused, unreachable...).
int32_t FinishConnect(int fd, int32_t timeoutMs);
// FinishConnect over several connects under way at once: waits up to timeoutMs for the first
// of them to end. -1 when none did in time (or the wait itself failed: `code` says which),
// else its index, with `code` 0 for connected or the connect's own failure.
int FinishOneOfConnects(const int* fds, int count, int32_t timeoutMs, int32_t& code);

// One send or receive call; never raises SIGPIPE. `to` is used by UDP sends only.
int32_t SendOnSocket(int fd, const void* bytes, int32_t n, const SocketEndpoint* to, int32_t& sent);
// A datagram longer than n is consumed and reported as kSocketMessageTooLong; `from`
// receives a datagram's sender.
int32_t ReceiveOnSocket(int fd, void* bytes, int32_t n, bool udp, SocketEndpoint* from, int32_t& received);

// Waits for the socket to become readable (data, close or error) or writable.
// 1 ready, 0 nothing within timeoutMs (0 = just look), -1 failure with `error` set.
int WaitForSocket(int fd, bool forWrite, int32_t timeoutMs, int32_t& error);

// Linger off, shut down both ways, close. The result is the close's code; a shutdown of a
// socket that was never connected is not a failure.
int32_t CloseSocket(int fd);

// Name to the first IPv4 address (network order).
int32_t ResolveHostName(const char* name, uint32_t& address);
// IPv4 addresses of the interfaces that are up, in the system's order.
int32_t ListInterfaceAddresses(std::vector<uint32_t>& addresses);

}  // namespace platform
