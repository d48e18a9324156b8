#include "net/session_host.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/settings.h"
#include "platform/system.h"

namespace {

int32_t SocketAccept(void*, int32_t listenSlot, NetAddress* peer) { return TcpAccept(listenSlot, peer); }
void SocketSendBuffer(void*, int32_t slot, int32_t bytes) { SocketSetSendBuffer(slot, bytes); }
int32_t SocketReceiveSome(void*, int32_t slot, uint8_t* buffer, int32_t size) {
  return SocketReceive(slot, buffer, size, false);
}
int32_t SocketSendPart(void*, int32_t slot, const uint8_t* bytes, int32_t length) {
  return SocketSendSome(slot, bytes, length);
}
void SocketCloseSlot(void*, int32_t slot) { SocketClose(slot); }
int64_t MonotonicMs(void*) { return platform::MonotonicNanoseconds() / 1000000; }

const SessionTransport kSocketTransport{nullptr,         SocketAccept, SocketReceiveSome, SocketSendPart,
                                        SocketCloseSlot, MonotonicMs,  SocketSendBuffer};

// Ids per leave notice: a payload of u16 ids.
constexpr int32_t kIdsPerNotice = kSessionMaxPayload / 2;

enum class FlushResult { Done, Moved, Waiting, Lost };

}  // namespace

const SessionTransport& SocketTransport() { return kSocketTransport; }

SessionRead ReadSessionMessage(const SessionTransport& t, int32_t slot, SessionStream& stream, SessionRole role,
                               SessionMessage& out) {
  for (;;) {
    int32_t want = stream.Wanted();
    if (want > 0) {
      int32_t n = t.receive(t.context, slot, stream.Room(), want);
      if (n == -2) return SessionRead::Nothing;
      if (n == 0) return SessionRead::Closed;
      if (n < 0) return SessionRead::Failure;
      if (n > want) return SessionRead::Failure;  // a transport that claims more than it was asked for
      stream.Commit(n);
    }
    SessionParse r = stream.Take(role, out);
    if (r == SessionParse::Message) return SessionRead::Message;
    if (r == SessionParse::Malformed) return SessionRead::Malformed;
  }
}

SessionHostSettings SessionHostSettingsFromEnvironment() {
  SessionHostSettings s;
  auto number = [](const char* name, int64_t fallback, int64_t lowest, int64_t highest) {
    return int32_t(platform::NumberSetting(name, fallback, lowest, highest));
  };
  // A queue must take at least one whole message.
  constexpr int64_t kLargestMessage = kSessionHeaderSize + kSessionMaxPayload;
  s.stallLimitMs = NetIoTimeoutMilliseconds();
  s.firstMessageMs = number("BRINDLE_SESSION_FIRST_MESSAGE_MS", 5000, 1, 3600000);
  s.messageMs = number("BRINDLE_SESSION_MESSAGE_MS", 5000, 1, 3600000);
  s.playersPerConnection = number("BRINDLE_SESSION_PLAYERS_PER_CONNECTION", kSessionPlayersPerClient, 1,
                                  kSessionPlayersPerClientHighest);
  s.nonMemberMs = number("BRINDLE_SESSION_NON_MEMBER_MS", s.nonMemberMs, 1, 3600000);
  s.nonMemberGraceMs = number("BRINDLE_SESSION_NON_MEMBER_GRACE_MS", s.nonMemberGraceMs, 1, 3600000);
  s.connectionsPerAddress =
      number("BRINDLE_SESSION_CONNECTIONS_PER_ADDRESS", s.connectionsPerAddress, 1, kSessionMaxClients);
  // The host's own connection takes one place: a table of one would have none for anybody.
  s.maxConnections = number("BRINDLE_SESSION_MAX_CONNECTIONS", s.maxConnections, 2, kSessionMaxClients);
  s.acceptsPerCycle = number("BRINDLE_SESSION_ACCEPTS_PER_CYCLE", s.acceptsPerCycle, 1, kSocketSlotCount);
  s.heldLimit = number("BRINDLE_SESSION_HELD_CONNECTIONS", s.heldLimit, 1, kSocketSlotCount);
  s.relayLimit = number("BRINDLE_SESSION_RELAY_LIMIT", s.relayLimit, kLargestMessage, 1 << 30);
  s.controlLimit = number("BRINDLE_SESSION_CONTROL_LIMIT", s.controlLimit, kLargestMessage, 1 << 30);
  s.sendBuffer = number("BRINDLE_SESSION_SEND_BUFFER", s.sendBuffer, 1, 1 << 30);
  return s;
}

