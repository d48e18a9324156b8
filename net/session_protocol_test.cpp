/*
 * Checks the wire layout, the stream reassembly and the host's routing against literal bytes and
 * small sessions. Parse pushes a byte string through a SessionStream in pieces and records each
 * outcome as a letter, M for a message and X for a malformed one. The HostDispatch tests share a
 * fixture whose Create, Ask and AskName run HostHandleMessage and read the reply from the actions
 * in a. Each such call clears those actions first, so a test has to look at them or copy them
 * before the next one.
 */
#include "net/session_protocol.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/support/session_peer_testsupport.h"

namespace {

using sessionpeer::CreatePayload;
using sessionpeer::Encode;
using sessionpeer::Header;
using sessionpeer::U16;

// The explicit length keeps zero bytes, which a plain C string conversion would stop at.
std::string Bytes(const uint8_t* p, size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

TEST(SessionWire, HeaderIsLittleEndianTypeLengthToFrom) {
  SessionMessage m;
  MakeSessionMessage(m, 3, 0x1234, 0xABCD);
  SetSessionPayload(m, "hi!", 3);
  uint8_t wire[kSessionHeaderSize + kSessionMaxPayload];
  int32_t size = 0;
  ASSERT_TRUE(EncodeSessionMessage(m, wire, size));
  EXPECT_EQ(size, 10);
  // Each u16 has its low byte first, so 0x1234 appears as 34 12. The length of 10 is passed
  // because the literal contains a zero byte.
  EXPECT_EQ(Bytes(wire, size), std::string("\x03\x03\x00\x34\x12\xCD\xAB" "hi!", 10));

  SessionMessage back;
  ASSERT_TRUE(DecodeSessionHeader(wire, back));
  EXPECT_EQ(back.type, 3);
  EXPECT_EQ(back.length, 3);
  EXPECT_EQ(back.to, 0x1234);
  EXPECT_EQ(back.from, 0xABCD);

  // The length is set by hand because SetSessionPayload would clamp it to 1024 and the refusal
  // would never be reached.
  m.length = 1025;
  EXPECT_FALSE(EncodeSessionMessage(m, wire, size));
  std::string big = Header(3, 1025, 1, 2);
  EXPECT_FALSE(DecodeSessionHeader(reinterpret_cast<const uint8_t*>(big.data()), back));
  std::string most = Header(3, 1024, 1, 2);
  EXPECT_TRUE(DecodeSessionHeader(reinterpret_cast<const uint8_t*>(most.data()), back));
}

TEST(SessionWire, CreatePayloadLayoutAndNameCut) {
  SessionMessage m;
  MakeSessionMessage(m, kSessionCreatePlayer, 0, 0);
  std::string longName(200, 'n');
  BuildCreatePayload(m, 1, longName.c_str());
  // The 136 bytes are 8 of fixed fields and 128 of name, whatever the length of the name. Of the
  // 200 characters given, 127 are kept and the last byte stays zero.
  ASSERT_EQ(m.length, 136);
  std::string p = Bytes(m.payload, m.length);
  EXPECT_EQ(p.substr(0, 8), std::string("\xFF\xFF\xFF\xFF\xFE\xFF\x01\x00", 8));
  EXPECT_EQ(p.substr(8, 127), std::string(127, 'n'));
  EXPECT_EQ(p[8 + 127], '\0');
  // What a peer sends in the name field ends at byte 127 however it is filled.
  std::string wire = CreatePayload(std::string(128, 'x'));
  // The 128 characters fill the name field to its last byte, so there is no terminator inside it
  // and the cut has to come from ReadCreateName.
  SessionMessage in;
  MakeSessionMessage(in, 1, 0, 0);
  SetSessionPayload(in, wire.data(), int32_t(wire.size()));
  char name[kSessionNameSize];
  ReadCreateName(in, name);
  EXPECT_EQ(std::string(name), std::string(127, 'x'));
}

// Feeds bytes in pieces of `step`, collecting every outcome.
std::string Parse(const std::string& bytes, SessionRole role, size_t step, std::vector<SessionMessage>* got = nullptr) {
  SessionStream stream;
  std::string outcomes;
  size_t at = 0;
  while (at < bytes.size()) {
    size_t n = std::min(step, bytes.size() - at);
    // Feed may take fewer bytes than offered, since it stops at the end of a header or message.
    // Moving on by the number used offers the rest again in the next round.
    int32_t used = stream.Feed(reinterpret_cast<const uint8_t*>(bytes.data()) + at, int32_t(n));
    at += size_t(used);
    SessionMessage m;
    SessionParse r = stream.Take(role, m);
    if (r == SessionParse::Message) {
      outcomes += 'M';
      if (got) got->push_back(m);
    } else if (r == SessionParse::Malformed) {
      outcomes += 'X';
      // A malformed message ends the run, as the connection would be given up at that point.
      break;
    } else if (used == 0) {
      // Without progress and without an outcome the loop would never end, so it stops here.
      break;
    }
  }
  // Input that ends inside a message adds no letter, so an incomplete message alone gives an empty
  // string.
  return outcomes;
}

TEST(SessionStream, MessagesSurviveAnySplit) {
  // The three messages take 12, 7 and 1031 bytes: a short text, a header with no payload, and the
  // longest payload allowed.
  std::string stream = Encode(3, 101, 102, "hello") + Encode(101, 0, 105) + Encode(3, 0xFFFF, 7, std::string(1024, 'z'));
  // The steps sit around the header size of 7: below it, exactly on it and one past it. With 4096
  // the whole input is offered at once and Feed has to find the boundaries itself.
  for (size_t step : {1u, 2u, 6u, 7u, 8u, 13u, 4096u}) {
    std::vector<SessionMessage> got;
    EXPECT_EQ(Parse(stream, SessionRole::Host, step, &got), "MMM") << step;
    ASSERT_EQ(got.size(), 3u);
    // Reading the payload as a C string works only because Take writes a zero after the last byte.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(got[0].payload)), "hello");
    EXPECT_EQ(got[0].to, 101);
    EXPECT_EQ(got[1].type, 101);
    EXPECT_EQ(got[1].from, 105);
    EXPECT_EQ(got[2].length, 1024);
    EXPECT_EQ(got[2].payload[1024], 0);  // always readable as text
  }
}

// Pairs on both sides of a limit show where it lies: a create of 135 bytes fails and a whole one
// passes. The reader matters too, since a count request may be empty while a count answer needs
// two bytes. An unknown type is a valid message here; HostHandleMessage is what ignores it.
TEST(SessionStream, TableOfMalformedMessages) {
  struct Case {
    const char* what;
    std::string bytes;
    SessionRole role;
    const char* outcome;
  } cases[] = {
      {"length 65535", Header(3, 65535, 1, 2), SessionRole::Host, "X"},
      {"length 1025", Header(3, 1025, 1, 2) + std::string(1025, 'a'), SessionRole::Member, "X"},
      {"create too short", Encode(1, 0, 0, std::string(135, '\0')), SessionRole::Host, "X"},
      {"create whole", Encode(1, 0, 0, CreatePayload("a")), SessionRole::Host, "M"},
      {"index without payload", Encode(102, 0, 101, "x"), SessionRole::Host, "X"},
      {"name without payload", Encode(103, 0, 101), SessionRole::Host, "X"},
      {"count request", Encode(101, 0, 101), SessionRole::Host, "M"},
      {"count answer short", Encode(101, 101, 0, "x"), SessionRole::Member, "X"},
      {"ping answer short", Encode(104, 101, 0), SessionRole::Member, "X"},
      {"index answer", Encode(102, 101, 0, U16(7)), SessionRole::Member, "M"},
      {"empty name answer", Encode(103, 101, 0), SessionRole::Member, "M"},
      {"unknown type", Encode(77, 0, 101, "abc"), SessionRole::Host, "M"},
      {"half header", std::string("\x03\x05", 2), SessionRole::Host, ""},
      {"header without its payload", Header(3, 10, 1, 2) + "abc", SessionRole::Host, ""},
  };
  // A step of 3 splits each header into pieces of 3, 3 and 1 bytes.
  for (const Case& c : cases) EXPECT_EQ(Parse(c.bytes, c.role, 3), c.outcome) << c.what;
}

TEST(SessionStream, WantedNeverAsksPastOneMessage) {
  SessionStream s;
  EXPECT_EQ(s.Wanted(), 7);
  std::string two = Encode(3, 1, 2, "abcd") + Encode(3, 1, 2, "efgh");
  int32_t used = s.Feed(reinterpret_cast<const uint8_t*>(two.data()), int32_t(two.size()));
  // Only the header is taken although 22 bytes were offered, because the payload length was not
  // known when the call began.
  EXPECT_EQ(used, 7);
  EXPECT_EQ(s.Wanted(), 4);
  used += s.Feed(reinterpret_cast<const uint8_t*>(two.data()) + used, int32_t(two.size()) - used);
  // The first message ends at byte 11, and the second one is left with the caller.
  EXPECT_EQ(used, 11);
  EXPECT_EQ(s.Wanted(), 0);
  std::string over = Header(3, 2000, 1, 2);
  SessionStream t;
  t.Feed(reinterpret_cast<const uint8_t*>(over.data()), 7);
  // A length of 2000 asks for nothing more, so the stream never waits for a payload that its
  // buffer could not hold.
  EXPECT_EQ(t.Wanted(), 0);
}

// A host's server part with three connections 10, 11 and 12.
class HostDispatch : public ::testing::Test {
 protected:
  SessionHostState host;
  SessionHostActions a;
  // The player list has no destructor that frees its players, so each test's players are freed
  // here.
  void TearDown() override { host.players.Clear(); }

  SessionMessage Msg(uint8_t type, uint16_t to, uint16_t from, const std::string& payload = "") {
    SessionMessage m;
    MakeSessionMessage(m, type, to, from);
    SetSessionPayload(m, payload.data(), int32_t(payload.size()));
    return m;
  }
  uint16_t Create(int32_t origin, const std::string& name, uint8_t hidden = 0, bool accept = true) {
    HostHandleMessage(host, origin, Msg(1, 0, 0, CreatePayload(name, hidden)), accept, a);
    // A result of 0 means either no send at all or a refusal answered with id 0. Tests that must
    // tell these apart call HostHandleMessage themselves.
    if (a.sends.size() != 1) return 0;
    EXPECT_EQ(a.sends[0].slot, origin);
    EXPECT_EQ(a.sends[0].type, kSessionPlayerCreated);
    EXPECT_EQ(a.sends[0].from, 0);
    return a.sends[0].to;
  }
  // The u16 answer of a request, or -1 when nothing was sent.
  int32_t Ask(int32_t origin, uint8_t type, uint16_t from, const std::string& payload = "") {
    // The message is a temporary, but a request's answer lies in a.answer and can still be read
    // after the call.
    HostHandleMessage(host, origin, Msg(type, 0, from, payload), true, a);
    if (a.sends.empty()) return -1;
    EXPECT_EQ(a.sends.size(), 1u);
    EXPECT_EQ(a.sends[0].type, type);
    EXPECT_EQ(a.sends[0].to, from);
    EXPECT_EQ(a.sends[0].slot, origin);
    // The value -2 marks an answer too short for a number; like -1, it cannot be mistaken for a
    // u16.
    return a.sends[0].length >= 2 ? GetU16(a.sends[0].payload) : -2;
  }
  std::string AskName(int32_t origin, uint16_t from, uint16_t id) {
    HostHandleMessage(host, origin, Msg(103, 0, from, U16(id)), true, a);
    if (a.sends.size() != 1) return "<none>";
    // The answer carries no terminator, so the string is built from the send's length.
    return std::string(reinterpret_cast<const char*>(a.sends[0].payload), a.sends[0].length);
  }
};

TEST_F(HostDispatch, IdsCountsIndexesAndNames) {
  uint16_t query = Create(10, "query", 1);
  uint16_t b = Create(11, "bee");
  uint16_t c = Create(12, "sea");
  EXPECT_EQ(query, 101);
  EXPECT_EQ(b, 102);
  EXPECT_EQ(c, 103);
  // The hidden query player has the lowest id but is not counted, and the indexes below skip it as
  // well: index 0 is b, and index 2 is past the end and gives 0.
  EXPECT_EQ(Ask(10, 101, query), 2);
  EXPECT_EQ(Ask(10, 102, query, U16(0)), b);
  EXPECT_EQ(Ask(10, 102, query, U16(1)), c);
  EXPECT_EQ(Ask(10, 102, query, U16(2)), 0);
  EXPECT_EQ(Ask(11, 104, b), 1);
  EXPECT_EQ(AskName(10, query, query), "query");
  EXPECT_EQ(AskName(10, query, c), "sea");
  EXPECT_EQ(AskName(10, query, 999), "NO_DATA");
  // A player without a name gets the same answer as an id that nobody holds.
  uint16_t unnamed = Create(12, "");
  EXPECT_EQ(AskName(10, query, unnamed), "NO_DATA");
}

TEST_F(HostDispatch, BroadcastSkipsSenderAndHiddenAndAddressesEachCopy) {
  uint16_t query = Create(10, "q", 1);
  uint16_t b = Create(10, "b");
  uint16_t c = Create(11, "c");
  uint16_t d = Create(12, "d");
  uint16_t e = Create(11, "e");
  SessionMessage text = Msg(3, 0xFFFF, b, "hey");  // the sends point into its payload
  HostHandleMessage(host, 10, text, true, a);
  ASSERT_EQ(a.sends.size(), 3u);
  std::vector<std::pair<int32_t, uint16_t>> copies;
  for (const SessionHostSend& s : a.sends) {
    EXPECT_EQ(s.type, 3);
    EXPECT_EQ(s.from, b);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.payload), s.length), "hey");
    copies.push_back({s.slot, s.to});
  }
  // Copies follow the list order, and connection 11 gets two because c and e both live there.
  // Connection 10 gets none, since its players are the sender and a hidden one.
  EXPECT_EQ(copies, (std::vector<std::pair<int32_t, uint16_t>>{{11, c}, {12, d}, {11, e}}));
  (void)query;
  // A text to one player goes over that player's connection only; to nobody, nowhere.
  HostHandleMessage(host, 10, Msg(3, d, b, "psst"), true, a);
  // The temporary message is gone by now, so the checks read the slot and the target id but leave
  // the payload pointer alone.
  ASSERT_EQ(a.sends.size(), 1u);
  EXPECT_EQ(a.sends[0].slot, 12);
  EXPECT_EQ(a.sends[0].to, d);
  HostHandleMessage(host, 10, Msg(3, 4000, b, "lost"), true, a);
  EXPECT_TRUE(a.sends.empty());
}

