// A network without sockets for the host's connection logic (unit tests and the fuzzer):
// connections whose peers' bytes are scripted, whose room for the host's bytes is set by the
// caller, and a clock the caller moves.
#pragma once
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>

#include "session_host.h"

namespace sessionfake {

struct Connection {
  std::string in;                // sent by the peer, not read by the host yet
  size_t readLimit = SIZE_MAX;   // bytes one receive hands over at most
  bool peerClosed = false;       // once `in` is read, receives give 0
  bool failing = false;          // receives and sends give -1
  std::string out;               // what the host handed over, in order
  size_t room = SIZE_MAX;        // bytes the connection still takes (0: sends give -2)
  bool closedByHost = false;
  NetAddress peer;
};

struct Network {
  static constexpr int32_t kFirstSlot = 20;
  // By slot, from kFirstSlot on: a deque, so that a connection stays where it is while more
  // are made, and finding one costs nothing (the fuzzer looks up every peer every cycle).
  std::deque<Connection> connections;
  std::deque<int32_t> waiting;  // connected, not accepted yet
  int64_t now = 1000;
  int32_t nextSlot = kFirstSlot;
  int32_t accepts = 0;

  // A new peer in the listen queue; its slot. Without an address given, every peer has an
  // address of its own (10.0.x.y), so that no share of an address is reached by chance.
  int32_t Connect(NetAddress peer) {
    int32_t slot = nextSlot++;
    connections.emplace_back();
    connections.back().peer = peer;
    waiting.push_back(slot);
    return slot;
  }
  int32_t Connect() { return Connect(NetAddress{0x0A000000u + uint32_t(nextSlot), 40000}); }
  int32_t sendBufferSet = -1;  // the last send buffer the host asked for
  Connection& operator[](int32_t slot) { return connections[size_t(slot - kFirstSlot)]; }

  SessionTransport Transport() {
    SessionTransport t;
    t.context = this;
    t.accept = [](void* c, int32_t, NetAddress* peer) -> int32_t {
      Network& n = *static_cast<Network*>(c);
      if (n.waiting.empty()) return -1;
      int32_t slot = n.waiting.front();
      n.waiting.pop_front();
      if (peer) *peer = n[slot].peer;
      ++n.accepts;
      return slot;
    };
    t.receive = [](void* c, int32_t slot, uint8_t* buffer, int32_t size) -> int32_t {
      Connection& k = (*static_cast<Network*>(c))[slot];
      if (k.failing) return -1;
      if (k.in.empty()) return k.peerClosed ? 0 : -2;
      size_t n = k.in.size();
      if (n > size_t(size)) n = size_t(size);
      if (n > k.readLimit) n = k.readLimit;
      if (n == 0) return -2;
      memcpy(buffer, k.in.data(), n);
      k.in.erase(0, n);
      return int32_t(n);
    };
    t.sendSome = [](void* c, int32_t slot, const uint8_t* bytes, int32_t length) -> int32_t {
      Connection& k = (*static_cast<Network*>(c))[slot];
      if (k.failing) return -1;
      size_t n = size_t(length);
      if (n > k.room) n = k.room;
      if (n == 0) return -2;
      k.out.append(reinterpret_cast<const char*>(bytes), n);
      if (k.room != SIZE_MAX) k.room -= n;
      return int32_t(n);
    };
    t.close = [](void* c, int32_t slot) { (*static_cast<Network*>(c))[slot].closedByHost = true; };
    t.nowMs = [](void* c) { return static_cast<Network*>(c)->now; };
    t.setSendBuffer = [](void* c, int32_t, int32_t bytes) { static_cast<Network*>(c)->sendBufferSet = bytes; };
    return t;
  }
};

// One message of a byte stream as the protocol lays it out.
struct Message {
  uint8_t type = 0;
  uint16_t to = 0;
  uint16_t from = 0;
  std::string payload;
};

// Splits a stream into whole messages; false when it does not end on a message boundary.
inline bool SplitMessages(const std::string& stream, std::vector<Message>& out) {
  out.clear();
  size_t at = 0;
  while (at + kSessionHeaderSize <= stream.size()) {
    const uint8_t* h = reinterpret_cast<const uint8_t*>(stream.data() + at);
    uint16_t length = GetU16(h + 1);
    if (length > kSessionMaxPayload || at + kSessionHeaderSize + length > stream.size()) return false;
    out.push_back(Message{h[0], GetU16(h + 3), GetU16(h + 5), stream.substr(at + kSessionHeaderSize, length)});
    at += size_t(kSessionHeaderSize) + length;
  }
  return at == stream.size();
}

inline std::string Wire(uint8_t type, uint16_t to, uint16_t from, const std::string& payload = "") {
  SessionMessage m;
  MakeSessionMessage(m, type, to, from);
  SetSessionPayload(m, payload.data(), int32_t(payload.size()));
  uint8_t bytes[kSessionHeaderSize + kSessionMaxPayload];
  int32_t size = 0;
  EncodeSessionMessage(m, bytes, size);
  return std::string(reinterpret_cast<const char*>(bytes), size_t(size));
}

inline std::string CreateWire(const char* name, uint8_t hidden = 0) {
  SessionMessage m;
  MakeSessionMessage(m, kSessionCreatePlayer, kSessionServerId, 0);
  BuildCreatePayload(m, hidden, name);
  return Wire(kSessionCreatePlayer, kSessionServerId, 0,
              std::string(reinterpret_cast<const char*>(m.payload), kSessionCreatePayloadSize));
}

}  // namespace sessionfake
