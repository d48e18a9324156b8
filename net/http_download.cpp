#include "net/http_download.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "net/http_reply.h"
#include "net/threads.h"
#include "platform/files.h"
#include "platform/settings.h"
#include "platform/sockets.h"
#include "platform/system.h"
#include "system/file_stream.h"
#include "system/user_notices.h"

namespace {

// Reads take this much at a time; a body of megabytes then costs few system calls.
constexpr int32_t kReadBytes = 64 * 1024;

thread_local NetWaitHook WaitHook = nullptr;

// The file of a download whose hook is running: a hook that ends the process never
// returns to the download, so the exit removes its temporary file instead.
std::atomic<FileStream*> FileUnderHook{nullptr};
struct AbandonAtExit {
  ~AbandonAtExit() {
    if (FileStream* file = FileUnderHook.exchange(nullptr)) file->Abandon();
  }
} AbandonFileAtExit;

int64_t NowMs() { return platform::MonotonicNanoseconds() / 1000000; }

// The clock of one download: its deadline and the hook that runs between waits.
struct Clock {
  int64_t deadline = 0;
  NetWaitHook hook = nullptr;

  int64_t Left() const { return deadline - NowMs(); }
  // A wait of at most ms, cut to the deadline and, with a hook, to one slice.
  int32_t Slice(int64_t ms) const {
    int64_t left = Left();
    if (ms > left) ms = left;
    if (hook && ms > kNetWaitSliceMs) ms = kNetWaitSliceMs;
    return ms < 0 ? 0 : int32_t(ms);
  }
};

// The host's address. The lookup runs on a thread of its own, so that neither the deadline
// nor the hook waits on the resolver; a lookup given up finishes by itself and frees its record.
struct Lookup {
  std::atomic<int32_t> holders{2};
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  std::string host;
  uint16_t port = 0;
  NetAddress address;
  int32_t error = 0;

  void Drop() {
    if (holders.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }
};

int32_t LookupRoutine(void* argument) {
  Lookup* job = static_cast<Lookup*>(argument);
  NetAddress address = ResolveHost(job->host.c_str(), job->port);
  int32_t error = NetLastError();
  {
    std::lock_guard<std::mutex> hold(job->mutex);
    job->address = address;
    job->error = error;
    job->done = true;
  }
  job->finished.notify_one();
  job->Drop();
  return 0;
}

// "a.b.c.d" with four numbers from 0 to 255: the resolver answers it without asking anyone.
bool IsDottedAddress(const char* text) {
  for (int part = 0; part < 4; ++part) {
    int digits = 0, value = 0;
    for (; *text >= '0' && *text <= '9' && digits < 4; ++text, ++digits) value = value * 10 + (*text - '0');
    if (digits == 0 || digits > 3 || value > 255) return false;
    if (part < 3 && *text++ != '.') return false;
  }
  return *text == 0;
}

bool Found(const NetAddress& address) { return address.address != 0 || address.port != 0; }

bool ResolveNow(const char* host, uint16_t port, NetAddress& address) {
  address = ResolveHost(host, port);
  return Found(address);
}

bool ResolveWithin(const char* host, uint16_t port, const Clock& clock, NetAddress& address) {
  if (IsDottedAddress(host)) return ResolveNow(host, port, address);
  Lookup* job = new (std::nothrow) Lookup;
  if (!job) {
    SetNetLastError(10055);
    return false;
  }
  job->host = host;
  job->port = port;
  if (ThreadCreate(LookupRoutine, job, false) < 0) {
    delete job;
    return ResolveNow(host, port, address);
  }
  bool found = false;
  for (;;) {
    bool done;
    {
      std::unique_lock<std::mutex> hold(job->mutex);
      done = job->finished.wait_for(hold, std::chrono::milliseconds(clock.Slice(kNetWaitSliceMs)),
                                    [job] { return job->done; });
      if (done) {
        address = job->address;
        SetNetLastError(job->error);
      }
    }
    if (done) {
      found = Found(address);
      break;
    }
    if (clock.Left() <= 0) {
      SetNetLastError(platform::kSocketTimedOut);
      break;
    }
    if (clock.hook && !clock.hook()) {
      SetNetLastError(kNetErrorInterrupted);
      break;
    }
  }
  job->Drop();
  return found;
}

// A download whose file cannot be kept: a folder the user can make writable, or a full disk.
void ReportUnsavedDownload(const std::string& target, const char* why) {
  ReportUserFailure("the download was not saved to " + target + " (" + why + ")");
}

// Everything one download holds; released in the order of a completed transfer.
struct Download {
  FileStream file;
  std::string target;  // the file's absolute name
  bool fileOpen = false;
  int32_t slot = -1;
  bool referenced = false;
  bool watched = false;  // the file is FileUnderHook

