#include "net/session_commands.h"

#include <cstring>
#include <string>

#include "net/net_session.h"
#include "net/session_lock.h"
#include "net/socket_layer.h"
#include "net/threads.h"
#include "platform/system.h"
#include "system/program_objects.h"
#include "system/user_notices.h"

namespace {

constexpr int32_t kSessionConnectTimeoutMs = 5000;
// While a join's connect is not answered, another is started this often beside it.
constexpr int32_t kConnectStaggerMs = 250;
constexpr int32_t kRequestPolls = 250;
constexpr int32_t kPollMs = 20;

uint16_t SessionPort(int32_t port) { return port < 1 ? kSessionDefaultPort : uint16_t(port); }

int64_t NowMs() { return platform::MonotonicNanoseconds() / 1000000; }

bool WorkerRunning(NetSession* s) {
  SessionHold hold(s->lock);
  return s->running != 0;
}

// The first steps of hosting and joining: any earlier session ends and its lists go.
void StartFresh(NetSession* s) {
  SessionStop(s);
  SessionEmpty(s);
}

bool TakeReference(NetSession* s) {
  if (!NetInit()) return false;
  SessionHold hold(s->lock);
  s->holdsNetReference = 1;
  return true;
}

// The flags belong to the command: a stop issued the moment the worker exists is kept.
bool StartWorker(NetSession* s, bool host) {
  {
    SessionHold hold(s->lock);
    s->notifyLeavers = host ? 1 : 0;
    s->running = 1;
    s->stopRequest = 0;
  }
  int32_t handle = ThreadCreate(SessionThread, s, true);
  if (handle <= 0) {
    SessionHold hold(s->lock);
    s->running = 0;
    s->stopRequest = 1;
    return false;
  }
  s->workerThread = handle;
  return true;
}

// Sends a request to the server part and waits for the answer of the same type.
bool Request(NetSession* s, uint8_t type, const uint8_t* payload, int32_t length, SessionMessage& answer) {
  uint16_t query;
  {
    SessionHold hold(s->lock);
    query = s->queryPlayerId;
  }
  if (query == 0) {
    // On failure it has left why.
    query = CreatePlayerAndWait(s, nullptr);
    if (query == 0) return false;
    SessionHold hold(s->lock);
    s->queryPlayerId = query;
  }
  {
    SessionHold hold(s->lock);
    s->replies.Clear();
  }
  SessionMessage request;
  MakeSessionMessage(request, type, kSessionServerId, query);
  SetSessionPayload(request, payload, length);
  SendOnServerSlot(s, request);
  for (int32_t poll = 0; poll < kRequestPolls; ++poll) {
    {
      SessionHold hold(s->lock);
      while (SessionMessageNode* node = s->replies.PopFront()) {
        bool mine = node->message.type == type;
        if (mine) answer = node->message;
        delete node;
        if (mine) return true;
      }
      // A session that has ended answers nothing more.
      if (!s->running) break;
    }
    ThreadSleep(kPollMs);
  }
  // A session that ended while it waited says why; else the host was too slow.
  LeaveSessionFailure(s, kNetErrorTimedOut);
  return false;
}

}  // namespace

int32_t SessionHost(NetSession* s, int32_t port) {
  return SessionHostWith(s, SessionPort(port), SessionHostSettingsFromEnvironment());
}

int32_t SessionHostWith(NetSession* s, uint16_t port, const SessionHostSettings& settings) {
  if (!s) return 0;
  StartFresh(s);
  // The host's own connection takes one place: a table of one would take nobody else.
  if (settings.maxConnections < 2) {
    const int32_t places = settings.maxConnections;
    ReportUserFailure("session host: a table of " + std::to_string(places) + (places == 1 ? " place" : " places") +
                      " leaves none for a member beside the host's own connection; not hosting");
    SetNetLastError(kNetErrorSessionTableTooSmall);
    return 0;
  }
  if (!TakeReference(s)) return 0;
  int32_t listenSlot = TcpListen(port);
  {
    SessionHold hold(s->lock);
    s->listenSlot = listenSlot;
    s->hostSettings = settings;
  }
  if (listenSlot < 0) {
    SessionTeardown(s);
    return 0;
  }
  // The host is a member of its own session through a connection to itself, on the port the
  // listener got.
  const uint16_t bound = SessionListenPort(s);
  int32_t serverSlot = TcpConnect(ResolveHost(nullptr, bound), kSessionConnectTimeoutMs);
  {
    SessionHold hold(s->lock);
    s->serverSlot = serverSlot;
  }
  if (serverSlot < 0 || !StartWorker(s, true)) {
    SessionTeardown(s);
    return 0;
  }
  return 1;
}

