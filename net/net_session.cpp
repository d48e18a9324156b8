/*
 * Creates, stops and frees the session object and carries the calls through which its users meet
 * the worker thread. A new player travels as a list node whose id field doubles as its state: the
 * caller appends it, then polls under the lock until a real id or a refusal shows. Sends to the
 * server share one path that turns a failure into a lasting broken mark, after which further sends
 * fail without reaching the socket. The end keeps a fixed order: goodbyes while the connection is
 * open, stop request, wait, join, teardown, and only then the locks and the object.
 */
#include "net/net_session.h"

#include <cstring>
#include <new>
#include <vector>

#include "net/session_lock.h"
#include "net/socket_layer.h"
#include "net/threads.h"
#include "runtime/error_words.h"

NetSession* SessionObject = nullptr;

NetSession* CreateNetSession() {
  NetSession* s = new (std::nothrow) NetSession;
  if (!s) FatalOutOfMemory();
  if (MutexInit(&s->lock) != kMutexOk || MutexInit(&s->sendLock) != kMutexOk) FatalOutOfMemory();
  return s;
}

int32_t SendSessionMessage(int32_t slot, const SessionMessage& message) {
  uint8_t wire[kSessionHeaderSize + kSessionMaxPayload];
  int32_t size = 0;
  if (!EncodeSessionMessage(message, wire, size)) return 0;
  return SocketSend(slot, wire, size) == size ? 1 : 0;
}

void NoteSessionFailure(NetSession* s, int32_t code) {
  SessionHold hold(s->lock);
  if (s->failure == 0) s->failure = code;
}

void LeaveSessionFailure(NetSession* s, int32_t otherwise) {
  int32_t code;
  {
    SessionHold hold(s->lock);
    code = s->failure;
  }
  SetNetLastError(code ? code : otherwise);
}

int32_t SendOnServerSlot(NetSession* s, const SessionMessage& message) {
  SessionHold sending(s->sendLock);
  int32_t slot;
  {
    SessionHold hold(s->lock);
    // The lock is dropped before the send, yet the slot stays valid: the teardown needs sendLock,
    // held here, before it can close it.
    slot = s->serverBroken ? -1 : s->serverSlot;
  }
  if (slot < 0) {
    LeaveSessionFailure(s, kNetErrorNotConnected);
    return 0;
  }
  if (SendSessionMessage(slot, message)) return 1;
  int32_t why = NetLastError();
  SessionHold hold(s->lock);
  s->serverBroken = 1;
  // Zero means no failure, so a send that left no error code is recorded as aborted.
  if (s->failure == 0) s->failure = why ? why : kNetErrorAborted;
  return 0;
}

void SessionTeardown(NetSession* s) {
  const int32_t why = NetLastError();
  SessionHold sending(s->sendLock);
  SessionHold hold(s->lock);
  if (s->listenSlot != -1) SocketClose(s->listenSlot);
  if (s->serverSlot != -1) SocketClose(s->serverSlot);
  s->listenSlot = -1;
  s->serverSlot = -1;
  if (s->holdsNetReference) {
    s->holdsNetReference = 0;
    NetShutdown();
  }
  // Back to the values of an idle session, but `failure` stays, so that later commands can still
  // say why it ended; SessionEmpty clears it.
  s->stopRequest = 1;
  s->running = 0;
  s->acceptJoins = 1;
  s->nextPlayerId = kSessionFirstPlayerId;
  s->queryPlayerId = 0;
  s->serverBroken = 0;
  // Closing says nothing the caller asked about.
  SetNetLastError(why);
}

void SessionStop(NetSession* s) {
  bool wasRunning;
  {
    SessionHold hold(s->lock);
    wasRunning = s->running != 0;
    if (wasRunning) s->stopRequest = 1;
  }
  // The worker looks at the request at the start of every cycle; each of its sends is
  // bounded, so this ends.
  while (wasRunning) {
    ThreadSleep(50);
    SessionHold hold(s->lock);
    wasRunning = s->running != 0;
  }
  // A worker that ended by itself has already cleared `running`, so the wait above is skipped, but
  // its thread must still be joined before the connections close.
  if (s->workerThread > 0) {
    ThreadJoin(s->workerThread, nullptr);
    s->workerThread = 0;
  }
  SessionTeardown(s);
}

void SessionEmpty(NetSession* s) {
  SessionHold hold(s->lock);
  s->localPlayers.Clear();
  s->serverPlayers.Clear();
  s->leftPlayers.Clear();
  s->replies.Clear();
  s->incoming.Clear();
  s->nextPlayerId = kSessionFirstPlayerId;
  // The hidden query player went with localPlayers, so the next request has to make a new one.
  s->queryPlayerId = 0;
  s->failure = 0;
}

void StopNetSession(NetSession* s) {
  if (!s) return;
  // The ids are copied out first because SendOnServerSlot takes sendLock and then `lock`; calling
  // it with `lock` held would reverse that order.
  std::vector<uint16_t> goodbyes;
  {
    SessionHold hold(s->lock);
    for (SessionPlayer* p = s->localPlayers.head; p; p = p->next)
      if (IsSessionPlayerId(p->id) && !p->abandoned) goodbyes.push_back(p->id);
  }
  for (uint16_t id : goodbyes) {
    SessionMessage bye;
    MakeSessionMessage(bye, kSessionRemovePlayer, kSessionServerId, id);
    SendOnServerSlot(s, bye);
  }
  SessionStop(s);
  MutexDestroy(&s->lock);
  MutexDestroy(&s->sendLock);
  s->leftPlayers.Clear();
  s->replies.Clear();
  s->incoming.Clear();
  s->serverPlayers.Clear();
  s->localPlayers.Clear();
  delete s;
}

uint16_t CreatePlayerAndWait(NetSession* s, const char* name) {
  SessionPlayer* player = new (std::nothrow) SessionPlayer;
  if (!player) FatalOutOfMemory();
  player->owner = -1;
  player->id = kPlayerStateWaiting;
  if (name) {
    size_t n = strnlen(name, kSessionNameSize - 1);
    memcpy(player->name, name, n);
    player->name[n] = 0;
  } else {
    player->hidden = 1;
    strcpy(player->name, "query");
  }
  {
    SessionHold hold(s->lock);
    s->localPlayers.Append(player);
  }
  // The worker never frees a local player that is still waited for, so the pointer holds.
  for (int poll = 0; poll < 250; ++poll) {
    uint16_t id;
    bool running;
    {
      SessionHold hold(s->lock);
      id = player->id;
      running = s->running != 0;
    }
    if (IsSessionPlayerId(id)) return id;
    if (id == kPlayerStateRefused) break;
    ThreadSleep(20);
    if (!running) break;
  }
  SessionHold hold(s->lock);
  // The loop's copy may predate its last sleep, so the id is read again and a late answer still
  // counts.
  if (IsSessionPlayerId(player->id)) return player->id;
  // Why no id came: the host refused, the session ended, or the wait ran out.
  int32_t why = player->id == kPlayerStateRefused ? kNetErrorSessionRefused
                : s->failure                      ? s->failure
                : s->running                      ? kNetErrorTimedOut
                                                  : kNetErrorNotConnected;
  SetNetLastError(why);
  if (player->id == kPlayerStateAnnounced) {
    // The host may still answer; the answer must not go to the next player made.
    player->abandoned = 1;
    return 0;
  }
  // No answer is due for this node, so it can go; `lock` is still held while it leaves the list.
  s->localPlayers.Unlink(player);
  player->inbox.Clear();
  delete player;
  return 0;
}
