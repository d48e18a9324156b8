/*
 * Keeps a fixed table of sockets and lets callers name them by slot number. An open claims a free
 * slot, sets up its descriptor and then either publishes it or gives the slot back; sends and
 * receives look the descriptor up and use it without the table lock. NetInit and NetShutdown count
 * references, and the first init and the last shutdown close whatever the table holds. Addresses
 * in slots and in NetAddress are in network byte order. Errors and returned texts are kept per
 * thread, so a failure must be read on the thread that met it.
 */
#include "net/socket_layer.h"

#include <atomic>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/settings.h"
#include "platform/sockets.h"
#include "platform/system.h"

namespace {

constexpr uint16_t kFamilyIPv4 = 2;
// A slot being opened: taken from the free list, not yet usable.
constexpr int32_t kSlotClaimed = -2;

// The socket field is also the slot's state: -1 is free, kSlotClaimed is being opened, 0 or more
// is an open descriptor. The address is the peer for a TCP connection, the bound address for a
// listener, and for UDP the local port until a receive replaces it with the sender.
struct SocketSlot {
  std::atomic<int32_t> socket{-1};
  SocketAddressV4 address;
  uint8_t isUdp = 0;
};

SocketSlot Slots[kSocketSlotCount];
// Guards claiming and freeing slots, the reference count and the sweep; never held
// while a call waits on the network.
std::mutex TableLock;
// Changed only under TableLock; NetShutdown sets it back to 0 when it is called more often than
// NetInit.
int32_t ReferenceCount = 0;

thread_local int32_t LastError = 0;
// This buffer and the two below are handed out as results, so a text lasts only until the same
// thread makes the next call that fills it.
thread_local char IpText[32];
thread_local char AddressListText[2048];
thread_local char ErrorText[512];

// Null means the system's own lookup; the same holds for the address source below.
std::atomic<HostResolverFunction> Resolver{nullptr};
std::atomic<AddressSourceFunction> AddressSource{nullptr};

int32_t SystemAddressSource(std::vector<uint32_t>& addresses) {
  return platform::ListInterfaceAddresses(addresses);
}

bool ValidSlot(int32_t slot) { return slot >= 0 && slot < kSocketSlotCount; }

// The descriptor of an open slot, else 10038.
bool SlotDescriptor(int32_t slot, int& fd) {
  if (ValidSlot(slot)) {
    // The acquire pairs with the release in PublishSlot, so whoever sees the descriptor also sees
    // the address and kind written before it. A claimed slot is negative and counts as not open.
    fd = Slots[slot].socket.load(std::memory_order_acquire);
    if (fd >= 0) return true;
  }
  LastError = kNetErrorBadSlot;
  return false;
}

// Takes the lowest free slot for an open under way, so two threads never get the same one.
int32_t ClaimSlot() {
  std::lock_guard<std::mutex> hold(TableLock);
  for (int32_t i = 0; i < kSocketSlotCount; ++i) {
    int32_t expected = -1;
    if (Slots[i].socket.compare_exchange_strong(expected, kSlotClaimed, std::memory_order_acq_rel)) return i;
  }
  // The table is full; the callers set the error.
  return -1;
}

void ReleaseClaim(int32_t slot) {
  std::lock_guard<std::mutex> hold(TableLock);
  Slots[slot].socket.store(-1, std::memory_order_release);
}

// Ends a claim. The descriptor is stored last because it is what makes the slot visible to other
// threads; stored earlier, a reader could find the previous user's address or UDP flag.
void PublishSlot(int32_t slot, int fd, NetAddress address, bool udp) {
  SocketSlot& s = Slots[slot];
  s.address = SocketAddressV4{};
  s.address.family = kFamilyIPv4;
  s.address.port = address.port;
  s.address.address = address.address;
  s.isUdp = udp ? 1 : 0;
  s.socket.store(fd, std::memory_order_release);
}

// Marks every open slot free and hands back the descriptors to close outside the lock.
std::vector<int> SweepLocked() {
  std::vector<int> open;
  for (SocketSlot& s : Slots) {
    int32_t fd = s.socket.load(std::memory_order_acquire);
    // Claimed slots are passed over: they belong to the thread opening them, which still has to
    // publish or release them.
    if (fd >= 0 && s.socket.compare_exchange_strong(fd, -1, std::memory_order_acq_rel)) open.push_back(fd);
  }
  return open;
}

// Closes a descriptor that never reached the table, keeping the error that made us give up.
void Discard(int fd) { platform::CloseSocket(fd); }

// The common way out of a failed open: closes the descriptor if there is one, frees the slot and
// returns -1. Pass -1 as fd when nothing was opened or it is already closed. LastError is set
// last, so it holds the cause.
int32_t FailOpen(int32_t slot, int fd, int32_t code) {
  if (fd >= 0) Discard(fd);
  ReleaseClaim(slot);
  LastError = code;
  return -1;
}

bool Lookup(const char* name, uint32_t& address) {
  // Read once, so a resolver replaced by another thread meanwhile cannot be null between the test
  // and the call.
  HostResolverFunction resolve = Resolver.load();
  int32_t code = resolve ? resolve(name, address) : platform::ResolveHostName(name, address);
  LastError = code;
  return code == 0;
}

// Null for a code without a text, which NetLastErrorText turns into an empty string.
const char* ErrorMessage(int32_t code) {
  switch (code) {
    case 0: return "success";
    case 8: return "socket table full";
    case 10004: return "interrupted call";
    case 10009: return "bad descriptor";
    case 10013: return "permission denied";
    case 10014: return "bad address";
    case 10022: return "invalid argument";
    case 10024: return "too many open sockets";
    case 10035: return "operation would block";
    case 10036: return "connect timed out";
    case 10037: return "operation already in progress";
    case 10038: return "not a socket";
    case 10039: return "destination address required";
    case 10040: return "message too long";
    case 10041: return "wrong protocol type";
    case 10042: return "bad protocol option";
    case 10043: return "protocol not supported";
    case 10045: return "operation not supported";
    case 10047: return "address family not supported";
    case 10048: return "address in use";
    case 10049: return "address not available";
    case 10050: return "network down";
    case 10051: return "network unreachable";
    case 10052: return "connection dropped by network reset";
    case 10053: return "connection aborted";
    case 10054: return "connection reset by peer";
    case 10055: return "no buffer space";
    case 10056: return "already connected";
    case 10057: return "not connected";
    case 10058: return "socket shut down";
    case 10060: return "timed out";
    case 10061: return "connection refused";
    case 10064: return "host down";
    case 10065: return "no route to host";
    case 11001: return "host not found";
    case 11002: return "host not found, try again";
    case 11003: return "non-recoverable lookup failure";
    case 11004: return "no address for name";
    case 12001: return "HTTP status is not success";
    case 12002: return "HTTP reply uses a transfer coding";
    case 12003: return "download file cannot be written";
    case 12004: return "closed without a reply";
    case 12005: return "the host closed the session";
    case 12006: return "the host sent a malformed message";
    case 12007: return "the host takes no new players";
    case 12008: return "the session table has no place for a member";
    default: return nullptr;
  }
}

}  // namespace