TEST_F(HostDispatch, SenderRuleStopsForgedIds) {
  uint16_t b = Create(10, "b");
  uint16_t c = Create(11, "c");
  struct Case {
    const char* what;
    SessionMessage m;
  } forged[] = {
      {"text as another connection's player", Msg(3, c, b, "x")},
      {"broadcast as another connection's player", Msg(3, 0xFFFF, b, "x")},
      {"removal of another connection's player", Msg(4, 0, b)},
      {"request answered to another connection", Msg(101, 0, b)},
      {"ping for an id nobody has", Msg(104, 0, 4242)},
      {"text from the server id", Msg(3, b, 0, "x")},
  };
  for (const Case& f : forged) {
    // Everything is sent over connection 11, while b was created over 10 and the other two
    // senders, 4242 and 0, belong to no player.
    HostHandleMessage(host, 11, f.m, true, a);
    EXPECT_TRUE(a.sends.empty()) << f.what;
    EXPECT_TRUE(a.left.empty()) << f.what;
  }
  // Both players are still listed, so the forged removal had no effect.
  EXPECT_EQ(host.players.count, 2);
  // Its own removal works and names the id once.
  HostHandleMessage(host, 11, Msg(4, 0, c), true, a);
  EXPECT_EQ(a.left, std::vector<uint16_t>{c});
  EXPECT_EQ(host.players.count, 1);
}

