/*
 * Turns a connection's byte stream into messages and messages into lists of sends, and keeps the
 * host's player list and its id bitmaps. Received bytes gather in a SessionStream, and Take hands
 * out one checked message at a time. On the host, HostHandleMessage checks the sender, changes the
 * player list and fills SessionHostActions with what the caller has to send and which players
 * left. An id is marked taken at the create, stays taken after its player is removed, and is freed
 * by HostReleaseIds once the caller has told the members.
 */
#include "net/session_protocol.h"

#include <cstring>
#include <new>

void EncodeSessionHeader(const SessionMessage& m, uint8_t out[kSessionHeaderSize]) {
  out[0] = m.type;
  PutU16(out + 1, m.length);
  PutU16(out + 3, m.to);
  PutU16(out + 5, m.from);
}

bool DecodeSessionHeader(const uint8_t in[kSessionHeaderSize], SessionMessage& out) {
  out.type = in[0];
  out.length = GetU16(in + 1);
  out.to = GetU16(in + 3);
  out.from = GetU16(in + 5);
  return out.length <= kSessionMaxPayload;
}

// The caller's buffer must hold 7 + length bytes, so 1031 covers the longest message. On a refusal
// neither out nor size is written.
bool EncodeSessionMessage(const SessionMessage& m, uint8_t* out, int32_t& size) {
  if (m.length > kSessionMaxPayload) return false;
  EncodeSessionHeader(m, out);
  memcpy(out + kSessionHeaderSize, m.payload, m.length);
  size = kSessionHeaderSize + m.length;
  return true;
}

void MakeSessionMessage(SessionMessage& m, uint8_t type, uint16_t to, uint16_t from) {
  m.type = type;
  m.length = 0;
  m.to = to;
  m.from = from;
  m.payload[0] = 0;
}

void SetSessionPayload(SessionMessage& m, const void* bytes, int32_t length) {
  // Lengths outside 0 to 1024 are clamped, not refused. With a length of 0 the bytes pointer is
  // not read, and the payload's spare last byte leaves room for the terminator even at 1024.
  if (length < 0) length = 0;
  if (length > kSessionMaxPayload) length = kSessionMaxPayload;
  if (length) memcpy(m.payload, bytes, size_t(length));
  m.payload[length] = 0;
  m.length = uint16_t(length);
}

void BuildCreatePayload(SessionMessage& m, uint8_t hidden, const char* name) {
  uint8_t* p = m.payload;
  // Clearing one byte past the 136 keeps the payload zero-terminated like any other, and the zeros
  // also pad the name field. A name of 127 characters fills bytes 8 to 134, so byte 135 remains
  // its terminator.
  memset(p, 0, kSessionCreatePayloadSize + 1);
  const uint32_t owner = 0xFFFFFFFFu;  // -1
  p[0] = uint8_t(owner);
  p[1] = uint8_t(owner >> 8);
  p[2] = uint8_t(owner >> 16);
  p[3] = uint8_t(owner >> 24);
  PutU16(p + 4, kPlayerStateWaiting);
  p[6] = hidden;
  p[7] = 0;
  if (name) {
    size_t n = strnlen(name, kSessionNameSize - 1);
    memcpy(p + 8, name, n);
  }
  m.length = kSessionCreatePayloadSize;
}

void ReadCreateName(const SessionMessage& m, char name[kSessionNameSize]) {
  // Only the name field counts, and it ends at byte 127 whatever the peer wrote.
  int32_t room = m.length > 8 ? m.length - 8 : 0;
  // A whole create payload of 136 bytes gives a room of 128, cut here to 127 so that the
  // terminator fits in name. A payload of 8 bytes or fewer gives an empty name.
  if (room > kSessionNameSize - 1) room = kSessionNameSize - 1;
  size_t n = strnlen(reinterpret_cast<const char*>(m.payload + 8), size_t(room));
  memcpy(name, m.payload + 8, n);
  name[n] = 0;
}

bool SessionMessageMalformed(SessionRole role, const SessionMessage& m) {
  if (m.length > kSessionMaxPayload) return true;
  if (role == SessionRole::Host) {
    // HostHandleMessage reads the hidden flag and the name at fixed offsets without looking at the
    // length, so a create of 135 bytes has to be stopped here.
    if (m.type == kSessionCreatePlayer) return m.length < kSessionCreatePayloadSize;
    if (m.type == kSessionIdByIndex || m.type == kSessionNameOfId) return m.length < 2;
    return false;
  }
  // Answers that carry a number must carry it.
  if (m.from == kSessionServerId &&
      (m.type == kSessionPlayerCount || m.type == kSessionIdByIndex || m.type == kSessionPing))
    return m.length < 2;
  return false;
}

