// The host's connection logic (admission, reading, routing, queues, flush, drops, ids) over a
// stand-in network that the input scripts: peers connect from a few addresses, send
// well-formed messages ("honest" peers, which read all the time) or any bytes, stop reading,
// fail or close, and the clock moves. The table, the shares and the budgets are small, so
// that full tables, full shares and full queues come within a few steps. After every cycle:
// - what every connection was sent is a run of whole, well-formed messages;
// - no id is held twice, and an id handed out again was first told as gone to every
//   connection that was there when it left (or that connection is gone);
// - the table, each address's share, the waiting newcomers and the queues stay inside their
//   bounds, each connection's count of players is right, and no honest member is dropped;
// and once everyone reads, every create an honest peer in the table sent has had exactly one
// answer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "net/session_fake_network_testsupport.h"
#include "net/session_host.h"

namespace {

void Check(bool ok) {
  if (!ok) abort();
}

struct Input {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  bool More() const { return at < size; }
  uint8_t Byte() { return at < size ? data[at++] : 0; }
  uint16_t U16() { return uint16_t(Byte() | Byte() << 8); }
};

struct Peer {
  int32_t slot;
  bool honest;
  size_t roomPerCycle;  // honest peers take at least this much every cycle
  std::vector<uint16_t> ids;  // what the host gave it
  int32_t creates = 0;
  int32_t answers = 0;
  size_t parsed = 0;  // bytes of out already checked
};

struct Leave {
  int32_t slot;
  size_t offset;  // the notice must come after this much of the connection's stream
};

// One host for every input, made afresh in the same memory: a new one each time would cost
// more than most inputs.
SessionHost* FreshHost() {
  static SessionHost* host = new SessionHost;
  host->~SessionHost();
  new (host) SessionHost;
  return host;
}

struct World {
  SessionHost* host = FreshHost();
  sessionfake::Network net;
  SessionTransport t = net.Transport();
  std::vector<Peer> peers;
  std::map<uint16_t, std::vector<Leave>> leaves;  // id -> who must have been told
  std::vector<uint16_t> left;
  bool acceptJoins = true;
  std::vector<size_t> scratchBefore;
  std::vector<uint8_t> scratchInTable;

  ~World() { host->state.players.Clear(); }
  World() = default;
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  Peer* Find(int32_t slot) {
    for (Peer& p : peers)
      if (p.slot == slot) return &p;
    return nullptr;
  }

  // True when the stream from `offset` on holds a leave notice naming the id.
  bool Told(const std::string& out, size_t offset, uint16_t id) {
    std::vector<sessionfake::Message> messages;
    size_t at = 0;
    while (at + kSessionHeaderSize <= out.size()) {
      const uint8_t* h = reinterpret_cast<const uint8_t*>(out.data() + at);
      size_t end = at + kSessionHeaderSize + GetU16(h + 1);
      if (end > out.size()) break;
      if (at >= offset && h[0] == kSessionPlayersLeft)
        for (size_t i = at + kSessionHeaderSize; i + 1 < end; i += 2)
          if (GetU16(reinterpret_cast<const uint8_t*>(out.data() + i)) == id) return true;
      at = end;
    }
    return false;
  }

  void CheckNewOutput(Peer& p) {
    const std::string& out = net[p.slot].out;
    while (p.parsed + kSessionHeaderSize <= out.size()) {
      const uint8_t* h = reinterpret_cast<const uint8_t*>(out.data() + p.parsed);
      uint16_t length = GetU16(h + 1);
      Check(length <= kSessionMaxPayload);
      size_t end = p.parsed + kSessionHeaderSize + length;
      if (end > out.size()) break;
      uint8_t type = h[0];
      uint16_t to = GetU16(h + 3), from = GetU16(h + 5);
      Check(type == kSessionPlayerCreated || type == kSessionText || type == kSessionPlayersLeft ||
            (type >= kSessionPlayerCount && type <= kSessionPing));
      if (type != kSessionText) Check(from == kSessionServerId);
      if (type == kSessionPlayerCreated) {
        ++p.answers;
        Check(length == 0);
        if (to != 0) {
          Check(IsSessionPlayerId(to));
          // Handed out again: everyone who was there when it left has been told.
          auto it = leaves.find(to);
          if (it != leaves.end()) {
            for (const Leave& l : it->second)
              Check(net[l.slot].closedByHost || Told(net[l.slot].out, l.offset, to));
            leaves.erase(it);
          }
          p.ids.push_back(to);
        }
      }
      if (type == kSessionPlayersLeft) Check(length % 2 == 0 && length > 0 && to == kSessionEverybody);
      p.parsed = end;
    }
  }

