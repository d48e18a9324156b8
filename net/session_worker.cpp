// The session worker: all reading from the network, the member's deliveries and, on the
// host, accepting clients, keeping the player list, routing texts and answering requests.
#include <new>
#include <vector>

#include "net/net_session.h"
#include "net/session_lock.h"
#include "net/socket_layer.h"
#include "net/threads.h"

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

struct SessionClient {
  int32_t slot = -1;
  SessionStream stream;
};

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
};

bool StopWanted(NetSession* s) {
  SessionHold hold(s->lock);
  return s->stopRequest != 0;
}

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
  if (position != last) w.clients[position] = w.clients[last];
  w.clients[last].slot = -1;
  w.clients[last].stream.filled = 0;
  w.clientCount = last;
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

// Host: one client message served; false when a stop request cut the sends short.
bool ServeClientMessage(NetSession* s, WorkerState& w, int32_t origin, const SessionMessage& m) {
  // A connection given up earlier in this cycle no longer speaks for anyone.
  if (ClientPosition(w, origin) < 0) return true;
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
    if (StopWanted(s)) return false;
    SessionMessage& out = w.outgoing;
    MakeSessionMessage(out, send.type, send.to, send.from);
    SetSessionPayload(out, send.payload, send.length);
    // A send that failed may have left part of a message behind: that stream is lost.
    if (!SendSessionMessage(send.slot, out)) DropClient(s, w, position);
  }
  return true;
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

// Steps 4 to 7 over what this cycle read. False when a stop request came during the sends.
bool HandleIncoming(NetSession* s, WorkerState& w) {
  bool keepGoing = true;
  while (SessionMessageNode* node = s->incoming.PopFront()) {
    const SessionMessage& m = node->message;
    if (node->origin >= 0) {
      if (keepGoing) keepGoing = ServeClientMessage(s, w, node->origin, m);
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
  return keepGoing;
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
  if (!HandleIncoming(s, w)) return false;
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
