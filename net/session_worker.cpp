// The session worker: all reading from the network, the member's deliveries and, on the
// host, accepting clients, keeping the player list, routing texts and answering requests.
//
// The host's part over its clients (admission, queues, relay, drops) is in session_host; here
// it is one step of the cycle, between the member's reading and its deliveries.
#include <new>
#include <utility>
#include <vector>

#include "net/net_session.h"
#include "net/session_host.h"
#include "net/session_lock.h"
#include "net/socket_layer.h"
#include "net/threads.h"

namespace {

struct WorkerState {
  SessionStream serverStream;
  SessionHost host;
  std::vector<uint16_t> left;
  std::vector<SessionMessage> announcements;
  SessionMessage message;
};

void QueueIncoming(NetSession* s, int32_t origin, const SessionMessage& m) {
  SessionMessageNode* node = new (std::nothrow) SessionMessageNode;
  if (!node) return;  // out of memory: the message is lost, the worker goes on
  node->origin = origin;
  node->message = m;
  s->incoming.PushBack(node);
}

// Told by the host pass before the leavers' connections close.
void NoteLeavers(void* context, const uint16_t* ids, size_t count) {
  NetSession* s = static_cast<NetSession*>(context);
  SessionHold hold(s->lock);
  if (!s->notifyLeavers) return;
  for (size_t i = 0; i < count; ++i) s->leftPlayers.Push(ids[i]);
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

// Member: the oldest announced player takes the id, or the refusal (id 0). A player whose
// wait gave up takes it too: an id is handed straight back to the host, a refusal just ends it.
void TakePlayerId(NetSession* s, uint16_t id) {
  if (id != 0 && !IsSessionPlayerId(id)) return;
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
        p->id = id ? id : kPlayerStateRefused;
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

// The member's steps over what this cycle read from the server connection.
void HandleIncoming(NetSession* s) {
  while (SessionMessageNode* node = s->incoming.PopFront()) {
    const SessionMessage& m = node->message;
    if (m.type == kSessionText) {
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
    SessionRead r = ReadSessionMessage(SocketTransport(), serverSlot, w.serverStream, SessionRole::Member, w.message);
    if (r == SessionRead::Message) {
      QueueIncoming(s, -1, w.message);
      busy = true;
      continue;
    }
    if (r == SessionRead::Closed || r == SessionRead::Malformed) {
      s->incoming.Clear();
      // The reason belongs to this thread; the session carries it to the commands.
      int32_t why = NetLastError();
      NoteSessionFailure(s, r == SessionRead::Malformed ? kNetErrorSessionMalformed
                            : why                      ? why
                                                       : kNetErrorSessionClosed);
      return false;
    }
    break;
  }

  // The host serves its clients as it reads them; their answers and texts wait in the
  // clients' queues, so the lock is needed only for the flag and the leavers.
  if (listenSlot >= 0) {
    bool accepting;
    {
      SessionHold hold(s->lock);
      accepting = s->acceptJoins != 0;
    }
    w.left.clear();
    if (HostCycle(w.host, SocketTransport(), listenSlot, accepting, w.left)) busy = true;
  }

  if (s->incoming.count) busy = true;
  HandleIncoming(s);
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
      w->host.settings = s->hostSettings;
      // The server list is the worker's alone while it runs.
      w->host.state.players = s->serverPlayers;
      s->serverPlayers = SessionPlayerList{};
    }
  }
  if (w) {
    HostMarkListedIds(w->host.state);
    w->host.noteLeft = NoteLeavers;
    w->host.noteLeftContext = s;
    w->host.state.playersPerConnection = w->host.settings.playersPerConnection;
    // The host's own member connection is exempt from the admission deadlines.
    if (listenSlot >= 0) w->host.ownAddress = SocketLocalAddress(serverSlot);
  }
  if (w) {
    while (Cycle(s, *w, listenSlot, serverSlot)) {
    }
  }
  {
    SessionHold hold(s->lock);
    if (w) {
      HostCloseAll(w->host, SocketTransport());
      s->serverPlayers = w->host.state.players;
      s->nextPlayerId = w->host.state.LowestFreeId();
    }
    s->running = 0;
    s->stopRequest = 1;
  }
  delete w;
  SessionTeardown(s);
  return 0;
}