// The answer grows in two steps, because the length is unknown until the header is in. For a
// message with 4 payload bytes it is 7 on an empty stream, then 4, then 0.
int32_t SessionStream::Wanted() const {
  if (filled < kSessionHeaderSize) return kSessionHeaderSize - filled;
  uint16_t length = GetU16(bytes + 1);
  if (length > kSessionMaxPayload) return 0;
  return kSessionHeaderSize + length - filled;
}

int32_t SessionStream::Feed(const uint8_t* data, int32_t n) {
  // Wanted is asked once per call, so a single Feed stops at the end of the header even when data
  // holds more. The caller offers the rest again, starting after the number returned.
  int32_t take = Wanted();
  if (take > n) take = n;
  if (take <= 0) return 0;
  memcpy(Room(), data, size_t(take));
  Commit(take);
  return take;
}

SessionParse SessionStream::Take(SessionRole role, SessionMessage& out) {
  if (filled < kSessionHeaderSize) return SessionParse::NeedMore;
  // Decoding into a local header leaves out untouched until the whole message has arrived.
  SessionMessage header;
  // An oversized length is reported from the header alone. The header stays in the buffer, so
  // Wanted keeps answering 0 and further calls to Take give Malformed again.
  if (!DecodeSessionHeader(bytes, header)) return SessionParse::Malformed;
  if (filled < kSessionHeaderSize + header.length) return SessionParse::NeedMore;
  out.type = header.type;
  out.length = header.length;
  out.to = header.to;
  out.from = header.from;
  memcpy(out.payload, bytes + kSessionHeaderSize, header.length);
  out.payload[header.length] = 0;
  filled = 0;
  return SessionMessageMalformed(role, out) ? SessionParse::Malformed : SessionParse::Message;
}

void SessionMessageQueue::PushBack(SessionMessageNode* node) {
  node->next = nullptr;
  if (tail)
    tail->next = node;
  else
    head = node;
  tail = node;
  ++count;
}

// The node now belongs to the caller, who has to delete it or queue it again. Nodes still queued
// are deleted by Clear.
SessionMessageNode* SessionMessageQueue::PopFront() {
  SessionMessageNode* node = head;
  if (!node) return nullptr;
  head = node->next;
  if (!head) tail = nullptr;
  --count;
  node->next = nullptr;
  return node;
}

void SessionMessageQueue::Clear() {
  while (SessionMessageNode* node = PopFront()) delete node;
}

void SessionPlayerList::Append(SessionPlayer* player) {
  player->next = nullptr;
  if (tail)
    tail->next = player;
  else
    head = player;
  tail = player;
  ++count;
}

void SessionPlayerList::Unlink(SessionPlayer* player) {
  SessionPlayer* previous = nullptr;
  // The list is singly linked, so the walk carries the previous player along to join the gap. A
  // player that is not on the list changes nothing.
  for (SessionPlayer* p = head; p; previous = p, p = p->next) {
    if (p != player) continue;
    if (previous)
      previous->next = p->next;
    else
      head = p->next;
    if (tail == p) tail = previous;
    p->next = nullptr;
    --count;
    return;
  }
}

void SessionPlayerList::Clear() {
  SessionPlayer* p = head;
  while (p) {
    SessionPlayer* next = p->next;
    // The queue has no destructor that frees its nodes, so the inbox must be emptied before its
    // player is deleted.
    p->inbox.Clear();
    delete p;
    p = next;
  }
  head = tail = nullptr;
  count = 0;
}

bool SessionIdQueue::Push(uint16_t id) {
  if (count >= kSessionLeftLimit) return false;
  SessionIdNode* node = new (std::nothrow) SessionIdNode;
  if (!node) return false;
  node->id = id;
  // Kept newest first: the head is what the next pop returns.
  node->next = head;
  head = node;
  if (!tail) tail = node;
  ++count;
  return true;
}

uint16_t SessionIdQueue::PopNewest() {
  SessionIdNode* node = head;
  if (!node) return 0;
  head = node->next;
  if (!head) tail = nullptr;
  --count;
  uint16_t id = node->id;
  delete node;
  return id;
}

void SessionIdQueue::Clear() {
  while (head) PopNewest();
}

