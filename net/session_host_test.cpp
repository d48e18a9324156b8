// The host's connection logic over a network without sockets: ids and their notices, the
// order of what a client is sent, waiting senders, and admission.
#include "net/session_host.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/session_fake_network_testsupport.h"

namespace {

using sessionfake::CreateWire;
using sessionfake::Message;
using sessionfake::Network;
using sessionfake::SplitMessages;
using sessionfake::Wire;

std::string U16(uint16_t v) { return std::string{char(v & 0xFF), char(v >> 8)}; }

class HostLogic : public ::testing::Test {
 protected:
  std::unique_ptr<SessionHost> host = std::make_unique<SessionHost>();
  Network net;
  SessionTransport t = net.Transport();
  std::vector<uint16_t> left;

  void TearDown() override { host->state.players.Clear(); }
  // A fresh host and network, for the next case of a table.
  void Restart() {
    host->state.players.Clear();
    host = std::make_unique<SessionHost>();
    net = Network{};
    t = net.Transport();
    left.clear();
  }
  bool Cycle(bool acceptJoins = true) { return HostCycle(*host, t, 1, acceptJoins, left); }
  void Cycles(int n) {
    for (int i = 0; i < n; ++i) Cycle();
  }
  // A connection taken into the table that has made one player; its id.
  int32_t Member(uint16_t& id) {
    int32_t slot = net.Connect();
    net[slot].in = CreateWire("m");
    Cycle();
    id = LastCreated(slot);
    return slot;
  }
  uint16_t LastCreated(int32_t slot) {
    std::vector<Message> got;
    EXPECT_TRUE(SplitMessages(net[slot].out, got));
    for (size_t i = got.size(); i-- > 0;)
      if (got[i].type == kSessionPlayerCreated) return got[i].to;
    return 0;
  }
  // Runs the clock in 10 ms cycles for up to 3 s, handing the connection what `feed` gives
  // every 100 ms (round 0 at once); ms until the host closed it, -1 when it stayed.
  int64_t ClosedAfter(int32_t slot, const std::function<std::string(int)>& feed) {
    int64_t start = net.now;
    for (int round = 0; !net[slot].closedByHost && net.now - start < 3000;) {
      if ((net.now - start) % 100 == 0) net[slot].in += feed(round++);
      Cycle();
      net.now += 10;
    }
    return net[slot].closedByHost ? net.now - start : -1;
  }
  // Closed within one cycle of the deadline `at` (-1: not closed).
  static void ExpectClosedAt(int64_t got, int64_t at, const char* what) {
    if (at < 0) {
      EXPECT_EQ(got, -1) << what;
    } else {
      EXPECT_GE(got, at) << what;
      EXPECT_LE(got, at + 30) << what;
    }
  }
  std::vector<Message> Received(int32_t slot) {
    std::vector<Message> got;
    EXPECT_TRUE(SplitMessages(net[slot].out, got)) << "the stream broke inside a message";
    return got;
  }
};

TEST_F(HostLogic, LeftIdComesBackOnlyAfterEveryConnectionTookTheNotice) {
  uint16_t a, b, c;
  int32_t sa = Member(a), sb = Member(b), sc = Member(c);
  ASSERT_EQ((std::vector<uint16_t>{a, b, c}), (std::vector<uint16_t>{101, 102, 103}));
  net[sc].room = 0;  // c takes nothing for now
  net[sa].peerClosed = true;
  Cycle();
  EXPECT_TRUE(net[sa].closedByHost);
  EXPECT_EQ(left, std::vector<uint16_t>{101});
  std::vector<Message> got = Received(sb);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back().type, kSessionPlayersLeft);
  EXPECT_EQ(got.back().payload, U16(101));
  // c has not been told: a newcomer does not get 101 yet.
  uint16_t d;
  Member(d);
  EXPECT_EQ(d, 104);
  net[sc].room = 3;  // part of the notice is not enough
  Cycle();
  uint16_t e;
  Member(e);
  EXPECT_EQ(e, 105);
  net[sc].room = SIZE_MAX;
  Cycle();
  uint16_t f;
  Member(f);
  EXPECT_EQ(f, 101);
  got = Received(sc);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].type, kSessionPlayersLeft);
}

