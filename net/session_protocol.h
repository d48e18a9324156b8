// The multiplayer session's wire format, its records and the host's routing rules. All of
// it is pure: byte buffers in, messages and actions out, no sockets and no locks, so the
// worker, the tests and the fuzzer share exactly the same parsing and dispatch.
#pragma once
#include <cstdint>
#include <vector>

constexpr int32_t kSessionHeaderSize = 7;
constexpr int32_t kSessionMaxPayload = 1024;
constexpr uint16_t kSessionDefaultPort = 27910;
constexpr int32_t kSessionNameSize = 128;  // 127 characters and the terminator
constexpr int32_t kSessionCreatePayloadSize = 136;

enum SessionMessageType : uint8_t {
  kSessionCreatePlayer = 1,
  kSessionPlayerCreated = 2,
  kSessionText = 3,
  kSessionRemovePlayer = 4,
  // Host to every member: the ids in the payload (u16 each) left the session. Members that
  // do not know the type ignore it; an id is handed out again only once this has gone out
  // to every connection.
  kSessionPlayersLeft = 5,
  kSessionPlayerCount = 101,
  kSessionIdByIndex = 102,
  kSessionNameOfId = 103,
  kSessionPing = 104,
};

constexpr uint16_t kSessionServerId = 0;
constexpr uint16_t kSessionFirstPlayerId = 101;
constexpr uint16_t kSessionLastPlayerId = 0xFEFF;
constexpr uint16_t kPlayerStateMade = 0xFF00;
constexpr uint16_t kPlayerStateWaiting = 0xFFFE;
constexpr uint16_t kPlayerStateAnnounced = 0xFFFC;
// A local player whose create the host refused (a type-2 answer to 0).
constexpr uint16_t kPlayerStateRefused = 0xFFFD;
constexpr uint16_t kSessionEverybody = 0xFFFF;

// Bounds that keep what a peer can make us hold finite. Past a cap the newest is dropped.
constexpr int32_t kSessionMaxClients = 128;
// Players one connection may own (BRINDLE_SESSION_PLAYERS_PER_CONNECTION); hidden players do not
// count, so a connection at the cap can still make its query player and ask. They have a bound
// of their own: the query player, and one whose late id is on its way back to the host.
constexpr int32_t kSessionPlayersPerClient = 256;
constexpr int32_t kSessionHiddenPerClient = 2;
// The highest value keeps 128 full connections inside the id range, hidden players included,
// so live players alone never use it up.
constexpr int32_t kSessionPlayersPerClientHighest =
    (kSessionLastPlayerId - kSessionFirstPlayerId + 1) / kSessionMaxClients - kSessionHiddenPerClient;
constexpr int32_t kSessionInboxLimit = 256;
constexpr int32_t kSessionReplyLimit = 64;
constexpr int32_t kSessionLeftLimit = 4096;
// Messages taken from the server connection per worker cycle; one per client per cycle.
constexpr int32_t kSessionServerReadsPerCycle = 256;

inline bool IsSessionPlayerId(uint16_t id) { return id >= 1 && id <= kSessionLastPlayerId; }

struct SessionMessage {
  uint8_t type = 0;
  uint16_t length = 0;  // payload bytes, 0 to 1024
  uint16_t to = 0;
  uint16_t from = 0;
  // One byte more than the longest payload: a received payload is always zero-terminated.
  uint8_t payload[kSessionMaxPayload + 1] = {};
};

inline void PutU16(uint8_t* at, uint16_t v) {
  at[0] = uint8_t(v);
  at[1] = uint8_t(v >> 8);
}
inline uint16_t GetU16(const uint8_t* at) { return uint16_t(at[0] | at[1] << 8); }

void EncodeSessionHeader(const SessionMessage& message, uint8_t out[kSessionHeaderSize]);
// Fills type, length, to and from; false when the length is above 1024.
bool DecodeSessionHeader(const uint8_t in[kSessionHeaderSize], SessionMessage& out);
// Header and payload as one buffer of 7 + length bytes (false for a length above 1024).
bool EncodeSessionMessage(const SessionMessage& message, uint8_t* out, int32_t& size);

// Sets the message to a header with the given fields and no payload.
void MakeSessionMessage(SessionMessage& message, uint8_t type, uint16_t to, uint16_t from);
void SetSessionPayload(SessionMessage& message, const void* bytes, int32_t length);
// The create-player payload: owner -1, state 0xFFFE, hidden, reserved, the name.
void BuildCreatePayload(SessionMessage& message, uint8_t hidden, const char* name);
// The name of a create payload, cut at 127 characters and terminated.
void ReadCreateName(const SessionMessage& message, char name[kSessionNameSize]);

// Who reads a connection: the host reads its clients, a member reads the server connection.
enum class SessionRole { Host, Member };
// A whole message that breaks the protocol for that reader; the connection is then given up.
bool SessionMessageMalformed(SessionRole role, const SessionMessage& message);

enum class SessionParse { NeedMore, Message, Malformed };