bool NetInit() {
  std::vector<int> leftovers;
  {
    std::lock_guard<std::mutex> hold(TableLock);
    if (ReferenceCount <= 0) {
      platform::PrepareSocketDescriptors();
      // The first reference starts from a free table; anything opened without one is closed, not leaked.
      leftovers = SweepLocked();
      ReferenceCount = 0;
    }
    ++ReferenceCount;
  }
  // Closed after the lock is let go, so other threads can claim and free slots in the meantime.
  for (int fd : leftovers) platform::CloseSocket(fd);
  return true;
}

// Returns the references that remain; at 0 all open slots have been closed. A call too many also
// returns 0 and sweeps again.
int32_t NetShutdown() {
  std::vector<int> open;
  {
    std::lock_guard<std::mutex> hold(TableLock);
    --ReferenceCount;
    if (ReferenceCount > 0) return ReferenceCount;
    ReferenceCount = 0;
    open = SweepLocked();
  }
  for (int fd : open) platform::CloseSocket(fd);
  return 0;
}

int32_t NetReferenceCount() {
  std::lock_guard<std::mutex> hold(TableLock);
  return ReferenceCount;
}

// Only looks: nothing is claimed, so the slot may be taken by the time the caller acts on the
// answer. The opens in this file use ClaimSlot instead.
int32_t FindFreeSocketSlot() {
  std::lock_guard<std::mutex> hold(TableLock);
  for (int32_t i = 0; i < kSocketSlotCount; ++i)
    if (Slots[i].socket.load(std::memory_order_acquire) == -1) return i;
  LastError = kNetErrorTableFull;
  return -1;
}

