/*
 * Exercises the commands on real loopback sockets, with the socket table initialised before each
 * test and emptied after it. Slots do not block, so the tests wait through helpers that retry a
 * command until it gives a result or a deadline passes. Together the tests cover name lookup and
 * byte order, TCP streams, UDP datagrams with their sender, refused receives and the use of closed
 * slots.
 */
#include "net/socket_commands.h"

#include <gtest/gtest.h>

#include <string>

#include "net/socket_layer.h"
#include "tests/support/test_peer_testsupport.h"

namespace {

constexpr int32_t kLoopback = 0x7F000001;

class SocketCommands : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(CmdSocketsInit()); }
  void TearDown() override {
    // Shutdown returns the references still held, so this runs until the count is 0, when slots
    // left open by the test are closed too.
    while (CmdSocketsShutdown() > 0) {
    }
    // The resolver is shared by the whole process; without this the next test would still get
    // NoNames.
    SetHostResolver(nullptr);
  }
  static int32_t ReceiveWithin(int32_t slot, EngineString& text, int32_t maximum, int ms) {
    int64_t deadline = testpeer::NowMs() + ms;
    for (;;) {
      // The receive comes before the deadline check, so there is at least one try. Only -2,
      // nothing waiting, is tried again; data, a close and a failure all return at once.
      int32_t n = CmdSocketReceiveText(slot, text, maximum);
      if (n != -2 || testpeer::NowMs() >= deadline) return n;
      SocketWaitReadable(slot, 20);
    }
  }
  static int32_t AcceptWithin(int32_t listener, int32_t& ip, int ms) {
    int64_t deadline = testpeer::NowMs() + ms;
    for (;;) {
      int32_t s = CmdSocketAccept(listener, ip);
      if (s >= 0 || testpeer::NowMs() >= deadline) return s;
      SocketWaitReadable(listener, 20);
    }
  }
};

// A resolver that finds nothing; 11001 is the layer's "host not found".
int32_t NoNames(const char*, uint32_t&) { return 11001; }

TEST_F(SocketCommands, NamesAndAddressesInHostOrder) {
  EXPECT_EQ(CmdHostNameToIp(EngineString("127.0.0.1")), kLoopback);
  // 10, 20, 30 and 40 are 0A, 14, 1E and 28 in hexadecimal, with the first octet in the highest
  // byte.
  EXPECT_EQ(CmdHostNameToIp(EngineString("10.20.30.40")), 0x0A141E28);
  EXPECT_STREQ(CmdIpToText(kLoopback).data, "127.0.0.1");
  EXPECT_STREQ(CmdIpToText(0x0A141E28).data, "10.20.30.40");
  EXPECT_STREQ(CmdIpToText(-1).data, "255.255.255.255");
  SetHostResolver(NoNames);
  EXPECT_EQ(CmdHostNameToIp(EngineString("nosuchhost.invalid")), -1);
  EXPECT_EQ(CmdSocketConnect(EngineString("nosuchhost.invalid"), 80, 1000), -1);
}

TEST_F(SocketCommands, TcpTextBothWays) {
  int32_t listener = CmdSocketListen(0);
  ASSERT_GE(listener, 0);
  // Port 0 lets the system choose, and the listener's slot reports the port it really got.
  int32_t port = CmdSocketSlotPort(listener);
  ASSERT_GT(port, 0);

  int32_t ip = 12345;
  EXPECT_EQ(CmdSocketAccept(listener, ip), -1);
  EXPECT_EQ(ip, 12345);  // unchanged when nothing was waiting

  int32_t client = CmdSocketConnect(EngineString("127.0.0.1"), port, 2000);
  ASSERT_GE(client, 0);
  int32_t server = AcceptWithin(listener, ip, 2000);
  ASSERT_GE(server, 0);
  EXPECT_EQ(ip, kLoopback);
  EXPECT_EQ(CmdSocketSlotIp(server), kLoopback);
  EXPECT_EQ(CmdSocketSlotPort(client), port);

  EngineString text("left over");
  EXPECT_EQ(CmdSocketReceiveText(server, text, 100), -2);
  EXPECT_STREQ(text.data, "");
  EXPECT_EQ(CmdSocketSendText(client, EngineString("")), 0);
  // The zero in the middle must travel as data, so the length counts and not the terminator.
  EXPECT_EQ(CmdSocketSendText(client, EngineString::FromBytes("a\0b", 3)), 3);
  EXPECT_EQ(ReceiveWithin(server, text, 100, 2000), 3);
  EXPECT_EQ(text.length, 3);
  EXPECT_EQ(std::string(text.data, 3), std::string("a\0b", 3));

  // The destination is ignored on a connected TCP slot.
  EXPECT_EQ(CmdSocketSendTo(server, EngineString("reply"), 0x01020304, 9), 5);
  // Five bytes were sent but only three fit; TCP is a stream, so "ly" stays queued for the next
  // receive.
  EXPECT_EQ(ReceiveWithin(client, text, 3, 2000), 3);
  EXPECT_STREQ(text.data, "rep");
  EXPECT_EQ(ReceiveWithin(client, text, 3, 2000), 2);
  EXPECT_STREQ(text.data, "ly");

  EXPECT_TRUE(CmdSocketClose(client));
  EXPECT_FALSE(CmdSocketClose(client));
  // The peer's close makes the slot readable. Without this wait the receive below could come too
  // early and return -2 instead of 0.
  EXPECT_EQ(SocketWaitReadable(server, 2000), 1);
  text = "something";
  EXPECT_EQ(CmdSocketReceiveText(server, text, 100), 0);
  EXPECT_STREQ(text.data, "");
}

