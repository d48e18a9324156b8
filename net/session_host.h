// The host's side of the session worker: its client connections, from admission to drop, with
// the queues that carry what it sends them. It runs over a transport, the few socket calls
// it needs, so that tests and the fuzzer can stand in for the network. No locks here: the
// worker owns all of it and hands the ids of players that left to the shared session itself.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "session_protocol.h"
#include "socket_layer.h"

// Results as the socket layer gives them. accept: a slot or -1 (peer filled in); receive:
// bytes, 0 closed or reset, -1 failure, -2 nothing yet; sendSome: bytes taken, -2 none for now,
// -1 failure. Slots are below kSocketSlotCount.
struct SessionTransport {
  void* context = nullptr;
  int32_t (*accept)(void* context, int32_t listenSlot, NetAddress* peer) = nullptr;
  int32_t (*receive)(void* context, int32_t slot, uint8_t* buffer, int32_t size) = nullptr;
  int32_t (*sendSome)(void* context, int32_t slot, const uint8_t* bytes, int32_t length) = nullptr;
  void (*close)(void* context, int32_t slot) = nullptr;
  int64_t (*nowMs)(void* context) = nullptr;
  // Optional: the system's send buffer of a connection, in bytes, set before it is first sent to.
  void (*setSendBuffer)(void* context, int32_t slot, int32_t bytes) = nullptr;
};
// The socket layer itself.
const SessionTransport& SocketTransport();

enum class SessionRead { Message, Nothing, Failure, Closed, Malformed };
// Takes at most one message without waiting: bytes of a message that has not fully arrived
// stay in the stream until a later call.
SessionRead ReadSessionMessage(const SessionTransport& t, int32_t slot, SessionStream& stream, SessionRole role,
                               SessionMessage& out);

// Every limit of the host, with its compiled default. What is derived from one is computed
// from the setting (RelayHardLimit and QueueCompactAt below), never from the default.
struct SessionHostSettings {
  int32_t stallLimitMs = 2000;       // a client that takes nothing of its queue this long goes
  int32_t firstMessageMs = 5000;     // a new connection must have sent a whole message by then
  int32_t messageMs = 5000;          // a message begun must be whole by then
  // A connection that owns no player (whatever it has sent) goes after this long without one.
  int32_t nonMemberMs = 5000;
  // A connection without a player gives way to a newcomer at a full table (or a full share of
  // its address) only once it has been without one this long: time to send its create.
  int32_t nonMemberGraceMs = 250;
  // Connections one peer address may hold; the host's own connection is not counted.
  int32_t connectionsPerAddress = 32;
  int32_t maxConnections = kSessionMaxClients;  // the table, the host's own connection included
  int32_t acceptsPerCycle = 256;  // connections taken from the listen queue per cycle at most
  // Connections without a place that wait for their create at most at a time; past it a
  // newcomer without a place is closed at once.
  int32_t heldLimit = kSessionMaxClients;
  int32_t playersPerConnection = kSessionPlayersPerClient;
  // Relayed bytes (texts, leave notices) waiting to go to one client. A sender whose copy would
  // pass it waits with its message until the receiver has taken some.
  int32_t relayLimit = 256 * 1024;
  // Answers waiting to go to one client: only its own requests fill them, so a client that
  // lets more pile up is dropped.
  int32_t controlLimit = 64 * 1024;
  // The system's send buffer of each client connection: what a client has not taken then
  // waits in its queue, where the caps and the stall limit see it, not in the system's buffers.
  int32_t sendBuffer = 64 * 1024;
};
// Leave notices are never held back, but a client whose relay queue passes this with them is
// not reading at all.
inline size_t RelayHardLimit(const SessionHostSettings& s) { return size_t(s.relayLimit) * 2; }
// Sent bytes at the front of a queue are given back once there are this many.
inline size_t QueueCompactAt(const SessionHostSettings& s) { return size_t(s.relayLimit) / 4; }
// Every setting from the environment (names and ranges in README), each with its compiled
// default; a value that is not a whole number in the setting's range is told once and gives
// the default.
SessionHostSettings SessionHostSettingsFromEnvironment();

// Whole encoded messages on their way to one client, oldest first.
struct SessionByteQueue {
  std::vector<uint8_t> bytes;
  size_t sent = 0;        // front bytes already handed to the connection
  size_t messageEnd = 0;  // end of the message that holds byte `sent`; == sent between messages
  uint64_t queuedTotal = 0;
  uint64_t sentTotal = 0;

