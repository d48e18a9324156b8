// The session worker: all reading from the network, the member's deliveries and, on the
// host, accepting clients, keeping the player list, routing texts and answering requests.
//
// The host never waits on a client: what it sends a client goes to that client's queue,
// which takes what the connection accepts without blocking at the end of every cycle. A
// client whose queue outgrows its cap, or that takes nothing for the I/O time-out, is dropped
// as a closed one is, and everyone else is served meanwhile.
#include <new>
#include <utility>
#include <vector>

#include "net/net_session.h"
#include "net/session_lock.h"
#include "net/socket_layer.h"
#include "net/threads.h"
#include "platform/system.h"

namespace {

enum class ReadResult { Message, Nothing, Failure, Closed, Malformed };

// Takes at most one message from the connection without waiting: bytes of a message that
// has not fully arrived stay in the stream until a later cycle.
ReadResult ReadSessionMessage(int32_t slot, SessionStream& stream, SessionRole role, SessionMessage& out) {
  for (;;) {
    int32_t want = stream.Wanted();
    if (want > 0) {
      int32_t n = SocketReceive(slot, stream.Room(), want, false);
      if (n == -2) return ReadResult::Nothing;
      if (n == 0) return ReadResult::Closed;
      if (n < 0) return ReadResult::Failure;
      stream.Commit(n);
    }
    SessionParse r = stream.Take(role, out);
    if (r == SessionParse::Message) return ReadResult::Message;
    if (r == SessionParse::Malformed) return ReadResult::Malformed;
  }
}

// Bytes on their way to one client, oldest first.
struct Outgoing {
  std::vector<uint8_t> bytes;
  size_t sent = 0;            // the front bytes already gone
  int64_t stalledSince = 0;   // ms: when the bytes waiting last moved (or began to wait)

