/*
 * Exercises the socket layer over loopback: TCP and UDP transfers, bounded waits, connects to
 * refusing or full listeners, slot and reference bookkeeping, address lists, name lookup and
 * errors kept per thread. Tests on the fixture start with one reference and an empty table, so
 * they may state exact slot numbers. Because the layer's sockets do not wait by themselves, the
 * fixture's helpers retry a call until a deadline. Peers from testpeer play the other end where it
 * must reset, stay silent or leave its queue full. Fake address sources and resolvers work through
 * globals, which a test has to fill or clear before the call that reads them.
 */
#include "net/socket_layer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_peer_testsupport.h"

namespace {

// The bytes go in last octet first, so (1, 0, 0, 127) is 127.0.0.1. The port is given in host
// order; the result holds both parts in network order.
NetAddress Loopback(uint16_t port) { return MakeNetAddress(1, 0, 0, 127, port); }

// Takes one reference before each test and gives back all that are left afterwards. Dropping the
// last reference closes every slot, so a test need not close its own.
class SocketLayer : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(NetInit()); }
  void TearDown() override {
    // NetShutdown returns the references still held and stays at 0 when called too often, so this
    // ends whether the test left none, one or several.
    while (NetShutdown() > 0) {
    }
    // The seams and the environment belong to the whole process; without this reset a fake
    // resolver or a short time-out would reach into the tests that follow.
    SetHostResolver(nullptr);
    SetLocalAddressSource(nullptr);
    unsetenv("BRINDLE_NET_IO_TIMEOUT_MS");
    unsetenv("BRINDLE_LOCAL_HOST_NAME");
  }
  // Accepts on a listening slot, waiting up to ms.
  static int32_t AcceptWithin(int32_t listenSlot, int ms, NetAddress* peer = nullptr) {
    // TcpAccept returns -1 at once when nobody is queued, so each failed try is followed by a wait
    // of at most 20 ms. Other failures are retried in the same way, so a -1 from here says only
    // that the time ran out.
    int64_t deadline = testpeer::NowMs() + ms;
    while (testpeer::NowMs() < deadline) {
      int32_t s = TcpAccept(listenSlot, peer);
      if (s >= 0) return s;
      SocketWaitReadable(listenSlot, 20);
    }
    return -1;
  }
  // A connected pair of slots over loopback.
  void Pair(int32_t& listener, int32_t& client, int32_t& server) {
    // Port 0 lets the system choose a free port. For a listener SocketRemoteAddress reports the
    // listener's own port, in network order. The slots go back through references because ASSERT
    // needs a function returning void.
    listener = TcpListen(0);
    ASSERT_GE(listener, 0);
    uint16_t port = NetToHostShort(SocketRemoteAddress(listener).port);
    ASSERT_NE(port, 0);
    // The system completes the handshake from the listen queue, so one thread can connect first
    // and accept afterwards.
    client = TcpConnect(Loopback(port), 2000);
    ASSERT_GE(client, 0) << NetLastError();
    server = AcceptWithin(listener, 2000);
    ASSERT_GE(server, 0);
  }
  // Only -2 is retried: a count, a close (0) or a failure (-1) returns at once. The deadline is
  // checked after the receive, so even ms = 0 tries once, and -2 comes back when nothing arrived
  // in time.
  static int32_t ReceiveWithin(int32_t slot, char* buffer, int32_t size, int ms) {
    int64_t deadline = testpeer::NowMs() + ms;
    for (;;) {
      int32_t n = SocketReceive(slot, buffer, size, false);
      if (n != -2 || testpeer::NowMs() >= deadline) return n;
      SocketWaitReadable(slot, 20);
    }
  }
};

