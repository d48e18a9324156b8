// Crowds at a hosted session's door, over loopback from several addresses (127.0.0.x):
// connections that ask but own no player, one address that makes as many players as the
// table holds, silent connects that come back as soon as they are closed, and connects that
// close or reset at once, tens of thousands a second; newcomers must still join and members
// be served. Then the siege: 200 hostile clients of ten kinds, beside honest members that
// ping, talk and count and newcomers that join every second. The siege is too long for the
// suite: run it by hand with --gtest_also_run_disabled_tests --gtest_filter='*Siege*' and
// BRINDLE_SIEGE_SECONDS (default 30). It prints what it measured.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "net/net_session.h"
#include "net/session_commands.h"
#include "net/socket_layer.h"
#include "tests/support/session_peer_testsupport.h"
#include "tests/support/test_peer_testsupport.h"

namespace {

using sessionpeer::CreatePayload;
using sessionpeer::Encode;
using sessionpeer::Header;
using sessionpeer::RawPeer;
using sessionpeer::U16;
using sessionpeer::Wire;
using testpeer::NowMs;

int64_t ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return atoll(line.c_str() + 6);
  return 0;
}

void NonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// A TCP socket bound to 127.0.0.<host> and connecting to the session's port: blocking (the
// connected socket, or -1), or not (the socket with its connect under way).
int ConnectFrom(uint8_t host, uint16_t port, bool blocking = true, int receiveBuffer = 0) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (blocking ? 0 : SOCK_NONBLOCK), 0);
  if (fd < 0) return -1;
  if (receiveBuffer > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  // Thousands of these a second take ports that another test may have chosen to listen on:
  // with address reuse on both sides, a port held by a mere connection does not stop it. The
  // port is taken at connect, not at bind: the ports bind hands out are those that programs
  // binding port 0 get (a test that binds one on 127.0.0.1 and then the same on 127.0.0.2
  // could not listen there), and the connect shares its port with connections elsewhere.
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof one);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(0x7F000000u | host);
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(port);
  remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      (connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0 && (blocking || errno != EINPROGRESS))) {
    close(fd);
    return -1;
  }
  return fd;
}
void Push(int fd, const std::string& bytes) { send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT); }

enum Kind { Silent, HalfHeader, Churner, Flooder, Deaf, Oversized, Forger, Noise, RequestFlood, SlowReader, kKinds };

// One hostile client: connects, does its kind's harm, and comes back when it is dropped.
struct Hostile {
  Kind kind;
  std::unique_ptr<RawPeer> peer;
  uint16_t id = 0;
  int64_t since = 0;
};