TEST_F(HostDispatch, CreateRefusals) {
  EXPECT_EQ(Create(10, "late", 0, false), 0);
  EXPECT_EQ(host.players.count, 0);
  HostHandleMessage(host, 10, Msg(1, 5, 0, CreatePayload("not to the server")), true, a);
  // A create not addressed to the server id gets no answer at all, unlike a refused one, which is
  // answered with id 0.
  EXPECT_TRUE(a.sends.empty());
  for (int i = 0; i < kSessionPlayersPerClient; ++i) ASSERT_NE(Create(10, "p"), 0) << i;
  EXPECT_EQ(Create(10, "one too many"), 0);
  // The cap counts the program's players: hidden query players are made beside them, up to a
  // small bound of their own.
  for (int i = 0; i < kSessionHiddenPerClient; ++i) EXPECT_NE(Create(10, "query", 1), 0) << i;
  EXPECT_EQ(Create(10, "query", 1), 0);
  // The hidden players did not free or use up any of the visible places, so that cap still holds.
  EXPECT_EQ(Create(10, "one too many"), 0);
  // The 256 visible and 2 hidden players hold 101 to 358, and the refused creates used no ids, so
  // the next one is 359.
  EXPECT_EQ(Create(11, "other connection"), 101 + kSessionPlayersPerClient + kSessionHiddenPerClient);
  // The id range ends at 0xFEFF: past it creates go unanswered.
  for (uint32_t id = 101; id < 0xFEFF; ++id) host.MarkId(uint16_t(id), true);
  // The loop above stops at 0xFEFE, which leaves the top id as the single one free.
  EXPECT_EQ(Create(12, "last"), 0xFEFF);
  EXPECT_EQ(Create(12, "past the range"), 0);
  for (SessionPlayer* p = host.players.head; p; p = p->next) EXPECT_TRUE(IsSessionPlayerId(p->id));
}

