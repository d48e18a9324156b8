// The program's session commands on the engine's one session object.
#include "net/session_commands.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "net/net_session.h"
#include "net/socket_layer.h"
#include "system/program_objects.h"
#include "tests/support/session_peer_testsupport.h"
#include "tests/support/test_peer_testsupport.h"

namespace {

using testpeer::NowMs;

int32_t OnlyLoopback(std::vector<uint32_t>& addresses) {
  addresses = {HostToNetLong(0x7F000001u)};
  return 0;
}

// The loopback comes first here, so that a test can tell whether the list is put in another order.
int32_t NetworkThenLoopback(std::vector<uint32_t>& addresses) {
  addresses = {HostToNetLong(0x7F000001u), HostToNetLong(0x0A000005u)};
  return 0;
}

std::string Text(const EngineString& s) { return std::string(s.data, size_t(s.length)); }

// NetReceiveText returns at once, so this polls every 5 ms. The deadline is checked after a
// receive, which gives at least one try even with 0 ms; an empty result means that nothing, or
// only an empty text, came in time.
std::string ReceiveWithin(uint16_t id, int ms) {
  int64_t deadline = NowMs() + ms;
  for (;;) {
    std::string t = Text(NetReceiveText(id));
    if (!t.empty() || NowMs() >= deadline) return t;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Gives each test a fresh idle session and checks afterwards that the socket layer's reference
// count is back at its starting value, so a hosting or join that keeps its reference fails the
// test.
class SessionCommands : public ::testing::Test {
 protected:
  int32_t references = 0;
  void SetUp() override {
    SetLocalAddressSource(OnlyLoopback);
    references = NetReferenceCount();
    ASSERT_EQ(SessionObject, nullptr);
    SessionObject = CreateNetSession();
  }
  void TearDown() override {
    // The form with an argument frees the object; the one without, used inside the tests, only
    // stops the session.
    StopNetSession(SessionObject);
    SessionObject = nullptr;
    SetLocalAddressSource(nullptr);
    EXPECT_EQ(NetReferenceCount(), references);
  }
};

TEST_F(SessionCommands, HostCreateSendReceiveAndAsk) {
  sessionpeer::Watchdog dog(30, "HostCreateSendReceiveAndAsk");
  testpeer::PortHold held;
  ASSERT_EQ(NetHostSession(held.port), 1);
  EXPECT_TRUE(NetSessionRunning());
  EXPECT_EQ(NetCreatePlayer(EngineString("ann")), 101);
  EXPECT_EQ(NetCreatePlayer(EngineString(std::string(300, 'b').c_str())), 102);

  EXPECT_EQ(NetSendText(101, 102, EngineString("hello")), 1);
  EXPECT_EQ(ReceiveWithin(102, 2000), "hello");
  EXPECT_EQ(NetLastSender(), 101);
  EXPECT_EQ(Text(NetReceiveText(102)), "");
  // The sender changes only when a text is taken out: with an empty inbox SessionReceiveText
  // returns before it writes lastSender.
  EXPECT_EQ(NetLastSender(), 101);

  EXPECT_EQ(NetSendText(102, 0, EngineString("everyone")), 1);
  EXPECT_EQ(ReceiveWithin(101, 2000), "everyone");
  EXPECT_EQ(NetLastSender(), 102);
  // Time for a copy to the sender to arrive, if one were sent; without it the empty inbox below
  // would prove little.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(Text(NetReceiveText(102)), "");

  EXPECT_EQ(NetPlayerCount(), 2);
  EXPECT_EQ(NetPlayerIdByIndex(0), 101);
  EXPECT_EQ(NetPlayerIdByIndex(1), 102);
  // The count above made a hidden query player; it must not show up as a third index.
  EXPECT_EQ(NetPlayerIdByIndex(2), 0);
  EXPECT_EQ(Text(NetPlayerName(101)), "ann");
  // CreatePlayerAndWait keeps at most kSessionNameSize - 1 characters, so 127 of the 300 letters
  // are expected back.
  EXPECT_EQ(Text(NetPlayerName(102)), std::string(127, 'b'));
  EXPECT_EQ(Text(NetPlayerName(4000)), "NO_DATA");

  // Ids outside the player range send nothing; a real removal is noted once.
  NetRemovePlayer(0);
  NetRemovePlayer(0xFF00);
  EXPECT_EQ(NetPlayerCount(), 2);
  NetRemovePlayer(101);
  NetRemovePlayer(102);
  // The count's answer comes after both removals over the same connection.
  EXPECT_EQ(NetPlayerCount(), 0);
  // Leavers are popped newest first: 101 went before 102, so 102 comes out first.
  EXPECT_EQ(NetPopLeftPlayer(), 102);
  EXPECT_EQ(NetPopLeftPlayer(), 101);
  EXPECT_EQ(NetPopLeftPlayer(), 0);

  StopNetSession();
  EXPECT_FALSE(NetSessionRunning());
  int64_t start = NowMs();
  EXPECT_EQ(NetPlayerCount(), 0);
  // Without a running session the count returns before it sends a request; entering the reply wait
  // could take up to 250 polls of 20 ms.
  EXPECT_LT(NowMs() - start, 50);
}

TEST_F(SessionCommands, AllowJoinAndAHostOnABusyPort) {
  sessionpeer::Watchdog dog(30, "AllowJoinAndAHostOnABusyPort");
  testpeer::Listener busy;
  EXPECT_EQ(NetHostSession(busy.port), 0);
  EXPECT_FALSE(NetSessionRunning());
  // The reference is taken before the listen, so the failed listen has to give it back through the
  // teardown.
  EXPECT_EQ(NetReferenceCount(), references);
  testpeer::PortHold held;  // kept between the two hostings below
  const uint16_t port = held.port;
  ASSERT_EQ(NetHostSession(port), 1);
  NetAllowJoin(0);
  sessionpeer::RawPeer raw;
  ASSERT_TRUE(raw.Connect(port));  // waits in the listen queue: nobody takes it in
  EXPECT_EQ(raw.Create("outsider", 500), 0);
  NetAllowJoin(1);
  sessionpeer::Wire w;
  ASSERT_TRUE(raw.ReadType(2, w, 2000));  // its request is served once joins are allowed
  // The outsider's delayed request takes the first id, which leaves 102 for the local player made
  // next.
  EXPECT_EQ(w.to, 101);
  EXPECT_EQ(NetCreatePlayer(EngineString("inside")), 102);
  // Hosting again replaces the session and empties its lists.
  ASSERT_EQ(NetHostSession(port), 1);
  // The id counter starts over too: without the reset this player would get 103.
  EXPECT_EQ(NetCreatePlayer(EngineString("again")), 101);
}

TEST_F(SessionCommands, JoinWhereNothingListens) {
  sessionpeer::Watchdog dog(30, "JoinWhereNothingListens");
  int64_t start = NowMs();
  testpeer::PortHold closed;
  EXPECT_EQ(NetJoinSession(EngineString("127.0.0.1"), closed.port), 0);
  // The connect may use its whole 5000 ms limit; the other 500 ms are slack for the teardown and a
  // slow machine.
  EXPECT_LT(NowMs() - start, 5500);
  // The connect's reason outlives the join's teardown, which gave back the last reference.
  EXPECT_EQ(Text(NetErrorText()), "10061 connection refused");
  EXPECT_FALSE(NetSessionRunning());
  EXPECT_EQ(NetReferenceCount(), references);
}

TEST_F(SessionCommands, LocalAddressesAndErrorText) {
  SetLocalAddressSource(NetworkThenLoopback);
  // The source named the loopback first, so this checks the changed order as well as the
  // separator, with none left at the end.
  EXPECT_EQ(Text(NetLocalAddresses()), "10.0.0.5|127.0.0.1");
  EXPECT_EQ(NetReferenceCount(), references);
  SetNetLastError(10061);
  EXPECT_EQ(Text(NetErrorText()), "10061 connection refused");
}

// Uses no fixture, because SetUp would create the very object that has to be absent here.
TEST(SessionCommandsWithoutSession, FailSoftly) {
  ASSERT_EQ(SessionObject, nullptr);
  EXPECT_EQ(NetHostSession(0), 0);
  EXPECT_EQ(NetJoinSession(EngineString("127.0.0.1"), 0), 0);
  StopNetSession();
  EXPECT_FALSE(NetSessionRunning());
  NetAllowJoin(1);
  EXPECT_EQ(NetCreatePlayer(EngineString("x")), 0);
  NetRemovePlayer(101);
  EXPECT_EQ(NetSendText(101, 0, EngineString("x")), 0);
  EXPECT_EQ(Text(NetReceiveText(101)), "");
  EXPECT_EQ(NetLastSender(), 0);
  EXPECT_EQ(NetPopLeftPlayer(), 0);
  // This is 0 and not -1: a missing session counts as not running, while -1 is kept for a running
  // one that could not be asked.
  EXPECT_EQ(NetPlayerCount(), 0);
  EXPECT_EQ(NetPlayerIdByIndex(0), 0);
  EXPECT_EQ(Text(NetPlayerName(101)), "NO_DATA");
}

}  // namespace