void Attack(uint16_t port, Kind kind, int count, int64_t until, std::atomic<int>& reconnects) {
  std::mt19937 random(uint32_t(kind) * 7919u);
  std::vector<Hostile> clients;
  clients.resize(size_t(count));
  std::string churnCreates;
  for (int i = 0; i < 256; ++i) churnCreates += Encode(1, 0, 0, CreatePayload("churn"));
  auto connect = [&](Hostile& h) {
    h.peer = std::make_unique<RawPeer>();
    h.id = 0;
    h.since = NowMs();
    // Each kind from an address of its own, none of them the honest members' 127.0.0.1.
    h.peer->fd = ConnectFrom(uint8_t(2 + kind), port, true, kind == Deaf || kind == SlowReader ? 4096 : 0);
    if (h.peer->fd < 0) return;
    NonBlocking(h.peer->fd);
    ++reconnects;
    switch (kind) {
      case HalfHeader: Push(h.peer->fd, Header(3, 500, 0xFFFF, 0).substr(0, 4)); break;
      case Churner: Push(h.peer->fd, churnCreates); break;
      case Oversized: Push(h.peer->fd, Header(3, 65535, 0xFFFF, 0) + std::string(3000, 'o')); break;
      case Noise: {
        std::string noise(512, '\0');
        for (char& c : noise) c = char(random());
        Push(h.peer->fd, noise);
        break;
      }
      case Silent: break;
      default: Push(h.peer->fd, Encode(1, 0, 0, CreatePayload("hostile"))); break;
    }
  };
  for (Hostile& h : clients) {
    h.kind = kind;
    connect(h);
  }
  std::string text(1000, 'h');
  while (NowMs() < until) {
    for (Hostile& h : clients) {
      if (!h.peer || h.peer->fd < 0 || h.peer->eof) {
        connect(h);
        continue;
      }
      RawPeer& p = *h.peer;
      // Everyone but the deaf and the slow reads what comes; the slow read a little.
      if (kind != Deaf) p.Drain(kind == SlowReader ? 512 : size_t(1) << 20);
      Wire w;
      while (p.Next(w))
        if (w.type == 2 && w.to && !h.id) h.id = w.to;
      if (kind == Churner && p.pending.empty() && NowMs() - h.since > 200) {
        p.Close();  // its players go; back in a moment with as many again
        continue;
      }
      if (!h.id) continue;
      switch (kind) {
        case Flooder:
          for (int k = 0; k < 4; ++k) Push(p.fd, Encode(3, 0xFFFF, h.id, text));
          break;
        case Deaf:
          Push(p.fd, Encode(3, 0xFFFF, h.id, text));
          break;
        case Forger:
          Push(p.fd, Encode(3, 0xFFFF, uint16_t(101 + random() % 400), "forged"));
          Push(p.fd, Encode(4, 0, uint16_t(101 + random() % 400)));
          break;
        case RequestFlood:
          for (int k = 0; k < 8; ++k) Push(p.fd, Encode(uint8_t(101 + k % 4), 0, h.id, U16(uint16_t(k))));
          break;
        default:
          break;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

class SessionCrowd : public ::testing::Test {
 protected:
  NetSession* host = nullptr;
  std::vector<NetSession*> newcomers;
  uint16_t port = 0;
  void SetUp() override {
    host = CreateNetSession();
    ASSERT_EQ(SessionHostWith(host, 0, SessionHostSettingsFromEnvironment()), 1);
    port = SessionListenPort(host);
  }
  void TearDown() override {
    for (NetSession* s : newcomers) StopNetSession(s);
    StopNetSession(host);
  }
  // A newcomer that joins and makes a player, as a program does; how long it took, or -1
  // when it did not get in.
  int64_t JoinWithin() {
    int64_t start = NowMs();
    newcomers.push_back(CreateNetSession());
    if (SessionJoin(newcomers.back(), "127.0.0.1", port) != 1) return -1;
    if (CreatePlayerAndWait(newcomers.back(), "newcomer") == 0) return -1;
    return NowMs() - start;
  }
  // Connections from the given addresses in turn, a few at a time, each sending `bytes`.
  void Crowd(std::vector<std::unique_ptr<RawPeer>>& crowd, int count, const std::vector<uint8_t>& from,
             const std::string& bytes) {
    for (int i = 0; i < count; ++i) {
      if (i % 8 == 7) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      int fd = ConnectFrom(from[size_t(i) % from.size()], port);
      ASSERT_GE(fd, 0) << i;
      crowd.push_back(std::make_unique<RawPeer>(fd));
      crowd.back()->Send(bytes);  // may be closed already
    }
  }
};

TEST_F(SessionCrowd, ConnectionsThatOnlyAskHoldNoPlace) {
  sessionpeer::Watchdog dog(60, "ConnectionsThatOnlyAskHoldNoPlace");
  // 127 count queries of 7 bytes from eight addresses, none past its share, fill the table
  // with the host's own connection; none of them makes a player.
  std::vector<std::unique_ptr<RawPeer>> askers;
  Crowd(askers, kSessionMaxClients - 1, {2, 3, 4, 5, 6, 7, 8, 9}, Encode(101, 0, 0));
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  for (auto& a : askers) ASSERT_FALSE(a->WaitClosed(0)) << "taken and kept while the table has room";
  int64_t took = JoinWithin();
  printf("a newcomer beside 127 askers joined in %lld ms\n", (long long)took);
  EXPECT_GE(took, 0);
  EXPECT_LT(took, 1000);
  // It took the place of the oldest asker, and only that one.
  EXPECT_TRUE(askers.front()->WaitClosed(500));
  for (size_t i = 1; i < askers.size(); ++i) EXPECT_FALSE(askers[i]->WaitClosed(0)) << i;
}

TEST_F(SessionCrowd, OneAddressCannotFillTheTable) {
  sessionpeer::Watchdog dog(60, "OneAddressCannotFillTheTable");
  // 127 connections from 127.0.0.2 each make a player and idle: members, every one of them.
  std::vector<std::unique_ptr<RawPeer>> crowd;
  Crowd(crowd, kSessionMaxClients - 1, {2}, Encode(1, 0, 0, CreatePayload("crowd")));
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  int64_t took = JoinWithin();
  printf("a newcomer beside 127 members of one address joined in %lld ms\n", (long long)took);
  EXPECT_GE(took, 0);
  EXPECT_LT(took, 1000);
  // The address kept its share: those past it were closed without an answer.
  int members = 0, closed = 0;
  for (auto& c : crowd) {
    Wire w;
    if (c->ReadType(2, w, 200) && w.to != 0) ++members;
    else if (c->eof) ++closed;
  }
  constexpr int kDefaultShare = 32;  // BRINDLE_SESSION_CONNECTIONS_PER_ADDRESS unset
  EXPECT_EQ(members, kDefaultShare);
  EXPECT_EQ(closed, kSessionMaxClients - 1 - members);
}

TEST_F(SessionCrowd, NewcomersJoinThroughSilentConnectChurn) {
  sessionpeer::Watchdog dog(90, "NewcomersJoinThroughSilentConnectChurn");
  // 200 clients from eight addresses (25 each, inside the share) connect, say nothing and
  // connect again the moment they are closed.
  constexpr int kChurners = 200;
  std::atomic<bool> stop{false};
  std::atomic<int> connects{0};
  std::thread churn([&] {
    struct Churner {
      int fd = -1;
      bool connecting = false;
    };
    std::vector<Churner> all(kChurners);
    auto open = [&](Churner& c, size_t i) {
      c.fd = ConnectFrom(uint8_t(2 + i % 8), port, false);
      c.connecting = c.fd >= 0;
      ++connects;
    };
    // They come a few at a time at first, so that the table fills instead of the listen queue
    // overflowing once.
    const int64_t begin = NowMs();
    std::vector<pollfd> fds(all.size());
    while (!stop) {
      const size_t started = size_t(NowMs() - begin) / 5 * 4;
      for (size_t i = 0; i < all.size(); ++i) {
        if (i >= started) {
          fds[i] = pollfd{-1, 0, 0};
          continue;
        }
        if (all[i].fd < 0) open(all[i], i);
        fds[i] = pollfd{all[i].fd, short(all[i].connecting ? POLLOUT : POLLIN), 0};
      }
      poll(fds.data(), fds.size(), 1);
      for (size_t i = 0; i < all.size(); ++i) {
        Churner& c = all[i];
        if (c.fd < 0 || !fds[i].revents) continue;
        int error = 0;
        socklen_t size = sizeof error;
        if (c.connecting) getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &error, &size);
        char bytes[64];
        if (c.connecting && !error) {
          c.connecting = false;
        } else if (c.connecting || recv(c.fd, bytes, sizeof bytes, MSG_DONTWAIT) <= 0) {
          close(c.fd);  // closed by the host: back at once
          c.fd = -1;
        }
      }
    }
    for (Churner& c : all)
      if (c.fd >= 0) close(c.fd);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  int joined = 0;
  std::string times;
  for (int i = 0; i < 10; ++i) {
    int64_t took = JoinWithin();
    if (took >= 0) ++joined;
    times += " " + std::to_string(took);
  }
  stop = true;
  churn.join();
  printf("newcomers through %d churning connects: %d of 10 joined, ms:%s\n", connects.load(), joined, times.c_str());
  EXPECT_GE(joined, 9);
}

// Clients that connect and at once close (or reset) as fast as loopback lets them, from the
// addresses given: a connect whose handshake does not come within 5 ms is given up and
// made again, so no client idles in a retransmission wait.
class ConnectFlood {
 public:
  ConnectFlood(uint16_t port, std::vector<uint8_t> from, int clients, bool reset)
      : port_(port), from_(std::move(from)), reset_(reset) {
    // The clients' own ports lie below the system's ephemeral range. A client that closes first
    // leaves its end waiting out the close for a minute, and tens of thousands of those in the
    // ephemeral range would leave no free port to bind for any other program on the machine.
    // A port bound by number, with address reuse, takes the place of such an end at once.
    int lowest = 32768;
    if (FILE* range = fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
      if (fscanf(range, "%d", &lowest) != 1) lowest = 32768;
      fclose(range);
    }
    const int first = 1024, span = (std::min(lowest, 65536) - first) / kThreads;
    for (int t = 0; t < kThreads; ++t)
      threads_.emplace_back([this, t, clients, first, span] { Run(t, clients / kThreads, first + t * span, span); });
  }
  ~ConnectFlood() { Stop(); }
  void Stop() {
    stop_ = true;
    for (std::thread& t : threads_)
      if (t.joinable()) t.join();
  }
  int64_t Connects() const { return connects_; }
  // Connects whose handshake did not come in time.
  int64_t GivenUp() const { return givenUp_; }

 private:
  struct Client {
    int fd = -1;
    int64_t since = 0;
  };
  // A client from the address of client `i`, on the next port of the thread's share.
  int Open(size_t i, int first, int span, int& next) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(0x7F000000u | from_[i % from_.size()]);
    local.sin_port = htons(uint16_t(first + next));
    next = (next + 1) % span;
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(port_);
    remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        (connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0 && errno != EINPROGRESS)) {
      close(fd);
      return -1;
    }
    return fd;
  }
  void End(int fd) {
    if (reset_) {
      linger l{1, 0};
      setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    }
    close(fd);
  }
  void Run(int thread, int count, int first, int span) {
    int next = 0;
    std::vector<Client> all(static_cast<size_t>(count));
    std::vector<pollfd> fds(all.size());
    while (!stop_) {
      const int64_t now = NowMs();
      for (size_t i = 0; i < all.size(); ++i) {
        Client& c = all[i];
        if (c.fd >= 0 && now - c.since > 5) {
          ++givenUp_;
          close(c.fd);
          c.fd = -1;
        }
        if (c.fd < 0) {
          c.fd = Open(size_t(thread) + i * kThreads, first, span, next);
          c.since = now;
        }
        fds[i] = pollfd{c.fd, POLLOUT, 0};
      }
      if (poll(fds.data(), fds.size(), 1) <= 0) continue;
      for (size_t i = 0; i < all.size(); ++i) {
        Client& c = all[i];
        if (c.fd < 0 || !fds[i].revents) continue;
        int error = 0;
        socklen_t size = sizeof error;
        getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &error, &size);
        if (!error) ++connects_;
        End(c.fd);
        c.fd = -1;
      }
    }
    for (Client& c : all)
      if (c.fd >= 0) close(c.fd);
  }
  static constexpr int kThreads = 2;
  uint16_t port_;
  std::vector<uint8_t> from_;
  bool reset_;
  std::atomic<bool> stop_{false};
  std::atomic<int64_t> connects_{0};
  std::atomic<int64_t> givenUp_{0};
  std::vector<std::thread> threads_;
};

// Two floods at once, from two test programs side by side, would measure the machine's loopback
// rather than the host: a flood takes its turn by a name in the abstract socket space, which
// only one socket at a time can hold and which goes with the process that holds it.
class FloodTurn {
 public:
  // Waits at most `ms` for the turn.
  explicit FloodTurn(int ms) {
    const int64_t until = NowMs() + ms;
    do {
      fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un name{};
      name.sun_family = AF_UNIX;
      static const char kName[] = "brindle-session-connect-flood";
      memcpy(name.sun_path + 1, kName, sizeof kName - 1);
      socklen_t size = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + sizeof kName - 1);
      if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&name), size) == 0) return;
      if (fd_ >= 0) close(fd_);
      fd_ = -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (NowMs() < until);
  }
  ~FloodTurn() {
    if (fd_ >= 0) close(fd_);
  }
  bool Taken() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