TEST_F(HostLogic, NoticeOfAGoneConnectionDoesNotWaitForIt) {
  uint16_t a, b;
  int32_t sa = Member(a), sb = Member(b);
  net[sb].room = 0;
  net[sa].peerClosed = true;
  Cycle();
  // b never takes the notice and goes after the stall limit: then 101 is free.
  net.now += host->settings.stallLimitMs;
  Cycle();
  EXPECT_TRUE(net[sb].closedByHost);
  uint16_t c;
  Member(c);
  EXPECT_EQ(c, 101);
}

TEST_F(HostLogic, AnswersGoBeforeQueuedTextsBetweenWholeMessages) {
  uint16_t reader, sender;
  int32_t sr = Member(reader), ss = Member(sender);
  net[sr].out.clear();
  net[sr].room = 0;
  // Ten texts for the reader wait in its queue...
  for (int i = 0; i < 10; ++i) {
    net[ss].in = Wire(kSessionText, reader, sender, std::string(500, char('a' + i)));
    Cycle();
  }
  // ...it takes part of the first, then asks for the count.
  net[sr].room = 300;
  Cycle();
  net[sr].in = Wire(kSessionPlayerCount, 0, reader);
  net[sr].room = SIZE_MAX;
  Cycle();
  std::vector<Message> got = Received(sr);
  ASSERT_EQ(got.size(), 11u);
  EXPECT_EQ(got[0].type, kSessionText);
  EXPECT_EQ(got[0].payload, std::string(500, 'a'));
  EXPECT_EQ(got[1].type, kSessionPlayerCount);  // right after the text it had begun
  EXPECT_EQ(got[1].payload, U16(2));
  for (int i = 1; i < 10; ++i) EXPECT_EQ(got[size_t(i) + 1].payload, std::string(500, char('a' + i))) << i;
}

TEST_F(HostLogic, FullReceiverHoldsTheSenderNotTheReader) {
  uint16_t slow, fast, sender;
  int32_t sslow = Member(slow), sfast = Member(fast), ss = Member(sender);
  for (int32_t s : {sslow, sfast}) net[s].out.clear();
  // The sender broadcasts far more than a queue holds, then pings.
  std::string stream;
  constexpr int kTexts = 600;
  for (int i = 0; i < kTexts; ++i) stream += Wire(kSessionText, kSessionEverybody, sender, std::string(1000, 'x'));
  stream += Wire(kSessionPing, 0, sender);
  net[ss].in = stream;
  net[sslow].room = 0;
  bool pinged = false;
  for (int cycle = 0; cycle < 5000 && !pinged; ++cycle) {
    net[sslow].room = 2000;  // reads, slowly
    net.now += 1;
    Cycle();
    size_t queued = host->clients[1].out.relay.Pending();
    ASSERT_LE(queued, size_t(host->settings.relayLimit) + 1007) << cycle;
    for (const Message& m : Received(ss)) pinged |= m.type == kSessionPing;
  }
  EXPECT_TRUE(pinged);
  EXPECT_FALSE(net[sslow].closedByHost);
  EXPECT_TRUE(left.empty());
  // Nothing lost, nothing reordered, for the slow reader and the fast one alike.
  net[sslow].room = SIZE_MAX;
  Cycles(3);
  for (int32_t s : {sslow, sfast}) {
    std::vector<Message> got = Received(s);
    ASSERT_EQ(got.size(), size_t(kTexts)) << s;
    for (const Message& m : got) EXPECT_EQ(m.from, sender);
  }
}