namespace {

SessionPlayer* FindPlayer(const SessionHostState& host, uint16_t id) {
  for (SessionPlayer* p = host.players.head; p; p = p->next)
    if (p->id == id) return p;
  return nullptr;
}

void AddSend(SessionHostActions& a, int32_t slot, uint8_t type, uint16_t to, uint16_t from, uint16_t length,
             const uint8_t* payload) {
  a.sends.push_back(SessionHostSend{slot, type, to, from, length, payload});
}

// One walk that unlinks and frees every matching player, keeping their ids in list order.
template <class Match>
void RemovePlayers(SessionPlayerList& list, Match match, std::vector<uint16_t>& left) {
  SessionPlayer* previous = nullptr;
  SessionPlayer* p = list.head;
  while (p) {
    SessionPlayer* next = p->next;
    if (match(*p)) {
      if (previous)
        previous->next = next;
      else
        list.head = next;
      // When the last player goes, the tail steps back to the last one kept, or to null when none
      // is left; otherwise the next Append would write through a freed player.
      if (list.tail == p) list.tail = previous;
      --list.count;
      left.push_back(p->id);
      p->inbox.Clear();
      delete p;
    } else {
      previous = p;
    }
    p = next;
  }
}

// The visible, or the hidden, players created over the connection.
int32_t OwnedOfKind(const SessionHostState& host, int32_t origin, bool hidden) {
  int32_t n = 0;
  for (SessionPlayer* p = host.players.head; p; p = p->next)
    if (p->owner == origin && (p->hidden != 0) == hidden) ++n;
  return n;
}

void AnswerU16(SessionHostActions& a, int32_t slot, uint8_t type, uint16_t to, uint16_t value) {
  // The send points into a.answer in the same struct, so there is room for one answer per handled
  // message, and it has to go out before the struct is reused or destroyed.
  PutU16(a.answer, value);
  AddSend(a, slot, type, to, kSessionServerId, 2, a.answer);
}

}  // namespace

int32_t HostPlayersOwnedBy(const SessionHostState& host, int32_t origin) {
  int32_t n = 0;
  for (SessionPlayer* p = host.players.head; p; p = p->next)
    if (p->owner == origin) ++n;
  return n;
}

bool HostSenderAllowed(const SessionHostState& host, int32_t origin, const SessionMessage& m) {
  // A create comes before its sender has an id, so there is no player to compare it with.
  if (m.type == kSessionCreatePlayer) return true;
  for (SessionPlayer* p = host.players.head; p; p = p->next)
    if (p->id == m.from) return p->owner == origin;
  return false;
}