  void Watch() {
    FileUnderHook.store(&file);
    watched = true;
  }
  // Closes everything. The file replaces its target only for a whole body; false when the
  // download failed or the file could not be saved.
  bool Finish(bool success) {
    if (watched) FileUnderHook.store(nullptr);
    watched = false;
    int32_t error = NetLastError();
    if (fileOpen) {
      if (success) {
        success = file.Close();
        if (!success) {
          error = kNetErrorHttpOutputFile;
          ReportUnsavedDownload(target, "cannot complete the file; the old file is kept");
        }
      } else {
        file.Abandon();
      }
      fileOpen = false;
    }
    if (slot >= 0) SocketClose(slot);
    slot = -1;
    if (referenced) NetShutdown();
    referenced = false;
    SetNetLastError(error);
    return success;
  }
  bool Fail(int32_t error) {
    SetNetLastError(error);
    return Finish(false);
  }
  // A failure whose step may not have said why: `error` when nothing else did.
  bool FailUnlessSaid(int32_t error) {
    if (NetLastError() == 0) SetNetLastError(error);
    return Finish(false);
  }
};

int32_t RefusalError(HttpRefusal why) {
  switch (why) {
    case HttpRefusal::HeaderTooLong:
    case HttpRefusal::BodyTooLarge:
      return platform::kSocketMessageTooLong;
    case HttpRefusal::BadLength:
      return platform::kSocketInvalid;
    case HttpRefusal::Status:
      return kNetErrorHttpStatus;
    case HttpRefusal::TransferCoding:
      return kNetErrorHttpTransferCoding;
    default:
      return NetLastError();
  }
}

}  // namespace

HttpLimits HttpDefaultLimits() {
  HttpLimits limits;
  limits.deadlineMs = int32_t(platform::NumberSetting("BRINDLE_HTTP_DEADLINE_MS", limits.deadlineMs, 1, 3600000));
  limits.maxBodyBytes = platform::NumberSetting("BRINDLE_HTTP_MAX_BODY_BYTES", limits.maxBodyBytes, 1, int64_t(1) << 40);
  return limits;
}

int32_t HttpIdleTimeoutMilliseconds() {
  return int32_t(platform::NumberSetting("BRINDLE_HTTP_IDLE_TIMEOUT_MS", 5000, 1, 3600000));
}

NetWaitHook SetHttpWaitHook(NetWaitHook hook) {
  NetWaitHook previous = WaitHook;
  WaitHook = hook;
  return previous;
}

bool HttpRequestTextIsSafe(const char* text) {
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
    if (*p <= 0x20 || *p == 0x7F) return false;
  return true;
}

bool HttpGet(const char* host, const char* path, uint16_t port, const char* fileName, char* buffer,
             int32_t bufferSize, int32_t timeoutMs, const HttpLimits& limits) {
  if (!host) host = "";
  if (!path) path = "";
  // Blanks, line ends and other control bytes would let the caller's text add to the request.
  if (!HttpRequestTextIsSafe(host) || !HttpRequestTextIsSafe(path)) {
    SetNetLastError(platform::kSocketInvalid);
    return false;
  }
  Clock clock;
  clock.deadline = NowMs() + (limits.deadlineMs > 0 ? limits.deadlineMs : 1);
  clock.hook = WaitHook;
  Download d;
  // Every failure from here on says why; nothing from an earlier call is left to mislead.
  SetNetLastError(0);
  if (fileName) {
    // Named from the root: an END during the hook changes the current folder before the exit
    // removes the temporary file.
    std::string absolute;
    if (strncmp(fileName, "mem://", 6) == 0 || !platform::AbsoluteName(fileName, absolute)) {
      SetNetLastError(kNetErrorHttpOutputFile);
      return false;
    }
    if (!d.file.OpenWrite(absolute.c_str())) {
      SetNetLastError(kNetErrorHttpOutputFile);
      // Without a host nothing was to be downloaded (a program offline), so nothing was lost.
      if (*host)
        ReportUnsavedDownload(absolute, "cannot create the file: its folder is missing or cannot be written");
      return false;
    }
    d.target = absolute;
    d.fileOpen = true;
    if (clock.hook) d.Watch();
  }
  HttpBodyText text;
  text.Start(buffer, bufferSize);
  if (!NetInit()) return d.FailUnlessSaid(platform::kSocketInvalid);
  d.referenced = true;
  NetAddress address;
  if (!ResolveWithin(host, port == 0 ? 80 : port, clock, address)) return d.FailUnlessSaid(platform::kSocketHostNotFound);
  int64_t connectMs = ConnectWaitMilliseconds(timeoutMs);
  if (connectMs > clock.Left()) connectMs = clock.Left();
  if (connectMs <= 0) return d.Fail(platform::kSocketTimedOut);
  d.slot = TcpConnectSliced(address, int32_t(connectMs), clock.hook);
  if (d.slot < 0) {
    // A connect cut short by the deadline is the deadline's time-out.
    if (NetLastError() == kNetErrorConnectTimeout && clock.Left() <= 0) SetNetLastError(platform::kSocketTimedOut);
    return d.FailUnlessSaid(platform::kSocketRefused);
  }
  SocketSetBlocking(d.slot, false);

  size_t size = strlen(host) + strlen(path) + 100;
  if (size < size_t(kReadBytes)) size = kReadBytes;
  std::unique_ptr<char[]> scratch(new (std::nothrow) char[size]);
  if (!scratch) return d.Fail(10055);
  int length = snprintf(scratch.get(), size, kHttpRequestFormat, path, host);
  if (length < 0 || size_t(length) >= size || SocketSend(d.slot, scratch.get(), length) != length)
    return d.FailUnlessSaid(kNetErrorAborted);

  HttpReplyReader reply;
  reply.maxBodyBytes = limits.maxBodyBytes;
  const int32_t idle = HttpIdleTimeoutMilliseconds();
  int64_t heard = NowMs();
  int64_t served = heard;
  uint8_t* bytes = reinterpret_cast<uint8_t*>(scratch.get());
  for (;;) {
    int64_t now = NowMs();
    if (now >= clock.deadline) return d.Fail(platform::kSocketTimedOut);
    // A body that keeps coming still lets the hook run.
    if (clock.hook && now - served >= kNetWaitSliceMs) {
      served = now;
      if (!clock.hook()) return d.Fail(kNetErrorInterrupted);
    }
    int32_t n = SocketReceive(d.slot, bytes, kReadBytes, false);
    if (n == -2) {
      // A server that neither sends nor closes is given up after the idle time.
      if (now - heard >= idle) return d.Fail(platform::kSocketTimedOut);
      int32_t ready = SocketWaitReadable(d.slot, clock.Slice(heard + idle - now));
      if (ready == -1) return d.FailUnlessSaid(kNetErrorAborted);
      continue;
    }
    if (n == 0) {
      // Only an orderly close ends the body; a reset cuts it short.
      if (NetLastError() == platform::kSocketReset) return d.Finish(false);
      if (reply.CompleteAtClose()) break;
      // A successful reply that closed before its announced end was cut short.
      bool cut = reply.StatusIsSuccess() && !reply.lengthInvalid && reply.contentLength > reply.bodyBytes;
      int32_t why = reply.headerBytes == 0         ? kNetErrorHttpNoReply
                    : !reply.StatusIsSuccess()     ? kNetErrorHttpStatus
                    : reply.transferCoded          ? kNetErrorHttpTransferCoding
                    : cut                          ? kNetErrorAborted
                    : reply.lengthInvalid          ? platform::kSocketInvalid
                                                   : kNetErrorAborted;
      return d.Fail(why);
    }
    if (n < 0) return d.FailUnlessSaid(kNetErrorAborted);
    heard = NowMs();
    HttpBodyPiece piece;
    HttpProgress progress = reply.Feed(bytes, n, piece);
    if (progress == HttpProgress::Refused) return d.Fail(RefusalError(reply.refusal));
    if (piece.length > 0 && d.fileOpen && !d.file.Write(piece.bytes, piece.length)) {
      ReportUnsavedDownload(d.target, "cannot write the file; the old file is kept");
      return d.Fail(kNetErrorHttpOutputFile);
    }
    text.Append(piece.bytes, piece.length);
    if (progress == HttpProgress::Complete) break;
    if (!d.fileOpen && text.Full() && piece.length > 0 && !piece.withHeaderEnd) break;
  }
  SetNetLastError(0);
  return d.Finish(true);
}

static bool SafeText(const EngineString& s) { return s.ScanLength() == s.length; }

bool HttpGetToFileWithin(const EngineString& host, const EngineString& path, int32_t port,
                         const EngineString& fileName, int32_t timeoutMs, const HttpLimits& limits) {
  // A zero byte inside would cut the text short of what the caller meant to ask for.
  if (!SafeText(host) || !SafeText(path)) {
    SetNetLastError(platform::kSocketInvalid);
    return false;
  }
  return HttpGet(host.data, path.data, uint16_t(port), fileName.data, nullptr, 0, timeoutMs, limits);
}

bool HttpGetToFile(const EngineString& host, const EngineString& path, int32_t port, const EngineString& fileName,
                   int32_t timeoutMs) {
  return HttpGetToFileWithin(host, path, port, fileName, timeoutMs, HttpDefaultLimits());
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
  HttpGet(host.data, path.data, uint16_t(port), nullptr, text.data, maximumLength + 1, timeoutMs,
          HttpDefaultLimits());
  text.SyncLength();
  return text;
}
