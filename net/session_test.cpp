// Sessions with their real workers over loopback: a host and members in one process, and
// raw peers that speak the protocol by hand (and break it).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/net_session.h"
#include "net/session_commands.h"
#include "net/session_lock.h"
#include "net/socket_layer.h"
#include "system/user_notices.h"
#include "tests/support/session_peer_testsupport.h"
#include "tests/support/test_peer_testsupport.h"

namespace {

using sessionpeer::Encode;
using sessionpeer::Header;
using sessionpeer::RawPeer;
using sessionpeer::U16;
using sessionpeer::Watchdog;
using sessionpeer::Wire;
using testpeer::NowMs;

int32_t OnlyLoopback(std::vector<uint32_t>& addresses) {
  addresses = {HostToNetLong(0x7F000001u)};
  return 0;
}

bool WaitFor(const std::function<bool()>& done, int ms) {
  int64_t deadline = NowMs() + ms;
  while (!done()) {
    if (NowMs() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

std::string Receive(NetSession* s, uint16_t id) {
  EngineString text;
  if (!SessionReceiveText(s, id, text)) return "<none>";
  return std::string(text.data, size_t(text.length));
}

// Waits for a text in the player's inbox.
std::string ReceiveWithin(NetSession* s, uint16_t id, int ms) {
  std::string got = "<none>";
  WaitFor([&] { return (got = Receive(s, id)) != "<none>"; }, ms);
  return got;
}

int32_t LocalCount(NetSession* s) {
  SessionHold hold(s->lock);
  return s->localPlayers.count;
}

class Session : public ::testing::Test {
 protected:
  std::vector<NetSession*> sessions;  // freed newest first
  int32_t references = 0;
  void SetUp() override {
    // The I/O bound is read from the environment; no worker runs while it is set.
    setenv("BRINDLE_NET_IO_TIMEOUT_MS", "300", 1);
    SetLocalAddressSource(OnlyLoopback);
    references = NetReferenceCount();
  }
  void TearDown() override {
    for (size_t i = sessions.size(); i-- > 0;) StopNetSession(sessions[i]);
    sessions.clear();
    EXPECT_EQ(NetReferenceCount(), references) << "a session kept its socket-layer reference";
    SetLocalAddressSource(nullptr);
    unsetenv("BRINDLE_NET_IO_TIMEOUT_MS");
    unsetenv("BRINDLE_SESSION_FIRST_MESSAGE_MS");
    unsetenv("BRINDLE_SESSION_MESSAGE_MS");
    unsetenv("BRINDLE_SESSION_PLAYERS_PER_CONNECTION");
    unsetenv("BRINDLE_SESSION_CONNECTIONS_PER_ADDRESS");
  }
  NetSession* Make() {
    sessions.push_back(CreateNetSession());
    return sessions.back();
  }
  // On a port the system chooses, as the host tells it: nobody can take it in between.
  NetSession* Host(uint16_t& port) {
    NetSession* h = Make();
    EXPECT_EQ(SessionHostWith(h, 0, SessionHostSettingsFromEnvironment()), 1);
    port = SessionListenPort(h);
    EXPECT_NE(port, 0);
    return h;
  }
  NetSession* Join(uint16_t port) {
    NetSession* m = Make();
    EXPECT_EQ(SessionJoin(m, "127.0.0.1", port), 1);
    return m;
  }
};

TEST_F(Session, HostAloneHandsOutIdsInOrder) {
  Watchdog dog(30, "HostAloneHandsOutIdsInOrder");
  uint16_t port;
  NetSession* h = Host(port);
  EXPECT_TRUE(SessionRunning(h));
  EXPECT_EQ(CreatePlayerAndWait(h, "ann"), 101);
  EXPECT_EQ(CreatePlayerAndWait(h, "bob"), 102);
  EXPECT_EQ(SessionPlayerCount(h), 2);  // the query player made for it is hidden
  EXPECT_EQ(std::string(SessionPlayerName(h, 102).data), "bob");
  EXPECT_EQ(std::string(SessionPlayerName(h, 103).data), "query");
  EXPECT_EQ(std::string(SessionPlayerName(h, 999).data), "NO_DATA");
}

TEST_F(Session, HostAndMemberShareOnePlayerList) {
  Watchdog dog(30, "HostAndMemberShareOnePlayerList");
  uint16_t port;
  NetSession* h = Host(port);
  ASSERT_EQ(CreatePlayerAndWait(h, "alice"), 101);
  NetSession* m = Join(port);  // its ping made its query player, 102
  uint16_t bob = CreatePlayerAndWait(m, "bob");
  EXPECT_EQ(bob, 103);
  EXPECT_EQ(SessionPlayerCount(h), 2);
  EXPECT_EQ(SessionPlayerCount(m), 2);
  EXPECT_EQ(SessionPlayerIdByIndex(m, 0), 101);
  EXPECT_EQ(SessionPlayerIdByIndex(m, 1), 103);
  EXPECT_EQ(SessionPlayerIdByIndex(m, 2), 0);
  EXPECT_EQ(std::string(SessionPlayerName(h, bob).data), "bob");
  EXPECT_EQ(std::string(SessionPlayerName(m, 101).data), "alice");
}

TEST_F(Session, TextsRoundTripBetweenMachines) {
  Watchdog dog(30, "TextsRoundTripBetweenMachines");
  uint16_t port;
  NetSession* h = Host(port);
  uint16_t alice = CreatePlayerAndWait(h, "alice");
  NetSession* m = Join(port);
  uint16_t bob = CreatePlayerAndWait(m, "bob");
  uint16_t carol = CreatePlayerAndWait(m, "carol");
  ASSERT_TRUE(alice && bob && carol);

  ASSERT_EQ(SessionSendText(h, alice, bob, "to bob", 6), 1);
  EXPECT_EQ(ReceiveWithin(m, bob, 2000), "to bob");
  EXPECT_EQ(m->lastSender, alice);
  EXPECT_EQ(Receive(m, bob), "<none>");
  EXPECT_EQ(m->lastSender, alice);

  ASSERT_EQ(SessionSendText(m, bob, alice, "back", 4), 1);
  EXPECT_EQ(ReceiveWithin(h, alice, 2000), "back");
  EXPECT_EQ(h->lastSender, bob);

  // To everybody: every other player gets one copy, the sender none.
  ASSERT_EQ(SessionSendText(m, bob, 0, "all", 3), 1);
  EXPECT_EQ(ReceiveWithin(h, alice, 2000), "all");
  EXPECT_EQ(ReceiveWithin(m, carol, 2000), "all");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(Receive(m, bob), "<none>");
  EXPECT_EQ(Receive(h, alice), "<none>");
  EXPECT_EQ(Receive(m, carol), "<none>");

  // A payload ends at its first zero byte as text; longer texts are cut to 1024 bytes.
  ASSERT_EQ(SessionSendText(h, alice, carol, "ab\0cd", 5), 1);
  EXPECT_EQ(ReceiveWithin(m, carol, 2000), "ab");
  std::string big(3000, 'q');
  ASSERT_EQ(SessionSendText(h, alice, carol, big.data(), int32_t(big.size())), 1);
  EXPECT_EQ(ReceiveWithin(m, carol, 2000), std::string(1024, 'q'));
}

TEST_F(Session, ClosingMemberIsNotedNewestFirst) {
  Watchdog dog(30, "ClosingMemberIsNotedNewestFirst");
  uint16_t port;
  NetSession* h = Host(port);
  NetSession* m = Join(port);  // query 101
  ASSERT_EQ(CreatePlayerAndWait(m, "b"), 102);
  ASSERT_EQ(CreatePlayerAndWait(m, "c"), 103);
  ASSERT_EQ(SessionPlayerCount(h), 2);
  SessionStop(m);
  EXPECT_FALSE(SessionRunning(m));
  std::vector<uint16_t> popped;
  ASSERT_TRUE(WaitFor(
      [&] {
        uint16_t id = SessionPopLeftPlayer(h);
        if (id) popped.push_back(id);
        return popped.size() == 2;
      },
      3000));
  EXPECT_EQ(popped, (std::vector<uint16_t>{103, 102}));
  // As many left as the count lost: the member's hidden query player is not among them.
  EXPECT_EQ(SessionPlayerCount(h), 0);
  EXPECT_EQ(SessionPopLeftPlayer(h), 0);
  EXPECT_EQ(SessionPopLeftPlayer(m), 0);  // a member does not note leavers
  // The lists survive the stop until the next session starts.
  EXPECT_EQ(LocalCount(m), 3);
}

TEST_F(Session, RefusedJoinsAreAnsweredAndKeepTheOrder) {
  Watchdog dog(30, "RefusedJoinsAreAnsweredAndKeepTheOrder");
  uint16_t port;
  NetSession* h = Host(port);
  uint16_t alice = CreatePlayerAndWait(h, "alice");
  ASSERT_EQ(SessionPlayerCount(h), 1);  // query player 102
  SessionAllowJoin(h, false);
  int64_t start = NowMs();
  EXPECT_EQ(CreatePlayerAndWait(h, "late"), 0);
  EXPECT_LT(NowMs() - start, 1000);  // the refusal is an answer, not a silence
  // Players already there keep working.
  EXPECT_EQ(SessionPlayerCount(h), 1);
  EXPECT_EQ(SessionSendText(h, alice, alice, "self", 4), 1);
  EXPECT_EQ(ReceiveWithin(h, alice, 2000), "self");
  // Once joins are allowed again the next player gets its own answer, not the refused one's.
  SessionAllowJoin(h, true);
  EXPECT_EQ(CreatePlayerAndWait(h, "later"), 103);
  EXPECT_EQ(SessionPlayerCount(h), 2);
  EXPECT_EQ(LocalCount(h), 3);
}

TEST_F(Session, CountThatCannotAskTheHostFails) {
  Watchdog dog(30, "CountThatCannotAskTheHostFails");
  uint16_t port;
  NetSession* h = Host(port);
  ASSERT_EQ(CreatePlayerAndWait(h, "alice"), 101);
  SessionAllowJoin(h, false);  // no query player can be made
  EXPECT_EQ(SessionPlayerCount(h), -1);
  EXPECT_EQ(NetLastError(), kNetErrorSessionRefused);
  SessionAllowJoin(h, true);
  EXPECT_EQ(SessionPlayerCount(h), 1);
}

TEST_F(Session, StopHandshakeEndsTheWorkerEveryTime) {
  Watchdog dog(60, "StopHandshakeEndsTheWorkerEveryTime");
  testpeer::PortHold held;  // nobody else gets the port between the rounds
  NetSession* h = Make();
  for (int round = 0; round < 20; ++round) {
    ASSERT_EQ(SessionHost(h, held.port), 1) << round;  // the port is free again each time
    EXPECT_EQ(SessionListenPort(h), held.port);
    if (round % 2) std::this_thread::sleep_for(std::chrono::milliseconds(15));
    int64_t start = NowMs();
    SessionStop(h);  // at once: the request is not lost before the worker's first cycle
    EXPECT_LT(NowMs() - start, 1000);
    EXPECT_FALSE(SessionRunning(h));
    SessionHold hold(h->lock);
    EXPECT_EQ(h->listenSlot, -1);
    EXPECT_EQ(h->serverSlot, -1);
    EXPECT_EQ(h->stopRequest, 1);
    EXPECT_EQ(h->holdsNetReference, 0);
  }
  EXPECT_EQ(NetReferenceCount(), references);
}

TEST_F(Session, WithoutWorkerNothingWaitsLong) {
  Watchdog dog(30, "WithoutWorkerNothingWaitsLong");
  NetSession* s = Make();
  int64_t start = NowMs();
  EXPECT_EQ(CreatePlayerAndWait(s, "nobody"), 0);
  EXPECT_EQ(LocalCount(s), 0);
  EXPECT_EQ(SessionPlayerCount(s), 0);
  EXPECT_EQ(LocalCount(s), 0);  // no query player for a count without a session
  EXPECT_EQ(SessionPlayerIdByIndex(s, 0), 0);
  EXPECT_EQ(std::string(SessionPlayerName(s, 101).data), "NO_DATA");
  EXPECT_LT(NowMs() - start, 1000);
  EXPECT_EQ(SessionSendText(s, 101, 0, "x", 1), 0);
}

TEST_F(Session, FailedStartsLeaveNothingOpen) {
  Watchdog dog(30, "FailedStartsLeaveNothingOpen");
  testpeer::Listener busy;
  NetSession* s = Make();
  EXPECT_EQ(SessionHost(s, busy.port), 0);
  EXPECT_EQ(NetReferenceCount(), references);
  testpeer::PortHold closed;
  EXPECT_EQ(SessionJoin(s, "127.0.0.1", closed.port), 0);
  EXPECT_EQ(NetReferenceCount(), references);
  SessionHold hold(s->lock);
  EXPECT_EQ(s->listenSlot, -1);
  EXPECT_EQ(s->serverSlot, -1);
  EXPECT_EQ(s->running, 0);
}

TEST_F(Session, MemberEndsWhenTheHostGoes) {
  Watchdog dog(30, "MemberEndsWhenTheHostGoes");
  uint16_t port;
  NetSession* h = Host(port);
  NetSession* m = Join(port);
  SessionStop(h);
  EXPECT_TRUE(WaitFor([&] { return !SessionRunning(m); }, 2000));
  SessionHold hold(m->lock);
  EXPECT_EQ(m->serverSlot, -1);
  EXPECT_EQ(m->holdsNetReference, 0);
}

// The worker's thread met the end; the commands on the main thread leave its reason as
// their last error, and a new session starts without it.
TEST_F(Session, TheWorkersReasonReachesTheCommands) {
  Watchdog dog(30, "TheWorkersReasonReachesTheCommands");
  uint16_t port;
  NetSession* h = Host(port);
  NetSession* m = Join(port);
  SessionStop(h);
  ASSERT_TRUE(WaitFor([&] { return !SessionRunning(m); }, 2000));
  // The host closed its end in order, or reset it: either is the reason, never success.
  auto gone = [](int32_t code) { return code == kNetErrorSessionClosed || code == 10054; };
  SetNetLastError(0);
  EXPECT_FALSE(SessionRunning(m));
  const int32_t why = NetLastError();
  EXPECT_TRUE(gone(why)) << why;
  SetNetLastError(0);
  EXPECT_EQ(SessionSendText(m, 102, 0, "late", 4), 0);
  EXPECT_EQ(NetLastError(), why);
  SetNetLastError(0);
  EXPECT_EQ(CreatePlayerAndWait(m, "late"), 0);
  EXPECT_EQ(NetLastError(), why);
  SetNetLastError(why);
  EXPECT_EQ(std::string(NetLastErrorText()).rfind(std::to_string(why) + " ", 0), 0u) << NetLastErrorText();
  // Hosting anew forgets the old session's reason.
  ASSERT_EQ(SessionHostWith(m, 0, SessionHostSettings{}), 1);
  SetNetLastError(0);
  EXPECT_TRUE(SessionRunning(m));
  EXPECT_EQ(NetLastError(), 0);
}

// A host written by hand: answers creates and pings, records everything else, and stops
// by itself when the member closes or its time is up.
struct RawHost {
  testpeer::Listener listener;
  std::vector<Wire> seen;
  std::atomic<bool> closed{false};
  std::function<bool(RawPeer&, const Wire&)> custom;  // true: handled
  uint16_t nextId = 201;
  std::thread thread;
  int lifetimeMs = 8000;
  // When 0 or more: the first connection waits this long in the queue and is then closed.
  int dropFirstAfterMs = -1;

  explicit RawHost(int backlog = 16) : listener(backlog) {}
  void Start() {
    thread = std::thread([this] {
      if (dropFirstAfterMs >= 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(dropFirstAfterMs));
        testpeer::Close(listener.Accept(1000));
      }
      int fd = listener.Accept(3000);
      if (fd < 0) return;
      RawPeer peer(fd);
      int64_t deadline = NowMs() + lifetimeMs;
      while (NowMs() < deadline) {
        Wire w;
        if (!peer.Read(w, 50)) {
          if (peer.eof) break;
          continue;
        }
        seen.push_back(w);
        if (custom && custom(peer, w)) continue;
        if (w.type == 1) peer.Send(Encode(2, nextId++, 0));
        if (w.type == 104) peer.Send(Encode(104, w.from, 0, U16(1)));
      }
      closed = true;
    });
  }
  void Join() {
    if (thread.joinable()) thread.join();
  }
  ~RawHost() { Join(); }
};

TEST_F(Session, JoinLostInAFullQueueIsFollowedByAnotherConnect) {
  // The host's queue is full for 800 ms: the join's first connects are dropped. One sent a
  // moment after room was made joins, not one sent again only by the system, or ever later.
  Watchdog dog(30, "JoinLostInAFullQueueIsFollowedByAnotherConnect");
  RawHost host(0);
  int filler = testpeer::ConnectTo(host.listener.port);
  ASSERT_GE(filler, 0);
  host.dropFirstAfterMs = 800;
  host.Start();
  NetSession* m = CreateNetSession();
  const int64_t start = NowMs();
  EXPECT_EQ(SessionJoin(m, "127.0.0.1", host.listener.port), 1);
  const int64_t took = NowMs() - start;
  EXPECT_GE(took, 750);
  EXPECT_LT(took, 1400);
  StopNetSession(m);
  host.Join();
  testpeer::Close(filler);
}

TEST_F(Session, GoodbyeAtShutdownForEveryPlayerWithAnId) {
  Watchdog dog(30, "GoodbyeAtShutdownForEveryPlayerWithAnId");
  RawHost host;
  host.Start();
  NetSession* m = CreateNetSession();
  ASSERT_EQ(SessionJoin(m, "127.0.0.1", host.listener.port), 1);  // query 201
  ASSERT_EQ(CreatePlayerAndWait(m, "bob"), 202);
  StopNetSession(m);  // the shutdown's steps; frees the session
  host.Join();
  std::vector<std::string> byes;
  for (const Wire& w : host.seen)
    if (w.type == 4) byes.push_back(std::to_string(w.from) + "/" + std::to_string(w.to) + "/" + std::to_string(w.length));
  EXPECT_EQ(byes, (std::vector<std::string>{"201/0/0", "202/0/0"}));
  EXPECT_TRUE(host.closed);
  // The member announced its players with full create payloads.
  ASSERT_GE(host.seen.size(), 2u);
  EXPECT_EQ(host.seen[0].type, 1);
  EXPECT_EQ(host.seen[0].length, 136);
  EXPECT_EQ(host.seen[0].payload[6], 1);  // the query player is hidden
  EXPECT_EQ(host.seen[0].payload.substr(8, 6), std::string("query\0", 6));
}

TEST_F(Session, LateAnswerAfterGiveUpIsHandedBack) {
  Watchdog dog(40, "LateAnswerAfterGiveUpIsHandedBack");
  RawHost host;
  std::atomic<bool> holdBack{false};
  std::atomic<bool> gaveUp{false};
  host.custom = [&](RawPeer& peer, const Wire& w) {
    if (w.type != 1 || !holdBack) return false;
    // Answer only after the member stopped waiting for this player.
    WaitFor([&] { return gaveUp.load(); }, 8000);
    peer.Send(Encode(2, 777, 0));
    return true;
  };
  host.lifetimeMs = 15000;
  host.Start();
  NetSession* m = Make();
  ASSERT_EQ(SessionJoin(m, "127.0.0.1", host.listener.port), 1);
  holdBack = true;
  EXPECT_EQ(CreatePlayerAndWait(m, "slow"), 0);
  gaveUp = true;
  holdBack = false;
  // The late id goes back to the host, and the next player gets its own answer.
  EXPECT_EQ(CreatePlayerAndWait(m, "next"), 202);
  ASSERT_TRUE(WaitFor(
      [&] {
        SessionHold hold(m->lock);
        return m->localPlayers.count == 2;  // query and next: the abandoned one is gone
      },
      2000));
  SessionStop(m);
  host.Join();
  bool handedBack = false;
  for (const Wire& w : host.seen) handedBack |= w.type == 4 && w.from == 777;
  EXPECT_TRUE(handedBack);
}

TEST_F(Session, MemberEndsOnAMalformedHost) {
  Watchdog dog(30, "MemberEndsOnAMalformedHost");
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"length above 1024", Header(3, 65535, 201, 7) + std::string(100, 'x')},
      {"count answer without its number", Encode(101, 201, 0)},
  };
  for (const Case& c : cases) {
    RawHost host;
    std::atomic<bool> sent{false};
    host.custom = [&](RawPeer& peer, const Wire& w) {
      if (w.type == 104 && !sent) {
        peer.Send(Encode(104, w.from, 0, U16(1)));
        // After the join has taken its answer.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        peer.Send(c.bytes);
        sent = true;
        return true;
      }
      return false;
    };
    host.lifetimeMs = 4000;
    host.Start();
    NetSession* m = Make();
    ASSERT_EQ(SessionJoin(m, "127.0.0.1", host.listener.port), 1) << c.what;
    EXPECT_TRUE(WaitFor([&] { return !SessionRunning(m); }, 2000)) << c.what;
    host.Join();
    EXPECT_TRUE(host.closed) << c.what;
  }
}

TEST_F(Session, HostFloodingAMemberHitsItsBounds) {
  Watchdog dog(30, "HostFloodingAMemberHitsItsBounds");
  RawHost host;
  std::atomic<bool> flooded{false};
  host.custom = [&](RawPeer& peer, const Wire& w) {
    if (w.type != 1 || w.payload.substr(8, 4) != std::string("bob\0", 4)) return false;
    peer.Send(Encode(2, 202, 0));
    std::string flood;
    for (int i = 0; i < 400; ++i) flood += Encode(3, 202, 9, "t" + std::to_string(i));
    for (int i = 0; i < 200; ++i) flood += Encode(101, 201, 0, U16(uint16_t(i)));
    for (int i = 0; i < 50; ++i) flood += Encode(2, 0xFFFF, 0);  // ids nobody may take
    peer.Send(flood);
    flooded = true;
    return true;
  };
  host.Start();
  NetSession* m = Make();
  ASSERT_EQ(SessionJoin(m, "127.0.0.1", host.listener.port), 1);  // query 201
  ASSERT_EQ(CreatePlayerAndWait(m, "bob"), 202);
  ASSERT_TRUE(WaitFor([&] { return flooded.load(); }, 2000));
  ASSERT_TRUE(WaitFor(
      [&] {
        SessionHold hold(m->lock);
        return m->localPlayers.tail->inbox.count == kSessionInboxLimit;
      },
      3000));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  {
    SessionHold hold(m->lock);
    EXPECT_EQ(m->localPlayers.tail->inbox.count, kSessionInboxLimit);
    EXPECT_EQ(m->replies.count, kSessionReplyLimit);
    EXPECT_EQ(m->localPlayers.count, 2);
    for (SessionPlayer* p = m->localPlayers.head; p; p = p->next) EXPECT_TRUE(IsSessionPlayerId(p->id));
  }
  EXPECT_TRUE(SessionRunning(m));
  EXPECT_EQ(Receive(m, 202), "t0");
  SessionStop(m);
  host.Join();
}

TEST_F(Session, MemberEndsWhenTheHostStopsReading) {
  Watchdog dog(40, "MemberEndsWhenTheHostStopsReading");
  testpeer::Listener listener;
  std::atomic<bool> stopReading{false};
  std::atomic<bool> done{false};
  std::thread host([&] {
    int fd = listener.Accept(3000);
    if (fd < 0) return;
    int small = 4096;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    RawPeer peer(fd);
    Wire w;
    while (!stopReading && !done) {
      if (!peer.Read(w, 20)) continue;
      if (w.type == 1) peer.Send(Encode(2, 300, 0));
      if (w.type == 104) peer.Send(Encode(104, w.from, 0, U16(1)));
    }
    WaitFor([&] { return done.load(); }, 20000);
  });
  NetSession* m = Make();
  ASSERT_EQ(SessionJoin(m, "127.0.0.1", listener.port), 1);
  stopReading = true;
  std::string text(1024, 't');
  int64_t start = NowMs();
  int sent = 0;
  while (SessionSendText(m, 300, 300, text.data(), 1024) == 1 && NowMs() - start < 15000) ++sent;
  EXPECT_GT(sent, 0);
  EXPECT_TRUE(WaitFor([&] { return !SessionRunning(m); }, 3000));
  EXPECT_LT(NowMs() - start, 15000);
  EXPECT_EQ(SessionSendText(m, 300, 300, "x", 1), 0);
  done = true;
  host.join();
}

// Attacks on a host: raw clients beside an honest member.
TEST_F(Session, ForgedIdsAreDropped) {
  Watchdog dog(30, "ForgedIdsAreDropped");
  uint16_t port;
  NetSession* h = Host(port);
  uint16_t alice = CreatePlayerAndWait(h, "alice");
  NetSession* m = Join(port);
  uint16_t bob = CreatePlayerAndWait(m, "bob");
  RawPeer raw;
  ASSERT_TRUE(raw.Connect(port));
  uint16_t mine = raw.Create("mallory");
  ASSERT_NE(mine, 0);

  raw.Send(Encode(3, bob, alice, "forged text"));
  raw.Send(Encode(3, 0xFFFF, alice, "forged broadcast"));
  raw.Send(Encode(4, 0, bob));  // removing someone else's player
  raw.Send(Encode(3, bob, mine, "honest"));
  EXPECT_EQ(ReceiveWithin(m, bob, 2000), "honest");
  EXPECT_EQ(m->lastSender, mine);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(Receive(m, bob), "<none>");
  EXPECT_EQ(Receive(h, alice), "<none>");
  EXPECT_EQ(SessionPlayerCount(h), 3);
  // A request in another player's name is answered to nobody.
  raw.Send(Encode(104, 0, alice));
  raw.Send(Encode(104, 0, mine));
  Wire w;
  ASSERT_TRUE(raw.Read(w, 2000));
  EXPECT_EQ(w.type, 104);
  EXPECT_EQ(w.to, mine);
}

TEST_F(Session, PlayersPerConnectionIsTheHostsSetting) {
  Watchdog dog(30, "PlayersPerConnectionIsTheHostsSetting");
  setenv("BRINDLE_SESSION_PLAYERS_PER_CONNECTION", "3", 1);
  uint16_t port;
  NetSession* h = Host(port);
  RawPeer peer;
  ASSERT_TRUE(peer.Connect(port));
  std::string creates;
  for (int i = 0; i < 5; ++i) creates += Encode(1, 0, 0, sessionpeer::CreatePayload("p" + std::to_string(i)));
  ASSERT_TRUE(peer.Send(creates));
  std::vector<uint16_t> answers;
  Wire w;
  while (answers.size() < 5 && peer.ReadType(2, w, 2000)) answers.push_back(w.to);
  EXPECT_EQ(answers, (std::vector<uint16_t>{101, 102, 103, 0, 0}));
  // The bound is per connection: another one still has its own.
  EXPECT_EQ(CreatePlayerAndWait(h, "alice"), 104);
  EXPECT_EQ(SessionPlayerCount(h), 4);
}

// The cap is on the program's players: at one player per connection, the connection can still
// make its hidden query player, and so count the players and read their names.
TEST_F(Session, QueryPlayerIsOutsideThePlayerCap) {
  Watchdog dog(30, "QueryPlayerIsOutsideThePlayerCap");
  setenv("BRINDLE_SESSION_PLAYERS_PER_CONNECTION", "1", 1);
  uint16_t port;
  NetSession* h = Host(port);
  uint16_t alice = CreatePlayerAndWait(h, "alice");
  ASSERT_EQ(alice, 101);
  EXPECT_EQ(SessionPlayerCount(h), 1);
  EXPECT_EQ(SessionPlayerIdByIndex(h, 0), alice);
  EXPECT_EQ(std::string(SessionPlayerName(h, alice).data), "alice");
  EXPECT_EQ(CreatePlayerAndWait(h, "second"), 0);  // the cap holds for players
  EXPECT_EQ(NetLastError(), kNetErrorSessionRefused);
  // A member whose join made its query player first still gets its one player.
  NetSession* m = Join(port);
  EXPECT_NE(CreatePlayerAndWait(m, "bob"), 0);
  EXPECT_EQ(SessionPlayerCount(m), 2);
}

// The host's own connection takes a place of its table: a table of one has none for a member,
// so hosting with it is refused and told, and nothing is left open.
TEST_F(Session, TableWithoutAPlaceForAMemberIsRefused) {
  Watchdog dog(30, "TableWithoutAPlaceForAMemberIsRefused");
  // The engine log of the telling goes to this test's folder.
  char folder[4096];
  ASSERT_NE(getcwd(folder, sizeof folder), nullptr);
  const char* tmp = getenv("TMPDIR");
  const std::string previous = tmp ? tmp : "";
  setenv("TMPDIR", folder, 1);
  NetSession* s = Make();
  SessionHostSettings settings;
  settings.maxConnections = 1;
  ForgetReportedFailures();
  testing::internal::CaptureStderr();
  EXPECT_EQ(SessionHostWith(s, 0, settings), 0);
  const std::string told = testing::internal::GetCapturedStderr();
  EXPECT_EQ(NetLastError(), kNetErrorSessionTableTooSmall);
  EXPECT_EQ(told.rfind("brindle: session host: a table of 1 place leaves none for a member beside the host's "
                       "own connection; not hosting (",
                       0),
            0u)
      << told;
  EXPECT_EQ(NetReferenceCount(), references);
  EXPECT_FALSE(SessionRunning(s));
  EXPECT_EQ(SessionListenPort(s), 0);
  // Two places are the host's and one member's.
  settings.maxConnections = 2;
  ASSERT_EQ(SessionHostWith(s, 0, settings), 1);
  NetSession* m = Join(SessionListenPort(s));
  EXPECT_NE(CreatePlayerAndWait(m, "only"), 0);
  if (tmp)
    setenv("TMPDIR", previous.c_str(), 1);
  else
    unsetenv("TMPDIR");
}

TEST_F(Session, OversizedLengthClosesOnlyThatClient) {
  Watchdog dog(30, "OversizedLengthClosesOnlyThatClient");
  uint16_t port;
  NetSession* h = Host(port);
  ASSERT_NE(CreatePlayerAndWait(h, "alice"), 0);
  RawPeer bad, good;
  ASSERT_TRUE(bad.Connect(port));
  ASSERT_TRUE(good.Connect(port));
  uint16_t badId = bad.Create("bad");
  uint16_t goodId = good.Create("good");
  ASSERT_TRUE(badId && goodId);
  ASSERT_EQ(SessionPlayerCount(h), 3);
  bad.Send(Header(3, 65535, goodId, badId) + std::string(2000, 'x'));
  EXPECT_TRUE(bad.WaitClosed(2000));
  EXPECT_EQ(SessionPopLeftPlayer(h), badId);
  EXPECT_EQ(SessionPlayerCount(h), 2);
  good.Send(Encode(104, 0, goodId));
  Wire w;
  EXPECT_TRUE(good.ReadType(104, w, 2000));
  // A create without its whole payload is malformed too.
  RawPeer shortCreate;
  ASSERT_TRUE(shortCreate.Connect(port));
  shortCreate.Send(Encode(1, 0, 0, std::string(20, 'a')));
  EXPECT_TRUE(shortCreate.WaitClosed(2000));
}

TEST_F(Session, TruncatedHeaderNeitherHoldsNorLoses) {
  Watchdog dog(30, "TruncatedHeaderNeitherHoldsNorLoses");
  uint16_t port;
  NetSession* h = Host(port);
  RawPeer slow;
  ASSERT_TRUE(slow.Connect(port));
  uint16_t id = slow.Create("slow");
  ASSERT_NE(id, 0);
  std::string ping = Encode(104, 0, id);
  slow.Send(ping.substr(0, 3));
  // The host keeps serving everyone else meanwhile.
  EXPECT_EQ(CreatePlayerAndWait(h, "alice"), id + 1);
  EXPECT_EQ(SessionPlayerCount(h), 2);
  slow.Send(ping.substr(3));
  Wire w;
  EXPECT_TRUE(slow.ReadType(104, w, 2000));
  // A half header and then silence: the stop does not wait for the rest.
  slow.Send(ping.substr(0, 5));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  int64_t start = NowMs();
  SessionStop(h);
  EXPECT_LT(NowMs() - start, 1000);
  EXPECT_TRUE(slow.WaitClosed(2000));
}

TEST_F(Session, FloodsHitTheBounds) {
  Watchdog dog(60, "FloodsHitTheBounds");
  uint16_t port;
  NetSession* h = Host(port);
  uint16_t alice = CreatePlayerAndWait(h, "alice");
  RawPeer flood;
  ASSERT_TRUE(flood.Connect(port));
  std::string creates;
  for (int i = 0; i < 300; ++i) creates += Encode(1, 0, 0, sessionpeer::CreatePayload("f" + std::to_string(i)));
  ASSERT_TRUE(flood.Send(creates));
  int answered = 0, refused = 0;
  uint16_t first = 0;
  Wire w;
  while (flood.ReadType(2, w, 1000)) {
    if (w.to == 0) {
      ++refused;
      continue;
    }
    if (!first) first = w.to;
    ++answered;
  }
  EXPECT_EQ(answered, kSessionPlayersPerClient);
  EXPECT_EQ(refused, 300 - kSessionPlayersPerClient);
  EXPECT_EQ(SessionPlayerCount(h), 1 + kSessionPlayersPerClient);

  std::string texts;
  for (int i = 0; i < 400; ++i) texts += Encode(3, alice, first, "spam " + std::to_string(i));
  ASSERT_TRUE(flood.Send(texts));
  ASSERT_TRUE(WaitFor(
      [&] {
        SessionHold hold(h->lock);
        return h->localPlayers.head && h->localPlayers.head->inbox.count == kSessionInboxLimit;
      },
      5000));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  int inbox = 0;
  std::string oldest;
  for (std::string t; (t = Receive(h, alice)) != "<none>"; ++inbox)
    if (oldest.empty()) oldest = t;
  EXPECT_EQ(inbox, kSessionInboxLimit);
  EXPECT_EQ(oldest, "spam 0");  // past the cap the newest are dropped
}

TEST_F(Session, ClientThatStopsReadingIsDropped) {
  Watchdog dog(60, "ClientThatStopsReadingIsDropped");
  uint16_t port;
  NetSession* h = Host(port);
  RawPeer deaf;
  ASSERT_TRUE(deaf.Connect(port, 4096));
  uint16_t deafId = deaf.Create("deaf");
  ASSERT_NE(deafId, 0);
  RawPeer sender;
  ASSERT_TRUE(sender.Connect(port));
  uint16_t senderId = sender.Create("sender");
  ASSERT_NE(senderId, 0);
  // Far more than any socket buffer holds, routed to a peer that never reads.
  std::string stream;
  for (int i = 0; i < 8000; ++i) stream += Encode(3, deafId, senderId, std::string(1000, 'd'));
  std::thread feed([&] { sender.Send(stream); });
  uint16_t left = 0;
  EXPECT_TRUE(WaitFor([&] { return (left = SessionPopLeftPlayer(h)) != 0; }, 20000));
  EXPECT_EQ(left, deafId);
  feed.join();
  EXPECT_TRUE(SessionRunning(h));
  EXPECT_EQ(SessionPlayerCount(h), 1);
  sender.Send(Encode(104, 0, senderId));
  Wire w;
  EXPECT_TRUE(sender.ReadType(104, w, 2000));
  EXPECT_TRUE(deaf.WaitClosed(5000));
}

// Pings until stop, noting the longest round trip; false when one went unanswered.
struct Pinger {
  RawPeer peer;
  uint16_t id = 0;
  std::atomic<bool> stop{false};
  std::atomic<int64_t> longest{0};
  std::atomic<int> answered{0};
  std::atomic<bool> lost{false};
  std::thread thread;