TEST_F(HostLogic, SendersWaitingForAFullReceiverTakeTurns) {
  struct Case {
    const char* what;
    size_t flood;         // bytes of each flooder's texts
    size_t slowPerCycle;  // what the slow member takes each cycle
  } cases[] = {
      {"flooders ahead in the table send as much as the slow member reads", 1000, 1500},
      {"flooders' smaller texts would fill every gap the slow member leaves", 300, 400},
  };
  for (const Case& k : cases) {
    Restart();
    uint16_t slow, f1, f2, quiet;
    int32_t sslow = Member(slow), sf1 = Member(f1), sf2 = Member(f2), sq = Member(quiet);
    for (int32_t s : {sf1, sf2}) {
      std::string stream;
      uint16_t from = s == sf1 ? f1 : f2;
      for (int i = 0; i < 3000; ++i) stream += Wire(kSessionText, kSessionEverybody, from, std::string(k.flood, 'f'));
      net[s].in = stream;
    }
    // The flooders fill the slow member's queue; it reads, but less than they send.
    for (int cycle = 0; cycle < 2000; ++cycle) {
      net[sslow].room = k.slowPerCycle;
      Cycle();
    }
    // Within a few texts of its cap.
    ASSERT_GT(host->clients[host->positionOfSlot[sslow]].out.relay.Pending(),
              size_t(host->settings.relayLimit) - 3 * size_t(kSessionHeaderSize + kSessionMaxPayload))
        << k.what;
    // The quiet member, last in the table, says one thing to everybody and pings.
    net[sq].out.clear();
    net[sq].in = Wire(kSessionText, kSessionEverybody, quiet, std::string(1000, 'q')) + Wire(kSessionPing, 0, quiet);
    int answeredAfter = -1;
    for (int cycle = 0; cycle < 200 && answeredAfter < 0; ++cycle) {
      net[sslow].room = k.slowPerCycle;
      Cycle();
      for (const Message& m : Received(sq))
        if (m.type == kSessionPing) answeredAfter = cycle;
    }
    // Its turn came within a few cycles, not once the flooders had nothing left.
    EXPECT_GE(answeredAfter, 0) << k.what;
    EXPECT_LT(answeredAfter, 20) << k.what;
    EXPECT_FALSE(net[sslow].closedByHost) << k.what;
    EXPECT_TRUE(left.empty()) << k.what;
  }
}

TEST_F(HostLogic, ReceiverThatTakesNothingGoesAndTheSenderGoesOn) {
  uint16_t deaf, sender, other;
  int32_t sd = Member(deaf), ss = Member(sender), so = Member(other);
  net[sd].room = 0;
  std::string stream;
  for (int i = 0; i < 400; ++i) stream += Wire(kSessionText, kSessionEverybody, sender, std::string(1000, 'y'));
  net[ss].in = stream;
  int64_t start = net.now;
  while (!net[sd].closedByHost && net.now - start < 10 * host->settings.stallLimitMs) {
    net.now += 10;
    Cycle();
  }
  EXPECT_TRUE(net[sd].closedByHost);
  EXPECT_GE(net.now - start, host->settings.stallLimitMs);
  EXPECT_EQ(left, std::vector<uint16_t>{deaf});
  Cycles(500);
  size_t texts = 0;
  for (const Message& m : Received(so)) texts += m.type == kSessionText;
  EXPECT_EQ(texts, 400u);
  EXPECT_FALSE(net[ss].closedByHost);
}

TEST_F(HostLogic, AdmissionDeadlines) {
  host->settings.firstMessageMs = 1000;
  host->settings.messageMs = 500;
  host->ownAddress = NetAddress{0x0100007F, 4242};
  struct Case {
    const char* what;
    std::string bytes;
    bool own;
    int64_t closedAt;  // ms after the accept; -1: stays
  } cases[] = {
      {"silent", "", false, 1000},
      {"own connection, silent", "", true, -1},
      {"half a header", CreateWire("h").substr(0, 3), false, 500},
      {"a header and part of its payload", CreateWire("h").substr(0, 60), false, 500},
      {"a whole message", CreateWire("w"), false, -1},
      {"a whole message and half of the next", CreateWire("w") + CreateWire("x").substr(0, 9), false, 500},
  };
  for (const Case& c : cases) {
    int32_t slot = net.Connect(c.own ? host->ownAddress : NetAddress{0x0100007F, 5000});
    const std::string bytes = c.bytes;
    ExpectClosedAt(ClosedAfter(slot, [&](int round) { return round ? std::string() : bytes; }), c.closedAt, c.what);
  }
}

