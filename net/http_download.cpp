#include "net/http_download.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "net/http_reply.h"
#include "net/socket_layer.h"
#include "platform/sockets.h"
#include "platform/system.h"
#include "system/file_stream.h"

int32_t HttpIdleTimeoutMilliseconds() {
  const char* text = platform::GetEnvironment("BRINDLE_HTTP_IDLE_TIMEOUT_MS");
  if (text && *text) {
    char* end = nullptr;
    long v = strtol(text, &end, 10);
    if (!*end && v > 0 && v <= 3600000) return int32_t(v);
  }
  return 5000;
}

bool HttpRequestTextIsSafe(const char* text) {
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
    if (*p <= 0x20 || *p == 0x7F) return false;
  return true;
}

namespace {

// Everything one download holds; released in the order of a completed transfer.
struct Download {
  FileStream file;
  bool fileOpen = false;
  bool fileFailed = false;
  int32_t slot = -1;
  bool referenced = false;

  // Body bytes gathered into larger writes: reads come in pieces of about 1 KiB.
  std::unique_ptr<uint8_t[]> pending;
  int32_t pendingBytes = 0;
  static constexpr int32_t kPendingSize = 64 * 1024;

  void Flush() {
    if (pendingBytes > 0 && !fileFailed && !file.Write(pending.get(), pendingBytes)) fileFailed = true;
    pendingBytes = 0;
  }
  void Write(const uint8_t* bytes, int32_t k) {
    if (!fileOpen || k <= 0) return;
    if (!pending) {
      pending.reset(new (std::nothrow) uint8_t[kPendingSize]);
      if (!pending) {
        if (!file.Write(bytes, k)) fileFailed = true;
        return;
      }
    }
    if (pendingBytes + k > kPendingSize) Flush();
    memcpy(pending.get() + pendingBytes, bytes, size_t(k));
    pendingBytes += k;
  }
  // Closes everything; false when the file could not be saved.
  bool Release() {
    bool saved = true;
    if (fileOpen) {
      Flush();
      saved = file.Close() && !fileFailed;
      fileOpen = false;
    }
    int32_t error = NetLastError();
    if (slot >= 0) SocketClose(slot);
    slot = -1;
    if (referenced) NetShutdown();
    referenced = false;
    SetNetLastError(error);
    return saved;
  }
};

}  // namespace

bool HttpGet(const char* host, const char* path, uint16_t port, const char* fileName, char* buffer,
             int32_t bufferSize, int32_t timeoutMs) {
  if (!host) host = "";
  if (!path) path = "";
  // Blanks, line ends and other control bytes would let the caller's text add to the request.
  if (!HttpRequestTextIsSafe(host) || !HttpRequestTextIsSafe(path)) {
    SetNetLastError(platform::kSocketInvalid);
    return false;
  }
  Download d;
  if (fileName) {
    if (strncmp(fileName, "mem://", 6) == 0) return false;
    if (!d.file.OpenWrite(fileName)) return false;
    d.fileOpen = true;
  }
  HttpBodyText text;
  text.Start(buffer, bufferSize);
  if (!NetInit()) {
    d.Release();
    return false;
  }
  d.referenced = true;
  NetAddress address = ResolveHost(host, port == 0 ? 80 : port);
  if (address.address == 0 && address.port == 0) {
    d.Release();
    return false;
  }
  d.slot = TcpConnect(address, timeoutMs);
  if (d.slot < 0) {
    d.Release();
    return false;
  }
  SocketSetBlocking(d.slot, false);

  size_t size = strlen(host) + strlen(path) + 100;
  if (size < 1024) size = 1024;
  std::unique_ptr<char[]> scratch(new (std::nothrow) char[size]);
  if (!scratch) {
    SetNetLastError(10055);
    d.Release();
    return false;
  }
  int length = snprintf(scratch.get(), size, kHttpRequestFormat, path, host);
  if (length < 0 || size_t(length) >= size || SocketSend(d.slot, scratch.get(), length) != length) {
    d.Release();
    return false;
  }

  HttpReplyReader reply;
  const int32_t idle = HttpIdleTimeoutMilliseconds();
  uint8_t* bytes = reinterpret_cast<uint8_t*>(scratch.get());
  for (;;) {
    int32_t n = SocketReceive(d.slot, bytes, 1023, false);
    if (n == -2) {
      // A server that neither sends nor closes gives up the download after the idle time.
      int32_t ready = SocketWaitReadable(d.slot, idle);
      if (ready == 1) continue;
      if (ready == -2) SetNetLastError(platform::kSocketTimedOut);
      d.Release();
      return false;
    }
    if (n == 0) {
      // Only an orderly close ends the body; a reset cuts it short.
      if (NetLastError() == platform::kSocketReset) {
        d.Release();
        return false;
      }
      break;
    }
    if (n < 0) {
      d.Release();
      return false;
    }
    const uint8_t* piece = bytes;
    int32_t k = n;
    bool withHeaderEnd = false;
    if (!reply.headerEnded) {
      int32_t header = reply.ScanHeader(bytes, n);
      if (reply.headerTooLong) {
        SetNetLastError(platform::kSocketMessageTooLong);
        d.Release();
        return false;
      }
      if (!reply.headerEnded) continue;
      piece += header;
      k -= header;
      withHeaderEnd = true;
    }
    d.Write(piece, k);
    text.Append(piece, k);
    if (text.Full() && k > 0 && !withHeaderEnd) break;
  }
  // An error page is stored like any body but does not count as the resource.
  bool success = reply.StatusIsSuccess();
  if (!d.Release()) return false;
  return success;
}

static bool SafeText(const EngineString& s) { return s.ScanLength() == s.length; }

bool HttpGetToFile(const EngineString& host, const EngineString& path, int32_t port, const EngineString& fileName,
                   int32_t timeoutMs) {
  // A zero byte inside would cut the text short of what the caller meant to ask for.
  if (!SafeText(host) || !SafeText(path)) {
    SetNetLastError(platform::kSocketInvalid);
    return false;
  }
  return HttpGet(host.data, path.data, uint16_t(port), fileName.data, nullptr, 0, timeoutMs);
}

EngineString HttpGetToString(const EngineString& host, const EngineString& path, int32_t port,
                             int32_t maximumLength, int32_t timeoutMs) {
  EngineString text;
  if (maximumLength < 0) return text;
  if (!SafeText(host) || !SafeText(path)) {
    SetNetLastError(platform::kSocketInvalid);
    return text;
  }
  if (maximumLength > INT32_MAX - 2) maximumLength = INT32_MAX - 2;
  text.Reserve(uint32_t(maximumLength) + 2, false);
  HttpGet(host.data, path.data, uint16_t(port), nullptr, text.data, maximumLength + 1, timeoutMs);
  text.SyncLength();
  return text;
}