void HostHandleMessage(SessionHostState& host, int32_t origin, const SessionMessage& m, bool acceptJoins,
                       SessionHostActions& a) {
  a.sends.clear();
  a.left.clear();
  if (!HostSenderAllowed(host, origin, m)) return;
  if (m.type == kSessionText) {
    // A broadcast becomes one send per visible player, so two players on one connection get a copy
    // each. A text to a single id also reaches a hidden player, since that lookup does not test
    // the flag.
    if (m.to == kSessionEverybody) {
      for (SessionPlayer* p = host.players.head; p; p = p->next)
        if (!p->hidden && p->id != m.from) AddSend(a, p->owner, kSessionText, p->id, m.from, m.length, m.payload);
    } else if (SessionPlayer* p = FindPlayer(host, m.to)) {
      AddSend(a, p->owner, kSessionText, m.to, m.from, m.length, m.payload);
    }
    return;
  }
  if (m.to != kSessionServerId) return;
  switch (m.type) {
    case kSessionCreatePlayer: {
      // Ids above 0xFEFF are reserved, and one connection cannot fill the list alone. A
      // refusal is answered: the member's next answer must not go to the refused player.
      const bool hidden = m.payload[6] != 0;
      const int32_t cap = hidden ? kSessionHiddenPerClient : host.playersPerConnection;
      uint16_t id = 0;
      // An id of 0 stands for every refusal: joins closed, the cap for this kind of player
      // reached, or no id free. It also skips the allocation below.
      if (acceptJoins && OwnedOfKind(host, origin, hidden) < cap) id = host.LowestFreeId();
      SessionPlayer* p = id ? new (std::nothrow) SessionPlayer : nullptr;
      if (!p) {
        AddSend(a, origin, kSessionPlayerCreated, 0, kSessionServerId, 0, nullptr);
        return;
      }
      p->owner = origin;
      p->id = id;
      // The id is marked only after the allocation succeeded, so a failed create uses none up.
      host.MarkId(id, true);
      p->hidden = hidden ? 1 : 0;
      host.MarkHidden(id, hidden);
      ReadCreateName(m, p->name);
      host.players.Append(p);
      AddSend(a, origin, kSessionPlayerCreated, p->id, kSessionServerId, 0, nullptr);
      return;
    }
    case kSessionRemovePlayer:
      // A player can only remove itself: the id comes from the sender field, which
      // HostSenderAllowed has already tied to this connection. The id's bit stays set, and a.left
      // tells the caller which id to announce and release.
      RemovePlayers(host.players, [&](const SessionPlayer& p) { return p.id == m.from; }, a.left);
      return;
    case kSessionPlayerCount:
    case kSessionIdByIndex:
    case kSessionNameOfId:
    case kSessionPing: {
      SessionPlayer* requester = FindPlayer(host, m.from);
      if (!requester) return;
      int32_t slot = requester->owner;
      if (m.type == kSessionPing) {
        AnswerU16(a, slot, m.type, m.from, 1);
      } else if (m.type == kSessionPlayerCount) {
        uint16_t n = 0;
        for (SessionPlayer* p = host.players.head; p; p = p->next)
          if (!p->hidden && IsSessionPlayerId(p->id)) ++n;
        AnswerU16(a, slot, m.type, m.from, n);
      } else if (m.type == kSessionIdByIndex) {
        uint16_t index = GetU16(m.payload), seen = 0, id = 0;
        for (SessionPlayer* p = host.players.head; p; p = p->next) {
          if (p->hidden) continue;
          // The index counts visible players from 0 in list order. With a hidden 101 followed by
          // 102 and 103, index 1 gives 103 and index 2 gives 0.
          if (seen++ == index) {
            id = p->id;
            break;
          }
        }
        AnswerU16(a, slot, m.type, m.from, id);
      } else {
        SessionPlayer* named = FindPlayer(host, GetU16(m.payload));
        const char* name = named && named->name[0] ? named->name : "NO_DATA";
        size_t n = strnlen(name, kSessionNameSize - 1);
        // The name travels without a terminator; the length of the send marks its end.
        memcpy(a.answer, name, n);
        AddSend(a, slot, m.type, m.from, kSessionServerId, uint16_t(n), a.answer);
      }
      return;
    }
    default:
      return;
  }
}

void HostDropConnection(SessionHostState& host, int32_t origin, std::vector<uint16_t>& left) {
  RemovePlayers(host.players, [&](const SessionPlayer& p) { return p.owner == origin; }, left);
}

void HostReleaseIds(SessionHostState& host, const std::vector<uint16_t>& ids) {
  for (uint16_t id : ids) host.MarkId(id, false);
}

void HostMarkListedIds(SessionHostState& host) {
  for (SessionPlayer* p = host.players.head; p; p = p->next) {
    // Local players may still carry a state value such as 0xFF00 in place of an id, and those must
    // not take up bits.
    if (!IsSessionPlayerId(p->id)) continue;
    host.MarkId(p->id, true);
    host.MarkHidden(p->id, p->hidden != 0);
  }
}

static void MarkBit(uint64_t* bits, uint16_t id, bool set) {
  // The low six bits choose the bit and the rest choose the word: id 101 is bit 37 of word 1.
  uint64_t bit = uint64_t(1) << (id & 63);
  if (set)
    bits[id >> 6] |= bit;
  else
    bits[id >> 6] &= ~bit;
}

void SessionHostState::MarkId(uint16_t id, bool taken) { MarkBit(idsTaken, id, taken); }
void SessionHostState::MarkHidden(uint16_t id, bool hidden) { MarkBit(idsHidden, id, hidden); }

uint16_t SessionHostState::LowestFreeId() const {
  // A word at a time: a full session still finds its gap in about a thousand steps.
  for (uint32_t word = kSessionFirstPlayerId >> 6; word <= (kSessionLastPlayerId >> 6); ++word) {
    uint64_t free = ~idsTaken[word];
    // The first word starts at id 64, so the bits for 64 to 100 are masked away. With 101 and 102
    // taken, the lowest bit left is 39, which gives 64 + 39 = 103.
    if (word == (kSessionFirstPlayerId >> 6)) free &= ~uint64_t(0) << (kSessionFirstPlayerId & 63);
    if (word == (kSessionLastPlayerId >> 6)) free &= ~uint64_t(0) >> (63 - (kSessionLastPlayerId & 63));
    if (free) return uint16_t(word * 64 + uint32_t(__builtin_ctzll(free)));
  }
  return 0;
}