TEST_F(HostLogic, WhatArrivedBeforeADeadlineIsReadBeforeItIsJudged) {
  // The entry that fills a freed place is read only in the next cycle; when that cycle comes
  // late, past the deadline, the host looks before it closes anything.
  struct Case {
    const char* what;
    bool spokeBefore;  // else a newcomer whose first message waits
  } cases[] = {
      {"a first message", false},
      {"the rest of a message begun", true},
  };
  for (const Case& k : cases) {
    Restart();
    host->settings.firstMessageMs = 1000;
    host->settings.messageMs = 500;
    uint16_t a, b = 0;
    int32_t sa = Member(a), sb = -1;
    std::string ping;
    if (k.spokeBefore) {
      sb = Member(b);
      ping = Wire(kSessionPing, 0, b);
      net[sb].in = ping.substr(0, 3);
      Cycle();
      net[sb].in = ping.substr(3);
    } else {
      sb = net.Connect();
      net[sb].in = CreateWire("late");
    }
    // The member ahead of it goes: its entry moves into that place, already visited.
    net[sa].peerClosed = true;
    Cycle();
    net.now += k.spokeBefore ? host->settings.messageMs : host->settings.firstMessageMs;
    Cycle();
    EXPECT_FALSE(net[sb].closedByHost) << k.what;
    bool answered = false;
    for (const Message& m : Received(sb))
      answered |= k.spokeBefore ? m.type == kSessionPing && m.to == b : m.type == kSessionPlayerCreated && m.to != 0;
    EXPECT_TRUE(answered) << k.what;
  }
}

TEST_F(HostLogic, FullTableMakesRoomFromItsOldestNonMember) {
  // Whatever a connection without a player has sent, it gives way; a member never does.
  struct Case {
    const char* what;
    std::function<void(int32_t)> make;  // turns the oldest connection into the kind
  } cases[] = {
      {"silent", [](int32_t) {}},
      {"sent a count query", [this](int32_t s) { net[s].in = Wire(kSessionPlayerCount, 0, 0); }},
      {"its player was removed",
       [this](int32_t s) {
         net[s].in = CreateWire("gone");
         Cycle();
         net[s].in = Wire(kSessionRemovePlayer, 0, LastCreated(s));
       }},
  };
  for (const Case& k : cases) {
    Restart();
    host->settings.nonMemberGraceMs = 200;
    int32_t oldest = net.Connect();
    k.make(oldest);
    Cycle();
    net.now += 1;
    uint16_t id;
    int32_t talker = Member(id);
    std::vector<int32_t> silent;
    while (host->clientCount < kSessionMaxClients) {
      silent.push_back(net.Connect());
      Cycle();
      net.now += 1;
    }
    net.now += host->settings.nonMemberGraceMs;
    int32_t newcomer = net.Connect();  // silent too
    Cycle();
    EXPECT_TRUE(net[oldest].closedByHost) << k.what;
    for (size_t i = 0; i < silent.size(); ++i) EXPECT_FALSE(net[silent[i]].closedByHost) << k.what << " " << i;
    EXPECT_FALSE(net[talker].closedByHost) << k.what;
    EXPECT_GE(host->positionOfSlot[newcomer], 0) << k.what;
    EXPECT_EQ(host->clientCount, kSessionMaxClients) << k.what;
  }
}