int32_t TcpListen(uint16_t port) {
  int32_t slot = ClaimSlot();
  if (slot < 0) {
    LastError = kNetErrorTableFull;
    return -1;
  }
  int fd = -1;
  int32_t code = platform::OpenSocket(false, fd);
  if (code) return FailOpen(slot, -1, code);
  platform::SetAddressReuse(fd);
  platform::SocketEndpoint local{0, HostToNetShort(port)};
  // The chain stops at the first step that fails, with its error in code. The local endpoint can
  // be read only after the bind, which is what settles the port when 0 was asked for.
  if ((code = platform::BindSocket(fd, local)) || (code = platform::ListenOnSocket(fd, platform::MaximumListenBacklog())) ||
      (code = platform::LocalEndpointOf(fd, local)) || (code = platform::SetNonBlocking(fd, true)))
    return FailOpen(slot, fd, code);
  // The bound address as the system reports it: a listener on port 0 tells its real port.
  PublishSlot(slot, fd, NetAddress{local.address, local.port}, false);
  LastError = 0;
  return slot;
}

int32_t TcpAccept(int32_t listenSlot, NetAddress* peer) {
  int fd;
  if (!SlotDescriptor(listenSlot, fd)) return -1;
  // A UDP slot has no connections to accept: the result is -1, with LastError 0.
  if (Slots[listenSlot].isUdp) {
    LastError = 0;
    return -1;
  }
  int accepted = -1;
  platform::SocketEndpoint from;
  int32_t code = platform::AcceptOnSocket(fd, accepted, from);
  if (code) {
    LastError = code;
    return -1;
  }
  // Claimed only once there is a connection, so polling an idle listener takes no slot. If the
  // table is full, the new connection is closed again.
  int32_t slot = ClaimSlot();
  if (slot < 0) {
    Discard(accepted);
    LastError = kNetErrorTableFull;
    return -1;
  }
  NetAddress address{from.address, from.port};
  PublishSlot(slot, accepted, address, false);
  if (peer) *peer = address;
  LastError = 0;
  return slot;
}

// Zero, negative and over-long waits all become 30 seconds: 0 gives 30000, 45000 gives 30000, 500
// stays 500.
int32_t ConnectWaitMilliseconds(int32_t timeoutMs) { return timeoutMs <= 0 || timeoutMs > 30000 ? 30000 : timeoutMs; }

int32_t NetIoTimeoutMilliseconds() {
  return int32_t(platform::NumberSetting("BRINDLE_NET_IO_TIMEOUT_MS", 2000, 1, 3600000));
}

int32_t TcpConnect(NetAddress address, int32_t timeoutMs) { return TcpConnectSliced(address, timeoutMs, nullptr); }

// Waits for a connect under way: in one piece, or in slices with the hook between them.
static int32_t WaitForConnect(int fd, int32_t waitMs, NetWaitHook between) {
  if (!between) return platform::FinishConnect(fd, waitMs);
  const int64_t end = platform::MonotonicNanoseconds() + int64_t(waitMs) * 1000000;
  for (;;) {
    // Rounded down to whole milliseconds, so with 0.9 ms left this is 0 and the wait ends.
    int64_t left = (end - platform::MonotonicNanoseconds()) / 1000000;
    if (left <= 0) return platform::kSocketInProgress;
    int32_t code = platform::FinishConnect(fd, int32_t(left < kNetWaitSliceMs ? left : kNetWaitSliceMs));
    if (code != platform::kSocketInProgress) return code;
    // The hook runs after each slice that brought no result; returning false abandons the connect.
    if (!between()) return kNetErrorInterrupted;
  }
}

