// The exchange with the high-score service over the engine's real download, against a peer on
// two loopback addresses that share one port and stops by itself.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "game/game_settings.h"
#include "game/game_state.h"
#include "game/game_testsupport.h"
#include "game/high_scores.h"
#include "game/online_scores.h"
#include "net/socket_layer.h"
#include "runtime/text_cipher.h"
#include "system/user_notices.h"

namespace {

struct SeenRequest {
  int address;  // 1 for 127.0.0.1, 2 for 127.0.0.2
  std::string bytes;
};

// A small HTTP server for the tests. A worker thread accepts on both addresses, records each
// request and answers with what reply returns, while the test thread runs the game code as the
// client. The mutex guards seen; stop and trickleMs are atomic because both threads touch them.
class LoopbackService {
 public:
  // reply(address, request line path) gives the body; nullopt keeps the connection silent
  // until the client gives up.
  using Reply = std::function<std::optional<std::string>(int, const std::string&)>;

  explicit LoopbackService(Reply r) : reply(std::move(r)) {
    // The port the system gives on 127.0.0.1 may be held on 127.0.0.2 by another program's
    // connection: then both are given up and another port is tried.
    bool listening = false;
    for (int attempt = 0; attempt < 50 && !listening; ++attempt) listening = ListenOnBoth();
    if (!listening) {
      ADD_FAILURE() << "cannot listen on 127.0.0.1 and 127.0.0.2 at one port";
      return;
    }
    worker = std::thread([this] { Serve(); });
  }
  ~LoopbackService() {
    // The worker must be joined before the descriptors are closed, since it polls and accepts on
    // them. It sees stop within about 50 ms when idle, later if a connection is still being
    // handled.
    stop = true;
    if (worker.joinable()) worker.join();
    for (int fd : fds)
      if (fd >= 0) close(fd);
  }
  uint16_t Port() const { return port; }
  std::vector<SeenRequest> Seen() {
    std::lock_guard<std::mutex> lock(mutex);
    return seen;
  }

 private:
  bool ListenOnBoth() {
    port = 0;
    for (int i = 0; i < 2; ++i) {
      fds[i] = socket(AF_INET, SOCK_STREAM, 0);
      int one = 1;
      setsockopt(fds[i], SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(0x7F000001u + uint32_t(i));
      a.sin_port = htons(port);
      if (bind(fds[i], reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fds[i], 8) != 0) {
        // Both are closed, even one already listening, and set to -1 so that the destructor does
        // not close a number twice.
        for (int& fd : fds) {
          if (fd >= 0) close(fd);
          fd = -1;
        }
        return false;
      }
      socklen_t n = sizeof a;
      getsockname(fds[i], reinterpret_cast<sockaddr*>(&a), &n);
      port = ntohs(a.sin_port);
    }
    return true;
  }

  void Serve() {
    // Stops by itself: after 20 s, or when the test is done.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!stop && std::chrono::steady_clock::now() < deadline) {
      pollfd p[2] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}};
      if (poll(p, 2, 50) <= 0) continue;
      for (int i = 0; i < 2; ++i) {
        if (!(p[i].revents & POLLIN)) continue;
        int c = accept(fds[i], nullptr, nullptr);
        if (c < 0) continue;
        Handle(c, i + 1);
        close(c);
      }
    }
  }
  void Handle(int c, int address) {
    std::string request;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (request.find("\r\n\r\n") == std::string::npos && std::chrono::steady_clock::now() < until) {
      pollfd p{c, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      char buffer[512];
      ssize_t n = recv(c, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      request.append(buffer, size_t(n));
    }
    {
      // Recorded before the answer goes out: once the game call has its reply, the request is sure
      // to be in Seen.
      std::lock_guard<std::mutex> lock(mutex);
      seen.push_back({address, request});
    }
    // The path lies between the first two spaces: "GET /123/nothgread.php HTTP/1.0" gives
    // "/123/nothgread.php". A request without two spaces gives an empty path.
    size_t a = request.find(' '), b = request.find(' ', a + 1);
    std::string path = a == std::string::npos || b == std::string::npos ? "" : request.substr(a + 1, b - a - 1);
    std::optional<std::string> body = reply(address, path);
    if (!body) {
      // Silent: wait for the client to close (bounded).
      auto give = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (std::chrono::steady_clock::now() < give) {
        pollfd p{c, POLLIN, 0};
        char buffer[64];
        if (poll(&p, 1, 50) > 0 && recv(c, buffer, sizeof buffer, 0) <= 0) break;
      }
      return;
    }
    // No length is sent, so the client learns the end of the body from the close that Serve does
    // after Handle returns.
    std::string out = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n" + *body;
    if (trickleMs <= 0) {
      // MSG_NOSIGNAL turns a write to a client that has already gone into an error return; without
      // it SIGPIPE would end the test process.
      send(c, out.data(), out.size(), MSG_NOSIGNAL);
      return;
    }
    // A byte at a time, until the client gives up (bounded).
    auto give = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (size_t i = 0; i < out.size() && std::chrono::steady_clock::now() < give; ++i) {
      if (send(c, out.data() + i, 1, MSG_NOSIGNAL) != 1) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(trickleMs));
    }
  }

 public:
  // Pause in milliseconds after each byte sent; 0 sends the whole answer at once. A test may
  // change it between requests.
  std::atomic<int> trickleMs{0};

 private:

  Reply reply;
  int fds[2] = {-1, -1};
  uint16_t port = 0;
  std::atomic<bool> stop{false};
  std::thread worker;
  std::mutex mutex;
  std::vector<SeenRequest> seen;
};

