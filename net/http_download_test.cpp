#include "net/http_download.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "net/socket_layer.h"
#include "net/test_peer.h"

namespace {

using testpeer::HttpPeer;

std::string ReadFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
bool Exists(const std::string& name) { return access(name.c_str(), F_OK) == 0; }
void WriteFile(const std::string& name, const std::string& bytes) {
  std::ofstream(name, std::ios::binary) << bytes;
}

std::string Request(const std::string& path, const std::string& host) {
  return "GET " + path + " HTTP/1.0\r\nHost:" + host + "\r\nAccept: */*\r\nUser-Agent: Brindle\r\n\r\n";
}

class HttpDownload : public ::testing::Test {
 protected:
  std::string folder, target;
  int32_t references = 0;
  void SetUp() override {
    char pattern[] = "/tmp/brindle-http-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    target = folder + "/global.ini";
    references = NetReferenceCount();
  }
  void TearDown() override {
    // Every download gives back the reference it took.
    EXPECT_EQ(NetReferenceCount(), references);
    unsetenv("BRINDLE_HTTP_IDLE_TIMEOUT_MS");
    SetHostResolver(nullptr);
    std::string cmd = "rm -rf '" + folder + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
  }
  bool Get(HttpPeer& peer, const std::string& path = "/123/nothgread.php") {
    peer.Start();
    bool ok = HttpGetToFile(EngineString("127.0.0.1"), EngineString(path.c_str()), peer.Port(),
                            EngineString(target.c_str()), 1000);
    peer.Join();
    return ok;
  }
};

const std::string kOk = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n";

TEST_F(HttpDownload, SendsExactlyTheRequestAndStoresTheBody) {
  HttpPeer peer({{kOk + "hello"}});
  EXPECT_TRUE(Get(peer, "/123/nothgread.php?a=1&b=2"));
  EXPECT_EQ(peer.request, Request("/123/nothgread.php?a=1&b=2", "127.0.0.1"));
  EXPECT_EQ(ReadFile(target), "hello");
}

TEST_F(HttpDownload, LongPathGrowsTheRequestBuffer) {
  std::string path = "/" + std::string(3000, 'p');
  HttpPeer peer({{kOk + "x"}});
  EXPECT_TRUE(Get(peer, path));
  EXPECT_EQ(peer.request, Request(path, "127.0.0.1"));
  EXPECT_EQ(ReadFile(target), "x");
}

TEST_F(HttpDownload, RepliesOfEveryShape) {
  std::string body(10000, 0);
  for (size_t i = 0; i < body.size(); ++i) body[i] = char('a' + i % 26);
  std::vector<HttpPeer::Piece> drip = {{kOk}};
  for (size_t i = 0; i < body.size(); i += 50) drip.push_back({body.substr(i, 50), i % 1000 == 0 ? 2 : 0});
  struct Case {
    const char* name;
    std::vector<HttpPeer::Piece> pieces;
    HttpPeer::End end;
    int endPauseMs;
    bool result;
    std::string file;
  } cases[] = {
      {"split header end", {{"HTTP/1.0 200 OK\r\nA: b\r\n\r"}, {"\nbody", 50}}, HttpPeer::End::Close, 0, true, "body"},
      {"line feeds only", {{"HTTP/1.1 200 OK\nA: b\n\nbody"}}, HttpPeer::End::Close, 0, true, "body"},
      {"no blank line", {{"HTTP/1.0 200 OK\r\nA: b\r\n"}}, HttpPeer::End::Close, 0, true, ""},
      {"no status, no header end", {{"nonsense"}}, HttpPeer::End::Close, 0, false, ""},
      {"closed at once", {}, HttpPeer::End::Close, 0, false, ""},
      {"closed inside the header", {{"HTTP/1.0 200 OK\r\nServ"}}, HttpPeer::End::Close, 0, true, ""},
      {"error page", {{"HTTP/1.0 404 Not Found\r\n\r\nnot here"}}, HttpPeer::End::Close, 0, false, "not here"},
      {"empty body", {{kOk}}, HttpPeer::End::Close, 0, true, ""},
      {"zero byte in body", {{kOk + std::string("a\0b", 3)}}, HttpPeer::End::Close, 0, true, std::string("a\0b", 3)},
      {"many packets", drip, HttpPeer::End::Close, 0, true, body},
      {"reset mid-body", {{kOk + "part"}}, HttpPeer::End::Reset, 100, false, "part"},
  };
  for (const Case& c : cases) {
    HttpPeer peer(c.pieces, c.end);
    if (c.endPauseMs) peer.pieces.push_back({"", c.endPauseMs});
    WriteFile(target, "old contents");
    EXPECT_EQ(Get(peer), c.result) << c.name;
    EXPECT_EQ(ReadFile(target), c.file) << c.name;
    EXPECT_EQ(NetReferenceCount(), references) << c.name;
  }
}

TEST_F(HttpDownload, HugeHeaderIsRefused) {
  std::string header = "HTTP/1.0 200 OK\r\n";
  while (header.size() < (1 << 20)) header += "X-Filler: " + std::string(100, 'f') + "\r\n";
  HttpPeer peer({{header}});
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(Get(peer));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_EQ(ReadFile(target), "");
}

TEST_F(HttpDownload, SilentServerTimesOut) {
  setenv("BRINDLE_HTTP_IDLE_TIMEOUT_MS", "300", 1);
  HttpPeer peer({{kOk + "partial"}}, HttpPeer::End::Silent);
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(Get(peer));
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(NetLastError(), 10060);
  EXPECT_GE(took, std::chrono::milliseconds(290));
  EXPECT_LT(took, std::chrono::milliseconds(1500));
  EXPECT_EQ(ReadFile(target), "partial");
}

TEST_F(HttpDownload, TextThatWouldAlterTheRequestIsRefusedBeforeAnything) {
  struct Case {
    std::string host, path;
  } cases[] = {{"127.0.0.1", "/a b"},
               {"127.0.0.1", "/a\r\nX-Injected: 1"},
               {"127.0.0.1", "/a\n"},
               {"127.0.0.1", "/a\t"},
               {"127.0.0.1", "/a\x7F"},
               {"127.0.0.1\r\nX: y", "/"},
               {"127.0.0.1 ", "/"},
               {"127.0.0.1", std::string("/a\0b", 4)}};
  for (const Case& c : cases) {
    WriteFile(target, "keep me");
    HttpPeer peer;
    peer.Start();
    EngineString host = EngineString::FromBytes(c.host.data(), int32_t(c.host.size()));
    EngineString path = EngineString::FromBytes(c.path.data(), int32_t(c.path.size()));
    EXPECT_FALSE(HttpGetToFile(host, path, peer.Port(), EngineString(target.c_str()), 1000)) << c.path;
    EXPECT_EQ(HttpGetToString(host, path, peer.Port(), 100, 1000).length, 0);
    // Nobody connected: the peer waits out its accept.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(peer.connected) << c.host << c.path;
    EXPECT_EQ(ReadFile(target), "keep me");
    testpeer::Close(testpeer::ConnectTo(peer.Port()));  // lets the peer's accept end now
    peer.Join();
  }
}

TEST_F(HttpDownload, MemoryFileTargetIsRefused) {
  HttpPeer peer({{kOk + "x"}});
  peer.Start();
  EXPECT_FALSE(HttpGetToFile(EngineString("127.0.0.1"), EngineString("/"), peer.Port(),
                             EngineString("mem://       4.       1"), 1000));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(peer.connected);
  testpeer::Close(testpeer::ConnectTo(peer.Port()));
  peer.Join();
}

int32_t NoNames(const char*, uint32_t&) { return 11001; }

TEST_F(HttpDownload, UnresolvableHostLeavesAnEmptyFile) {
  SetHostResolver(NoNames);
  WriteFile(target, "old contents");
  EXPECT_FALSE(HttpGetToFile(EngineString("scores.example"), EngineString("/"), 80, EngineString(target.c_str()), 1000));
  EXPECT_EQ(NetLastError(), 11001);
  EXPECT_TRUE(Exists(target));
  EXPECT_EQ(ReadFile(target), "");
}

TEST_F(HttpDownload, RefusedConnection) {
  EXPECT_FALSE(HttpGetToFile(EngineString("127.0.0.1"), EngineString("/"), testpeer::ClosedPort(),
                             EngineString(target.c_str()), 1000));
  EXPECT_EQ(NetLastError(), 10061);
  EXPECT_EQ(ReadFile(target), "");
}

TEST_F(HttpDownload, FileThatCannotBeMadeFailsBeforeTheNetwork) {
  HttpPeer peer({{kOk + "x"}});
  peer.Start();
  EXPECT_FALSE(HttpGetToFile(EngineString("127.0.0.1"), EngineString("/"), peer.Port(),
                             EngineString((folder + "/missing/dir/file").c_str()), 1000));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(peer.connected);
  testpeer::Close(testpeer::ConnectTo(peer.Port()));
  peer.Join();
}

TEST_F(HttpDownload, ToStringCutsAtTheMaximumAndAtAZeroByte) {
  struct Case {
    std::string body;
    int32_t maximum;
    std::string text;
  } cases[] = {{"abcdefgh", 4, "abcd"},
               {"abcdefgh", 8, "abcdefgh"},
               {"abcdefgh", 100, "abcdefgh"},
               {std::string("ab\0cd", 5), 100, "ab"},
               {"abc", 0, ""},
               {"", 10, ""}};
  for (const Case& c : cases) {
    HttpPeer peer({{kOk + c.body}});
    peer.Start();
    EngineString text = HttpGetToString(EngineString("127.0.0.1"), EngineString("/t"), peer.Port(), c.maximum, 1000);
    peer.Join();
    EXPECT_EQ(std::string(text.data, size_t(text.length)), c.text) << c.body << " " << c.maximum;
    EXPECT_EQ(text.length, int32_t(strlen(text.data)));
  }
}

TEST_F(HttpDownload, ToStringStopsWhenFullWithoutWaitingForTheClose) {
  setenv("BRINDLE_HTTP_IDLE_TIMEOUT_MS", "3000", 1);
  HttpPeer peer({{kOk}, {"abcdefgh", 50}}, HttpPeer::End::Silent);
  peer.Start();
  auto start = std::chrono::steady_clock::now();
  EngineString text = HttpGetToString(EngineString("127.0.0.1"), EngineString("/t"), peer.Port(), 4, 1000);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
  peer.Join();
  EXPECT_STREQ(text.data, "abcd");
}

TEST_F(HttpDownload, NegativeMaximumGivesEmptyTextWithoutConnecting) {
  HttpPeer peer({{kOk + "x"}});
  peer.Start();
  EXPECT_EQ(HttpGetToString(EngineString("127.0.0.1"), EngineString("/"), peer.Port(), -1, 1000).length, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(peer.connected);
  testpeer::Close(testpeer::ConnectTo(peer.Port()));
  peer.Join();
}

TEST_F(HttpDownload, PortZeroMeans80) {
  // Only where this process may listen on port 80 of the loopback address.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(80);
  a.sin_addr.s_addr = htonl(testpeer::kLoopbackHost);
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 4) != 0) {
    close(fd);
    GTEST_SKIP() << "port 80 not available";
  }
  std::thread server([fd] {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 3000) <= 0) return;
    int c = accept(fd, nullptr, nullptr);
    testpeer::ReadUntil(c, "\r\n\r\n", 4096, 2000);
    testpeer::SendAll(c, kOk + "eighty");
    close(c);
  });
  EngineString text = HttpGetToString(EngineString("127.0.0.1"), EngineString("/"), 0, 100, 1000);
  server.join();
  close(fd);
  EXPECT_STREQ(text.data, "eighty");
}

}  // namespace