int64_t MicrosecondsNow() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Round trips of an honest member's pings in microseconds, one every 5 ms until stopped.
class Pinger {
 public:
  explicit Pinger(uint16_t port) {
    ok_ = peer_.Connect(port) && (id_ = peer_.Create("pinger")) != 0;
  }
  bool Ready() const { return ok_; }
  void Start() {
    thread_ = std::thread([this] {
      while (!stop_) {
        int64_t t = Trip();
        {
          std::lock_guard<std::mutex> hold(mutex_);
          trips_.push_back(t);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
  }
  // The round trips since Start.
  std::vector<int64_t> Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    stop_ = false;
    std::vector<int64_t> trips;
    trips.swap(trips_);
    return trips;
  }
  ~Pinger() { Stop(); }

 private:
  // A lost ping counts as 3 s.
  int64_t Trip() {
    int64_t sent = MicrosecondsNow();
    Wire w;
    if (!peer_.Send(Encode(104, 0, id_)) || !peer_.ReadType(104, w, 3000)) return 3000000;
    return MicrosecondsNow() - sent;
  }
  RawPeer peer_;
  uint16_t id_ = 0;
  bool ok_ = false;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<int64_t> trips_;
  std::thread thread_;
};

int64_t Median(std::vector<int64_t> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Run by ctest on its own, as the test session_connect_flood of the optimised build (see
// tests/net.cmake): it takes cores of its own, which the sanitizers' builds and a machine full of
// other tests would not give it.
TEST_F(SessionCrowd, DISABLED_NewcomersAndMembersThroughAConnectFlood) {
  sessionpeer::Watchdog dog(240, "NewcomersAndMembersThroughAConnectFlood");
  struct Case {
    const char* what;
    std::vector<uint8_t> from;
    bool reset;
  } cases[] = {
      {"eight addresses, close", {2, 3, 4, 5, 6, 7, 8, 9}, false},
      {"eight addresses, reset", {2, 3, 4, 5, 6, 7, 8, 9}, true},
      {"one address, close", {2}, false},
      {"one address, reset", {2}, true},
  };
  FloodTurn turn(90000);
  ASSERT_TRUE(turn.Taken()) << "another program's flood did not end within 90 s";
  Pinger pinger(port);
  ASSERT_TRUE(pinger.Ready()) << "the honest member did not get a player";
  // The same pings without the flood: one every 5 ms for a second.
  pinger.Start();
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  const int64_t unloaded = Median(pinger.Stop());
  for (const Case& c : cases) {
    ConnectFlood flood(port, c.from, 200, c.reset);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    pinger.Start();
    const int64_t floodStart = NowMs(), connectsBefore = flood.Connects(), givenUpBefore = flood.GivenUp();
    int joined = 0, late = 0;
    std::string times;
    for (int i = 0; i < 10; ++i) {
      int64_t took = JoinWithin();
      if (took >= 0) ++joined;
      if (took > 1000) ++late;
      times += " " + std::to_string(took);
    }
    const double seconds = double(NowMs() - floodStart) / 1000.0;
    const int64_t connects = flood.Connects() - connectsBefore, givenUp = flood.GivenUp() - givenUpBefore;
    flood.Stop();
    const std::vector<int64_t> trips = pinger.Stop();
    const int64_t loaded = Median(trips);
    const int64_t worst = trips.empty() ? -1 : *std::max_element(trips.begin(), trips.end());
    printf("%s: %.0f connects a second (%lld given up); %d of 10 joined, ms:%s; ping median %lld us unloaded, %lld us "
           "loaded, worst %lld us\n",
           c.what, double(connects) / seconds, (long long)givenUp, joined, times.c_str(), (long long)unloaded, (long long)loaded,
           (long long)worst);
    EXPECT_GE(joined, 9) << c.what;
    EXPECT_EQ(late, 0) << c.what << ": a newcomer took more than 1 s";
    EXPECT_LE(loaded, 5 * unloaded) << c.what << ": the honest member's ping";
    for (NetSession* s : newcomers) StopNetSession(s);
    newcomers.clear();
  }
}

TEST(SessionSiege, DISABLED_HonestMembersAndNewcomersAreServed) {
  const char* setting = getenv("BRINDLE_SIEGE_SECONDS");
  const int seconds = setting && atoi(setting) > 0 ? atoi(setting) : 30;
  sessionpeer::Watchdog dog(seconds + 120, "siege");
  NetSession* host = CreateNetSession();
  ASSERT_EQ(SessionHostWith(host, 0, SessionHostSettingsFromEnvironment()), 1) << "hosting";
  const uint16_t port = SessionListenPort(host);
  uint16_t alice = CreatePlayerAndWait(host, "alice");
  ASSERT_NE(alice, 0) << "the host's player; last error " << NetLastError();
  NetSession* member = CreateNetSession();
  ASSERT_EQ(SessionJoin(member, "127.0.0.1", port), 1) << "the honest member's join; last error " << NetLastError();
  uint16_t bob = CreatePlayerAndWait(member, "bob");
  ASSERT_NE(bob, 0) << "the honest member's player; last error " << NetLastError();
  // Honest raw members that ping all the time and read everything.
  constexpr int kPingers = 3;
  RawPeer pingers[kPingers];
  uint16_t pingIds[kPingers];
  for (int i = 0; i < kPingers; ++i) {
    ASSERT_TRUE(pingers[i].Connect(port)) << "pinger " << i << " connecting";
    pingIds[i] = pingers[i].Create("pinger", 5000);
    ASSERT_NE(pingIds[i], 0) << "pinger " << i << " getting a player";
  }
  const int64_t rssBefore = ResidentKiB();
  const int64_t start = NowMs(), until = start + seconds * 1000;
  std::atomic<int> reconnects{0};
  std::vector<std::thread> attackers;
  for (int k = 0; k < kKinds; ++k) attackers.emplace_back(Attack, port, Kind(k), 20, until, std::ref(reconnects));

  std::vector<int64_t> trips;
  int lostPings = 0, texts = 0, textsBack = 0, joins = 0, joined = 0, badCounts = 0;
  int64_t nextJoin = start + 1000, rssMiddle = 0;
  std::thread pinging([&] {
    while (NowMs() < until) {
      for (int i = 0; i < kPingers; ++i) {
        int64_t sent = NowMs();
        Wire w;
        if (!pingers[i].Send(Encode(104, 0, pingIds[i])) || !pingers[i].ReadType(104, w, 3000)) {
          ++lostPings;
          continue;
        }
        trips.push_back(NowMs() - sent);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  while (NowMs() < until) {
    // The honest members talk and count.
    std::string t = "hello " + std::to_string(texts);
    if (SessionSendText(member, bob, alice, t.data(), int32_t(t.size())) == 1) ++texts;
    EngineString got;
    // Alice hears the flooders too; only Bob's texts are counted.
    while (SessionReceiveText(host, alice, got))
      if (host->lastSender == bob && got.length >= 6 && memcmp(got.data, "hello ", 6) == 0) ++textsBack;
    int32_t count = SessionPlayerCount(member);
    if (count < 2 + kPingers) ++badCounts;
    if (NowMs() >= nextJoin) {
      nextJoin += 1000;
      ++joins;
      NetSession* newcomer = CreateNetSession();
      if (SessionJoin(newcomer, "127.0.0.1", port) == 1 && CreatePlayerAndWait(newcomer, "newcomer") != 0) ++joined;
      StopNetSession(newcomer);
    }
    if (!rssMiddle && NowMs() - start > seconds * 500) rssMiddle = ResidentKiB();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  for (std::thread& a : attackers) a.join();
  pinging.join();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EngineString late;
  while (SessionReceiveText(host, alice, late))
    if (host->lastSender == bob && late.length >= 6 && memcmp(late.data, "hello ", 6) == 0) ++textsBack;
  const int64_t rssAfter = ResidentKiB();
  std::sort(trips.begin(), trips.end());
  const int64_t median = trips.empty() ? -1 : trips[trips.size() / 2];
  const int64_t worst = trips.empty() ? -1 : trips.back();
  printf("siege %d s: %d hostile connects; pings %zu answered, %d lost, round trip median %lld ms, "
         "worst %lld ms; texts %d sent, %d received; counts below the honest %d; newcomers %d of %d; "
         "resident %lld -> %lld -> %lld KiB\n",
         seconds, reconnects.load(), trips.size(), lostPings, (long long)median, (long long)worst, texts, textsBack,
         badCounts, joined, joins, (long long)rssBefore, (long long)rssMiddle, (long long)rssAfter);
  EXPECT_EQ(lostPings, 0) << "pings without an answer within 3 s";
  EXPECT_TRUE(SessionRunning(host)) << "the host's session ended";
  EXPECT_TRUE(SessionRunning(member)) << "the honest member's session ended";
  EXPECT_EQ(textsBack, texts) << "texts from the honest member that did not arrive";
  EXPECT_EQ(badCounts, 0) << "counts below the honest players";
  EXPECT_EQ(joined, joins) << "newcomers that did not get in";
  StopNetSession(member);
  StopNetSession(host);
}

}  // namespace
