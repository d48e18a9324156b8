// The host's connection logic over a network without sockets: ids and their notices, the
// order of what a client is sent, waiting senders, and admission.
#include "net/session_host.h"

#include <gtest/gtest.h>
#include <stdlib.h>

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
    ASSERT_LE(queued, size_t(kSessionOutgoingLimit) + 1007) << cycle;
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
              size_t(kSessionOutgoingLimit) - 3 * size_t(kSessionHeaderSize + kSessionMaxPayload))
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
    net[slot].in = c.bytes;
    int64_t accepted = net.now;
    while (!net[slot].closedByHost && net.now - accepted < 3000) {
      Cycle();
      net.now += 10;
    }
    if (c.closedAt < 0) {
      EXPECT_FALSE(net[slot].closedByHost) << c.what;
    } else {
      EXPECT_TRUE(net[slot].closedByHost) << c.what;
      EXPECT_GE(net.now - accepted, c.closedAt) << c.what;
      EXPECT_LE(net.now - accepted, c.closedAt + 30) << c.what;
    }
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

TEST_F(HostLogic, FullTableMakesRoomFromItsOldestSilentConnection) {
  host->settings.firstMessageMs = 1000;
  uint16_t id;
  int32_t talker = Member(id);
  std::vector<int32_t> silent;
  for (int i = 1; i < kSessionMaxClients; ++i) {
    silent.push_back(net.Connect());
    Cycle();
    net.now += 1;
  }
  ASSERT_EQ(host->clientCount, kSessionMaxClients);
  int32_t newcomer = net.Connect();
  net[newcomer].in = CreateWire("new");
  Cycle();
  EXPECT_EQ(net.accepts, kSessionMaxClients);  // too soon: nobody has waited long enough
  net.now += host->settings.firstMessageMs / 4;
  Cycle();
  EXPECT_TRUE(net[silent[0]].closedByHost);
  for (size_t i = 1; i < silent.size(); ++i) EXPECT_FALSE(net[silent[i]].closedByHost) << i;
  EXPECT_FALSE(net[talker].closedByHost);
  Cycle();
  EXPECT_NE(LastCreated(newcomer), 0);
  EXPECT_EQ(host->clientCount, kSessionMaxClients);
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
  const char* names[] = {"BRINDLE_NET_IO_TIMEOUT_MS", "BRINDLE_SESSION_FIRST_MESSAGE_MS", "BRINDLE_SESSION_MESSAGE_MS",
                         "BRINDLE_SESSION_PLAYERS_PER_CONNECTION"};
  struct Case {
    const char* value;  // given to every setting; null: none given
    SessionHostSettings expected;
  } cases[] = {
      {nullptr, {2000, 5000, 5000, 256}},
      {"1", {1, 1, 1, 1}},
      {"509", {509, 509, 509, 509}},
      {"510", {510, 510, 510, 256}},  // past the players' bound: the default
      {"3600000", {3600000, 3600000, 3600000, 256}},
      {"3600001", {2000, 5000, 5000, 256}},
      {"0", {2000, 5000, 5000, 256}},
      {"12x", {2000, 5000, 5000, 256}},
  };
  for (const Case& c : cases) {
    for (const char* name : names) {
      if (c.value)
        setenv(name, c.value, 1);
      else
        unsetenv(name);
    }
    SessionHostSettings s = SessionHostSettingsFromEnvironment();
    const char* shown = c.value ? c.value : "(none)";
    EXPECT_EQ(s.stallLimitMs, c.expected.stallLimitMs) << shown;
    EXPECT_EQ(s.firstMessageMs, c.expected.firstMessageMs) << shown;
    EXPECT_EQ(s.messageMs, c.expected.messageMs) << shown;
    EXPECT_EQ(s.playersPerConnection, c.expected.playersPerConnection) << shown;
  }
  for (const char* name : names) unsetenv(name);
}

}  // namespace
