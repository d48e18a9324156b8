#include "net/net_session.h"

NetSession* CreateNetSession() {
  NetSession* s = new NetSession;
  MutexInit(&s->mutex);
  return s;
}

static void FreePlayers(SessionPlayer* p) {
  while (p) {
    SessionPlayer* next = p->next;
    delete p;
    p = next;
  }
}

void StopNetSession(NetSession* s) {
  if (!s) return;
  if (s->listenSlot != -1) SocketClose(s->listenSlot);
  if (s->serverSlot != -1) SocketClose(s->serverSlot);
  s->listenSlot = s->serverSlot = -1;
  NetShutdown();
  s->stopRequest = 1;
  s->running = 0;
  s->acceptingJoins = 1;
  s->nextPlayerId = 101;
  s->queryPlayerId = 0;
  NetShutdown();
  MutexDestroy(&s->mutex);
  FreePlayers(s->serverPlayers);
  FreePlayers(s->localPlayers);
  delete s;
}