// Encrypts with the game's own cipher, so the tests check which key and plain text go where, not
// the cipher itself.
std::string Cipher(const char* key, const std::string& plain) {
  return EncryptString(EngineString(key), EngineString(plain.c_str())).data;
}

// The exact bytes expected of a GET. They are compared whole, so header order, the missing space
// after "Host:" and the absence of a port count too.
std::string Request(const std::string& path, const char* host) {
  return "GET " + path + " HTTP/1.0\r\nHost:" + host + "\r\nAccept: */*\r\nUser-Agent: Brindle\r\n\r\n";
}

class LoopbackTest : public GameTest {
 protected:
  // The two hosts get different loopback addresses, so the address number in a SeenRequest tells
  // which setting a request followed. The variables must be set before the game call that is to
  // use them.
  void UseService(const LoopbackService& service) {
    fake.realHttp = true;
    setenv(game_settings::kListHostVariable, "127.0.0.1", 1);
    setenv(game_settings::kResubmitHostVariable, "127.0.0.2", 1);
    setenv(game_settings::kPortVariable, std::to_string(service.Port()).c_str(), 1);
  }
};

TEST_F(LoopbackTest, ListStartupResubmissionAndSaveReachTheirHosts) {
  const char* server = game_settings::kDefaultServerKey;
  // Three lines per entry: the place in plain text, then the name and the score encrypted. Place 1
  // is expected at index 9 and place 2 at index 8, since the tables hold the best entry last.
  std::string list = "1\n" + Cipher(server, "SERVED") + "\n" + Cipher(server, "4500") + "\n" + "2\n" +
                     Cipher(server, "OTHER") + "\n" + Cipher(server, "300") + "\neof\n";
  LoopbackService service([&](int, const std::string& path) -> std::optional<std::string> {
    if (path == "/123/nothgread.php") return list;
    return std::string("thanks");
  });
  UseService(service);

  CheckOnlineHiScore();
  ASSERT_EQ(OnlineOk, 1);
  EXPECT_STREQ(At(GlobalNames, 9).data, "SERVED");
  EXPECT_EQ(At(GlobalScores, 9), 4500);
  EXPECT_STREQ(At(GlobalNames, 8).data, "OTHER");
  EXPECT_STREQ(At(GlobalNames, 7).data, "----------");

  SetDefaultLocalTable();
  At(LocalNames, 2) = "EARLY";
  // One entry is marked unsent, so one resubmission is expected, with its new name and the 3000 it
  // has from the default table.
  At(LocalSent, 2) = 0;
  ResubmitAtStartup();
  EXPECT_EQ(At(LocalSent, 2), 1);

  Score = 12345;
  At(LocalNames, 9) = "WINNER";
  At(LocalScores, 9) = 12345;
  At(LocalSent, 9) = 0;
  SaveHiScore();
  EXPECT_EQ(At(LocalSent, 9), 1);
  EXPECT_EQ(ReadFile("result"), "thanks");
  EXPECT_TRUE(Exists("mellowfin.ini"));

  std::vector<SeenRequest> seen = service.Seen();
  const char* startup = game_settings::kDefaultStartupKey;
  // The order and the keys matter: the startup resubmission goes to the second address under the
  // startup key, the save to the first under the server key, with list downloads before, between
  // and after.
  std::vector<SeenRequest> want = {
      {1, Request("/123/nothgread.php", "127.0.0.1")},
      {2, Request("/123/nothgwrite.php?isoud=" + Cipher(startup, "EARLY") + "&eakcs=" + Cipher(startup, "3000"),
                  "127.0.0.2")},
      {1, Request("/123/nothgread.php", "127.0.0.1")},
      {1, Request("/123/nothgwrite.php?isoud=" + Cipher(server, "WINNER") + "&eakcs=" + Cipher(server, "12345"),
                  "127.0.0.1")},
      {1, Request("/123/nothgread.php", "127.0.0.1")},
  };
  ASSERT_EQ(seen.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(seen[i].address, want[i].address) << i;
    EXPECT_EQ(seen[i].bytes, want[i].bytes) << i;
  }
}

