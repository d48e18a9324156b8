#include "net/net_session.h"

#include <new>
#include <mutex>

struct Mutex {
  std::mutex lock;
};

int32_t MutexInit(MutexHandle* handle) {
  if (!handle) return 22;
  *handle = new (std::nothrow) Mutex;
  return *handle ? 0 : 12;
}
int32_t MutexLock(MutexHandle* handle) {
  (*handle)->lock.lock();
  return 0;
}
int32_t MutexUnlock(MutexHandle* handle) {
  (*handle)->lock.unlock();
  return 0;
}
void MutexDestroy(MutexHandle* handle) {
  if (!handle) return;
  delete *handle;
  *handle = nullptr;
}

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

int32_t SocketSend(int32_t, const void*, int32_t length) { return length <= 0 ? 0 : -1; }
void SocketClose(int32_t) {}
void NetShutdown() {}
