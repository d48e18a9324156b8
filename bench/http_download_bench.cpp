// HTTP download of a 16 MiB body from a loopback peer into a file, and into a text, against
// the same transfer read by plain socket loops: into a file, into a file saved as the engine
// saves one, and into nothing.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "net/http_download.h"
#include "net/socket_layer.h"

namespace {

// A Peer thread listens on a loopback port and answers one connection at a time: it reads the
// request up to the blank line, ignores the path, sends the stored reply and closes. ThePeer()
// starts it on first use, before a timed loop, and the benchmarks share it. The engine's side
// calls HttpGetToFile or HttpGetToString; the plain side goes through PlainTransfer with a file
// descriptor, or -1 to drop the data. They all report kBodyBytes per iteration, so the rates
// compare directly.
constexpr size_t kBodyBytes = 16 << 20;

// Serves every connection the same reply until stopped.
struct Peer {
  int fd = -1;
  uint16_t port = 0;
  std::string reply;
  // Written by the destroying thread while the worker reads it, so it is atomic.
  std::atomic<bool> stop{false};
  std::thread worker;

  Peer() {
    reply = "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
            std::to_string(kBodyBytes) + "\r\n\r\n";
    for (size_t i = 0; i < kBodyBytes; ++i) reply += char('A' + i % 23);
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(0x7F000001);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd, 8);
    socklen_t len = sizeof a;
    // sin_port was left zero, so the kernel picked a free port; it is read back here for the
    // clients.
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    // Started last, since the worker uses fd and reply without a lock.
    worker = std::thread([this] {
      while (!stop) {
        pollfd p{fd, POLLIN, 0};
        // The 100 ms timeout brings the loop back to test stop when no client connects.
        if (poll(&p, 1, 100) <= 0) continue;
        int c = accept(fd, nullptr, nullptr);
        if (c < 0) continue;
        char buf[4096];
        std::string request;
        // The header's end may arrive split over two reads, so the search covers all the text
        // gathered so far. Reading also ends at 64 KiB, or after 2 seconds without data, and the
        // reply is sent even then.
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
          pollfd q{c, POLLIN, 0};
          if (poll(&q, 1, 2000) <= 0) break;
          ssize_t r = recv(c, buf, sizeof buf, 0);
          if (r <= 0) break;
          request.append(buf, size_t(r));
        }
        size_t done = 0;
        while (done < reply.size()) {
          // send may take just part of the data, hence the running offset. MSG_NOSIGNAL turns a
          // client that has gone into an error return instead of a SIGPIPE, which would end the
          // process.
          ssize_t r = send(c, reply.data() + done, reply.size() - done, MSG_NOSIGNAL);
          if (r <= 0) break;
          done += size_t(r);
        }
        close(c);
      }
    });
  }
  ~Peer() {
    stop = true;
    // Joined before fd is closed, because the worker polls fd until it sees stop.
    worker.join();
    close(fd);
  }
};

Peer& ThePeer() {
  static Peer peer;
  return peer;
}

void BM_HttpGetToFile(benchmark::State& state) {
  Peer& peer = ThePeer();
  char folder[] = "/tmp/brindle-httpbench-XXXXXX";
  if (!mkdtemp(folder)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  std::string target = std::string(folder) + "/body.bin";
  EngineString host("127.0.0.1"), path("/big"), file(target.c_str());
  for (auto _ : state) {
    if (!HttpGetToFile(host, path, peer.port, file, 1000)) state.SkipWithError("download failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBodyBytes));
  unlink(target.c_str());
  rmdir(folder);
}
// Wall time, because this thread's CPU time would leave out the waiting for the peer.
BENCHMARK(BM_HttpGetToFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HttpGetToString(benchmark::State& state) {
  Peer& peer = ThePeer();
  EngineString host("127.0.0.1"), path("/big");
  for (auto _ : state) {
    EngineString text = HttpGetToString(host, path, peer.port, int32_t(kBodyBytes), 1000);
    if (size_t(text.length) != kBodyBytes) state.SkipWithError("short text");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBodyBytes));
}
BENCHMARK(BM_HttpGetToString)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same transfer read by a plain blocking loop in 64 KiB pieces, each written to `fd`
// when there is one: what loopback and the file system give.
size_t PlainTransfer(uint16_t port, std::string& buf, int fd) {
  int c = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(0x7F000001);
  a.sin_port = htons(port);
  connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
  send(c, "GET / HTTP/1.0\r\n\r\n", 18, MSG_NOSIGNAL);
  size_t total = 0;
  // Ends at 0, when the peer closes, or on an error. The total includes the reply's header, so a
  // complete transfer comes to slightly more than kBodyBytes and the callers that check it test
  // for less, not for equality.
  for (ssize_t r; (r = recv(c, buf.data(), buf.size(), 0)) > 0;) {
    if (fd >= 0 && write(fd, buf.data(), size_t(r)) != r) break;
    total += size_t(r);
  }
  close(c);
  return total;
}

void BM_PlainReadIntoFile(benchmark::State& state) {
  Peer& peer = ThePeer();
  char folder[] = "/tmp/brindle-httpbench-XXXXXX";
  if (!mkdtemp(folder)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  std::string target = std::string(folder) + "/body.bin";
  std::string buf(65536, 0);
  for (auto _ : state) {
    int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    size_t total = PlainTransfer(peer.port, buf, fd);
    close(fd);
    if (total < kBodyBytes) state.SkipWithError("short transfer");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBodyBytes));
  unlink(target.c_str());
  rmdir(folder);
}
BENCHMARK(BM_PlainReadIntoFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same into a file saved as the engine saves one: a temporary file beside the target,
// synced and renamed over it.
void BM_PlainReadIntoSavedFile(benchmark::State& state) {
  Peer& peer = ThePeer();
  char folder[] = "/tmp/brindle-httpbench-XXXXXX";
  if (!mkdtemp(folder)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  std::string target = std::string(folder) + "/body.bin", temp = target + ".tmp";
  std::string buf(65536, 0);
  for (auto _ : state) {
    // O_EXCL refuses an existing file; the rename below takes the temporary name away, so the next
    // iteration can create it again.
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    size_t total = PlainTransfer(peer.port, buf, fd);
    bool saved = fsync(fd) == 0;
    // close stands first in the expression, so the descriptor is released even when fsync failed.
    saved = close(fd) == 0 && saved;
    if (!saved || rename(temp.c_str(), target.c_str()) != 0 || total < kBodyBytes) state.SkipWithError("not saved");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBodyBytes));
  unlink(target.c_str());
  rmdir(folder);
}
BENCHMARK(BM_PlainReadIntoSavedFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RawLoopbackRead(benchmark::State& state) {
  Peer& peer = ThePeer();
  std::string buf(65536, 0);
  for (auto _ : state) benchmark::DoNotOptimize(PlainTransfer(peer.port, buf, -1));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBodyBytes));
}
BENCHMARK(BM_RawLoopbackRead)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