// Reassembly of one connection's byte stream. Receives are asked only for the bytes that
// complete the current header or message, so a stream never holds more than one message
// and a half-arrived one waits here instead of holding the reader.
struct SessionStream {
  uint8_t bytes[kSessionHeaderSize + kSessionMaxPayload];
  int32_t filled = 0;

  // Bytes still missing: header first, then payload. 0 once a message is whole or the
  // header announced more than 1024 bytes.
  int32_t Wanted() const;
  uint8_t* Room() { return bytes + filled; }
  void Commit(int32_t n) { filled += n; }
  // Copies up to Wanted() bytes from data; the number taken.
  int32_t Feed(const uint8_t* data, int32_t n);
  // The message once whole (the stream then starts over), or why not.
  SessionParse Take(SessionRole role, SessionMessage& out);
};

// Queued message records.
struct SessionMessageNode {
  SessionMessageNode* next = nullptr;
  int32_t origin = -1;  // the client connection it came over; -1 for the server connection
  SessionMessage message;
};

struct SessionMessageQueue {
  SessionMessageNode* head = nullptr;
  SessionMessageNode* tail = nullptr;
  int32_t count = 0;

  void PushBack(SessionMessageNode* node);
  SessionMessageNode* PopFront();
  void Clear();
};

struct SessionPlayer {
  SessionPlayer* next = nullptr;
  int32_t owner = -1;  // server list: the connection it was created over; -1 for local players
  uint16_t id = kPlayerStateMade;
  uint8_t hidden = 0;
  // A local player whose wait gave up after it was announced: it still takes its id when
  // the late answer comes, which is then handed back to the host.
  uint8_t abandoned = 0;
  char name[kSessionNameSize] = {};
  SessionMessageQueue inbox;
};

struct SessionPlayerList {
  SessionPlayer* head = nullptr;
  SessionPlayer* tail = nullptr;
  int32_t count = 0;

  void Append(SessionPlayer* player);
  // Unlinks the player (not freed).
  void Unlink(SessionPlayer* player);
  // Frees every player with its inbox.
  void Clear();
};

// Ids of players that left; taken newest first.
struct SessionIdNode {
  SessionIdNode* next = nullptr;
  uint16_t id = 0;
};
struct SessionIdQueue {
  SessionIdNode* head = nullptr;
  SessionIdNode* tail = nullptr;
  int32_t count = 0;

  // False when full or out of memory (the id is dropped).
  bool Push(uint16_t id);
  // The newest id, 0 when empty.
  uint16_t PopNewest();
  void Clear();
};

// The host's server part: every player of the session and the ids in use.
struct SessionHostState {
  SessionPlayerList players;
  // One bit per id, set while a player holds it and while its leaving is still being told.
  uint64_t idsTaken[0x10000 / 64] = {};
  // One bit per id: the player that last had it was hidden (set at each create).
  uint64_t idsHidden[0x10000 / 64] = {};
  int32_t playersPerConnection = kSessionPlayersPerClient;

  bool IdTaken(uint16_t id) const { return (idsTaken[id >> 6] >> (id & 63)) & 1; }
  bool IdHidden(uint16_t id) const { return (idsHidden[id >> 6] >> (id & 63)) & 1; }
  void MarkId(uint16_t id, bool taken);
  void MarkHidden(uint16_t id, bool hidden);
  // The lowest id of 101 to 0xFEFF that is free; 0 when every one is taken.
  uint16_t LowestFreeId() const;
};

// One message the host sends: header fields and a payload that lives until the sends run.
struct SessionHostSend {
  int32_t slot;
  uint8_t type;
  uint16_t to;
  uint16_t from;
  uint16_t length;
  const uint8_t* payload;
};

struct SessionHostActions {
  std::vector<SessionHostSend> sends;
  std::vector<uint16_t> left;  // ids of players removed, in list order
  uint8_t answer[kSessionNameSize] = {};
};

// The sender rule: a message over a client connection is served only when it is a create
// request or comes from a player created over that same connection.
bool HostSenderAllowed(const SessionHostState& host, int32_t origin, const SessionMessage& message);
// Serves one message that arrived over the client connection `origin`. The sends refer to
// the message's payload or to actions.answer. A create takes the lowest free id, and one the
// host cannot serve is answered with a type 2 to 0, so that the member's waiting players keep
// their order; the ids of removed players stay taken until HostReleaseIds.
void HostHandleMessage(SessionHostState& host, int32_t origin, const SessionMessage& message, bool acceptJoins,
                       SessionHostActions& actions);
// Removes every player created over the connection; their ids go to `left` in list order and
// stay taken until HostReleaseIds.
void HostDropConnection(SessionHostState& host, int32_t origin, std::vector<uint16_t>& left);
// Ids whose leaving every member has been told of: they can be handed out again.
void HostReleaseIds(SessionHostState& host, const std::vector<uint16_t>& ids);
// Marks the ids of the players already on the list (a list carried over into a new worker).
void HostMarkListedIds(SessionHostState& host);
int32_t HostPlayersOwnedBy(const SessionHostState& host, int32_t origin);
