// The program's socket commands: thin conversions over the socket layer. Addresses and
// ports are in host byte order here, in network order below.
#pragma once
#include <cstdint>

#include "../runtime/engine_string.h"

bool CmdSocketsInit();
int32_t CmdSocketsShutdown();
int32_t CmdSocketListen(int32_t port);
// On success the peer's address goes to ip; on failure ip is left alone.
int32_t CmdSocketAccept(int32_t slot, int32_t& ip);
int32_t CmdSocketConnect(const EngineString& host, int32_t port, int32_t timeoutMs);
int32_t CmdSocketOpenUdp(int32_t port);
int32_t CmdSocketSendText(int32_t slot, const EngineString& text);
int32_t CmdSocketSendTo(int32_t slot, const EngineString& text, int32_t ip, int32_t port);
// At most maximum bytes in one receive (one datagram for UDP): n > 0 with the text set,
// else the text is "" and the result is 0 closed, -1 failure, -2 nothing waiting.
int32_t CmdSocketReceiveText(int32_t slot, EngineString& text, int32_t maximum);
int32_t CmdHostNameToIp(const EngineString& name);
EngineString CmdIpToText(int32_t ip);
int32_t CmdSocketSlotIp(int32_t slot);
int32_t CmdSocketSlotPort(int32_t slot);
bool CmdSocketClose(int32_t slot);
int32_t CmdSocketSetBlocking(int32_t slot, int32_t blocking);