int32_t TcpConnectSliced(NetAddress address, int32_t timeoutMs, NetWaitHook between) {
  // LastError is left as it is, because this is what a failed ResolveHost returns and its reason
  // is already there.
  if (address.address == 0 && address.port == 0) return -1;
  int32_t slot = ClaimSlot();
  if (slot < 0) {
    LastError = kNetErrorTableFull;
    return -1;
  }
  int fd = -1;
  int32_t code = platform::OpenSocket(false, fd);
  if (code) return FailOpen(slot, -1, code);
  // Must come before the connect starts, otherwise the connect itself would block and the time
  // limit would not apply.
  if ((code = platform::SetNonBlocking(fd, true))) return FailOpen(slot, fd, code);
  code = platform::StartConnect(fd, platform::SocketEndpoint{address.address, address.port});
  if (code == platform::kSocketWouldBlock || code == platform::kSocketInProgress)
    code = WaitForConnect(fd, ConnectWaitMilliseconds(timeoutMs), between);
  // A wait that ran out reports 10036, the engine's connect time-out.
  if (code) return FailOpen(slot, fd, code);
  PublishSlot(slot, fd, address, false);
  LastError = 0;
  return slot;
}

// Connects with several attempts to the same address: a new one starts every staggerMs while the
// earlier ones go on, and the first to succeed gets the slot. With staggerMs 200 and a limit of
// 500, attempts start at about 0, 200 and 400 ms. An attempt that fails outright ends the whole
// call.
int32_t TcpConnectStaggered(NetAddress address, int32_t timeoutMs, int32_t staggerMs) {
  if (address.address == 0 && address.port == 0) return -1;
  int32_t slot = ClaimSlot();
  if (slot < 0) {
    LastError = kNetErrorTableFull;
    return -1;
  }
  // With 0 or less, the next start would never lie ahead and every pass would open another socket.
  if (staggerMs < 1) staggerMs = 1;
  const int64_t now0 = platform::MonotonicNanoseconds();
  const int64_t end = now0 + int64_t(ConnectWaitMilliseconds(timeoutMs)) * 1000000;
  int64_t nextStart = now0;
  int fds[kNetStaggeredConnects];
  int count = 0;
  // Every exit after the claim goes through here: all attempts but the kept one are closed, then
  // the slot is published with that one, or released when keep is -1.
  auto giveUp = [&](int keep, int32_t code) {
    for (int i = 0; i < count; ++i)
      if (i != keep) Discard(fds[i]);
    if (keep < 0) return FailOpen(slot, -1, code);
    PublishSlot(slot, fds[keep], address, false);
    LastError = 0;
    return slot;
  };
  for (;;) {
    int64_t now = platform::MonotonicNanoseconds();
    if (now >= end) return giveUp(-1, kNetErrorConnectTimeout);
    if (now >= nextStart) {
      if (count == kNetStaggeredConnects) {
        // The oldest attempt makes way for the new one, and the rest move down so that fds stays
        // packed from 0 to count - 1.
        Discard(fds[0]);
        for (int i = 1; i < count; ++i) fds[i - 1] = fds[i];
        --count;
      }
      int fd = -1;
      int32_t code = platform::OpenSocket(false, fd);
      // Not in fds yet, so giveUp would not close it; it has to be discarded here.
      if (!code && (code = platform::SetNonBlocking(fd, true))) Discard(fd);
      if (code) return giveUp(-1, code);
      fds[count++] = fd;
      code = platform::StartConnect(fd, platform::SocketEndpoint{address.address, address.port});
      if (!code) return giveUp(count - 1, 0);
      if (code != platform::kSocketWouldBlock && code != platform::kSocketInProgress) return giveUp(-1, code);
      nextStart = now + int64_t(staggerMs) * 1000000;
    }
    const int64_t until = nextStart < end ? nextStart : end;
    // Rounded up, so that a remainder under a millisecond waits 1 ms instead of spinning on 0;
    // 2500000 ns becomes 3 ms.
    const int32_t waitMs = int32_t((until - now + 999999) / 1000000);
    int32_t code = 0;
    int which = platform::FinishOneOfConnects(fds, count, waitMs, code);
    if (which >= 0) return code ? giveUp(-1, code) : giveUp(which, 0);
    // Still in progress means only that this wait ran out; the loop then starts the next attempt
    // or reaches the end.
    if (code != platform::kSocketInProgress) return giveUp(-1, code);
  }
}