// A host under a crowd can lose a connect (its listen queue full for a moment) or close a
// connection at once for want of a place: within the join's wait more connects follow the
// first one, and a join the host closed at once is made again, so that one lost connect does
// not cost the whole join. A host that refuses, or that took the connection and then did not
// answer, ends the join.
int32_t SessionJoin(NetSession* s, const char* host, int32_t port) {
  if (!s) return 0;
  const int64_t deadline = NowMs() + kSessionConnectTimeoutMs;
  NetAddress address;
  bool resolved = false;
  for (;;) {
    StartFresh(s);
    if (!TakeReference(s)) return 0;
    if (!resolved) {
      address = ResolveHost(host, SessionPort(port));
      resolved = true;
    }
    int32_t serverSlot = -1;
    int64_t left = deadline - NowMs();
    if ((address.address != 0 || address.port != 0) && left > 0)
      serverSlot = TcpConnectStaggered(address, int32_t(left), kConnectStaggerMs);
    {
      SessionHold hold(s->lock);
      s->serverSlot = serverSlot;
    }
    if (serverSlot < 0 || !StartWorker(s, false)) {
      SessionTeardown(s);
      return 0;
    }
    SessionMessage answer;
    if (Request(s, kSessionPing, nullptr, 0, answer)) return 1;
    const bool closedByHost = !WorkerRunning(s);
    SessionStop(s);
    if (!closedByHost || deadline - NowMs() <= 0) return 0;
    ThreadSleep(kPollMs);
  }
}

uint16_t SessionListenPort(NetSession* s) {
  if (!s) return 0;
  // Under the lock: a teardown closes the slot under it, so the slot read is still the listener.
  SessionHold hold(s->lock);
  return s->listenSlot < 0 ? 0 : NetToHostShort(SocketRemoteAddress(s->listenSlot).port);
}

bool SessionRunning(NetSession* s) {
  if (!s) return false;
  int32_t failure;
  {
    SessionHold hold(s->lock);
    if (s->running) return true;
    failure = s->failure;
  }
  // A session its worker ended: why is this thread's to read.
  if (failure) SetNetLastError(failure);
  return false;
}

void SessionAllowJoin(NetSession* s, bool allow) {
  if (!s) return;
  SessionHold hold(s->lock);
  s->acceptJoins = allow ? 1 : 0;
}

uint16_t SessionCreatePlayer(NetSession* s, const char* name) {
  if (!s) return 0;
  return CreatePlayerAndWait(s, name ? name : "");
}

void SessionRemovePlayer(NetSession* s, uint16_t id) {
  if (!s || !IsSessionPlayerId(id)) return;
  SessionMessage m;
  MakeSessionMessage(m, kSessionRemovePlayer, kSessionServerId, id);
  SendOnServerSlot(s, m);
}

int32_t SessionSendText(NetSession* s, uint16_t from, uint16_t to, const char* bytes, int32_t length) {
  if (!s) return 0;
  SessionMessage m;
  MakeSessionMessage(m, kSessionText, to == 0 ? kSessionEverybody : to, from);
  SetSessionPayload(m, bytes, length);
  return SendOnServerSlot(s, m);
}