TEST_F(HostLogic, NewcomerWithoutAPlaceWaitsForItsCreate) {
  host->settings.maxConnections = 8;
  host->settings.nonMemberGraceMs = 200;
  std::vector<int32_t> young;
  for (int i = 0; i < 8; ++i) {
    young.push_back(net.Connect());
    Cycle();
    net.now += 1;
  }
  // Every connection in the table is within its grace. A silent newcomer is taken from the
  // listen queue and waits outside the table.
  int32_t quiet = net.Connect();
  Cycle();
  EXPECT_TRUE(net.waiting.empty());
  EXPECT_FALSE(net[quiet].closedByHost);
  EXPECT_LT(host->positionOfSlot[quiet], 0);
  // A newcomer whose create has come takes the place of the oldest, young as it is.
  int32_t eager = net.Connect();
  net[eager].in = CreateWire("eager");
  Cycle();
  EXPECT_NE(LastCreated(eager), 0);
  EXPECT_TRUE(net[young[0]].closedByHost);
  // The waiting one's create, 100 ms on, does the same.
  net.now += 100;
  net[quiet].in = CreateWire("quiet");
  Cycle();
  EXPECT_NE(LastCreated(quiet), 0);
  EXPECT_TRUE(net[young[1]].closedByHost);
  // One that sends anything else first is closed at once; a silent one once the grace is over.
  int32_t asker = net.Connect();
  net[asker].in = Wire(kSessionPlayerCount, 0, 0);
  int32_t mute = net.Connect();
  Cycle();
  EXPECT_TRUE(net[asker].closedByHost);
  EXPECT_FALSE(net[mute].closedByHost);
  net.now += host->settings.nonMemberGraceMs - 1;
  Cycle();
  EXPECT_FALSE(net[mute].closedByHost);
  net.now += 1;
  int32_t late = net.Connect();  // by now the young ones are past their grace
  Cycle();
  EXPECT_TRUE(net[mute].closedByHost);
  EXPECT_GE(host->positionOfSlot[late], 0);
  EXPECT_TRUE(net[young[2]].closedByHost);
  for (size_t i = 3; i < young.size(); ++i) EXPECT_FALSE(net[young[i]].closedByHost) << i;
  // With nobody left to give way, even a create is closed; and only so many wait at a time.
  Restart();
  host->settings.maxConnections = 2;
  host->settings.heldLimit = 2;
  uint16_t a, b;
  Member(a);
  Member(b);
  int32_t refused = net.Connect();
  net[refused].in = CreateWire("no room");
  Cycle();
  EXPECT_TRUE(net[refused].closedByHost);
  std::vector<int32_t> waiting;
  for (int i = 0; i < 3; ++i) waiting.push_back(net.Connect());
  Cycle();
  EXPECT_FALSE(net[waiting[0]].closedByHost);
  EXPECT_FALSE(net[waiting[1]].closedByHost);
  EXPECT_TRUE(net[waiting[2]].closedByHost);
}

// Under a connect flood most connections without a place have gone again by the time the
// host takes them: they must not fill the places of the newcomers that wait for their create.
TEST_F(HostLogic, NewcomersWithoutAPlaceThatWentHoldNoPlace) {
  host->settings.maxConnections = 2;
  host->settings.heldLimit = 2;
  host->settings.nonMemberGraceMs = 200;
  auto gone = [&] {
    int32_t slot = net.Connect();
    net[slot].peerClosed = true;
    return slot;
  };
  // The table is full of young silent connections; two that closed already come first.
  for (int i = 0; i < 2; ++i) net.Connect();
  Cycle();
  int32_t first = gone(), second = gone(), honest = net.Connect();
  Cycle();
  EXPECT_TRUE(net[first].closedByHost);
  EXPECT_TRUE(net[second].closedByHost);
  EXPECT_FALSE(net[honest].closedByHost) << "closed for want of a place to wait";
  net[honest].in = CreateWire("honest");
  Cycle();
  EXPECT_NE(LastCreated(honest), 0);
  // Those that wait and go meanwhile are looked at again before a newcomer is turned away.
  Restart();
  host->settings.maxConnections = 2;
  host->settings.heldLimit = 2;
  host->settings.nonMemberGraceMs = 200;
  for (int i = 0; i < 2; ++i) net.Connect();
  Cycle();
  std::vector<int32_t> waiting = {net.Connect(), net.Connect()};
  Cycle();
  for (int32_t slot : waiting) net[slot].peerClosed = true;
  int32_t later = net.Connect(), behind = net.Connect();
  Cycle();
  for (int32_t slot : waiting) EXPECT_TRUE(net[slot].closedByHost);
  EXPECT_FALSE(net[later].closedByHost);
  EXPECT_FALSE(net[behind].closedByHost);
  net[later].in = CreateWire("later");
  Cycle();
  EXPECT_NE(LastCreated(later), 0);
}