TEST_F(HostDispatch, IdsComeBackLowestFirstOnceReleased) {
  uint16_t a1 = Create(10, "a1");
  uint16_t a2 = Create(10, "a2");
  uint16_t b1 = Create(11, "b1");
  uint16_t a3 = Create(10, "a3");
  ASSERT_EQ((std::vector<uint16_t>{a1, a2, b1, a3}), (std::vector<uint16_t>{101, 102, 103, 104}));
  HostHandleMessage(host, 10, Msg(4, 0, a2), true, a);
  // The ids are copied because the next create clears a.left.
  std::vector<uint16_t> removed = a.left;
  ASSERT_EQ(removed, std::vector<uint16_t>{a2});
  // Until every member has been told, the id stays out of use.
  EXPECT_EQ(Create(12, "c1"), 105);
  // This frees 102, and dropping connection 10 below adds 101 and 104. Since b1 holds 103 and c1
  // holds 105, the next creates get 101, 102, 104 and then 106.
  HostReleaseIds(host, removed);
  std::vector<uint16_t> left;
  HostDropConnection(host, 10, left);
  HostReleaseIds(host, left);
  EXPECT_EQ(Create(12, "c2"), 101);
  EXPECT_EQ(Create(12, "c3"), 102);
  EXPECT_EQ(Create(12, "c4"), 104);
  EXPECT_EQ(Create(12, "c5"), 106);
  // Every create went to the id it names, once.
  std::vector<uint16_t> ids;
  for (SessionPlayer* p = host.players.head; p; p = p->next) ids.push_back(p->id);
  // The list stays in order of creation even when ids are reused, so the low ids stand behind 103
  // and 105.
  EXPECT_EQ(ids, (std::vector<uint16_t>{103, 105, 101, 102, 104, 106}));
}