int32_t UdpOpen(uint16_t port) {
  int32_t slot = ClaimSlot();
  if (slot < 0) {
    LastError = kNetErrorTableFull;
    return -1;
  }
  int fd = -1;
  int32_t code = platform::OpenSocket(true, fd);
  if (code) return FailOpen(slot, -1, code);
  platform::SetAddressReuse(fd);
  NetAddress local{0, HostToNetShort(port)};
  // With port 0 the bind is skipped and the system assigns a port at the first send; the slot's
  // own address then shows port 0.
  if (port != 0 && (code = platform::BindSocket(fd, platform::SocketEndpoint{0, local.port})))
    return FailOpen(slot, fd, code);
  if ((code = platform::SetBroadcast(fd)) || (code = platform::SetNonBlocking(fd, true)))
    return FailOpen(slot, fd, code);
  PublishSlot(slot, fd, local, true);
  LastError = 0;
  return slot;
}

// Returns 0, or -1 if the slot was not open or the system reported an error. In both cases the
// slot is no longer open afterwards.
int32_t SocketClose(int32_t slot) {
  int fd = -1;
  if (ValidSlot(slot)) {
    std::lock_guard<std::mutex> hold(TableLock);
    // Marked free first; only one closer can take the descriptor.
    fd = Slots[slot].socket.load(std::memory_order_acquire);
    if (fd < 0 || !Slots[slot].socket.compare_exchange_strong(fd, -1, std::memory_order_acq_rel)) fd = -1;
  }
  if (fd < 0) {
    LastError = kNetErrorBadSlot;
    return -1;
  }
  // The slot is already free here. Closing first would let the system reuse the descriptor number
  // while the slot still pointed to it.
  int32_t code = platform::CloseSocket(fd);
  LastError = code;
  return code ? -1 : 0;
}

// Waits for room to send or data to read after a would-block: true when it came in time.
static bool WaitForProgress(int fd, bool forWrite) {
  int32_t error = 0;
  int r = platform::WaitForSocket(fd, forWrite, NetIoTimeoutMilliseconds(), error);
  if (r > 0) return true;
  // No progress within the limit is reported as a time-out; otherwise the wait itself failed.
  LastError = r == 0 ? platform::kSocketTimedOut : error;
  return false;
}

// Sends everything or fails: the result is length or -1, and a -1 does not tell how many bytes had
// already gone. UDP needs a destination, while on TCP it is ignored.
int32_t SocketSend(int32_t slot, const void* bytes, int32_t length, const NetAddress* destination) {
  int fd;
  if (!SlotDescriptor(slot, fd)) return -1;
  platform::SocketEndpoint to;
  const platform::SocketEndpoint* target = nullptr;
  if (Slots[slot].isUdp) {
    if (!destination || (destination->address == 0 && destination->port == 0)) {
      LastError = 10039;
      return -1;
    }
    to = platform::SocketEndpoint{destination->address, destination->port};
    target = &to;
  }
  if (length <= 0) return 0;
  if (!bytes) {
    LastError = 10014;
    return -1;
  }
  const char* p = static_cast<const char*>(bytes);
  int32_t done = 0;
  while (done < length) {
    int32_t sent = 0;
    // May take only part of the bytes. After 1000 of 1500, done is 1000 and the next round offers
    // the remaining 500.
    int32_t code = platform::SendOnSocket(fd, p + done, length - done, target, sent);
    LastError = code;
    if (code == 0) {
      done += sent;
    } else if (code == platform::kSocketWouldBlock) {
      // A peer that stops reading cannot hold the sender for ever.
      if (!WaitForProgress(fd, true)) return -1;
    } else if (code != platform::kSocketInterrupted) {
      return -1;
    }
  }
  return length;
}

// The TCP send that never waits: it returns how many bytes were taken, possibly fewer than length,
// or -2 when there is no room now. The caller keeps the rest and tries again.
int32_t SocketSendSome(int32_t slot, const void* bytes, int32_t length) {
  int fd;
  if (!SlotDescriptor(slot, fd)) return -1;
  if (Slots[slot].isUdp || length < 0 || (length > 0 && !bytes)) {
    LastError = platform::kSocketInvalid;
    return -1;
  }
  if (length == 0) return 0;
  for (;;) {
    int32_t sent = 0;
    int32_t code = platform::SendOnSocket(fd, bytes, length, nullptr, sent);
    LastError = code;
    if (code == 0) return sent;
    if (code == platform::kSocketWouldBlock) return -2;
    if (code != platform::kSocketInterrupted) return -1;
  }
}