void SessionByteQueue::Append(const uint8_t* wire, int32_t size) {
  if (Pending() == 0) {
    bytes.clear();
    sent = 0;
    messageEnd = 0;
  }
  bytes.insert(bytes.end(), wire, wire + size);
  queuedTotal += uint64_t(size);
}

bool SessionByteQueue::AtBoundary() {
  while (messageEnd < sent) messageEnd += size_t(kSessionHeaderSize) + GetU16(bytes.data() + messageEnd + 1);
  return messageEnd == sent;
}

void SessionByteQueue::Advance(size_t n) {
  sent += n;
  sentTotal += n;
}

void SessionByteQueue::Compact(size_t keep) {
  if (sent == bytes.size()) {
    bytes.clear();
    sent = 0;
    messageEnd = 0;
  } else if (sent >= keep) {
    AtBoundary();
    bytes.erase(bytes.begin(), bytes.begin() + long(sent));
    messageEnd -= sent;
    sent = 0;
  }
}

SessionHost::SessionHost() {
  for (int16_t& p : positionOfSlot) p = -1;
}

namespace {

SessionClient* ClientOfSlot(SessionHost& h, int32_t slot) {
  if (slot < 0 || slot >= kSocketSlotCount || h.positionOfSlot[slot] < 0) return nullptr;
  return &h.clients[h.positionOfSlot[slot]];
}

// Its players go (their ids wait to be told), the connection is closed at the cycle's end
// and the last entry fills the gap.
void DropClient(SessionHost& h, int32_t position, std::vector<uint16_t>& left) {
  SessionClient& c = h.clients[position];
  size_t before = h.leaving.size();
  HostDropConnection(h.state, c.slot, h.leaving);
  left.insert(left.end(), h.leaving.begin() + long(before), h.leaving.end());
  h.closing.push_back(c.slot);
  h.positionOfSlot[c.slot] = -1;
  int32_t last = h.clientCount - 1;
  if (position != last) {
    h.clients[position] = std::move(h.clients[last]);
    h.positionOfSlot[h.clients[position].slot] = int16_t(position);
  }
  h.clients[last] = SessionClient{};
  h.clientCount = last;
}

bool IsOwn(const SessionHost& h, const NetAddress& peer) {
  return h.ownAddress.port != 0 && peer.address == h.ownAddress.address && peer.port == h.ownAddress.port;
}

void AddClient(SessionHost& h, int32_t slot, const NetAddress& peer, int64_t now) {
  SessionClient& c = h.clients[h.clientCount];
  c = SessionClient{};
  c.slot = slot;
  c.serial = h.nextSerial++;
  c.own = IsOwn(h, peer);
  c.address = peer.address;
  c.acceptedMs = now;
  c.nonMemberSince = now;
  h.positionOfSlot[slot] = int16_t(h.clientCount);
  ++h.clientCount;
}

// The message just read waits, behind those that began to wait before it.
void Park(SessionHost& h, SessionClient& c) {
  c.parked = true;
  c.parkedOrder = ++h.parkings;
  c.parkedMessage = h.message;
}

// Connections that never spoke, stopped half-way through a message or own no player give
// their entry back. The host looks first: an entry moved into a place already visited was not
// read in its last cycle, and what came in time must not be judged by when the host got to it.
// A message found so waits to be served with the others that wait, and counts as this cycle's
// read. Past the non-member deadline only a create is worth that look, and only once.
bool EnforceDeadlines(SessionHost& h, const SessionTransport& t, int64_t now, std::vector<uint16_t>& left) {
  bool busy = false;
  const SessionHostSettings& s = h.settings;
  for (int32_t position = 0; position < h.clientCount;) {
    SessionClient& c = h.clients[position];
    bool silent = !c.spoke && now - c.acceptedMs >= s.firstMessageMs;
    bool stalled = c.stream.filled > 0 && now - c.messageStartedMs >= s.messageMs;
    bool playerless = c.players == 0 && now - c.nonMemberSince >= s.nonMemberMs;
    if (c.own || c.parked || !(silent || stalled || playerless)) {
      ++position;
      continue;
    }
    SessionRead r = SessionRead::Closed;
    if (!(playerless && c.judged)) r = ReadSessionMessage(t, c.slot, c.stream, SessionRole::Host, h.message);
    if (r == SessionRead::Message && (!playerless || h.message.type == kSessionCreatePlayer)) {
      c.spoke = true;
      if (playerless) c.judged = true;
      Park(h, c);
      ++position;
    } else {
      DropClient(h, position, left);
    }
    busy = true;
  }
  return busy;
}

// The connection without a player that has been so longest (past its grace unless `anyAge`);
// with an address given, only among that address's connections. -1 when there is none. One
// whose message waits to be served is not taken: it may be the create that makes it a member.
int32_t OldestNonMember(const SessionHost& h, int64_t now, const uint32_t* address, bool anyAge) {
  int32_t oldest = -1;
  for (int32_t i = 0; i < h.clientCount; ++i) {
    const SessionClient& c = h.clients[i];
    if (c.own || c.players > 0 || c.parked) continue;
    if (!anyAge && now - c.nonMemberSince < h.settings.nonMemberGraceMs) continue;
    if (address && c.address != *address) continue;
    if (oldest < 0 || c.nonMemberSince < h.clients[oldest].nonMemberSince ||
        (c.nonMemberSince == h.clients[oldest].nonMemberSince && c.serial < h.clients[oldest].serial))
      oldest = i;
  }
  return oldest;
}

int32_t ConnectionsOf(const SessionHost& h, uint32_t address) {
  int32_t n = 0;
  for (int32_t i = 0; i < h.clientCount; ++i)
    if (!h.clients[i].own && h.clients[i].address == address) ++n;
  return n;
}

int32_t TableSize(const SessionHost& h) {
  return h.settings.maxConnections < kSessionMaxClients ? h.settings.maxConnections : kSessionMaxClients;
}

// The entry a newcomer from `address` may have: -1 a free one, else the position of the
// connection without a player that gives way to it (oldest first, of that address when the
// address is at its share), or -2 when there is none.
int32_t PlaceFor(const SessionHost& h, uint32_t address, bool own, bool anyAge) {
  if (!own && ConnectionsOf(h, address) >= h.settings.connectionsPerAddress) {
    int32_t evict = OldestNonMember(h, h.now, &address, anyAge);
    return evict >= 0 ? evict : -2;
  }
  if (h.clientCount < TableSize(h)) return -1;
  int32_t evict = OldestNonMember(h, h.now, nullptr, anyAge);
  return evict >= 0 ? evict : -2;
}

// A newcomer into the table: into a free entry (place -1) or into the place of the
// connection without a player at `place`, which goes.
void Admit(SessionHost& h, int32_t slot, const NetAddress& peer, int32_t place,
           std::vector<uint16_t>& left) {
  if (place >= 0) DropClient(h, place, left);
  AddClient(h, slot, peer, h.now);
}

// Starts the client's stall clock when its queues were empty.
void NoteQueued(SessionHost& h, SessionClient& c) {
  if (c.out.Pending() == 0) c.out.stalledSince = h.now;
}

// Answers never wait; only the client's own requests fill this queue, so a client that lets
// it overflow is not reading and goes.
void QueueControl(SessionHost& h, SessionClient& c, const SessionMessage& m) {
  uint8_t wire[kSessionHeaderSize + kSessionMaxPayload];
  int32_t size = 0;
  if (!EncodeSessionMessage(m, wire, size)) return;
  if (c.out.control.Pending() + size_t(size) > size_t(h.settings.controlLimit)) {
    h.overflowing.push_back(c.slot);
    return;
  }
  NoteQueued(h, c);
  c.out.control.Append(wire, size);
}

void QueueRelay(SessionHost& h, SessionClient& c, const SessionMessage& m) {
  uint8_t wire[kSessionHeaderSize + kSessionMaxPayload];
  int32_t size = 0;
  if (!EncodeSessionMessage(m, wire, size)) return;
  NoteQueued(h, c);
  c.out.relay.Append(wire, size);
}

// A queue that is empty takes any message: a copy larger than the cap still goes out alone.
bool RelayRoom(const SessionHost& h, const SessionByteQueue& q, size_t bytes) {
  return q.Pending() == 0 || q.Pending() + bytes <= size_t(h.settings.relayLimit);
}

// A queue that turned a sender away this cycle takes nobody else's copies until the next: the
// room it frees goes to the senders that wait longest, and smaller texts cannot fill every gap
// before a larger one fits.
bool TakesRelay(SessionHost& h, SessionClient& c, size_t bytes) {
  if (c.fullCycle == h.cycle) return false;
  if (RelayRoom(h, c.out.relay, bytes)) return true;
  c.fullCycle = h.cycle;
  return false;
}

// Whether every receiver's relay queue has room for its copies of these sends.
bool RelayFits(SessionHost& h, const std::vector<SessionHostSend>& sends) {
  h.touched.clear();
  for (const SessionHostSend& s : sends) {
    if (s.slot < 0 || s.slot >= kSocketSlotCount) continue;
    int32_t position = h.positionOfSlot[s.slot];
    if (position < 0) continue;
    if (h.need[position] == 0) h.touched.push_back(position);
    h.need[position] += size_t(kSessionHeaderSize) + s.length;
  }
  bool fits = true;
  for (int32_t position : h.touched) {
    if (!TakesRelay(h, h.clients[position], h.need[position])) fits = false;
    h.need[position] = 0;
  }
  return fits;
}

// A removal tells everybody: it waits, as a text does, until every queue has room for that.
bool NoticeFits(SessionHost& h) {
  bool fits = true;
  for (int32_t i = 0; i < h.clientCount; ++i)
    if (!TakesRelay(h, h.clients[i], kSessionHeaderSize + 2)) fits = false;
  return fits;
}

// Serves one message of the client at `position`; false when it must wait for room, in which
// case nothing of it has been done.
bool Serve(SessionHost& h, int32_t position, const SessionMessage& m, bool acceptJoins, std::vector<uint16_t>& left) {
  int32_t origin = h.clients[position].slot;
  if (m.type == kSessionRemovePlayer && m.to == kSessionServerId && HostSenderAllowed(h.state, origin, m) &&
      !NoticeFits(h))
    return false;
  // Texts change nothing in the host's state, so they can be tried before they are kept.
  HostHandleMessage(h.state, origin, m, acceptJoins, h.actions);
  bool relayed = m.type == kSessionText;
  if (relayed && !RelayFits(h, h.actions.sends)) return false;
  for (const SessionHostSend& send : h.actions.sends) {
    SessionClient* target = ClientOfSlot(h, send.slot);
    if (!target) continue;
    MakeSessionMessage(h.outgoing, send.type, send.to, send.from);
    SetSessionPayload(h.outgoing, send.payload, send.length);
    if (relayed)
      QueueRelay(h, *target, h.outgoing);
    else
      QueueControl(h, *target, h.outgoing);
  }
  h.leaving.insert(h.leaving.end(), h.actions.left.begin(), h.actions.left.end());
  left.insert(left.end(), h.actions.left.begin(), h.actions.left.end());
  // Membership: a create answered with an id adds a player, a removal (only of the sender's
  // own players) takes them; the last one gone starts the non-member clock again.
  SessionClient& c = h.clients[position];
  if (m.type == kSessionCreatePlayer)
    for (const SessionHostSend& send : h.actions.sends)
      if (send.type == kSessionPlayerCreated && send.to != 0) ++c.players;
  if (!h.actions.left.empty()) {
    c.players -= int32_t(h.actions.left.size());
    if (c.players <= 0) {
      c.players = 0;
      c.nonMemberSince = h.now;
      c.judged = false;
    }
  }
  return true;
}

void DropSlots(SessionHost& h, std::vector<int32_t>& slots, std::vector<uint16_t>& left) {
  for (int32_t slot : slots)
    if (slot >= 0 && slot < kSocketSlotCount && h.positionOfSlot[slot] >= 0)
      DropClient(h, h.positionOfSlot[slot], left);
  slots.clear();
}

// One message per client per cycle, so a busy client cannot starve the others; a client whose
// message waits for room sends nothing more until it has gone. Waiting messages are tried
// first, longest waiting first: a sender late in the table is not shut out by flooders ahead
// of it. An entry moved into a freed position waits for the next cycle.
bool ReadClients(SessionHost& h, const SessionTransport& t, bool acceptJoins, std::vector<uint16_t>& left) {
  bool busy = false;
  h.waiting.clear();
  for (int32_t position = 0; position < h.clientCount; ++position)
    if (h.clients[position].parked) h.waiting.push_back(position);
  std::sort(h.waiting.begin(), h.waiting.end(),
            [&](int32_t a, int32_t b) { return h.clients[a].parkedOrder < h.clients[b].parkedOrder; });
  for (int32_t position : h.waiting) {
    SessionClient& c = h.clients[position];
    if (Serve(h, position, c.parkedMessage, acceptJoins, left)) {
      c.parked = false;
      c.servedCycle = h.cycle;
      busy = true;
    }
  }
  for (int32_t position = 0; position < h.clientCount; ++position) {
    SessionClient& c = h.clients[position];
    if (c.parked || c.servedCycle == h.cycle) continue;
    bool wasEmpty = c.stream.filled == 0;
    SessionRead r = ReadSessionMessage(t, c.slot, c.stream, SessionRole::Host, h.message);
    if (r == SessionRead::Message) {
      c.spoke = true;
      busy = true;
      if (!Serve(h, position, h.message, acceptJoins, left)) Park(h, c);
    } else if (r == SessionRead::Closed || r == SessionRead::Malformed) {
      DropClient(h, position, left);
      busy = true;
    } else if (wasEmpty && c.stream.filled > 0) {
      c.messageStartedMs = h.now;
    }
  }
  DropSlots(h, h.overflowing, left);
  return busy;
}

// A newcomer without a place, looked at: one whose create has come whole is a member-to-be and
// takes the place of the oldest connection without a player, whatever that one's age (the
// create is served at once); one that sends anything else first, goes, or has waited the grace
// is closed. False once it is dealt with, true while it may wait on. An honest member sends its
// create the moment it is connected, so a crowd of silent connects cannot keep it out.
bool StillHeld(SessionHost& h, const SessionTransport& t, SessionHost::Held& w, bool acceptJoins,
               std::vector<uint16_t>& left) {
  SessionRead r = ReadSessionMessage(t, w.slot, w.stream, SessionRole::Host, h.message);
  if ((r == SessionRead::Nothing || r == SessionRead::Failure) && h.now < w.until && acceptJoins) return true;
  int32_t place = -2;
  if (r == SessionRead::Message && h.message.type == kSessionCreatePlayer && acceptJoins)
    place = PlaceFor(h, w.peer.address, IsOwn(h, w.peer), true);
  if (place == -2) {
    t.close(t.context, w.slot);
    return false;
  }
  Admit(h, w.slot, w.peer, place, left);
  int32_t position = h.clientCount - 1;
  SessionClient& c = h.clients[position];
  c.stream = w.stream;
  c.spoke = true;
  c.servedCycle = h.cycle;
  if (!Serve(h, position, h.message, acceptJoins, left)) Park(h, c);
  return false;
}

// The newcomers waiting without a place, looked at after the host's reading.
bool TakeHeldCreates(SessionHost& h, const SessionTransport& t, bool acceptJoins, std::vector<uint16_t>& left) {
  bool busy = false;
  size_t kept = 0;
  for (size_t i = 0; i < h.held.size(); ++i) {
    if (!StillHeld(h, t, h.held[i], acceptJoins, left)) {
      busy = true;
      continue;
    }
    if (kept != i) h.held[kept] = h.held[i];
    ++kept;
  }
  h.held.resize(kept);
  return busy;
}

// Every waiting connection is taken, so the listen queue never fills and an honest connect
// never waits behind attackers for a place in it. At a full table, or a full share of its
// address, a connection without a player past its grace gives way to it, oldest first (of
// that address, for a full share). One that finds no place waits outside the table for its
// create (see StillHeld), or is closed at once when too many wait already.
bool AcceptPending(SessionHost& h, const SessionTransport& t, int32_t listenSlot, std::vector<uint16_t>& left) {
  bool busy = false, swept = false;
  const SessionHostSettings& s = h.settings;
  for (int32_t taken = 0; taken < s.acceptsPerCycle; ++taken) {
    NetAddress peer;
    int32_t slot = t.accept(t.context, listenSlot, &peer);
    if (slot < 0) break;
    busy = true;
    if (slot >= kSocketSlotCount || h.positionOfSlot[slot] >= 0) {
      t.close(t.context, slot);  // not a slot this table can hold
      continue;
    }
    int32_t place = PlaceFor(h, peer.address, IsOwn(h, peer), false);
    if (place != -2) {
      Admit(h, slot, peer, place, left);
      continue;
    }
    // Under a connect flood most connections without a place have gone again by the time
    // they are taken: each is looked at now, so that those take no place among the ones that
    // wait, and one whose create is there already is served at once.
    SessionHost::Held w;
    w.slot = slot;
    w.peer = peer;
    w.until = h.now + s.nonMemberGraceMs;
    if (!StillHeld(h, t, w, true, left)) continue;
    // Those that wait may have gone meanwhile too; they are looked at again once a cycle.
    if (int32_t(h.held.size()) >= s.heldLimit && !swept) {
      swept = true;
      TakeHeldCreates(h, t, true, left);
    }
    if (int32_t(h.held.size()) >= s.heldLimit)
      t.close(t.context, slot);
    else
      h.held.push_back(w);
  }
  return busy;
}

// Every connection is told which ids left; the ids wait until each has sent the notice on.
void TellLeavers(SessionHost& h, std::vector<uint16_t>& left) {
  if (h.leaving.empty()) return;
  SessionLeaveBatch batch;
  batch.ids.swap(h.leaving);
  for (size_t at = 0; at < batch.ids.size(); at += kIdsPerNotice) {
    size_t n = batch.ids.size() - at;
    if (n > size_t(kIdsPerNotice)) n = kIdsPerNotice;
    MakeSessionMessage(h.outgoing, kSessionPlayersLeft, kSessionEverybody, kSessionServerId);
    for (size_t i = 0; i < n; ++i) PutU16(h.outgoing.payload + 2 * i, batch.ids[at + i]);
    h.outgoing.length = uint16_t(2 * n);
    for (int32_t i = 0; i < h.clientCount; ++i) QueueRelay(h, h.clients[i], h.outgoing);
  }
  for (int32_t i = 0; i < h.clientCount; ++i) {
    SessionClient& c = h.clients[i];
    batch.marks.push_back(SessionLeaveBatch::Mark{c.serial, c.out.relay.queuedTotal});
    if (c.out.relay.Pending() > RelayHardLimit(h.settings)) h.overflowing.push_back(c.slot);
  }
  h.told.push_back(std::move(batch));
  DropSlots(h, h.overflowing, left);
}

bool BatchDelivered(const SessionHost& h, const SessionLeaveBatch& batch) {
  for (const SessionLeaveBatch::Mark& mark : batch.marks) {
    for (int32_t i = 0; i < h.clientCount; ++i) {
      const SessionClient& c = h.clients[i];
      if (c.serial == mark.serial && c.out.relay.sentTotal < mark.relayTotal) return false;
    }
  }
  return true;
}

void ReleaseDelivered(SessionHost& h) {
  size_t kept = 0;
  for (size_t i = 0; i < h.told.size(); ++i) {
    if (BatchDelivered(h, h.told[i])) {
      HostReleaseIds(h.state, h.told[i].ids);
    } else {
      if (kept != i) h.told[kept] = std::move(h.told[i]);
      ++kept;
    }
  }
  h.told.resize(kept);
}

// Hands the client what its connection takes now, answers first between whole messages.
// Lost: the connection failed, or it has taken nothing for the stall limit.
FlushResult Flush(SessionHost& h, const SessionTransport& t, SessionClient& c) {
  SessionOutgoing& out = c.out;
  if (out.Pending() == 0) return FlushResult::Done;
  // Fixed before the first byte goes, not when the connection is taken: most connections of a
  // connect flood are gone before they are sent anything.
  if (!c.sendBufferFixed) {
    if (t.setSendBuffer) t.setSendBuffer(t.context, c.slot, h.settings.sendBuffer);
    c.sendBufferFixed = true;
  }
  bool moved = false;
  for (;;) {
    SessionByteQueue* q;
    size_t want;
    bool between = out.relay.AtBoundary();
    if (out.control.Pending() > 0 && between) {
      q = &out.control;
      want = q->Pending();
    } else if (out.relay.Pending() > 0) {
      q = &out.relay;
      want = out.control.Pending() > 0 ? q->messageEnd - q->sent : q->Pending();
    } else {
      break;
    }
    if (want > size_t(INT32_MAX)) want = size_t(INT32_MAX);
    int32_t n = t.sendSome(t.context, c.slot, q->bytes.data() + q->sent, int32_t(want));
    if (n < 0 && n != -2) return FlushResult::Lost;
    if (n <= 0) break;
    if (size_t(n) > want) return FlushResult::Lost;  // a transport that claims more than it was given
    q->Advance(size_t(n));
    out.stalledSince = h.now;
    moved = true;
  }
  out.control.Compact(QueueCompactAt(h.settings));
  out.relay.Compact(QueueCompactAt(h.settings));
  if (out.Pending() == 0) return FlushResult::Moved;
  if (!moved && h.now - out.stalledSince >= h.settings.stallLimitMs) return FlushResult::Lost;
  return moved ? FlushResult::Moved : FlushResult::Waiting;
}

bool FlushClients(SessionHost& h, const SessionTransport& t, std::vector<uint16_t>& left) {
  bool busy = false;
  for (int32_t position = 0; position < h.clientCount;) {
    FlushResult r = Flush(h, t, h.clients[position]);
    if (r == FlushResult::Lost) {
      DropClient(h, position, left);
      busy = true;
      continue;  // the entry moved in is flushed too
    }
    if (r == FlushResult::Moved) busy = true;
    ++position;
  }
  return busy;
}

}  // namespace

