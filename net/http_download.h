// One HTTP/1.0 GET per call, on the calling thread: connect with a time-out, send the
// request, skip the reply header, store the body in a file, a caller's text, or both.
#pragma once
#include <cstdint>

#include "runtime/engine_string.h"

// The request, path first, host second.
constexpr const char* kHttpRequestFormat = "GET %s HTTP/1.0\r\nHost:%s\r\nAccept: */*\r\nUser-Agent: Brindle\r\n\r\n";

// True when the body arrived whole (the server closed, or the buffer filled) under a 2xx
// status line. Port 0 is 80; the time-out bounds the connect, the idle setting each read.
bool HttpGet(const char* host, const char* path, uint16_t port, const char* fileName, char* buffer,
             int32_t bufferSize, int32_t timeoutMs);
bool HttpGetToFile(const EngineString& host, const EngineString& path, int32_t port, const EngineString& fileName,
                   int32_t timeoutMs);
// The body's text up to its first zero byte, at most maximumLength characters.
EngineString HttpGetToString(const EngineString& host, const EngineString& path, int32_t port,
                             int32_t maximumLength, int32_t timeoutMs);

// Setting: how long a read waits for the server before the download fails (ms).
int32_t HttpIdleTimeoutMilliseconds();
// A host or path that could change the request: a control byte, a blank or DEL.
bool HttpRequestTextIsSafe(const char* text);
