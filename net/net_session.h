// The multiplayer session: the state the main thread and the session worker share, the
// worker itself and the steps that start, stop and free a session.
//
// Locking: `lock` guards every field both threads touch (local players and their inboxes,
// replies, leftPlayers, the flags, the slot fields). `sendLock` is held across each whole
// message on serverSlot and while the teardown closes it, so messages of the two threads
// never interleave and a send never reaches a slot that was closed and handed out again.
// Order: sendLock before lock. Neither is held while sleeping; lock is never held while
// sending or receiving. The host's client table, its queues and the server list
// (session_host) belong to the worker alone and take no lock; the worker takes `lock` only
// to read acceptJoins once a cycle and to note the players that left.
#pragma once
#include <cstdint>

#include "mutex.h"
#include "session_host.h"
#include "session_protocol.h"
// The shutdown releases the socket layer after the session.
#include "socket_layer.h"

struct NetSession {
  uint16_t nextPlayerId = kSessionFirstPlayerId;
  uint16_t queryPlayerId = 0;
  int32_t listenSlot = -1;
  int32_t serverSlot = -1;
  SessionPlayerList localPlayers;
  SessionPlayerList serverPlayers;  // host: the worker's alone while it runs
  uint8_t notifyLeavers = 0;
  uint8_t stopRequest = 1;
  uint8_t running = 0;
  uint8_t acceptJoins = 1;
  MutexHandle lock = nullptr;
  SessionMessageQueue incoming;  // the worker's alone
  SessionMessageQueue replies;
  SessionIdQueue leftPlayers;

  MutexHandle sendLock = nullptr;
  // A send on serverSlot failed part-way: the stream can no longer be trusted, so nothing
  // more is sent on it and the worker ends the session.
  uint8_t serverBroken = 0;
  // The socket-layer reference taken by hosting or joining, given back once.
  uint8_t holdsNetReference = 0;
  // The code of the step that ended the session or broke its connection, whichever thread
  // met it; the commands that then fail leave it as their thread's last error. 0 while none;
  // a new session starts without one.
  int32_t failure = 0;
  // The host's limits, set by hosting before the worker starts, which takes them.
  SessionHostSettings hostSettings;
  // Main thread only: the joinable worker (0 when none) and the last text's sender.
  int32_t workerThread = 0;
  uint16_t lastSender = 0;
};

// The idle session of start-up.
NetSession* CreateNetSession();
// The engine's one session, made and freed by the program's life.
extern NetSession* SessionObject;
// The shutdown's session steps: a goodbye for every local player with an id, the stop
// handshake, the teardown (connections closed, the session's reference given back), the
// locks destroyed and every list, queue and the object itself freed.
void StopNetSession(NetSession* session);

// Header and payload with one send: 1 when it all went, else 0.
int32_t SendSessionMessage(int32_t slot, const SessionMessage& message);
// The same on the session's server connection under the send lock. A failed send marks the
// connection broken.
int32_t SendOnServerSlot(NetSession* session, const SessionMessage& message);

// Records why the session ended (the first reason stays).
void NoteSessionFailure(NetSession* session, int32_t code);
// Sets the calling thread's last error to the session's failure, or to `otherwise` when it
// has none.
void LeaveSessionFailure(NetSession* session, int32_t otherwise);

// The worker routine; the argument is the session. Returns 0 when the session ends.
int32_t SessionThread(void* session);
// Main thread: queues a local player (null name: the hidden query player) and waits for
// its id, about 5 s at most; 0 when none came.
uint16_t CreatePlayerAndWait(NetSession* session, const char* name);

// Asks a running worker to end, waits until it cleared running, joins it, then tears the
// session down. Lists are kept.
void SessionStop(NetSession* session);
// Closes the listen and server connections, gives back the reference once and resets the
// flags; safe to run twice. The caller's last error is kept: it tells why the session went.
void SessionTeardown(NetSession* session);
// Empties the player lists and queues a new session starts from (no worker may run).
void SessionEmpty(NetSession* session);