TEST_F(HostLogic, EveryWaitingConnectionIsTakenEachCycle) {
  host->settings.maxConnections = 8;
  host->settings.nonMemberGraceMs = 100;
  host->settings.heldLimit = 10;
  std::vector<int32_t> first;
  for (int i = 0; i < 20; ++i) first.push_back(net.Connect());
  Cycle();
  // One cycle: eight places, ten waiting for a create, the rest closed at once.
  EXPECT_TRUE(net.waiting.empty());
  EXPECT_EQ(host->clientCount, 8);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(net[first[size_t(i)]].closedByHost, i >= 18) << i;
  // Past the grace, the waiting ones are closed, and each of the next newcomers pushes out
  // the oldest of the first eight.
  net.now += 100;
  std::vector<int32_t> next;
  for (int i = 0; i < 3; ++i) next.push_back(net.Connect());
  Cycle();
  for (int i = 0; i < 20; ++i) EXPECT_EQ(net[first[size_t(i)]].closedByHost, i < 3 || i >= 8) << i;
  for (int32_t s : next) EXPECT_FALSE(net[s].closedByHost);
  EXPECT_EQ(host->clientCount, 8);
  // acceptsPerCycle bounds one cycle's work; the rest waits for the next cycle.
  host->settings.acceptsPerCycle = 2;
  for (int i = 0; i < 5; ++i) net.Connect();
  Cycle();
  EXPECT_EQ(net.waiting.size(), 3u);
}

TEST_F(HostLogic, EachAddressHasItsShare) {
  host->settings.connectionsPerAddress = 3;
  host->settings.nonMemberGraceMs = 100;
  const NetAddress a{0x0200007F, 1}, b{0x0300007F, 1};
  auto from = [&](NetAddress peer, const std::string& bytes) {
    int32_t slot = net.Connect(peer);
    net[slot].in = bytes;
    Cycle();
    return slot;
  };
  int32_t a1 = from(a, CreateWire("a1"));
  int32_t aSilent = from(a, "");
  int32_t bSilent = from(b, "");  // as old as a's non-member, but of another address
  int32_t a2 = from(a, CreateWire("a2"));
  ASSERT_NE(LastCreated(a1), 0);
  ASSERT_NE(LastCreated(a2), 0);
  // a is at its share: a silent newcomer from a waits outside and is closed after the grace,
  // though the table has room...
  int32_t aQuiet = from(a, "");
  EXPECT_LT(host->positionOfSlot[aQuiet], 0);
  net.now += 100;
  Cycle();
  EXPECT_TRUE(net[aQuiet].closedByHost);
  EXPECT_FALSE(net[aSilent].closedByHost);
  // ...and one with a create takes the place of a's non-member, never of b's.
  int32_t a3 = from(a, CreateWire("a3"));
  EXPECT_NE(LastCreated(a3), 0);
  EXPECT_TRUE(net[aSilent].closedByHost);
  EXPECT_FALSE(net[bSilent].closedByHost);
  // a's share is now all members: its next newcomer is closed, b's are taken.
  int32_t a4 = from(a, CreateWire("a4"));
  EXPECT_TRUE(net[a4].closedByHost);
  int32_t b2 = from(b, CreateWire("b2"));
  EXPECT_NE(LastCreated(b2), 0);
  for (int32_t s : {a1, a2, a3, bSilent, b2}) EXPECT_FALSE(net[s].closedByHost) << s;
  // The host's own connection is not counted against its address.
  host->ownAddress = NetAddress{a.address, 4242};
  int32_t own = from(host->ownAddress, "");
  EXPECT_GE(host->positionOfSlot[own], 0);
}

