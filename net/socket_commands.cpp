#include "net/socket_commands.h"

#include "net/socket_layer.h"
#include "platform/sockets.h"

bool CmdSocketsInit() { return NetInit(); }

int32_t CmdSocketsShutdown() { return NetShutdown(); }

int32_t CmdSocketListen(int32_t port) { return TcpListen(uint16_t(port)); }

int32_t CmdSocketAccept(int32_t slot, int32_t& ip) {
  NetAddress peer;
  int32_t accepted = TcpAccept(slot, &peer);
  if (accepted >= 0) ip = int32_t(NetToHostLong(peer.address));
  return accepted;
}

int32_t CmdSocketConnect(const EngineString& host, int32_t port, int32_t timeoutMs) {
  NetAddress address = ResolveHost(host.data, uint16_t(port));
  // A failed lookup comes back with address and port both 0, and the lookup has already left its
  // reason in the last error.
  if (address.address == 0 && address.port == 0) return -1;
  return TcpConnect(address, timeoutMs);
}

int32_t CmdSocketOpenUdp(int32_t port) { return UdpOpen(uint16_t(port)); }

int32_t CmdSocketSendText(int32_t slot, const EngineString& text) {
  return SocketSend(slot, text.data, text.length);
}

int32_t CmdSocketSendTo(int32_t slot, const EngineString& text, int32_t ip, int32_t port) {
  NetAddress to{HostToNetLong(uint32_t(ip)), HostToNetShort(uint16_t(port))};
  return SocketSend(slot, text.data, text.length, &to);
}

int32_t CmdSocketReceiveText(int32_t slot, EngineString& text, int32_t maximum) {
  if (maximum < 1) {
    text.AssignCString("");
    SetNetLastError(platform::kSocketInvalid);
    return -1;
  }
  // The extra byte is for the closing zero: a full receive of 100 bytes writes it at
  // text.data[100].
  text.Reserve(uint32_t(maximum) + 1, true);
  int32_t n = SocketReceive(slot, text.data, maximum, false);
  if (n > 0) {
    text.data[n] = 0;
    // Set by hand because the received bytes may contain zeros of their own.
    text.length = n;
    return n;
  }
  text.AssignCString("");
  return n;
}

int32_t CmdHostNameToIp(const EngineString& name) {
  NetAddress address = ResolveHost(name.data, 0);
  if (address.address == 0 && address.port == 0) return -1;
  return int32_t(NetToHostLong(address.address));
}

EngineString CmdIpToText(int32_t ip) { return EngineString(IpToText(HostToNetLong(uint32_t(ip)))); }

int32_t CmdSocketSlotIp(int32_t slot) { return int32_t(NetToHostLong(SocketRemoteAddress(slot).address)); }

int32_t CmdSocketSlotPort(int32_t slot) { return int32_t(NetToHostShort(SocketRemoteAddress(slot).port)); }

bool CmdSocketClose(int32_t slot) { return SocketClose(slot) == 0; }

int32_t CmdSocketSetBlocking(int32_t slot, int32_t blocking) { return SocketSetBlocking(slot, blocking != 0); }