  size_t Pending() const { return bytes.size() - sent; }
  void Clear() {
    bytes.clear();
    sent = 0;
  }
};

struct SessionClient {
  int32_t slot = -1;
  SessionStream stream;
  Outgoing out;
};

int64_t NowMs() { return platform::MonotonicNanoseconds() / 1000000; }

struct WorkerState {
  SessionClient clients[kSessionMaxClients];
  int32_t clientCount = 0;
  SessionStream serverStream;
  SessionHostState host;
  SessionHostActions actions;
  std::vector<uint16_t> dropped;
  std::vector<SessionMessage> announcements;
  SessionMessage message;
  SessionMessage outgoing;
  int32_t stallLimitMs = 0;
};

void QueueIncoming(NetSession* s, int32_t origin, const SessionMessage& m) {
  SessionMessageNode* node = new (std::nothrow) SessionMessageNode;
  if (!node) return;  // out of memory: the message is lost, the worker goes on
  node->origin = origin;
  node->message = m;
  s->incoming.PushBack(node);
}

void NoteLeavers(NetSession* s, const std::vector<uint16_t>& ids) {
  if (ids.empty()) return;
  SessionHold hold(s->lock);
  if (!s->notifyLeavers) return;
  for (uint16_t id : ids) s->leftPlayers.Push(id);
}

int32_t ClientPosition(const WorkerState& w, int32_t slot) {
  for (int32_t i = 0; i < w.clientCount; ++i)
    if (w.clients[i].slot == slot) return i;
  return -1;
}

// Its players go, the connection is closed and the last entry fills the gap.
void DropClient(NetSession* s, WorkerState& w, int32_t position) {
  int32_t slot = w.clients[position].slot;
  w.dropped.clear();
  HostDropConnection(w.host, slot, w.dropped);
  NoteLeavers(s, w.dropped);
  SocketClose(slot);
  int32_t last = w.clientCount - 1;
  if (position != last) w.clients[position] = std::move(w.clients[last]);
  w.clients[last].slot = -1;
  w.clients[last].stream.filled = 0;
  w.clients[last].out.Clear();
  w.clientCount = last;
}

// Queues a whole message for the client; false when the queue would pass its cap.
bool Enqueue(SessionClient& c, const SessionMessage& m) {
  uint8_t wire[kSessionHeaderSize + kSessionMaxPayload];
  int32_t size = 0;
  if (!EncodeSessionMessage(m, wire, size)) return true;
  if (c.out.Pending() + size_t(size) > size_t(kSessionOutgoingLimit)) return false;
  if (c.out.Pending() == 0) {
    c.out.Clear();
    c.out.stalledSince = NowMs();
  }
  c.out.bytes.insert(c.out.bytes.end(), wire, wire + size);
  return true;
}

enum class FlushResult { Done, Moved, Waiting, Lost };

// Hands the client what its connection takes now. Lost: the connection failed, or it has
// taken nothing for the stall limit.
FlushResult Flush(SessionClient& c, int64_t now, int32_t stallLimitMs) {
  Outgoing& out = c.out;
  if (out.Pending() == 0) return FlushResult::Done;
  bool moved = false;
  while (out.Pending() > 0) {
    size_t want = out.Pending();
    if (want > size_t(INT32_MAX)) want = size_t(INT32_MAX);
    int32_t n = SocketSendSome(c.slot, out.bytes.data() + out.sent, int32_t(want));
    if (n < 0 && n != -2) return FlushResult::Lost;
    if (n <= 0) break;
    out.sent += size_t(n);
    out.stalledSince = now;
    moved = true;
  }
  if (out.Pending() == 0) {
    out.Clear();
    return FlushResult::Moved;
  }
  // Keep the queue from growing at its front.
  if (out.sent >= size_t(kSessionOutgoingLimit) / 4) {
    out.bytes.erase(out.bytes.begin(), out.bytes.begin() + long(out.sent));
    out.sent = 0;
  }
  if (!moved && now - out.stalledSince >= stallLimitMs) return FlushResult::Lost;
  return moved ? FlushResult::Moved : FlushResult::Waiting;
}

// Host: every client's queue, once per cycle. True when bytes moved or a client went.
bool FlushClients(NetSession* s, WorkerState& w) {
  bool busy = false;
  int64_t now = NowMs();
  for (int32_t position = 0; position < w.clientCount; ++position) {
    FlushResult r = Flush(w.clients[position], now, w.stallLimitMs);
    if (r == FlushResult::Lost) {
      DropClient(s, w, position);
      busy = true;
    } else if (r == FlushResult::Moved) {
      busy = true;
    }
  }
  return busy;
}

// Step 1: every local player waiting to be announced is sent to the host.
void AnnouncePlayers(NetSession* s, WorkerState& w, bool& busy) {
  w.announcements.clear();
  {
    SessionHold hold(s->lock);
    for (SessionPlayer* p = s->localPlayers.head; p; p = p->next) {
      if (p->id != kPlayerStateWaiting) continue;
      w.announcements.emplace_back();
      SessionMessage& m = w.announcements.back();
      MakeSessionMessage(m, kSessionCreatePlayer, kSessionServerId, 0);
      BuildCreatePayload(m, p->hidden, p->name);
      p->id = kPlayerStateAnnounced;
    }
  }
  for (const SessionMessage& m : w.announcements) {
    SendOnServerSlot(s, m);
    busy = true;
  }
}

// Host: one client message served; its sends go to the queues of their connections.
void ServeClientMessage(NetSession* s, WorkerState& w, int32_t origin, const SessionMessage& m) {
  // A connection given up earlier in this cycle no longer speaks for anyone.
  if (ClientPosition(w, origin) < 0) return;
  bool accepting;
  {
    SessionHold hold(s->lock);
    accepting = s->acceptJoins != 0;
  }
  HostHandleMessage(w.host, origin, m, accepting, w.actions);
  NoteLeavers(s, w.actions.left);
  for (const SessionHostSend& send : w.actions.sends) {
    int32_t position = ClientPosition(w, send.slot);
    if (position < 0) continue;
    SessionMessage& out = w.outgoing;
    MakeSessionMessage(out, send.type, send.to, send.from);
    SetSessionPayload(out, send.payload, send.length);
    if (!Enqueue(w.clients[position], out)) DropClient(s, w, position);
  }
}

// Member: a text from the server connection goes to the inbox of the local player it names.
void DeliverText(NetSession* s, SessionMessageNode* node) {
  SessionHold hold(s->lock);
  uint16_t to = node->message.to;
  if (IsSessionPlayerId(to)) {
    for (SessionPlayer* p = s->localPlayers.head; p; p = p->next) {
      if (p->id != to || p->abandoned) continue;
      if (p->inbox.count < kSessionInboxLimit) {
        p->inbox.PushBack(node);
        return;
      }
      break;
    }
  }
  hold.Release();
  delete node;
}

void FileReply(NetSession* s, SessionMessageNode* node) {
  SessionHold hold(s->lock);
  if (s->replies.count < kSessionReplyLimit) {
    s->replies.PushBack(node);
    return;
  }
  hold.Release();
  delete node;
}

// Member: the oldest announced player takes the id. A player whose wait gave up takes it
// too, and the id is handed straight back to the host.
void TakePlayerId(NetSession* s, uint16_t id) {
  if (!IsSessionPlayerId(id)) return;
  uint16_t giveBack = 0;
  {
    SessionHold hold(s->lock);
    for (SessionPlayer* p = s->localPlayers.head; p; p = p->next) {
      if (p->id != kPlayerStateAnnounced) continue;
      if (p->abandoned) {
        s->localPlayers.Unlink(p);
        p->inbox.Clear();
        delete p;
        giveBack = id;
      } else {
        p->id = id;
      }
      break;
    }
  }
  if (giveBack) {
    SessionMessage bye;
    MakeSessionMessage(bye, kSessionRemovePlayer, kSessionServerId, giveBack);
    SendOnServerSlot(s, bye);
  }
}

// Steps 4 to 7 over what this cycle read.
void HandleIncoming(NetSession* s, WorkerState& w) {
  while (SessionMessageNode* node = s->incoming.PopFront()) {
    const SessionMessage& m = node->message;
    if (node->origin >= 0) {
      ServeClientMessage(s, w, node->origin, m);
      delete node;
    } else if (m.type == kSessionText) {
      DeliverText(s, node);
    } else if (m.from == kSessionServerId && m.type >= 100) {
      FileReply(s, node);
    } else if (m.from == kSessionServerId && m.type == kSessionPlayerCreated) {
      TakePlayerId(s, m.to);
      delete node;
    } else {
      delete node;
    }
  }
}

// One worker cycle; false when the session ends.
bool Cycle(NetSession* s, WorkerState& w, int32_t listenSlot, int32_t serverSlot) {
  bool busy = false;
  {
    SessionHold hold(s->lock);
    if (s->stopRequest || s->serverBroken) return false;
  }
  AnnouncePlayers(s, w, busy);

  for (int32_t i = 0; i < kSessionServerReadsPerCycle; ++i) {
    ReadResult r = ReadSessionMessage(serverSlot, w.serverStream, SessionRole::Member, w.message);
    if (r == ReadResult::Message) {
      QueueIncoming(s, -1, w.message);
      busy = true;
      continue;
    }
    if (r == ReadResult::Closed || r == ReadResult::Malformed) {
      s->incoming.Clear();
      return false;
    }
    break;
  }

  if (listenSlot >= 0) {
    bool accepting;
    {
      SessionHold hold(s->lock);
      accepting = s->acceptJoins != 0;
    }
    if (accepting && w.clientCount < kSessionMaxClients) {
      int32_t slot = TcpAccept(listenSlot);
      if (slot >= 0) {
        SocketSetSendBuffer(slot, kSessionClientSendBuffer);
        w.clients[w.clientCount].slot = slot;
        w.clients[w.clientCount].stream.filled = 0;
        ++w.clientCount;
        busy = true;
      }
    }
    // One message per client per cycle, so a busy client cannot starve the others. An entry
    // moved into a freed position waits for the next cycle.
    for (int32_t position = 0; position < w.clientCount; ++position) {
      SessionClient& c = w.clients[position];
      ReadResult r = ReadSessionMessage(c.slot, c.stream, SessionRole::Host, w.message);
      if (r == ReadResult::Message) {
        QueueIncoming(s, c.slot, w.message);
        busy = true;
      } else if (r == ReadResult::Closed || r == ReadResult::Malformed) {
        DropClient(s, w, position);
        busy = true;
      }
    }
  }

  if (s->incoming.count) busy = true;
  HandleIncoming(s, w);
  if (listenSlot >= 0 && FlushClients(s, w)) busy = true;
  if (!busy) ThreadSleep(10);
  return true;
}

}  // namespace

int32_t SessionThread(void* argument) {
  NetSession* s = static_cast<NetSession*>(argument);
  WorkerState* w = new (std::nothrow) WorkerState;
  int32_t listenSlot, serverSlot;
  {
    SessionHold hold(s->lock);
    listenSlot = s->listenSlot;
    serverSlot = s->serverSlot;
    if (w) {
      // The server list is the worker's alone while it runs.
      w->host.players = s->serverPlayers;
      w->host.nextPlayerId = s->nextPlayerId;
      s->serverPlayers = SessionPlayerList{};
      w->stallLimitMs = NetIoTimeoutMilliseconds();
    }
  }
  if (w) {
    while (Cycle(s, *w, listenSlot, serverSlot)) {
    }
  }
  {
    SessionHold hold(s->lock);
    if (w) {
      for (int32_t i = 0; i < w->clientCount; ++i) SocketClose(w->clients[i].slot);
      s->serverPlayers = w->host.players;
      s->nextPlayerId = w->host.nextPlayerId;
    }
    s->running = 0;
    s->stopRequest = 1;
  }
  delete w;
  SessionTeardown(s);
  return 0;
}
