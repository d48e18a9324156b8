// The socket table: every connection of the engine is a slot number 0 to 1023. Results:
// a slot or -1 for opens; byte counts for transfers, 0 for closed or reset, -1 failure,
// -2 nothing there yet. Every socket opened here is non-blocking until switched.
#pragma once
#include <cstdint>
#include <vector>

constexpr int32_t kSocketSlotCount = 1024;
constexpr int32_t kNetErrorTableFull = 8;
constexpr int32_t kNetErrorConnectTimeout = 10036;
constexpr int32_t kNetErrorBadSlot = 10038;
constexpr int32_t kNetErrorInterrupted = 10004;
constexpr int32_t kNetErrorAborted = 10053;
constexpr int32_t kNetErrorTimedOut = 10060;
// The download's own failures, beyond what the sockets say.
constexpr int32_t kNetErrorHttpStatus = 12001;          // the status line is not a success
constexpr int32_t kNetErrorHttpTransferCoding = 12002;  // the reply declares a transfer coding
constexpr int32_t kNetErrorHttpOutputFile = 12003;      // the output file cannot be written
constexpr int32_t kNetErrorHttpNoReply = 12004;         // closed before any reply came
// The session's own, for the commands that find their session ended.
constexpr int32_t kNetErrorSessionClosed = 12005;     // the host closed the session's connection
constexpr int32_t kNetErrorSessionMalformed = 12006;  // the host sent what is no session message
constexpr int32_t kNetErrorSessionRefused = 12007;    // the host takes no new players
constexpr int32_t kNetErrorSessionTableTooSmall = 12008;  // a host table with no place but its own
constexpr int32_t kNetErrorNotConnected = 10057;

// Address and port, both in network byte order. {0, 0} is the empty address.
struct NetAddress {
  uint32_t address = 0;
  uint16_t port = 0;
};

// IPv4 socket address as the system lays it out: family, port, address, zero fill.
struct SocketAddressV4 {
  uint16_t family = 0;
  uint16_t port = 0;
  uint32_t address = 0;
  uint8_t zero[8] = {};
};

bool NetInit();
// Gives a reference back; the last error stays what the caller's last operation left, so
// a teardown after a failure keeps the failure's reason.
int32_t NetShutdown();
// The reference count, for checks that a user gave back what it took.
int32_t NetReferenceCount();

int32_t FindFreeSocketSlot();
int32_t TcpListen(uint16_t port);
int32_t TcpAccept(int32_t listenSlot, NetAddress* peer = nullptr);
int32_t TcpConnect(NetAddress address, int32_t timeoutMs);
// Called between the slices of a wait (at most kNetWaitSliceMs apart); false gives the
// wait up.
using NetWaitHook = bool (*)();
constexpr int32_t kNetWaitSliceMs = 10;
// TcpConnect whose wait runs in slices with the hook between them; a hook that gives up
// closes the slot: -1 with 10004.
int32_t TcpConnectSliced(NetAddress address, int32_t timeoutMs, NetWaitHook between);
// TcpConnect that, while no connect has been answered, starts another every staggerMs beside
// those under way (the oldest given up beyond kNetStaggeredConnects): a connect lost in a full
// listen queue is followed a moment later instead of after the system's resend of a second or
// more, and a slow link still has its first connect answered. The first to end decides: the
// slot of the one that connected, or -1 with the failure of one that failed (refused...), or
// with 10036 when none ended within timeoutMs.
constexpr int kNetStaggeredConnects = 8;
int32_t TcpConnectStaggered(NetAddress address, int32_t timeoutMs, int32_t staggerMs);
int32_t UdpOpen(uint16_t port);
int32_t SocketClose(int32_t slot);
int32_t SocketSend(int32_t slot, const void* bytes, int32_t length, const NetAddress* destination = nullptr);
int32_t SocketReceive(int32_t slot, void* buffer, int32_t size, bool waitAll);
// One send that never waits: the bytes the system took (possibly fewer than length), -2
// when it took none for now, -1 on failure.
int32_t SocketSendSome(int32_t slot, const void* bytes, int32_t length);
int32_t SocketPoll(int32_t slot);
// Waits up to timeoutMs for data or a close: 1, -2 when nothing came, -1 failure.
int32_t SocketWaitReadable(int32_t slot, int32_t timeoutMs);
int32_t SocketSetBlocking(int32_t slot, bool blocking);
// Fixes the system's send buffer of the slot's socket; the last error.
int32_t SocketSetSendBuffer(int32_t slot, int32_t bytes);
NetAddress SocketRemoteAddress(int32_t slot);
// The slot's own end (address and port the system bound it to); the empty address on failure.
NetAddress SocketLocalAddress(int32_t slot);

NetAddress ResolveHost(const char* name, uint16_t port);
const char* LocalAddressList(int32_t& count, const char* separator);
const char* IpToText(uint32_t address);
NetAddress MakeNetAddress(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3, uint16_t port);
uint32_t NetToHostLong(uint32_t value);
uint16_t NetToHostShort(uint16_t value);
uint32_t HostToNetLong(uint32_t value);
uint16_t HostToNetShort(uint16_t value);

// The last error and its text belong to the calling thread.
int32_t NetLastError();
void SetNetLastError(int32_t code);
// "%d %s\r\n", or "" for a code without a text.
const char* NetLastErrorText();

// The wait of a connect: 0 or less, or above 30000 ms, is 30000 ms.
int32_t ConnectWaitMilliseconds(int32_t timeoutMs);
// Settings: how long a send or a waitAll receive waits without progress, in ms.
int32_t NetIoTimeoutMilliseconds();

// Seams for tests: where names and this machine's addresses come from (null: the system).
using HostResolverFunction = int32_t (*)(const char* name, uint32_t& address);
using AddressSourceFunction = int32_t (*)(std::vector<uint32_t>& addresses);
void SetHostResolver(HostResolverFunction resolver);
void SetLocalAddressSource(AddressSourceFunction source);