// Returns the bytes read, 0 for closed, -1 for a failure and -2 when nothing is waiting. With
// waitAll the result is the full size or one of those three, never a partial count.
int32_t SocketReceive(int32_t slot, void* buffer, int32_t size, bool waitAll) {
  int fd;
  if (!SlotDescriptor(slot, fd)) return -1;
  // Asking for zero bytes in full is already done, so it returns before the buffer is looked at.
  if (waitAll && size <= 0) return size;
  if (size <= 0 || !buffer) {
    LastError = platform::kSocketInvalid;
    return -1;
  }
  SocketSlot& s = Slots[slot];
  bool udp = s.isUdp != 0;
  if (udp) {
    // Cleared first, so that a receive that gets nothing does not leave the previous sender to be
    // taken for the new one.
    s.address.address = 0;
    s.address.port = 0;
  }
  char* p = static_cast<char*>(buffer);
  int32_t got = 0;
  for (;;) {
    int32_t received = 0;
    platform::SocketEndpoint from;
    int32_t code = platform::ReceiveOnSocket(fd, p + got, size - got, udp, udp ? &from : nullptr, received);
    LastError = code;
    // A datagram too long for the buffer still records its sender, although the call then returns
    // -1.
    if (udp && (code == 0 || code == platform::kSocketMessageTooLong)) {
      s.address.address = from.address;
      s.address.port = from.port;
    }
    if (code == 0) {
      if (received == 0) return 0;  // orderly close
      if (!waitAll) return received;
      got += received;
      if (got >= size) return size;
    } else if (code == platform::kSocketReset) {
      // To the caller a reset is a close, but LastError keeps the reset code, whereas an orderly
      // close leaves 0.
      return 0;
    } else if (code == platform::kSocketWouldBlock) {
      // Only an untouched buffer may report that nothing is waiting. Once part of a waitAll read
      // has arrived, returning -2 would lose those bytes, so it waits for more.
      if (got == 0) return -2;
      if (!WaitForProgress(fd, false)) return -1;
    } else if (code != platform::kSocketInterrupted) {
      return -1;
    }
  }
}

int32_t SocketPoll(int32_t slot) {
  int fd;
  if (!SlotDescriptor(slot, fd)) return -1;
  int32_t error = 0;
  // A zero time-out makes this a check only. A closed peer also counts as readable, and the next
  // receive then tells.
  int r = platform::WaitForSocket(fd, false, 0, error);
  if (r < 0) {
    LastError = error;
    return -1;
  }
  return r > 0 ? 1 : -2;
}

int32_t SocketWaitReadable(int32_t slot, int32_t timeoutMs) {
  int fd;
  if (!SlotDescriptor(slot, fd)) return -1;
  int32_t error = 0;
  int r = platform::WaitForSocket(fd, false, timeoutMs, error);
  if (r < 0) {
    LastError = error;
    return -1;
  }
  return r > 0 ? 1 : -2;
}

int32_t SocketSetBlocking(int32_t slot, bool blocking) {
  int fd;
  // Returns the error code itself, 0 for success, unlike the calls that return -1.
  if (!SlotDescriptor(slot, fd)) return LastError;
  LastError = platform::SetNonBlocking(fd, !blocking);
  return LastError;
}

int32_t SocketSetSendBuffer(int32_t slot, int32_t bytes) {
  int fd;
  if (!SlotDescriptor(slot, fd)) return LastError;
  LastError = platform::SetSendBufferSize(fd, bytes);
  return LastError;
}

NetAddress SocketRemoteAddress(int32_t slot) {
  int fd;
  if (!SlotDescriptor(slot, fd)) return NetAddress{};
  // For UDP this is the sender of the last receive, so read it before receiving again on the slot.
  return NetAddress{Slots[slot].address.address, Slots[slot].address.port};
}

NetAddress SocketLocalAddress(int32_t slot) {
  int fd;
  if (!SlotDescriptor(slot, fd)) return NetAddress{};
  platform::SocketEndpoint local;
  LastError = platform::LocalEndpointOf(fd, local);
  if (LastError != 0) return NetAddress{};
  return NetAddress{local.address, local.port};
}

