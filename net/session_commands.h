// The program's session commands. Each works on the engine's one session (SessionObject);
// the Session* forms take the session explicitly, so that several can run in one process.
// All run on the main thread. Without a session object every command fails softly.
#pragma once
#include <cstdint>

#include "../runtime/engine_string.h"
#include "session_host.h"

struct NetSession;

int32_t NetHostSession(int32_t port);
int32_t NetJoinSession(const EngineString& host, int32_t port);
// The command: stops the worker and closes the connections; the session stays.
void StopNetSession();
bool NetSessionRunning();
void NetAllowJoin(int32_t flag);
uint16_t NetCreatePlayer(const EngineString& name);
void NetRemovePlayer(uint16_t id);
int32_t NetSendText(uint16_t from, uint16_t to, const EngineString& text);
EngineString NetReceiveText(uint16_t id);
uint16_t NetLastSender();
uint16_t NetPopLeftPlayer();
// The number of non-hidden players; 0 without a running session, -1 when the host could not
// be asked (no query player, or no answer in time; last error 10060).
int32_t NetPlayerCount();
uint16_t NetPlayerIdByIndex(uint16_t index);
EngineString NetPlayerName(uint16_t id);
EngineString NetLocalAddresses();
EngineString NetErrorText();

// Port below 1: the default port; the host's limits from the environment. 1 when started, else
// 0 with nothing left open.
int32_t SessionHost(NetSession* session, int32_t port);
// Hosts on exactly this port, 0 letting the system choose a free one, with the limits given. A
// table too small for anyone but the host's own connection is refused and told
// (kNetErrorSessionTableTooSmall).
int32_t SessionHostWith(NetSession* session, uint16_t port, const SessionHostSettings& settings);
// The port the session's host listens on; 0 while it hosts nothing.
uint16_t SessionListenPort(NetSession* session);
int32_t SessionJoin(NetSession* session, const char* host, int32_t port);
bool SessionRunning(NetSession* session);
void SessionAllowJoin(NetSession* session, bool allow);
uint16_t SessionCreatePlayer(NetSession* session, const char* name);
void SessionRemovePlayer(NetSession* session, uint16_t id);
int32_t SessionSendText(NetSession* session, uint16_t from, uint16_t to, const char* bytes, int32_t length);
// The oldest text in the player's inbox: true with its payload (up to its first zero byte).
bool SessionReceiveText(NetSession* session, uint16_t id, EngineString& text);
uint16_t SessionPopLeftPlayer(NetSession* session);
int32_t SessionPlayerCount(NetSession* session);
uint16_t SessionPlayerIdByIndex(NetSession* session, uint16_t index);
EngineString SessionPlayerName(NetSession* session, uint16_t id);