TEST_F(HostDispatch, DroppedConnectionTakesItsPlayersInListOrder) {
  uint16_t a1 = Create(10, "a1");
  uint16_t b1 = Create(11, "b1");
  uint16_t a2 = Create(10, "a2");
  std::vector<uint16_t> left;
  HostDropConnection(host, 10, left);
  EXPECT_EQ(left, (std::vector<uint16_t>{a1, a2}));
  ASSERT_EQ(host.players.count, 1);
  EXPECT_EQ(host.players.head->id, b1);
  // The removed players stood at both ends of the list, so head and tail must both have moved to
  // the one that is left.
  EXPECT_EQ(host.players.tail, host.players.head);
}

TEST(SessionIdQueue, NewestFirstAndBounded) {
  SessionIdQueue q;
  q.Push(105);
  q.Push(107);
  EXPECT_EQ(q.PopNewest(), 107);
  EXPECT_EQ(q.PopNewest(), 105);
  EXPECT_EQ(q.PopNewest(), 0);
  for (int i = 0; i < kSessionLeftLimit; ++i) ASSERT_TRUE(q.Push(uint16_t(i + 1)));
  // A full queue refuses the new id and keeps the ones it has, so the count does not change.
  EXPECT_FALSE(q.Push(9));
  EXPECT_EQ(q.count, kSessionLeftLimit);
  q.Clear();
  EXPECT_EQ(q.count, 0);
}

}  // namespace
