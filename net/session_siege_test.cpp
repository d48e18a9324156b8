// A siege of a hosted session by 200 hostile clients of ten kinds, beside honest members
// that ping, talk and count and newcomers that join every second. Too long for the suite:
// run by hand with --gtest_also_run_disabled_tests --gtest_filter='*Siege*' and
// BRINDLE_SIEGE_SECONDS (default 30). It prints what it measured.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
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
    if (!h.peer->Connect(port, kind == Deaf || kind == SlowReader ? 4096 : 0)) return;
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

TEST(SessionSiege, DISABLED_HonestMembersAndNewcomersAreServed) {
  const char* setting = getenv("BRINDLE_SIEGE_SECONDS");
  const int seconds = setting && atoi(setting) > 0 ? atoi(setting) : 30;
  sessionpeer::Watchdog dog(seconds + 120, "siege");
  uint16_t port = testpeer::ClosedPort();
  NetSession* host = CreateNetSession();
  ASSERT_EQ(SessionHost(host, port), 1);
  uint16_t alice = CreatePlayerAndWait(host, "alice");
  ASSERT_NE(alice, 0);
  NetSession* member = CreateNetSession();
  ASSERT_EQ(SessionJoin(member, "127.0.0.1", port), 1);
  uint16_t bob = CreatePlayerAndWait(member, "bob");
  ASSERT_NE(bob, 0);
  // Honest raw members that ping all the time and read everything.
  constexpr int kPingers = 3;
  RawPeer pingers[kPingers];
  uint16_t pingIds[kPingers];
  for (int i = 0; i < kPingers; ++i) {
    ASSERT_TRUE(pingers[i].Connect(port));
    pingIds[i] = pingers[i].Create("pinger");
    ASSERT_NE(pingIds[i], 0);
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
  EXPECT_EQ(lostPings, 0);
  EXPECT_TRUE(SessionRunning(host));
  EXPECT_TRUE(SessionRunning(member));
  EXPECT_EQ(textsBack, texts);
  EXPECT_EQ(badCounts, 0);
  EXPECT_EQ(joined, joins);
  StopNetSession(member);
  StopNetSession(host);
}

}  // namespace