  size_t Pending() const { return bytes.size() - sent; }
  void Append(const uint8_t* wire, int32_t size);
  // True between two messages (or when empty); else messageEnd is the end of the one begun.
  bool AtBoundary();
  void Advance(size_t n);
  // Gives back the front that has gone, all of it or once it reaches `keep` bytes.
  void Compact(size_t keep);
};

struct SessionOutgoing {
  // Answers to the client's own requests: they go first, between whole relayed messages, so
  // a member's round trip does not wait behind everybody's texts.
  SessionByteQueue control;
  // Texts and leave notices, in the order they were routed.
  SessionByteQueue relay;
  int64_t stalledSince = 0;  // when bytes waiting last moved, or began to wait

  size_t Pending() const { return control.Pending() + relay.Pending(); }
};

struct SessionClient {
  int32_t slot = -1;
  uint64_t serial = 0;  // never reused, unlike slots
  bool own = false;     // the host's connection to itself
  bool spoke = false;   // a whole message has come
  bool sendBufferFixed = false;
  uint32_t address = 0;  // the peer's address, as the share per address counts it
  int32_t players = 0;   // players created over it and still there: a member owns one
  int64_t acceptedMs = 0;
  int64_t nonMemberSince = 0;  // accepted, or when its last player went
  // The non-member deadline has looked at this connection once: a create it found is served,
  // anything else does not buy more time.
  bool judged = false;
  int64_t messageStartedMs = 0;  // when the first byte of the message in the stream came
  SessionStream stream;
  // A message read but not served: a text (or removal) whose copies did not fit a receiver's
  // queue, or one found when a deadline came. It waits here, and nothing more is read from
  // this client until it has gone. Waiting messages go in the order they began to wait.
  bool parked = false;
  uint64_t parkedOrder = 0;
  SessionMessage parkedMessage;
  uint64_t servedCycle = 0;  // the host cycle its last waiting message went in
  // The host cycle in which this client's relay queue last turned a sender away: nobody
  // else's copies go in during that cycle, so the sender that waits longest takes the room.
  uint64_t fullCycle = 0;
  SessionOutgoing out;
};

// Ids whose leaving was queued to every connection; free again once each connection that
// was there has sent its notice on (or is gone).
struct SessionLeaveBatch {
  std::vector<uint16_t> ids;
  struct Mark {
    uint64_t serial;
    uint64_t relayTotal;
  };
  std::vector<Mark> marks;
};

struct SessionHost {
  SessionClient clients[kSessionMaxClients];
  int32_t clientCount = 0;
  int16_t positionOfSlot[kSocketSlotCount];
  uint64_t nextSerial = 1;
  SessionHostState state;
  SessionHostActions actions;
  SessionHostSettings settings;
  NetAddress ownAddress;             // the host's own end of its connection to itself
  std::vector<uint16_t> leaving;     // left, not told yet
  std::vector<SessionLeaveBatch> told;
  SessionMessage message;
  SessionMessage outgoing;
  int64_t now = 0;  // the cycle's time
  uint64_t cycle = 0;
  uint64_t parkings = 0;
  // Scratch of the room check: bytes each position would take, and the positions touched.
  size_t need[kSessionMaxClients] = {};
  std::vector<int32_t> touched;
  std::vector<int32_t> overflowing;
  std::vector<int32_t> waiting;  // positions of parked clients, longest waiting first
  // Connections dropped this cycle: closed at its end, after the owner has heard of their
  // leavers, so a peer that sees its connection close finds its players already gone.
  std::vector<int32_t> closing;
  // Connections taken that found no place, oldest first. Outside the table, each waits at
  // most the non-member grace for its create, which then takes the place of a connection
  // without a player; anything else closes it. Meanwhile it does not come back to fill the
  // listen queue.
  struct Held {
    int32_t slot;
    NetAddress peer;
    int64_t until;
    SessionStream stream;
  };
  std::vector<Held> held;
  void (*noteLeft)(void* context, const uint16_t* ids, size_t count) = nullptr;
  void* noteLeftContext = nullptr;

  SessionHost();
};

// One host pass of a worker cycle: deadlines, every waiting connection taken (into a place,
// or to wait outside the table for its create), at most one message read and served per
// client, the creates of those waiting, leave notices, every queue flushed, drops, ids
// released. The ids of the visible players that left (hidden ones are told to the members
// only) are appended to `left` and handed to `noteLeft` before the dropped connections close.
// True when anything happened.
bool HostCycle(SessionHost& host, const SessionTransport& t, int32_t listenSlot, bool acceptJoins,
               std::vector<uint16_t>& left);
// Closes every client connection (the worker's end).
void HostCloseAll(SessionHost& host, const SessionTransport& t);