  void Start() {
    thread = std::thread([this] {
      while (!stop) {
        int64_t sent = NowMs();
        Wire w;
        if (!peer.Send(Encode(104, 0, id)) || !peer.ReadType(104, w, 3000)) {
          lost = true;
          return;
        }
        int64_t took = NowMs() - sent;
        if (took > longest) longest = took;
        ++answered;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
  }
  void Stop() {
    stop = true;
    if (thread.joinable()) thread.join();
  }
};

// A member that never reads (a small receive buffer) and one that sends it texts.
struct DeafAndSender {
  RawPeer deaf, sender;
  uint16_t deafId = 0, senderId = 0;

  bool Join(uint16_t port) {
    if (!deaf.Connect(port, 4096) || !sender.Connect(port)) return false;
    deafId = deaf.Create("deaf");
    senderId = sender.Create("sender");
    return deafId && senderId;
  }
  // That many texts of 1000 bytes for the deaf member.
  std::string Texts(int count) const {
    std::string stream;
    for (int i = 0; i < count; ++i) stream += Encode(3, deafId, senderId, std::string(1000, 't'));
    return stream;
  }
};

TEST_F(Session, MemberThatStopsReadingHoldsNobody) {
  Watchdog dog(60, "MemberThatStopsReadingHoldsNobody");
  // The engine's own I/O bound: a host that waited on a send would wait this long.
  setenv("BRINDLE_NET_IO_TIMEOUT_MS", "2000", 1);
  uint16_t port;
  NetSession* h = Host(port);
  DeafAndSender pair;
  ASSERT_TRUE(pair.Join(port));
  Pinger honest;
  ASSERT_TRUE(honest.peer.Connect(port));
  honest.id = honest.peer.Create("honest");
  ASSERT_NE(honest.id, 0);
  honest.Start();
  // Far more than the system's buffers and the queue's cap hold together.
  std::string stream = pair.Texts(8000);
  std::thread feed([&] { pair.sender.Send(stream); });
  uint16_t left = 0;
  EXPECT_TRUE(WaitFor([&] { return (left = SessionPopLeftPlayer(h)) != 0; }, 20000));
  EXPECT_EQ(left, pair.deafId);
  feed.join();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  honest.Stop();
  EXPECT_FALSE(honest.lost);
  EXPECT_GT(honest.answered, 5);
  EXPECT_LT(honest.longest, 300);
  EXPECT_TRUE(pair.deaf.WaitClosed(5000));
  EXPECT_EQ(SessionPlayerCount(h), 2);
}

TEST_F(Session, MemberThatTakesNothingForTheIoTimeOutIsDropped) {
  Watchdog dog(60, "MemberThatTakesNothingForTheIoTimeOutIsDropped");
  setenv("BRINDLE_NET_IO_TIMEOUT_MS", "600", 1);
  uint16_t port;
  NetSession* h = Host(port);
  DeafAndSender pair;
  ASSERT_TRUE(pair.Join(port));
  RawPeer& sender = pair.sender;
  // More than the system's buffers hold, less than the queue's cap: some of it waits on the
  // host, which is never enough to drop the member by its size.
  sender.Send(pair.Texts(300));
  sender.Send(Encode(104, 0, pair.senderId));
  Wire w;
  ASSERT_TRUE(sender.ReadType(104, w, 2000));
  int64_t routed = NowMs();  // every text is in the deaf member's queue by now
  uint16_t left = 0;
  ASSERT_TRUE(WaitFor([&] { return (left = SessionPopLeftPlayer(h)) != 0; }, 5000));
  int64_t after = NowMs() - routed;
  EXPECT_EQ(left, pair.deafId);
  EXPECT_GE(after, 400);
  EXPECT_LT(after, 2000);
  EXPECT_TRUE(pair.deaf.WaitClosed(2000));
  sender.Send(Encode(104, 0, pair.senderId));
  EXPECT_TRUE(sender.ReadType(104, w, 2000));
}

TEST_F(Session, HostTakesAt128Connections) {
  Watchdog dog(60, "HostTakesAt128Connections");
  // Every peer here comes from 127.0.0.1: its share is the whole table.
  setenv("BRINDLE_SESSION_CONNECTIONS_PER_ADDRESS", "128", 1);
  uint16_t port;
  NetSession* h = Host(port);
  // The host's connection to itself is the first of the 128.
  std::vector<std::unique_ptr<RawPeer>> peers;
  for (int i = 0; i < kSessionMaxClients - 1; ++i) {
    peers.push_back(std::make_unique<RawPeer>());
    ASSERT_TRUE(peers.back()->Connect(port)) << i;
    ASSERT_NE(peers.back()->Create("p" + std::to_string(i)), 0) << i;
  }
  // Every place is a member's: a newcomer is taken from the listen queue and closed, its
  // create unanswered.
  RawPeer late;
  ASSERT_TRUE(late.Connect(port));
  late.Send(Encode(1, 0, 0, sessionpeer::CreatePayload("late")));
  Wire w;
  EXPECT_FALSE(late.ReadType(2, w, 1000));
  EXPECT_TRUE(late.eof);
  EXPECT_EQ(SessionPlayerCount(h), kSessionMaxClients - 1);
  peers[5]->Close();
  // Once one goes, the next newcomer has its place.
  EXPECT_TRUE(WaitFor([&] { return SessionPlayerCount(h) == kSessionMaxClients - 2; }, 3000));
  RawPeer next;
  ASSERT_TRUE(next.Connect(port));
  EXPECT_NE(next.Create("next"), 0);
  EXPECT_EQ(SessionPlayerCount(h), kSessionMaxClients - 1);
}

TEST_F(Session, IdChurnByOnePeerLeavesIdsForNewcomers) {
  Watchdog dog(120, "IdChurnByOnePeerLeavesIdsForNewcomers");
  uint16_t port;
  NetSession* h = Host(port);
  ASSERT_EQ(CreatePlayerAndWait(h, "alice"), 101);
  ASSERT_EQ(SessionPlayerCount(h), 1);  // makes the hidden query player, 102
  // One peer makes all the players a connection may own, closes and comes back, for more
  // rounds than the id range could serve if ids never came back.
  std::string creates;
  for (int i = 0; i < kSessionPlayersPerClient; ++i) creates += Encode(1, 0, 0, sessionpeer::CreatePayload("c"));
  constexpr int kRounds = (0xFEFF - 100) / kSessionPlayersPerClient + 4;
  uint16_t highest = 0;
  for (int round = 0; round < kRounds; ++round) {
    RawPeer churn;
    ASSERT_TRUE(churn.Connect(port)) << round;
    ASSERT_TRUE(churn.Send(creates)) << round;
    for (int i = 0; i < kSessionPlayersPerClient; ++i) {
      Wire w;
      ASSERT_TRUE(churn.ReadType(2, w, 3000)) << "round " << round << ", create " << i;
      ASSERT_TRUE(IsSessionPlayerId(w.to)) << w.to;
      if (w.to > highest) highest = w.to;
    }
  }
  // Ids came back: no round reached far past what two connections' players hold.
  EXPECT_LT(highest, 103 + 3 * kSessionPlayersPerClient);
  // A newcomer still joins, and the count tells the truth.
  NetSession* m = Join(port);
  EXPECT_NE(CreatePlayerAndWait(m, "newcomer"), 0);
  EXPECT_TRUE(WaitFor([&] { return SessionPlayerCount(h) == 2; }, 3000));
  EXPECT_EQ(SessionPlayerCount(m), 2);
  EXPECT_NE(CreatePlayerAndWait(h, "host again"), 0);
}

TEST_F(Session, IdleConnectionsGiveWayToANewcomer) {
  Watchdog dog(60, "IdleConnectionsGiveWayToANewcomer");
  // Longer than the host takes to fill its table, short for a test.
  constexpr int kDeadlineMs = 2500;
  // Every peer here comes from 127.0.0.1: its share is the whole table.
  setenv("BRINDLE_SESSION_CONNECTIONS_PER_ADDRESS", "128", 1);
  setenv("BRINDLE_SESSION_FIRST_MESSAGE_MS", std::to_string(kDeadlineMs).c_str(), 1);
  setenv("BRINDLE_SESSION_MESSAGE_MS", std::to_string(kDeadlineMs).c_str(), 1);
  uint16_t port;
  NetSession* h = Host(port);
  // Every other entry of the table: silent ones, half headers, and whole headers whose
  // payload stops half-way. A few at a time, so that the listen queue never overflows.
  std::string create = Encode(1, 0, 0, sessionpeer::CreatePayload("idle"));
  std::vector<std::unique_ptr<RawPeer>> idle;
  for (int i = 0; i < kSessionMaxClients - 1; ++i) {
    if (i % 5 == 4) std::this_thread::sleep_for(std::chrono::milliseconds(60));
    idle.push_back(std::make_unique<RawPeer>());
    ASSERT_TRUE(idle.back()->Connect(port)) << i;
    if (i % 3 == 1) {
      ASSERT_TRUE(idle.back()->Send(create.substr(0, 3)));
    } else if (i % 3 == 2) {
      ASSERT_TRUE(idle.back()->Send(create.substr(0, 60)));
    }
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the host takes them all in
  int64_t start = NowMs();
  NetSession* m = Make();
  ASSERT_EQ(SessionJoin(m, "127.0.0.1", port), 1);
  EXPECT_NE(CreatePlayerAndWait(m, "newcomer"), 0);
  EXPECT_LT(NowMs() - start, kDeadlineMs + 1000);
  // The idle ones were let go; the honest members stay, the host's own connection too,
  // though it has not said anything yet.
  for (size_t i = 0; i < idle.size(); ++i) EXPECT_TRUE(idle[i]->WaitClosed(kDeadlineMs + 2000)) << i;
  EXPECT_NE(CreatePlayerAndWait(h, "alice"), 0);
  EXPECT_EQ(SessionPlayerCount(h), 2);
  EXPECT_TRUE(SessionRunning(m));
}

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr int kSlowdown = 5;  // the instrumented builds run the host several times slower
#else
constexpr int kSlowdown = 1;
#endif

TEST_F(Session, BroadcastFloodKeepsReadersInTheirPlace) {
  Watchdog dog(60, "BroadcastFloodKeepsReadersInTheirPlace");
  // The engine's own stall limit: this test's readers read all the time, but the loop that
  // drives twelve peers can be slow on a loaded machine.
  setenv("BRINDLE_NET_IO_TIMEOUT_MS", "2000", 1);
  uint16_t port;
  NetSession* h = Host(port);
  // Members that read all the time: one as fast as it can, one at about 4 MB/s.
  struct Reader {
    RawPeer peer;
    uint16_t id = 0;
    size_t bytesPerTurn = 0;  // 0: no limit
    int64_t pingSent = 0;
    std::vector<int64_t> trips;
  } readers[2];
  readers[1].bytesPerTurn = 8192;
  for (Reader& r : readers) {
    ASSERT_TRUE(r.peer.Connect(port, 16384));
    r.id = r.peer.Create("reader");
    ASSERT_NE(r.id, 0);
  }
  constexpr int kFlooders = 10;
  RawPeer flooders[kFlooders];
  uint16_t flooderIds[kFlooders];
  std::string backlog[kFlooders];
  size_t sent[kFlooders] = {};
  for (int i = 0; i < kFlooders; ++i) {
    ASSERT_TRUE(flooders[i].Connect(port));
    flooderIds[i] = flooders[i].Create("flooder");
    ASSERT_NE(flooderIds[i], 0);
  }
  for (Reader& r : readers) fcntl(r.peer.fd, F_SETFL, fcntl(r.peer.fd, F_GETFL) | O_NONBLOCK);
  for (RawPeer& f : flooders) fcntl(f.fd, F_SETFL, fcntl(f.fd, F_GETFL) | O_NONBLOCK);
  std::string text(1024, 'f');
  int64_t start = NowMs(), nextBurst = start;
  // Ten members each broadcast 8 KiB every 10 ms for two seconds; everyone reads.
  while (NowMs() - start < 2000) {
    int64_t now = NowMs();
    if (now >= nextBurst) {
      // A flooder the host slows down skips the bursts it has no time for.
      for (int i = 0; i < kFlooders; ++i) {
        if (sent[i] < backlog[i].size()) continue;
        backlog[i].clear();
        sent[i] = 0;
        for (int k = 0; k < 8; ++k) backlog[i] += Encode(3, 0xFFFF, flooderIds[i], text);
      }
      nextBurst += 10;
    }
    for (int i = 0; i < kFlooders; ++i) {
      std::string& b = backlog[i];
      if (sent[i] < b.size()) {
        ssize_t n = send(flooders[i].fd, b.data() + sent[i], b.size() - sent[i], MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) sent[i] += size_t(n);
      }
      flooders[i].Drain(1 << 20);
      flooders[i].pending.clear();
    }
    for (Reader& r : readers) {
      ASSERT_TRUE(r.peer.Drain(r.bytesPerTurn ? r.bytesPerTurn : size_t(1) << 22)) << "a reader was dropped";
      Wire w;
      while (r.peer.Next(w)) {
        if (w.type == 104 && r.pingSent) {
          r.trips.push_back(NowMs() - r.pingSent);
          r.pingSent = 0;
        }
      }
      if (!r.pingSent) {
        r.pingSent = NowMs();
        ASSERT_TRUE(r.peer.Send(Encode(104, 0, r.id)));
      }
      ASSERT_LT(NowMs() - r.pingSent, 3000 * kSlowdown) << "a ping went unanswered";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  for (Reader& r : readers) {
    ASSERT_GT(r.trips.size(), 10u);
    std::sort(r.trips.begin(), r.trips.end());
    EXPECT_LT(r.trips[r.trips.size() / 2], 100 * kSlowdown) << "median round trip";
  }
  // Nobody was dropped: every member is still counted.
  EXPECT_EQ(SessionPopLeftPlayer(h), 0);
  EXPECT_EQ(SessionPlayerCount(h), 2 + kFlooders);
}

TEST_F(Session, ClosedClientMakesRoomAndTheRestAreServed) {
  Watchdog dog(30, "ClosedClientMakesRoomAndTheRestAreServed");
  uint16_t port;
  NetSession* h = Host(port);
  // The host's own connection sits at position 0; the raw clients follow it.
  RawPeer peers[3];
  uint16_t ids[3];
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(peers[i].Connect(port));
    ids[i] = peers[i].Create("p" + std::to_string(i));
    ASSERT_NE(ids[i], 0);
  }
  peers[0].Close();
  ASSERT_TRUE(WaitFor([&] { return SessionPopLeftPlayer(h) == ids[0]; }, 2000));
  for (int round = 0; round < 3; ++round) {
    for (int i = 1; i < 3; ++i) {
      peers[i].Send(Encode(101, 0, ids[i]));
      Wire w;
      ASSERT_TRUE(peers[i].ReadType(101, w, 2000)) << i;
      EXPECT_EQ(sessionpeer::ReadU16(w.payload), 2);
    }
  }
  // The id of the player that left comes back, once everyone was told.
  EXPECT_EQ(CreatePlayerAndWait(h, "host"), ids[0]);
  EXPECT_EQ(SessionPlayerCount(h), 3);
}

}  // namespace