static void CloseDropped(SessionHost& h, const SessionTransport& t) {
  for (int32_t slot : h.closing) t.close(t.context, slot);
  h.closing.clear();
}

bool HostCycle(SessionHost& h, const SessionTransport& t, int32_t listenSlot, bool acceptJoins,
               std::vector<uint16_t>& left) {
  const size_t firstLeft = left.size();
  ++h.cycle;
  h.now = t.nowMs(t.context);
  bool busy = EnforceDeadlines(h, t, h.now, left);
  if (acceptJoins && AcceptPending(h, t, listenSlot, left)) busy = true;
  if (ReadClients(h, t, acceptJoins, left)) busy = true;
  if (TakeHeldCreates(h, t, acceptJoins, left)) busy = true;
  TellLeavers(h, left);
  if (FlushClients(h, t, left)) busy = true;
  ReleaseDelivered(h);
  // The program hears of its players that left; a member's hidden query player is the
  // engine's own (every member is told of it, for the id's sake, by the notices above).
  left.erase(std::remove_if(left.begin() + long(firstLeft), left.end(),
                            [&](uint16_t id) { return h.state.IdHidden(id); }),
             left.end());
  if (h.noteLeft && left.size() > firstLeft) h.noteLeft(h.noteLeftContext, left.data() + firstLeft, left.size() - firstLeft);
  CloseDropped(h, t);
  return busy;
}

void HostCloseAll(SessionHost& h, const SessionTransport& t) {
  CloseDropped(h, t);
  for (const SessionHost::Held& w : h.held) t.close(t.context, w.slot);
  h.held.clear();
  for (int32_t i = 0; i < h.clientCount; ++i) {
    t.close(t.context, h.clients[i].slot);
    h.positionOfSlot[h.clients[i].slot] = -1;
    h.clients[i] = SessionClient{};
  }
  h.clientCount = 0;
}