TEST_F(SocketLayer, TcpRoundTripBothWays) {
  int32_t listener, client, server;
  Pair(listener, client, server);
  // Only the address is compared, since the client's port is chosen by the system.
  EXPECT_EQ(SocketRemoteAddress(server).address, Loopback(0).address);

  EXPECT_EQ(SocketSend(client, "hello", 5), 5);
  char buf[16] = {};
  ASSERT_EQ(SocketWaitReadable(server, 2000), 1);
  EXPECT_EQ(SocketReceive(server, buf, 5, true), 5);
  EXPECT_EQ(std::string(buf, 5), "hello");

  EXPECT_EQ(SocketSend(server, "world!", 6), 6);
  memset(buf, 0, sizeof buf);
  EXPECT_EQ(ReceiveWithin(client, buf, sizeof buf, 2000), 6);
  EXPECT_EQ(std::string(buf, 6), "world!");

  // Idle: nothing there yet; waitAll of nothing asks for nothing.
  EXPECT_EQ(SocketReceive(client, buf, sizeof buf, false), -2);
  EXPECT_EQ(SocketPoll(client), -2);
  EXPECT_EQ(SocketReceive(client, buf, 0, true), 0);
  EXPECT_EQ(SocketSend(client, "x", 0), 0);

  EXPECT_EQ(SocketClose(client), 0);
  // A close makes the slot readable just as data does: wait and poll both say 1, and only the
  // receive tells them apart by returning 0.
  EXPECT_EQ(SocketWaitReadable(server, 2000), 1);
  EXPECT_EQ(SocketPoll(server), 1);
  EXPECT_EQ(SocketReceive(server, buf, sizeof buf, false), 0);
}

TEST_F(SocketLayer, ListenerOnPortZeroReportsItsPort) {
  int32_t listener = TcpListen(0);
  ASSERT_GE(listener, 0);
  uint16_t port = NetToHostShort(SocketRemoteAddress(listener).port);
  ASSERT_NE(port, 0);
  int fd = testpeer::ConnectTo(port);
  EXPECT_GE(fd, 0);
  NetAddress peer;
  int32_t accepted = AcceptWithin(listener, 2000, &peer);
  EXPECT_GE(accepted, 0);
  EXPECT_EQ(peer.address, Loopback(0).address);
  // The address stored through the peer argument and the one kept for the accepted slot must
  // agree, both in network order.
  EXPECT_EQ(peer.port, SocketRemoteAddress(accepted).port);
  testpeer::Close(fd);
}