TEST_F(HostLogic, WithoutAPlayerAConnectionGoesAfterItsDeadline) {
  // Each case: what the connection sends every 100 ms (its first message at once), and when
  // it must be closed, in ms after it was taken; -1: it stays.
  struct Case {
    const char* what;
    std::function<std::string(int32_t, int)> send;  // connection, round
    int64_t closedAt;
  } cases[] = {
      {"a count query, then nothing", [](int32_t, int r) { return r ? "" : Wire(kSessionPlayerCount, 0, 0); }, 1000},
      {"a count query every 100 ms", [](int32_t, int) { return Wire(kSessionPlayerCount, 0, 0); }, 1000},
      {"texts in nobody's name", [](int32_t, int) { return Wire(kSessionText, kSessionEverybody, 0, "x"); }, 1000},
      {"a create at once", [](int32_t, int r) { return r ? "" : CreateWire("m"); }, -1},
      {"a create after 900 ms",
       [](int32_t, int r) { return r == 9 ? CreateWire("m") : r ? "" : Wire(kSessionPing, 0, 0); }, -1},
      {"a player made and removed at 500 ms",
       [this](int32_t s, int r) {
         return r == 0 ? CreateWire("m") : r == 5 ? Wire(kSessionRemovePlayer, 0, LastCreated(s)) : std::string();
       },
       1500},
  };
  for (const Case& k : cases) {
    Restart();
    host->settings.nonMemberMs = 1000;
    host->settings.firstMessageMs = 600;
    int32_t slot = net.Connect();
    ExpectClosedAt(ClosedAfter(slot, [&](int round) { return k.send(slot, round); }), k.closedAt, k.what);
  }
}

TEST_F(HostLogic, SmallBudgetsApply) {
  // The relay budget: a sender waits once the receiver's queue holds it; leave notices are
  // never held back, and twice the budget of them drops a receiver that does not read.
  host->settings.relayLimit = 4096;
  host->settings.sendBuffer = 12345;
  uint16_t deaf, sender, other;
  int32_t sd = Member(deaf), ss = Member(sender);
  EXPECT_EQ(net.sendBufferSet, 12345);
  net[sd].room = 0;
  std::string texts;
  for (int i = 0; i < 20; ++i) texts += Wire(kSessionText, deaf, sender, std::string(1000, 't'));
  net[ss].in = texts;
  Cycles(40);
  const SessionClient& d = host->clients[host->positionOfSlot[sd]];
  EXPECT_LE(d.out.relay.Pending(), 4096u);
  EXPECT_GE(d.out.relay.Pending(), 4096u - 1007);
  EXPECT_TRUE(host->clients[host->positionOfSlot[ss]].parked);  // the sender waits, not dropped
  EXPECT_FALSE(net[sd].closedByHost);
  // Many players leave: their notices pass twice the budget in the deaf one's queue.
  std::vector<int32_t> leavers;
  for (int i = 0; i < 12; ++i) {
    int32_t s = net.Connect();
    std::string creates;
    for (int k = 0; k < 256; ++k) creates += CreateWire("l");
    net[s].in = creates;
    leavers.push_back(s);
  }
  Cycles(300);
  for (int32_t s : leavers) net[s].peerClosed = true;
  Cycles(20);
  ASSERT_EQ(host->clientCount, 1);  // the sender alone
  EXPECT_TRUE(net[sd].closedByHost);
  // The control budget: a client that asks without reading is dropped past it.
  host->settings.controlLimit = 200;
  int32_t asker = Member(other);
  ASSERT_NE(other, 0);
  net[asker].room = 0;
  std::string pings;
  for (int i = 0; i < 30; ++i) pings += Wire(kSessionPing, 0, other);
  net[asker].in = pings;
  Cycles(40);
  EXPECT_TRUE(net[asker].closedByHost);
}