  void Cycle() {
    // What each connection had been sent, and whether it is one that must hear of whoever
    // leaves now.
    std::vector<size_t>& before = scratchBefore;
    std::vector<uint8_t>& inTable = scratchInTable;
    before.assign(size_t(net.nextSlot), 0);
    inTable.assign(size_t(net.nextSlot), 0);
    for (Peer& p : peers) {
      sessionfake::Connection& c = net[p.slot];
      before[size_t(p.slot)] = c.out.size();
      if (host->positionOfSlot[p.slot] >= 0) inTable[size_t(p.slot)] = 1;
      if (p.honest && !c.closedByHost) c.room = p.roomPerCycle;  // reads all the time
    }
    left.clear();
    HostCycle(*host, t, 1, acceptJoins, left);
    for (uint16_t id : left) {
      Check(IsSessionPlayerId(id));
      std::vector<Leave>& told = leaves[id];
      told.clear();
        for (Peer& p : peers)
        if (inTable[size_t(p.slot)] && !net[p.slot].closedByHost) told.push_back(Leave{p.slot, before[size_t(p.slot)]});
    }
    for (Peer& p : peers) {
      // A member before this cycle is one still (its removals take its ids out at once).
      bool member = !p.ids.empty();
      CheckNewOutput(p);
      if (p.honest && member) Check(!net[p.slot].closedByHost);
    }
    CheckHost();
  }

  bool HonestAnswered() {
    for (Peer& p : peers)
      if (p.honest && host->positionOfSlot[p.slot] >= 0 && p.answers != p.creates) return false;
    return true;
  }

  void CheckHost() {
    const SessionHost& h = *host;
    static std::vector<uint8_t> held(0x10000);
    // Visible players per connection at [slot], hidden ones at [kSocketSlotCount + slot].
    static std::vector<int32_t> owned(2 * kSocketSlotCount);
    for (const SessionPlayer* p = h.state.players.head; p; p = p->next) {
      Check(IsSessionPlayerId(p->id));
      Check(!held[p->id]);
      held[p->id] = 1;
      Check(h.state.IdTaken(p->id));
      Check(p->owner >= 0 && p->owner < kSocketSlotCount);
      if (p->hidden)
        Check(++owned[size_t(kSocketSlotCount + p->owner)] <= kSessionHiddenPerClient);
      else
        Check(++owned[size_t(p->owner)] <= h.state.playersPerConnection);
    }
    for (const SessionPlayer* p = h.state.players.head; p; p = p->next) {
      held[p->id] = 0;
      owned[size_t(p->owner)] = 0;
      owned[size_t(kSocketSlotCount + p->owner)] = 0;
    }
    Check(h.clientCount <= kSessionMaxClients && h.clientCount <= h.settings.maxConnections);
    Check(int32_t(h.held.size()) <= h.settings.heldLimit);
    for (int32_t i = 0; i < h.clientCount; ++i) {
      const SessionClient& c = h.clients[i];
      Check(!net[c.slot].closedByHost);
      Check(h.positionOfSlot[c.slot] == i);
      Check(c.players == HostPlayersOwnedBy(h.state, c.slot));
      if (!c.own) {
        int32_t same = 0;
        for (int32_t k = 0; k < h.clientCount; ++k) same += !h.clients[k].own && h.clients[k].address == c.address;
        Check(same <= h.settings.connectionsPerAddress);
      }
      Check(c.out.control.Pending() <= size_t(h.settings.controlLimit));
      Check(c.out.relay.Pending() <= RelayHardLimit(h.settings));
      Check(c.stream.filled <= kSessionHeaderSize + kSessionMaxPayload);
    }
  }

  // A well-formed message an honest peer may send.
  std::string HonestMessage(Peer& p, Input& in) {
    uint8_t kind = in.Byte() % 6;
    uint16_t mine = p.ids.empty() ? 0 : p.ids[in.Byte() % p.ids.size()];
    if (kind == 0 || mine == 0) {
      ++p.creates;
      return sessionfake::CreateWire("h", in.Byte() & 1);
    }
    switch (kind) {
      case 1: {
        uint16_t to = (in.Byte() & 1) ? kSessionEverybody : in.U16();
        return sessionfake::Wire(kSessionText, to, mine, std::string(in.Byte() * 4u, 't'));
      }
      case 2: {
        // A removal of its own player; the id is no longer its to use.
        for (size_t i = 0; i < p.ids.size(); ++i)
          if (p.ids[i] == mine) p.ids.erase(p.ids.begin() + long(i));
        return sessionfake::Wire(kSessionRemovePlayer, 0, mine);
      }
      case 3:
        return sessionfake::Wire(kSessionPlayerCount, 0, mine);
      case 4: {
        std::string index(2, '\0');
        index[0] = char(in.Byte() % 4);
        return sessionfake::Wire(kSessionIdByIndex, 0, mine, index);
      }
      default:
        return sessionfake::Wire(kSessionPing, 0, mine);
    }
  }
};

}  // namespace