TEST_F(SocketLayer, WaitAllGathersPiecesAndReportsTheirEnd) {
  int32_t listener, client, server;
  Pair(listener, client, server);
  // Eight single bytes, 5 ms apart, spread the data over some 40 ms, so one waitAll receive has to
  // put it together from pieces.
  std::thread sender([&] {
    for (char c : std::string("abcdefgh")) {
      SocketSend(client, &c, 1);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  char buf[8];
  int32_t n;
  // Even with waitAll the receive may answer -2 while no byte has come yet; the loop then waits
  // and asks again.
  int64_t deadline = testpeer::NowMs() + 2000;
  while ((n = SocketReceive(server, buf, 8, true)) == -2 && testpeer::NowMs() < deadline) SocketWaitReadable(server, 20);
  sender.join();
  EXPECT_EQ(n, 8);
  EXPECT_EQ(std::string(buf, 8), "abcdefgh");

  // Part of the data, then an orderly close: 0.
  EXPECT_EQ(SocketSend(client, "abc", 3), 3);
  EXPECT_EQ(SocketClose(client), 0);
  EXPECT_EQ(SocketWaitReadable(server, 2000), 1);
  // Three of the eight bytes had arrived, yet the result is 0 and not 3: a waitAll receive that
  // meets the close does not report the partial count.
  EXPECT_EQ(SocketReceive(server, buf, 8, true), 0);
}

TEST_F(SocketLayer, WaitAllGivesUpOnASilentPeer) {
  // Shortens the wait without progress to 200 ms; it has to be set before the transfers it is
  // meant for.
  setenv("BRINDLE_NET_IO_TIMEOUT_MS", "200", 1);
  int32_t listener, client, server;
  Pair(listener, client, server);
  EXPECT_EQ(SocketSend(client, "abc", 3), 3);
  EXPECT_EQ(SocketWaitReadable(server, 2000), 1);
  char buf[8];
  int64_t start = testpeer::NowMs();
  // The three bytes count as progress, then nothing follows, so the call fails after about 200 ms
  // instead of returning 3. The lower bound of 190 allows for clock rounding.
  EXPECT_EQ(SocketReceive(server, buf, 8, true), -1);
  EXPECT_EQ(NetLastError(), 10060);
  int64_t took = testpeer::NowMs() - start;
  EXPECT_GE(took, 190);
  EXPECT_LT(took, 1500);
}

TEST_F(SocketLayer, SendToAPeerThatNeverReadsIsBounded) {
  setenv("BRINDLE_NET_IO_TIMEOUT_MS", "200", 1);
  testpeer::Listener peer;
  int32_t client = TcpConnect(Loopback(peer.port), 2000);
  ASSERT_GE(client, 0);
  int fd = peer.Accept(2000);
  ASSERT_GE(fd, 0);
  // 64 << 20 is 67108864 bytes: far more than the socket buffers take while the peer reads
  // nothing, and still within int32_t.
  std::vector<char> big(64 << 20, 'z');
  int64_t start = testpeer::NowMs();
  // The result is -1 and not the number of bytes taken before the stall, so a caller cannot resume
  // from it.
  EXPECT_EQ(SocketSend(client, big.data(), int32_t(big.size())), -1);
  EXPECT_EQ(NetLastError(), 10060);
  EXPECT_LT(testpeer::NowMs() - start, 3000);
  testpeer::Close(fd);
}

TEST_F(SocketLayer, ResetByPeerReadsAsClosedWithItsCode) {
  testpeer::Listener peer;
  int32_t client = TcpConnect(Loopback(peer.port), 2000);
  ASSERT_GE(client, 0);
  int fd = peer.Accept(2000);
  ASSERT_GE(fd, 0);
  testpeer::CloseWithReset(fd);
  EXPECT_EQ(SocketWaitReadable(client, 2000), 1);
  char buf[8];
  // A reset gives 0 like an orderly close; only the last error, 10054, tells the two apart.
  EXPECT_EQ(SocketReceive(client, buf, sizeof buf, false), 0);
  EXPECT_EQ(NetLastError(), 10054);
}

TEST_F(SocketLayer, UdpRoundTripStoresTheSender) {
  uint16_t port = testpeer::FreeUdpPort();
  int32_t receiver = UdpOpen(port);
  ASSERT_GE(receiver, 0);
  int32_t sender = UdpOpen(0);
  ASSERT_GE(sender, 0);
  NetAddress to = Loopback(port);
  EXPECT_EQ(SocketSend(sender, "ping", 4, &to), 4);
  char buf[16];
  EXPECT_EQ(ReceiveWithin(receiver, buf, sizeof buf, 2000), 4);
  EXPECT_EQ(std::string(buf, 4), "ping");
  // A UDP slot's remote address is that of the last datagram's sender, so it is read after the
  // receive and before another one can replace it.
  NetAddress from = SocketRemoteAddress(receiver);
  EXPECT_EQ(from.address, Loopback(0).address);
  EXPECT_NE(from.port, 0);

  // Answer the sender at the address the datagram came from.
  EXPECT_EQ(SocketSend(receiver, "pong!", 5, &from), 5);
  EXPECT_EQ(ReceiveWithin(sender, buf, sizeof buf, 2000), 5);
  EXPECT_EQ(std::string(buf, 5), "pong!");
  EXPECT_EQ(SocketRemoteAddress(sender).port, HostToNetShort(port));

  // A datagram longer than the buffer is consumed and refused.
  EXPECT_EQ(SocketSend(sender, "0123456789", 10, &to), 10);
  EXPECT_EQ(SocketWaitReadable(receiver, 2000), 1);
  // Ten bytes meet a buffer of four: -1 with 10040. The -2 of the next receive shows that the rest
  // of the datagram is not kept for later.
  EXPECT_EQ(SocketReceive(receiver, buf, 4, false), -1);
  EXPECT_EQ(NetLastError(), 10040);
  EXPECT_EQ(SocketReceive(receiver, buf, sizeof buf, false), -2);
}

TEST_F(SocketLayer, UdpSendNeedsADestination) {
  int32_t s = UdpOpen(0);
  ASSERT_GE(s, 0);
  NetAddress empty;
  // A UDP slot has no standing peer, so leaving the destination out is refused just like the empty
  // address {0, 0}.
  EXPECT_EQ(SocketSend(s, "x", 1), -1);
  EXPECT_EQ(SocketSend(s, "x", 1, &empty), -1);
  NetAddress to = Loopback(testpeer::FreeUdpPort());
  EXPECT_EQ(SocketSend(s, "x", 0, &to), 0);
}

TEST_F(SocketLayer, LoopbackBroadcastReachesABoundSocket) {
  uint16_t port = testpeer::FreeUdpPort();
  int32_t receiver = UdpOpen(port);
  int32_t sender = UdpOpen(0);
  ASSERT_GE(receiver, 0);
  ASSERT_GE(sender, 0);
  NetAddress broadcast = MakeNetAddress(255, 255, 255, 127, port);
  EXPECT_EQ(SocketSend(sender, "all", 3, &broadcast), 3) << NetLastError();
  char buf[8];
  EXPECT_EQ(ReceiveWithin(receiver, buf, sizeof buf, 2000), 3);
}

// Each slot holds a descriptor, so the process needs a limit above 1024 for the table to be what
// runs out first.
TEST_F(SocketLayer, FullTableRefusesEveryOpen) {
  int32_t listener = TcpListen(0);
  ASSERT_GE(listener, 0);
  uint16_t port = NetToHostShort(SocketRemoteAddress(listener).port);
  std::vector<int32_t> opened;
  for (;;) {
    int32_t s = UdpOpen(0);
    if (s < 0) break;
    opened.push_back(s);
    // Keeps the loop finite should the table never report itself full.
    ASSERT_LE(opened.size(), size_t(kSocketSlotCount));
  }
  EXPECT_EQ(NetLastError(), kNetErrorTableFull);
  // The listener occupies one slot, so 1023 UDP opens fit beside it: 1023 + 1 = 1024.
  EXPECT_EQ(opened.size() + 1, size_t(kSocketSlotCount));
  EXPECT_EQ(FindFreeSocketSlot(), -1);
  EXPECT_EQ(TcpListen(0), -1);
  EXPECT_EQ(NetLastError(), kNetErrorTableFull);
  // Clears the code left by TcpListen, so the one read next must come from TcpConnect itself.
  SetNetLastError(0);
  EXPECT_EQ(TcpConnect(Loopback(port), 1000), -1);
  EXPECT_EQ(NetLastError(), kNetErrorTableFull);

  // The connection is taken from the system and closed again at once.
  int fd = testpeer::ConnectTo(port);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(SocketWaitReadable(listener, 2000), 1);
  EXPECT_EQ(TcpAccept(listener), -1);
  EXPECT_EQ(NetLastError(), kNetErrorTableFull);
  EXPECT_TRUE(testpeer::WaitForClose(fd, 2000));
  testpeer::Close(fd);

  // One slot given back is the one found next.
  EXPECT_EQ(SocketClose(opened[500]), 0);
  EXPECT_EQ(FindFreeSocketSlot(), opened[500]);
}

TEST_F(SocketLayer, ShutdownMoreOftenThanInitFreesEverySlot) {
  // Gives back the fixture's reference first, so that the NetInit below makes the count exactly
  // one.
  while (NetShutdown() > 0) {
  }
  ASSERT_TRUE(NetInit());
  int32_t a = UdpOpen(0), b = TcpListen(0);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  // The first call drops the count to 0 and closes both slots; the next two find it at 0 and must
  // not take it below, or a later NetInit would not bring it back to one.
  EXPECT_EQ(NetShutdown(), 0);
  EXPECT_EQ(NetShutdown(), 0);
  EXPECT_EQ(NetShutdown(), 0);
  EXPECT_EQ(NetReferenceCount(), 0);
  EXPECT_EQ(FindFreeSocketSlot(), 0);
  EXPECT_EQ(SocketPoll(a), -1);
  EXPECT_EQ(NetLastError(), kNetErrorBadSlot);
  EXPECT_EQ(SocketClose(b), -1);

  // References pair up: only the last one closes.
  ASSERT_TRUE(NetInit());
  ASSERT_TRUE(NetInit());
  int32_t c = UdpOpen(0);
  EXPECT_EQ(NetShutdown(), 1);
  // One reference is left, so the slot is still open and merely idle (-2); after the last one the
  // same number is a bad slot (-1).
  EXPECT_EQ(SocketPoll(c), -2);
  EXPECT_EQ(NetShutdown(), 0);
  EXPECT_EQ(SocketPoll(c), -1);
  ASSERT_TRUE(NetInit());
}

// A user that gives its reference back after a failure still tells the failure's reason.
TEST_F(SocketLayer, GivingTheLastReferenceBackKeepsTheLastError) {
  while (NetShutdown() > 0) {
  }
  ASSERT_TRUE(NetInit());
  testpeer::PortHold closed;
  EXPECT_EQ(TcpConnect(MakeNetAddress(1, 0, 0, 127, closed.port), 1000), -1);
  EXPECT_EQ(NetLastError(), 10061);
  // This shutdown drops the last reference; whatever it does on the way must not replace the 10061
  // of the failed connect.
  EXPECT_EQ(NetShutdown(), 0);
  EXPECT_EQ(NetLastError(), 10061);
  EXPECT_STREQ(NetLastErrorText(), "10061 connection refused\r\n");
  ASSERT_TRUE(NetInit());
}

TEST_F(SocketLayer, ConnectTimesOutOnAFullBacklog) {
  // A backlog of 0 queues one connection; later connects get no answer.
  testpeer::Listener full(0);
  int first = testpeer::ConnectTo(full.port);
  ASSERT_GE(first, 0);
  // The slot the next open would get. Finding the same number afterwards shows that the failed
  // connect gave its slot back.
  int32_t free = FindFreeSocketSlot();
  int64_t start = testpeer::NowMs();
  EXPECT_EQ(TcpConnect(Loopback(full.port), 300), -1);
  int64_t took = testpeer::NowMs() - start;
  // An unanswered connect has its own code, 10036, apart from the 10060 of a stalled send or
  // receive.
  EXPECT_EQ(NetLastError(), kNetErrorConnectTimeout);
  EXPECT_GE(took, 295);
  EXPECT_LT(took, 1000);
  EXPECT_EQ(FindFreeSocketSlot(), free);
  testpeer::Close(first);
}

// Counts the open descriptors below 4096 by asking for their flags, which fails on a closed one.
// Only the difference between two counts matters.
int OpenDescriptors() {
  int n = 0;
  for (int fd = 0; fd < 4096; ++fd)
    if (fcntl(fd, F_GETFD) != -1) ++n;
  return n;
}

TEST_F(SocketLayer, StaggeredConnectGetsInSoonAfterTheQueueHasRoom) {
  // The queue is full when the connect starts: its first handshake is dropped. Room is made
  // after 200 ms; a connect sent again only by the system would wait a second for it.
  testpeer::Listener full(0);
  int first = testpeer::ConnectTo(full.port);
  ASSERT_GE(first, 0);
  // Accepting the first connection empties the one-place queue. Tries start every 50 ms, so one
  // should get in at about 200 to 250 ms.
  std::thread room([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    testpeer::Close(full.Accept(1000));
  });
  int64_t start = testpeer::NowMs();
  int32_t client = TcpConnectStaggered(Loopback(full.port), 5000, 50);
  int64_t took = testpeer::NowMs() - start;
  room.join();
  ASSERT_GE(client, 0) << NetLastError();
  EXPECT_EQ(NetLastError(), 0);
  // The thread's 200 ms may begin before the start time is read, hence a lower bound of 150. The
  // upper one stays below the second that the system's own resend would take.
  EXPECT_GE(took, 150);
  EXPECT_LT(took, 800);
  // The slot is the connection the listener takes.
  int served = full.Accept(2000);
  ASSERT_GE(served, 0);
  EXPECT_EQ(SocketSend(client, "x", 1), 1);
  EXPECT_EQ(testpeer::ReadUntil(served, "x", 1, 2000), "x");
  testpeer::Close(served);
  testpeer::Close(first);
  SocketClose(client);
}

TEST_F(SocketLayer, StaggeredConnectEnds) {
  // Refused at once, whatever the wait; a queue that stays full gives the time-out after the
  // wait, with every connect it started closed (more than it keeps at once).
  testpeer::PortHold closed;
  int64_t start = testpeer::NowMs();
  EXPECT_EQ(TcpConnectStaggered(Loopback(closed.port), 5000, 50), -1);
  EXPECT_EQ(NetLastError(), 10061);
  EXPECT_LT(testpeer::NowMs() - start, 1000);

  testpeer::Listener full(0);
  int first = testpeer::ConnectTo(full.port);
  ASSERT_GE(first, 0);
  // Counted once the listener and the queued connection are open, so any surplus later can only
  // come from the staggered connect.
  const int descriptors = OpenDescriptors();
  const int32_t free = FindFreeSocketSlot();
  start = testpeer::NowMs();
  // The wait is 30 * (8 + 4) = 360 ms with a new connect every 30 ms, about twelve in all. That
  // exceeds the eight kept at once, so the oldest are given up along the way and must be closed
  // too.
  EXPECT_EQ(TcpConnectStaggered(Loopback(full.port), 30 * (kNetStaggeredConnects + 4), 30), -1);
  const int64_t took = testpeer::NowMs() - start;
  EXPECT_EQ(NetLastError(), kNetErrorConnectTimeout);
  EXPECT_GE(took, 30 * (kNetStaggeredConnects + 4) - 5);
  EXPECT_LT(took, 1500);
  EXPECT_EQ(OpenDescriptors(), descriptors);
  EXPECT_EQ(FindFreeSocketSlot(), free);
  testpeer::Close(first);

  // 4321 is a marker: the empty address is refused with -1 without touching the last error, so the
  // caller finds the older code there.
  SetNetLastError(4321);
  EXPECT_EQ(TcpConnectStaggered(NetAddress{}, 2000, 50), -1);
  EXPECT_EQ(NetLastError(), 4321);
}

// Needs no NetInit, as the function only computes. The limit itself is kept (30000), one more is
// cut back (30001 gives 30000), and zero or less means the full wait, not none.
TEST(SocketLayerWait, ConnectWaitIsClampedTo30Seconds) {
  struct Case {
    int32_t given, used;
  } cases[] = {{0, 30000}, {-5, 30000}, {40000, 30000}, {30000, 30000}, {30001, 30000}, {1, 1}, {300, 300}};
  for (const Case& c : cases) EXPECT_EQ(ConnectWaitMilliseconds(c.given), c.used) << c.given;
}

TEST_F(SocketLayer, RefusedAndEmptyConnects) {
  testpeer::PortHold closed;
  EXPECT_EQ(TcpConnect(Loopback(closed.port), 2000), -1);
  EXPECT_EQ(NetLastError(), 10061);
  SetNetLastError(4321);
  EXPECT_EQ(TcpConnect(NetAddress{}, 2000), -1);
  EXPECT_EQ(NetLastError(), 4321);
  // The table was empty at the start, so slot 0 being free shows that neither failed connect kept
  // one.
  EXPECT_EQ(FindFreeSocketSlot(), 0);
}

TEST_F(SocketLayer, AcceptOnUdpOrIdleListener) {
  int32_t udp = UdpOpen(0);
  // The marker 77 must vanish: accepting on a UDP slot returns -1 and sets the last error to 0, so
  // here -1 comes without a reason.
  SetNetLastError(77);
  EXPECT_EQ(TcpAccept(udp), -1);
  EXPECT_EQ(NetLastError(), 0);
  int32_t listener = TcpListen(0);
  EXPECT_EQ(TcpAccept(listener), -1);
  // An idle listener answers -1 with 10035, not the -2 that receives use for nothing there yet.
  EXPECT_EQ(NetLastError(), 10035);
}

TEST_F(SocketLayer, SlotsOutsideTheTableOrFreeAreRefused) {
  char buf[4];
  // -1 and 1024 lie just outside the two ends of the table; 7 is inside it but free, since this
  // test opens nothing.
  for (int32_t slot : {-1, kSocketSlotCount, 5000, 7}) {
    SetNetLastError(0);
    EXPECT_EQ(SocketSend(slot, "x", 1), -1) << slot;
    EXPECT_EQ(NetLastError(), kNetErrorBadSlot);
    EXPECT_EQ(SocketReceive(slot, buf, 4, false), -1);
    EXPECT_EQ(SocketPoll(slot), -1);
    EXPECT_EQ(SocketClose(slot), -1);
    EXPECT_EQ(TcpAccept(slot), -1);
    // Returns the error code itself, where the other calls return -1.
    EXPECT_EQ(SocketSetBlocking(slot, true), kNetErrorBadSlot);
    NetAddress a = SocketRemoteAddress(slot);
    EXPECT_EQ(a.address, 0u);
    EXPECT_EQ(a.port, 0);
  }
}

TEST_F(SocketLayer, ClosingTwiceClosesOnce) {
  int32_t s = UdpOpen(0);
  EXPECT_EQ(SocketClose(s), 0);
  // The slot is free by now, so the second close is refused. Numbers are reused: had another open
  // taken this one in between, the close would have hit that socket.
  EXPECT_EQ(SocketClose(s), -1);
  EXPECT_EQ(NetLastError(), kNetErrorBadSlot);
}

TEST(SocketLayerAddresses, MakeAndPrint) {
  NetAddress a = MakeNetAddress(1, 2, 3, 4, 8080);
  EXPECT_STREQ(IpToText(a.address), "4.3.2.1");
  EXPECT_EQ(NetToHostShort(a.port), 8080);
  // The last byte passed is the first octet and so the highest byte in host order: (1, 2, 3, 4)
  // gives 0x04030201.
  EXPECT_EQ(NetToHostLong(a.address), 0x04030201u);
  EXPECT_STREQ(IpToText(HostToNetLong(0x7F000001u)), "127.0.0.1");
  EXPECT_STREQ(IpToText(0xFFFFFFFFu), "255.255.255.255");
}

// Turns the order round so that addresses read as usual: Ip(10, 1, 2, 3) calls MakeNetAddress(3,
// 2, 1, 10, 0).
uint32_t Ip(uint8_t a, uint8_t b, uint8_t c, uint8_t d) { return MakeNetAddress(d, c, b, a, 0).address; }

// A global because the seam takes a plain function pointer, which cannot carry captured state; set
// it before each call that lists addresses.
std::vector<uint32_t> FakeAddresses;
int32_t FakeSource(std::vector<uint32_t>& out) {
  out = FakeAddresses;
  return 0;
}
// A result other than 0 is the failure's code, which LocalAddressList passes on as the last error.
int32_t FailingSource(std::vector<uint32_t>&) { return 10050; }

TEST_F(SocketLayer, LocalAddressListPutsLoopbackLast) {
  SetLocalAddressSource(FakeSource);
  // Both orders must give the same text: loopback moves to the end, and the separator follows
  // every entry, the last one included.
  for (auto order : {std::vector<uint32_t>{Ip(10, 1, 2, 3), Ip(127, 0, 0, 1)},
                     std::vector<uint32_t>{Ip(127, 0, 0, 1), Ip(10, 1, 2, 3)}}) {
    FakeAddresses = order;
    int32_t count = -1;
    const char* list = LocalAddressList(count, "|");
    ASSERT_NE(list, nullptr);
    EXPECT_STREQ(list, "10.1.2.3|127.0.0.1|");
    EXPECT_EQ(count, 2);
  }
  FakeAddresses.clear();
  int32_t count = -1;
  // No addresses is a success with an empty text and a count of 0; only a failing source gives a
  // null pointer.
  EXPECT_STREQ(LocalAddressList(count, "\n"), "");
  EXPECT_EQ(count, 0);
  SetLocalAddressSource(FailingSource);
  EXPECT_EQ(LocalAddressList(count, "\n"), nullptr);
  EXPECT_EQ(NetLastError(), 10050);
}

TEST_F(SocketLayer, LocalAddressListEndsBefore2048Characters) {
  SetLocalAddressSource(FakeSource);
  FakeAddresses.assign(300, Ip(100, 100, 100, 100));  // 15 characters and a separator each
  int32_t count = 0;
  const char* list = LocalAddressList(count, "\n");
  ASSERT_NE(list, nullptr);
  // 2047 / 16 = 127 whole entries, 2032 characters. A 128th would make 2048 and leave no room for
  // the terminating zero, so it is left out rather than cut short.
  EXPECT_EQ(count, 2047 / 16);
  EXPECT_EQ(strlen(list), size_t(count) * 16);
}

TEST_F(SocketLayer, SystemAddressListEndsWithLoopback) {
  int32_t count = 0;
  const char* list = LocalAddressList(count, ",");
  ASSERT_NE(list, nullptr);
  EXPECT_GE(count, 1);
  std::string text(list);
  EXPECT_EQ(text.substr(text.size() - 10), "127.0.0.1,");
}

std::vector<std::string> AskedNames;
int32_t RefusingResolver(const char* name, uint32_t&) {
  AskedNames.push_back(name);
  return 11001;
}
// Refuses the first name and accepts the second by counting AskedNames, so the list has to be
// cleared before the lookup.
int32_t SecondTryResolver(const char* name, uint32_t& address) {
  AskedNames.push_back(name);
  if (AskedNames.size() < 2) return 11001;
  address = Ip(127, 0, 0, 1);
  return 0;
}

TEST_F(SocketLayer, ResolveEmptyNameTriesThisMachineInOrder) {
  SetLocalAddressSource(FakeSource);
  FakeAddresses = {Ip(127, 0, 0, 1), Ip(192, 0, 2, 7)};
  SetHostResolver(RefusingResolver);
  setenv("BRINDLE_LOCAL_HOST_NAME", "myself", 1);
  AskedNames.clear();
  // An empty name is looked up as this machine's addresses in text form, loopback after the others
  // although the source lists it first, and then as the configured host name. When all three are
  // refused the address is empty, port included.
  NetAddress a = ResolveHost("", 80);
  EXPECT_EQ(a.address, 0u);
  EXPECT_EQ(a.port, 0);
  EXPECT_EQ(NetLastError(), 11001);
  EXPECT_EQ(AskedNames, (std::vector<std::string>{"192.0.2.7", "127.0.0.1", "myself"}));

  SetHostResolver(SecondTryResolver);
  AskedNames.clear();
  // A null name acts like an empty one. The second lookup succeeds and ends the search, so the
  // host name is never asked for.
  a = ResolveHost(nullptr, 81);
  EXPECT_EQ(a.address, Ip(127, 0, 0, 1));
  EXPECT_EQ(a.port, HostToNetShort(81));
  EXPECT_EQ(AskedNames.size(), 2u);
}

TEST_F(SocketLayer, ResolveWithTheSystem) {
  NetAddress a = ResolveHost("127.0.0.1", 1234);
  EXPECT_EQ(a.address, Ip(127, 0, 0, 1));
  EXPECT_EQ(a.port, HostToNetShort(1234));
  a = ResolveHost("localhost", 1);
  EXPECT_EQ(a.address, Ip(127, 0, 0, 1));
  // Names under .invalid are reserved and never resolve. The code is checked only for being set,
  // as it depends on the system's resolver.
  a = ResolveHost("nosuchhost.invalid", 80);
  EXPECT_EQ(a.address, 0u);
  EXPECT_EQ(a.port, 0);
  EXPECT_NE(NetLastError(), 0);
}

// Runs without NetInit: the error code and its text need no reference. A code without a text gives
// the empty string, without even its number.
TEST(SocketLayerErrors, TextsOfTheCodes) {
  struct Case {
    int32_t code;
    const char* text;
  } cases[] = {{0, "0 success\r\n"},
               {8, "8 socket table full\r\n"},
               {10036, "10036 connect timed out\r\n"},
               {10054, "10054 connection reset by peer\r\n"},
               {10061, "10061 connection refused\r\n"},
               {11001, "11001 host not found\r\n"},
               {12345, ""},
               {-1, ""}};
  for (const Case& c : cases) {
    SetNetLastError(c.code);
    EXPECT_STREQ(NetLastErrorText(), c.text) << c.code;
  }
}

TEST(SocketLayerErrors, EachThreadKeepsItsOwnError) {
  SetNetLastError(10054);
  std::thread other([] {
    SetNetLastError(8);
    EXPECT_STREQ(NetLastErrorText(), "8 socket table full\r\n");
  });
  other.join();
  EXPECT_EQ(NetLastError(), 10054);
  // The text is fetched again after the other thread made its own, so the text as well as the code
  // must be kept per thread.
  EXPECT_STREQ(NetLastErrorText(), "10054 connection reset by peer\r\n");
}

// Four threads hold up to three slots each at the same time. Had two opens been given the same
// number, one of the two closes would fail and set clash.
TEST_F(SocketLayer, ThreadsOpeningAtOnceNeverShareASlot) {
  std::atomic<bool> clash{false};
  std::vector<int32_t> seen[4];
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t, &seen, &clash] {
      for (int i = 0; i < 100; ++i) {
        int32_t batch[3];
        for (int32_t& s : batch) {
          s = UdpOpen(0);
          if (s < 0) clash = true;
          seen[t].push_back(s);
        }
        for (int32_t s : batch)
          if (SocketClose(s) != 0) clash = true;  // a slot another thread also held would close twice
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_FALSE(clash);
  // All 4 * 100 * 3 = 1200 opens have been closed again, so the first slot must be free.
  EXPECT_EQ(FindFreeSocketSlot(), 0);
}

}  // namespace
