// One HTTP/1.0 GET per call, on the calling thread: connect with a time-out, send the
// request, skip the reply header, store the body in a file, a caller's text, or both.
//
// A download succeeds only with a 2xx status and the whole body: all of its Content-Length
// when the header gives one, else everything up to an orderly close. The file is written
// beside its target and replaces it only then; on any failure the target keeps what it
// held (or stays absent).
#pragma once
#include <cstdint>

#include "socket_layer.h"
#include "../runtime/engine_string.h"

// The request, path first, host second.
constexpr const char* kHttpRequestFormat = "GET %s HTTP/1.0\r\nHost:%s\r\nAccept: */*\r\nUser-Agent: Brindle\r\n\r\n";

// What one download may take: time for the whole request (name lookup, connect, reply)
// and body bytes. Past either the download fails.
struct HttpLimits {
  int32_t deadlineMs = 10000;
  int64_t maxBodyBytes = int64_t(16) << 20;
};
// The settings BRINDLE_HTTP_DEADLINE_MS and BRINDLE_HTTP_MAX_BODY_BYTES over those defaults.
HttpLimits HttpDefaultLimits();

// Port 0 is 80; the time-out bounds the connect, the idle setting each silence, the limits
// the whole. A buffer that fills ends the transfer when no file is written.
bool HttpGet(const char* host, const char* path, uint16_t port, const char* fileName, char* buffer,
             int32_t bufferSize, int32_t timeoutMs, const HttpLimits& limits);
bool HttpGetToFile(const EngineString& host, const EngineString& path, int32_t port, const EngineString& fileName,
                   int32_t timeoutMs);
// The same with the caller's own bounds.
bool HttpGetToFileWithin(const EngineString& host, const EngineString& path, int32_t port,
                         const EngineString& fileName, int32_t timeoutMs, const HttpLimits& limits);
// The body's text up to its first zero byte, at most maximumLength characters.
EngineString HttpGetToString(const EngineString& host, const EngineString& path, int32_t port,
                             int32_t maximumLength, int32_t timeoutMs);

// The calling thread's hook for the waits of its downloads (the name lookup, the connect,
// every silence), run at least every kNetWaitSliceMs; false gives the download up. A hook
// may also end the process: the download's temporary file is removed at exit. Returns the
// hook it replaces.
NetWaitHook SetHttpWaitHook(NetWaitHook hook);

// Setting: how long a read waits for the server before the download fails (ms).
int32_t HttpIdleTimeoutMilliseconds();
// A host or path that could change the request: a control byte, a blank or DEL.
bool HttpRequestTextIsSafe(const char* text);