TEST_F(LoopbackTest, TricklingOrOversizedListsAreGivenUpOnWithinTheGamesBounds) {
  const char* server = game_settings::kDefaultServerKey;
  std::string list = "1\n" + Cipher(server, "SERVED") + "\n" + Cipher(server, "4500") + "\neof\n";
  // A good list comes first, so the size alone is the reason to refuse this body.
  std::string huge = list + std::string((1 << 20) + 1, '#');
  std::string body;
  // body is captured by reference: the worker copies its value when a request comes in, so it is
  // changed only between game calls.
  LoopbackService service([&](int, const std::string&) -> std::optional<std::string> { return body; });
  UseService(service);
  body = list;
  CheckOnlineHiScore();
  ASSERT_EQ(OnlineOk, 1);
  std::string kept = ReadFile("global.ini");

  struct Case {
    const char* what;
    std::string body;
    int trickleMs;
  } cases[] = {{"a byte every 50 ms", list, 50}, {"more than 1 MiB", huge, 0}};
  // At 50 ms a byte the 45 bytes of status and header lines alone take 2250 ms, so the 500 ms
  // deadline must cut in before the list itself begins.
  setenv(game_settings::kServiceDeadlineVariable, "500", 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    body = c.body;
    service.trickleMs = c.trickleMs;
    auto start = std::chrono::steady_clock::now();
    CheckOnlineHiScore();
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(OnlineOk, 0);
    EXPECT_STREQ(At(GlobalNames, 9).data, "----------");
    EXPECT_LT(ms, 1500);
    // The list of the last good download stays as it was.
    EXPECT_EQ(ReadFile("global.ini"), kept);
  }
}

TEST_F(LoopbackTest, EmptyHostAsksNoMachine) {
  // Whatever address an empty name would stand for, a listener on every address hears it.
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(fd, 4), 0);
  socklen_t n = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  fake.realHttp = true;
  // The port is set but neither host is, so a request sent in spite of the empty host would reach
  // this listener.
  setenv(game_settings::kPortVariable, std::to_string(ntohs(a.sin_port)).c_str(), 1);
  CheckOnlineHiScore();
  EXPECT_EQ(OnlineOk, 0);
  // A listening socket turns readable when a connection comes, so a poll result of 0 after 200 ms
  // means none did.
  pollfd p{fd, POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 200), 0) << "a request went out";
  close(fd);
}

TEST_F(LoopbackTest, SilentServerIsGivenUpOnAndTheGameGoesOn) {
  // The service below returns nullopt and so sends nothing; the client's idle timeout has to end
  // the wait. The variable is removed after the call so that later tests do not inherit it.
  setenv("BRINDLE_HTTP_IDLE_TIMEOUT_MS", "300", 1);
  LoopbackService service([](int, const std::string&) -> std::optional<std::string> { return std::nullopt; });
  UseService(service);
  auto start = std::chrono::steady_clock::now();
  CheckOnlineHiScore();
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  unsetenv("BRINDLE_HTTP_IDLE_TIMEOUT_MS");
  EXPECT_EQ(OnlineOk, 0);
  EXPECT_STREQ(At(GlobalNames, 0).data, "----------");
  EXPECT_LT(ms, 3000);
  EXPECT_EQ(service.Seen().size(), 1u);
}

// A port on loopback that nothing listens on (it was free a moment ago).
uint16_t DeadPort() {
  // The socket is bound but never listens, and closing it frees the port, so a connect there is
  // refused unless another program takes it in between.
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(0x7F000001u);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  close(fd);
  return ntohs(a.sin_port);
}

// A listener whose one-place queue is already taken: a connect to it is never answered.
struct UnansweringAddress {
  int listener = -1, filler = -1;
  uint16_t port = 0;
  UnansweringAddress() {
    listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(0x7F000001u);
    bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listener, 0);
    socklen_t n = sizeof a;
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &n);
    port = ntohs(a.sin_port);
    // Non-blocking, so connect returns at once; the pause below gives the loopback handshake time
    // to take the place before a test connects.
    filler = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    connect(filler, reinterpret_cast<sockaddr*>(&a), sizeof a);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ~UnansweringAddress() {
    close(filler);
    close(listener);
  }
};

