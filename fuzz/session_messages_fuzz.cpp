// Input: one setup byte, then pieces of {control byte, bytes}. The control byte picks one of
// four client connections and the piece length; each connection reassembles its own
// stream, whole messages go through the host's rules and malformed ones drop the connection.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "net/session_protocol.h"

namespace {

// Aborts on a broken rule, which the fuzzer reports as a crash with its input; unlike assert, it
// still checks when NDEBUG is defined.
void Check(bool ok) {
  if (!ok) abort();
}

constexpr int32_t kConnections = 4;
// Slots run from 10 to 13 while the arrays run from 0 to 3, so an index passed where a slot
// belongs fails KnownSlot.
constexpr int32_t kFirstSlot = 10;

bool KnownSlot(int32_t slot) { return slot >= kFirstSlot && slot < kFirstSlot + kConnections; }

// Walks the player list once and holds it against the host's own count, tail and per-client
// limits. An empty list needs a count of 0 and a null tail.
void CheckHost(const SessionHostState& host) {
  int32_t n = 0, owned[kConnections] = {}, hidden[kConnections] = {};
  const SessionPlayer* last = nullptr;
  for (const SessionPlayer* p = host.players.head; p; p = p->next) {
    Check(IsSessionPlayerId(p->id));
    // Has to pass before the owner becomes an index below: owner 12 counts in element 2.
    Check(KnownSlot(p->owner));
    Check(p->hidden <= 1);
    Check(memchr(p->name, 0, kSessionNameSize) != nullptr);
    ++(p->hidden ? hidden : owned)[p->owner - kFirstSlot];
    ++n;
    last = p;
  }
  Check(n == host.players.count);
  Check(last == host.players.tail);
  for (int32_t c : owned) Check(c <= kSessionPlayersPerClient);
  for (int32_t c : hidden) Check(c <= kSessionHiddenPerClient);
}

void CheckMessage(const SessionMessage& m) {
  Check(m.length <= kSessionMaxPayload);
  // A zero follows the payload even at full length, so its array needs room for one byte more than
  // kSessionMaxPayload.
  Check(m.payload[m.length] == 0);
  uint8_t wire[kSessionHeaderSize + kSessionMaxPayload];
  int32_t size = 0;
  Check(EncodeSessionMessage(m, wire, size));
  Check(size == kSessionHeaderSize + m.length);
  SessionMessage back;
  Check(DecodeSessionHeader(wire, back));
  Check(back.type == m.type && back.length == m.length && back.to == m.to && back.from == m.from);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  SessionHostState host;
  // Some runs start near the end of the id range.
  if (data[0] & 1)
    for (uint32_t id = kSessionFirstPlayerId; id < 0xFEF0; ++id) host.MarkId(uint16_t(id), true);
  bool acceptJoins = (data[0] & 2) == 0;
  SessionStream streams[kConnections];
  // Gets the pieces of all four connections in input order, as one stream.
  SessionStream memberStream;
  SessionHostActions actions;
  SessionMessage m;
  size_t at = 1;
  while (at < size) {
    uint8_t control = data[at++];
    int32_t which = control & 3;
    // 1 to 64 bytes: control 0x0E is connection 2 with 3 + 1 = 4 bytes.
    int32_t length = (control >> 2) + 1;
    // A control byte at the very end of the input leaves a length of 0, and both loops are
    // skipped.
    if (size_t(length) > size - at) length = int32_t(size - at);
    const uint8_t* piece = data + at;
    at += size_t(length);

    // The same bytes as a member reads them from its server connection.
    for (int32_t used = 0; used < length;) {
      int32_t took = memberStream.Feed(piece + used, length - used);
      used += took;
      SessionParse r = memberStream.Take(SessionRole::Member, m);
      if (r == SessionParse::Message) CheckMessage(m);
      if (r == SessionParse::Malformed) memberStream.filled = 0;
      // With no byte taken in and no message complete, another pass would change nothing and the
      // loop would not end.
      if (took == 0 && r == SessionParse::NeedMore) break;
    }

    SessionStream& stream = streams[which];
    int32_t origin = kFirstSlot + which;
    for (int32_t used = 0; used < length;) {
      int32_t took = stream.Feed(piece + used, length - used);
      used += took;
      Check(stream.filled <= kSessionHeaderSize + kSessionMaxPayload);
      SessionParse r = stream.Take(SessionRole::Host, m);
      if (r == SessionParse::Message) {
        CheckMessage(m);
        HostHandleMessage(host, origin, m, acceptJoins, actions);
        for (const SessionHostSend& s : actions.sends) {
          Check(KnownSlot(s.slot));
          Check(s.length <= kSessionMaxPayload);
          Check(s.length == 0 || s.payload != nullptr);
          if (s.type == kSessionPlayerCreated) Check((s.to == 0 || IsSessionPlayerId(s.to)) && s.slot == origin);
          if (s.type >= 100) Check(s.slot == origin && s.from == kSessionServerId);
        }
        for (uint16_t id : actions.left) Check(IsSessionPlayerId(id));
      } else if (r == SessionParse::Malformed) {
        // The list outlives each message, so ids from an earlier one are removed before the drop
        // fills it.
        actions.left.clear();
        HostDropConnection(host, origin, actions.left);
        Check(HostPlayersOwnedBy(host, origin) == 0);
        // What is left of the piece is then read as the start of a new connection in the same
        // slot.
        stream.filled = 0;
      } else if (took == 0) {
        break;
      }
      CheckHost(host);
    }
  }
  host.players.Clear();
  return 0;
}
