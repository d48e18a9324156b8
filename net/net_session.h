// The multiplayer session object and what start-up and shutdown need of the socket layer.
#pragma once
#include <cstdint>

#include "net/mutex.h"
#include "net/socket_layer.h"
#include "net/threads.h"

struct SessionMessage;
struct SessionPlayer {
  SessionPlayer* next = nullptr;
  uint16_t id = 0;
};

struct NetSession {
  uint16_t nextPlayerId = 101;
  uint16_t queryPlayerId = 0;
  int32_t listenSlot = -1;
  int32_t serverSlot = -1;
  SessionPlayer* localPlayers = nullptr;
  SessionPlayer* serverPlayers = nullptr;
  uint8_t notifyLeavers = 0;
  uint8_t stopRequest = 1;
  uint8_t running = 0;
  uint8_t acceptingJoins = 1;
  MutexHandle mutex = nullptr;
};

// Makes the idle session of start-up.
NetSession* CreateNetSession();
// The shutdown's teardown: goodbyes, worker stop, sockets, lists and the object itself.
void StopNetSession(NetSession* session);