// Dotted addresses as they are; every name is unknown.
int32_t NoNamesKnown(const char* name, uint32_t& address) {
  in_addr a{};
  if (inet_pton(AF_INET, name, &a) != 1) return 11001;
  address = a.s_addr;
  return 0;
}

// A service the player cannot reach is told once per kind of failure, naming the settings to
// check and never the hosts, the port or the keys; the game plays on with the fallback table.
TEST_F(LoopbackTest, EachKindOfServiceFailureIsToldOnceNamingTheSettingToCheck) {
  UnansweringAddress silent;
  LoopbackService damaged([](int, const std::string&) -> std::optional<std::string> {
    return std::string("this is no score list\n");
  });
  struct Case {
    const char* what;
    std::string host;
    uint16_t port;
    const char* told;
  } cases[] = {
      {"a dead port", "127.0.0.1", DeadPort(),
       "score service: the host that QUARNELIX_LIST_HOST names refused the connection; check QUARNELIX_LIST_HOST and "
       "QUARNELIX_PORT, the game plays on without the service"},
      {"an address that never answers", "127.0.0.1", silent.port,
       "score service: the host that QUARNELIX_LIST_HOST names did not answer in time; check QUARNELIX_LIST_HOST and "
       "QUARNELIX_PORT, the game plays on without the service"},
      {"a reply that is no list", "127.0.0.1", damaged.Port(),
       "score service: the host that QUARNELIX_LIST_HOST names gave a reply that is not the score service's; check "
       "QUARNELIX_LIST_HOST and QUARNELIX_PORT, the game plays on without the service"},
      {"a name that is not found", "no-such-score-host", 80,
       "score service: the host that QUARNELIX_LIST_HOST names is not found; check QUARNELIX_LIST_HOST, the game plays "
       "on without the service"},
  };
  fake.realHttp = true;
  // Keeps the unanswered case short: two checks at 300 ms each stay well below the 3000 ms
  // allowed.
  setenv(game_settings::kConnectTimeoutVariable, "300", 1);
  // Answers lookups inside the process, so the unknown name fails the same way on every machine.
  // SetHostResolver(nullptr) after the loop takes it out again.
  SetHostResolver(NoNamesKnown);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Reports are remembered across calls; clearing them gives each case its own first failure.
    ForgetReportedFailures();
    setenv(game_settings::kListHostVariable, c.host.c_str(), 1);
    setenv(game_settings::kPortVariable, std::to_string(c.port).c_str(), 1);
    testing::internal::CaptureStderr();
    auto start = std::chrono::steady_clock::now();
    // Called twice on purpose: the second failure of the same kind must add no line, which the
    // newline count of 1 checks.
    CheckOnlineHiScore();
    CheckOnlineHiScore();
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_STREQ(At(GlobalNames, 9).data, "----------");
    EXPECT_LT(ms, 3000);
    // rfind from position 0 can match only at the start, so this is a prefix test; the log path
    // after it is left open.
    EXPECT_EQ(err.rfind(std::string("brindle: ") + c.told + " (engine log: ", 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    for (const std::string& secret : {std::string(game_settings::kDefaultServerKey),
                                      std::string(game_settings::kDefaultStartupKey),
                                      std::string(game_settings::kDefaultLocalKey), c.host, std::to_string(c.port)})
      EXPECT_EQ(err.find(secret), std::string::npos) << secret << " in " << err;
  }
  SetHostResolver(nullptr);
  // The start-up resubmission names its own host's setting.
  ForgetReportedFailures();
  setenv(game_settings::kResubmitHostVariable, "127.0.0.1", 1);
  setenv(game_settings::kPortVariable, std::to_string(DeadPort()).c_str(), 1);
  // Set by hand, because the failed checks above leave no good download behind.
  OnlineOk = 1;
  SetDefaultLocalTable();
  At(LocalSent, 2) = 0;
  testing::internal::CaptureStderr();
  ResubmitAtStartup();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("brindle: score service: the host that QUARNELIX_RESUBMIT_HOST names refused the connection; "
                     "check QUARNELIX_RESUBMIT_HOST and QUARNELIX_PORT"),
            std::string::npos)
      << err;
  EXPECT_EQ(At(LocalSent, 2), 0);
}

}  // namespace