// Every input makes and frees many small queues and strings: with the sanitizer's default
// quarantine each allocation lands on fresh pages, and each is filled first. A smaller
// quarantine still catches a use after free within the input, and the fuzzer runs a third
// faster.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16:max_malloc_fill_size=0"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A few hundred steps: longer scripts find nothing shorter ones do not, and cost time.
  if (size > 384) return 0;
  Input in{data, size};
  World w;
  SessionHostSettings& s = w.host->settings;
  uint8_t setup = in.Byte(), more = in.Byte();
  s.firstMessageMs = 50 + (setup & 7) * 100;
  s.messageMs = 50 + ((setup >> 3) & 7) * 100;
  s.stallLimitMs = 300;
  w.host->state.playersPerConnection = 1 + (setup >> 6) * 3;
  s.maxConnections = 2 + (more & 7);
  s.connectionsPerAddress = 1 + ((more >> 3) & 3) * 2;
  s.heldLimit = 1 + ((more >> 5) & 1) * 3;
  s.nonMemberGraceMs = 20 + (more >> 6) * 40;
  s.nonMemberMs = s.firstMessageMs + 200;
  // A few texts fill a queue; the leave notices of every player the peers can make still fit
  // in twice that beside a full one, so an honest reader is never dropped for them.
  s.relayLimit = 4096 << (setup & 3);
  s.controlLimit = 1024 << ((setup >> 2) & 3);
  s.acceptsPerCycle = 1 + (more & 3);
  int32_t connects = 0;
  while (in.More()) {
    uint8_t op = in.Byte();
    Peer* p = w.peers.empty() ? nullptr : &w.peers[(op >> 3) % w.peers.size()];
    switch (op & 7) {
      case 0: {  // a newcomer (several at once, to fill the table) from one of four addresses
        int32_t n = (op & 0x80) ? 8 : 1;
        NetAddress from{0x0A000001u + uint32_t((op >> 4) & 3), 40000};
        for (int32_t i = 0; i < n && connects < 32; ++i, ++connects) {
          bool honest = (op & 0x40) != 0;
          int32_t slot = w.net.Connect(from);
          w.peers.push_back(Peer{slot, honest, size_t(2048) << (op & 0x30) / 16, {}, 0, 0, 0});
          if (honest) w.net[slot].in = w.HonestMessage(w.peers.back(), in);
        }
        break;
      }
      case 1:  // the peer sends
        if (p && !w.net[p->slot].closedByHost) {
          if (p->honest) {
            w.net[p->slot].in += w.HonestMessage(*p, in);
          } else {
            size_t n = in.Byte();
            while (n-- && in.More()) w.net[p->slot].in += char(in.Byte());
          }
        }
        break;
      case 2:  // a wild peer reads so much (0: nothing) per receive and send
        if (p && !p->honest) {
          uint8_t v = in.Byte();
          w.net[p->slot].room = v == 255 ? SIZE_MAX : size_t(v) * 64;
          w.net[p->slot].readLimit = 1 + in.Byte() % 64;
        }
        break;
      case 3:  // the peer goes
        if (p && !p->honest) w.net[p->slot].peerClosed = true;
        if (p && !p->honest && (op & 0x40)) w.net[p->slot].failing = true;
        break;
      case 4:
        w.net.now += in.Byte() * 4;
        break;
      case 5:
        w.acceptJoins = (op & 0x80) == 0;
        break;
      default:
        break;
    }
    // The host runs after most steps; a send with the top bit set lets bytes pile up for the
    // next cycle, as they do while the worker sleeps.
    if ((op & 7) != 1 || !(op & 0x80)) w.Cycle();
  }
  // Everyone reads and joins are open: every honest create is answered once, within a few
  // cycles of 30 ms (the silent give way to whoever still waits).
  w.acceptJoins = true;
  for (Peer& p : w.peers) {
    if (p.honest) continue;
    w.net[p.slot].room = SIZE_MAX;
  }
  int i = 0;
  for (; i < 100 && !(i > 0 && w.HonestAnswered()); ++i) {
    w.net.now += 30;
    w.Cycle();
  }
  Check(w.HonestAnswered());
  return 0;
}