TEST_F(SocketCommands, ReceiveWithoutRoomIsRefused) {
  int32_t udp = CmdSocketOpenUdp(0);
  for (int32_t maximum : {0, -1, -100}) {
    EngineString text("x");
    SetNetLastError(0);
    EXPECT_EQ(CmdSocketReceiveText(udp, text, maximum), -1);
    EXPECT_EQ(NetLastError(), 10022);
    EXPECT_STREQ(text.data, "");
    EXPECT_EQ(text.length, 0);
  }
}

TEST_F(SocketCommands, UdpDatagramsAndTheirSender) {
  uint16_t port = testpeer::FreeUdpPort();
  int32_t receiver = CmdSocketOpenUdp(port);
  int32_t sender = CmdSocketOpenUdp(0);
  ASSERT_GE(receiver, 0);
  ASSERT_GE(sender, 0);
  EXPECT_EQ(CmdSocketSendTo(sender, EngineString("one"), kLoopback, port), 3);
  EXPECT_EQ(CmdSocketSendTo(sender, EngineString("two!"), kLoopback, port), 4);
  EngineString text;
  // Each datagram arrives as its own receive: room for 100 bytes does not join the 3 and the 4.
  EXPECT_EQ(ReceiveWithin(receiver, text, 100, 2000), 3);
  EXPECT_STREQ(text.data, "one");
  EXPECT_EQ(ReceiveWithin(receiver, text, 100, 2000), 4);
  EXPECT_STREQ(text.data, "two!");
  EXPECT_EQ(CmdSocketSlotIp(receiver), kLoopback);
  // A UDP slot reports the sender of the last datagram received, which gives the port to answer
  // to.
  int32_t senderPort = CmdSocketSlotPort(receiver);
  EXPECT_GT(senderPort, 0);
  EXPECT_EQ(CmdSocketSendTo(receiver, EngineString("back"), kLoopback, senderPort), 4);
  EXPECT_EQ(ReceiveWithin(sender, text, 100, 2000), 4);
  EXPECT_STREQ(text.data, "back");

  // The loopback network's broadcast address reaches the bound socket.
  EXPECT_EQ(CmdSocketSendTo(sender, EngineString("all"), 0x7FFFFFFF, port), 3);
  EXPECT_EQ(ReceiveWithin(receiver, text, 100, 2000), 3);
  EXPECT_STREQ(text.data, "all");
}

TEST_F(SocketCommands, BlockingSwitchAndFreeSlots) {
  int32_t udp = CmdSocketOpenUdp(0);
  EXPECT_EQ(CmdSocketSetBlocking(udp, 1), 0);
  EXPECT_EQ(CmdSocketSetBlocking(udp, 0), 0);
  EngineString text;
  EXPECT_EQ(CmdSocketReceiveText(udp, text, 10), -2);  // non-blocking again: no wait
  EXPECT_TRUE(CmdSocketClose(udp));
  // This command returns the error code itself, not -1.
  EXPECT_EQ(CmdSocketSetBlocking(udp, 1), 10038);
  EXPECT_EQ(CmdSocketSlotIp(udp), 0);
  EXPECT_EQ(CmdSocketSlotPort(udp), 0);
}

}  // namespace