bool SessionReceiveText(NetSession* s, uint16_t id, EngineString& text) {
  if (!s) return false;
  SessionMessageNode* node = nullptr;
  {
    SessionHold hold(s->lock);
    for (SessionPlayer* p = s->localPlayers.head; p; p = p->next) {
      if (p->id == id && !p->abandoned) {
        node = p->inbox.PopFront();
        break;
      }
    }
  }
  if (!node) return false;
  const SessionMessage& m = node->message;
  int32_t n = int32_t(strnlen(reinterpret_cast<const char*>(m.payload), m.length));
  text = EngineString::FromBytes(reinterpret_cast<const char*>(m.payload), n);
  s->lastSender = m.from;
  delete node;
  return true;
}

uint16_t SessionPopLeftPlayer(NetSession* s) {
  if (!s) return 0;
  SessionHold hold(s->lock);
  if (!s->notifyLeavers) return 0;
  return s->leftPlayers.PopNewest();
}

int32_t SessionPlayerCount(NetSession* s) {
  if (!SessionRunning(s)) return 0;
  SessionMessage answer;
  // A host that could not be asked is a failure, not an empty session.
  return Request(s, kSessionPlayerCount, nullptr, 0, answer) ? GetU16(answer.payload) : -1;
}

uint16_t SessionPlayerIdByIndex(NetSession* s, uint16_t index) {
  if (!s) return 0;
  uint8_t payload[2];
  PutU16(payload, index);
  SessionMessage answer;
  return Request(s, kSessionIdByIndex, payload, 2, answer) ? GetU16(answer.payload) : 0;
}

EngineString SessionPlayerName(NetSession* s, uint16_t id) {
  if (!s) return EngineString("NO_DATA");
  uint8_t payload[2];
  PutU16(payload, id);
  SessionMessage answer;
  if (!Request(s, kSessionNameOfId, payload, 2, answer)) return EngineString("NO_DATA");
  size_t limit = answer.length < 256 ? answer.length : 256;
  size_t n = strnlen(reinterpret_cast<const char*>(answer.payload), limit);
  return EngineString::FromBytes(reinterpret_cast<const char*>(answer.payload), int32_t(n));
}

int32_t NetHostSession(int32_t port) { return SessionHost(SessionObject, port); }

int32_t NetJoinSession(const EngineString& host, int32_t port) { return SessionJoin(SessionObject, host.data, port); }

void StopNetSession() {
  if (SessionObject) SessionStop(SessionObject);
}

bool NetSessionRunning() { return SessionRunning(SessionObject); }

void NetAllowJoin(int32_t flag) { SessionAllowJoin(SessionObject, flag != 0); }

uint16_t NetCreatePlayer(const EngineString& name) { return SessionCreatePlayer(SessionObject, name.data); }

void NetRemovePlayer(uint16_t id) { SessionRemovePlayer(SessionObject, id); }

int32_t NetSendText(uint16_t from, uint16_t to, const EngineString& text) {
  return SessionSendText(SessionObject, from, to, text.data, text.length);
}

EngineString NetReceiveText(uint16_t id) {
  EngineString text;
  SessionReceiveText(SessionObject, id, text);
  return text;
}

uint16_t NetLastSender() { return SessionObject ? SessionObject->lastSender : 0; }

uint16_t NetPopLeftPlayer() { return SessionPopLeftPlayer(SessionObject); }

int32_t NetPlayerCount() { return SessionPlayerCount(SessionObject); }

uint16_t NetPlayerIdByIndex(uint16_t index) { return SessionPlayerIdByIndex(SessionObject, index); }

EngineString NetPlayerName(uint16_t id) { return SessionPlayerName(SessionObject, id); }

EngineString NetLocalAddresses() {
  EngineString result;
  NetInit();
  int32_t count = 0;
  const char* list = LocalAddressList(count, "|");
  if (list && count > 0) {
    size_t n = strlen(list);
    if (n && list[n - 1] == '|') --n;
    result = EngineString::FromBytes(list, int32_t(n));
  }
  NetShutdown();
  return result;
}

EngineString NetErrorText() {
  // The program's text ends with the reason, not with a line end.
  const char* text = NetLastErrorText();
  size_t n = strlen(text);
  while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n')) --n;
  return EngineString::FromBytes(text, int32_t(n));
}