TEST_F(HostLogic, EveryCreateIsAnsweredOnce) {
  host->state.playersPerConnection = 2;
  int32_t slot = net.Connect();
  net[slot].in = CreateWire("a") + CreateWire("b") + CreateWire("c");
  Cycles(3);
  HostCycle(*host, t, 1, false, left);
  net[slot].in = CreateWire("d");
  HostCycle(*host, t, 1, false, left);
  std::vector<uint16_t> answers;
  for (const Message& m : Received(slot))
    if (m.type == kSessionPlayerCreated) answers.push_back(m.to);
  // Two ids, then refusals for the one past its bound and the one while joins are closed.
  EXPECT_EQ(answers, (std::vector<uint16_t>{101, 102, 0, 0}));
}

TEST(HostSettings, ReadFromTheEnvironmentWithinTheirBounds) {
  // Each setting: its name, its field, the default, the highest and the lowest value taken.
  struct Setting {
    const char* name;
    int32_t SessionHostSettings::*field;
    int64_t fallback, highest, lowest;
  } settings[] = {
      {"BRINDLE_NET_IO_TIMEOUT_MS", &SessionHostSettings::stallLimitMs, 2000, 3600000, 1},
      {"BRINDLE_SESSION_FIRST_MESSAGE_MS", &SessionHostSettings::firstMessageMs, 5000, 3600000, 1},
      {"BRINDLE_SESSION_MESSAGE_MS", &SessionHostSettings::messageMs, 5000, 3600000, 1},
      {"BRINDLE_SESSION_NON_MEMBER_MS", &SessionHostSettings::nonMemberMs, 5000, 3600000, 1},
      {"BRINDLE_SESSION_NON_MEMBER_GRACE_MS", &SessionHostSettings::nonMemberGraceMs, 250, 3600000, 1},
      {"BRINDLE_SESSION_CONNECTIONS_PER_ADDRESS", &SessionHostSettings::connectionsPerAddress, 32, 128, 1},
      {"BRINDLE_SESSION_MAX_CONNECTIONS", &SessionHostSettings::maxConnections, 128, 128, 2},
      {"BRINDLE_SESSION_ACCEPTS_PER_CYCLE", &SessionHostSettings::acceptsPerCycle, 256, 1024, 1},
      {"BRINDLE_SESSION_HELD_CONNECTIONS", &SessionHostSettings::heldLimit, 128, 1024, 1},
      {"BRINDLE_SESSION_PLAYERS_PER_CONNECTION", &SessionHostSettings::playersPerConnection, 256, 507, 1},
      {"BRINDLE_SESSION_RELAY_LIMIT", &SessionHostSettings::relayLimit, 256 * 1024, 1 << 30, 1031},
      {"BRINDLE_SESSION_CONTROL_LIMIT", &SessionHostSettings::controlLimit, 64 * 1024, 1 << 30, 1031},
      {"BRINDLE_SESSION_SEND_BUFFER", &SessionHostSettings::sendBuffer, 64 * 1024, 1 << 30, 1},
  };
  const char* values[] = {nullptr, "1",    "2",    "100",  "128",     "129",     "507",        "508",
                          "509",   "510",  "1024", "1025", "1030",    "1031",    "3600000",    "3600001",
                          "0",     "-5",   "12x",  "",     "1073741824", "1073741825"};
  for (const char* value : values) {
    for (const Setting& s : settings) {
      if (value)
        setenv(s.name, value, 1);
      else
        unsetenv(s.name);
    }
    SessionHostSettings got = SessionHostSettingsFromEnvironment();
    for (const Setting& s : settings) {
      int64_t v = value && *value ? strtoll(value, nullptr, 10) : 0;
      bool number = value && *value && std::string(value) == std::to_string(v);
      int64_t expected = number && v >= s.lowest && v <= s.highest ? v : s.fallback;
      EXPECT_EQ(got.*s.field, expected) << s.name << "=" << (value ? value : "(none)");
    }
  }
  for (const Setting& s : settings) unsetenv(s.name);
}

}  // namespace