NetAddress ResolveHost(const char* name, uint16_t port) {
  uint32_t address = 0;
  bool found = false;
  if (!name || !*name) {
    int32_t count = 0;
    const char* list = LocalAddressList(count, "\n");
    if (list && count > 0) {
      char first[1024];
      size_t n = strcspn(list, "\n");
      if (n > sizeof first - 1) n = sizeof first - 1;
      memcpy(first, list, n);
      first[n] = 0;
      found = Lookup(first, address);
    }
    if (!found) found = Lookup("127.0.0.1", address);
    if (!found) {
      const char* fallback = platform::TextSetting("BRINDLE_LOCAL_HOST_NAME");
      found = Lookup(fallback ? fallback : "localhost", address);
    }
  } else {
    found = Lookup(name, address);
  }
  if (!found) return NetAddress{};
  return NetAddress{address, HostToNetShort(port)};
}

// Puts the separator after each address, the last one included. Null with count 0 means the query
// failed; an empty text with count 0 means there were no addresses.
const char* LocalAddressList(int32_t& count, const char* separator) {
  count = 0;
  if (!separator) separator = "";
  std::vector<uint32_t> addresses;
  AddressSourceFunction source = AddressSource.load();
  int32_t code = source ? source(addresses) : SystemAddressSource(addresses);
  LastError = code;
  if (code) return nullptr;
  const uint32_t loopback = HostToNetLong(0x7F000001u);
  size_t separatorLength = strlen(separator);
  size_t total = 0, used = 0;
  bool sawLoopback = false;
  AddressListText[0] = 0;
  auto append = [&](const char* text) {
    size_t n = strlen(text);
    memcpy(AddressListText + used, text, n);
    used += n;
    memcpy(AddressListText + used, separator, separatorLength);
    used += separatorLength;
    AddressListText[used] = 0;
    ++count;
  };
  for (uint32_t a : addresses) {
    const char* text = IpToText(a);
    size_t add = strlen(text) + separatorLength;
    // The last byte is for the closing zero. Total also counts the loopback entry that is held
    // back, so there is still room for it after the loop; used counts only what is written.
    if (total + add > sizeof AddressListText - 1) break;
    total += add;
    // The loopback address goes last, after the addresses others can reach us on.
    if (a == loopback) {
      sawLoopback = true;
      continue;
    }
    append(text);
  }
  if (sawLoopback) append("127.0.0.1");
  return AddressListText;
}

const char* IpToText(uint32_t address) {
  // Network order puts the first octet first in memory, so copying the bytes gives the right order
  // on any machine.
  uint8_t b[4];
  memcpy(b, &address, 4);
  snprintf(IpText, sizeof IpText, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
  return IpText;
}

uint32_t HostToNetLong(uint32_t value) {
  // A little-endian machine swaps, so 0x7F000001 becomes 0x0100007F; a big-endian one is already
  // in network order.
  if constexpr (std::endian::native == std::endian::little) return __builtin_bswap32(value);
  return value;
}
uint16_t HostToNetShort(uint16_t value) {
  if constexpr (std::endian::native == std::endian::little) return __builtin_bswap16(value);
  return value;
}
// Swapping twice restores the value, so the same function serves both directions.
uint32_t NetToHostLong(uint32_t value) { return HostToNetLong(value); }
uint16_t NetToHostShort(uint16_t value) { return HostToNetShort(value); }

NetAddress MakeNetAddress(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3, uint16_t port) {
  // The bytes come lowest first, so b3 is the leading octet: 1, 0, 0, 127 makes 127.0.0.1.
  uint32_t v = uint32_t(b0) | uint32_t(b1) << 8 | uint32_t(b2) << 16 | uint32_t(b3) << 24;
  return NetAddress{HostToNetLong(v), HostToNetShort(port)};
}

int32_t NetLastError() { return LastError; }
void SetNetLastError(int32_t code) { LastError = code; }

const char* NetLastErrorText() {
  const char* message = ErrorMessage(LastError);
  if (!message) {
    ErrorText[0] = 0;
    return ErrorText;
  }
  // For example "10061 connection refused" followed by a line end.
  snprintf(ErrorText, sizeof ErrorText, "%d %s\r\n", LastError, message);
  return ErrorText;
}

void SetHostResolver(HostResolverFunction resolver) { Resolver.store(resolver); }
void SetLocalAddressSource(AddressSourceFunction source) { AddressSource.store(source); }
