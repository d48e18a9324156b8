/*
 * Runs real downloads over loopback sockets against a scripted peer and checks four things
 * afterwards: the result, the error number, the target's contents and the names left in its
 * folder. The fixture gives a test its own folder and puts back the process-wide settings,
 * resolver and hook when it ends. A test scripts the peer's pieces and the way it ends, starts it,
 * downloads on the test's own thread and joins it. Where no connection is expected, the test makes
 * one itself before the join, because the peer would otherwise sit in its accept. Elapsed times
 * are checked too, since several causes share one error number.
 */
#include "net/http_download.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "net/socket_layer.h"
#include "system/user_notices.h"
#include "tests/support/test_peer_testsupport.h"

namespace {

using testpeer::HttpPeer;

// A missing file reads as an empty string, the same as an empty one, so tests that expect no file
// look at Entries instead.
std::string ReadFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
// The names in a folder, sorted, without "." and "..".
std::vector<std::string> Entries(const std::string& folder) {
  // A folder that cannot be opened gives an empty list, just as an empty folder does.
  std::vector<std::string> names;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d))
      if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    closedir(d);
  }
  // readdir gives names in no fixed order; sorted, they compare with a literal list.
  std::sort(names.begin(), names.end());
  return names;
}
using Names = std::vector<std::string>;
void WriteFile(const std::string& name, const std::string& bytes) {
  // The unnamed stream is destroyed at the end of the statement, so the bytes are flushed and the
  // file closed before a download looks at it. Earlier contents are cut off.
  std::ofstream(name, std::ios::binary) << bytes;
}

// Spelled out here instead of using kHttpRequestFormat, so that a change to that format makes the
// comparisons fail.
std::string Request(const std::string& path, const std::string& host) {
  return "GET " + path + " HTTP/1.0\r\nHost:" + host + "\r\nAccept: */*\r\nUser-Agent: Brindle\r\n\r\n";
}

// With a private folder and a single target in it, Entries(folder) shows exactly what a download
// left behind, temporary files included.
class HttpDownload : public ::testing::Test {
 protected:
  std::string folder, target;
  int32_t references = 0;
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/brindle-http-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    target = folder + "/global.ini";
    // Taken as a baseline and not assumed to be zero: something outside the test may hold a
    // reference.
    references = NetReferenceCount();
  }
  void TearDown() override {
    // Every download gives back the reference it took.
    EXPECT_EQ(NetReferenceCount(), references);
    // Environment, resolver and hook outlive a test, and a failed ASSERT can leave one early, so
    // they are put back here and not only in the test bodies.
    for (const char* v : {"BRINDLE_HTTP_IDLE_TIMEOUT_MS", "BRINDLE_HTTP_DEADLINE_MS", "BRINDLE_HTTP_MAX_BODY_BYTES"})
      unsetenv(v);
    SetHostResolver(nullptr);
    SetHttpWaitHook(nullptr);
    std::string cmd = "rm -rf '" + folder + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
  }
  bool Get(HttpPeer& peer, const std::string& path = "/123/nothgread.php") {
    peer.Start();
    // The 1000 ms bounds the connect alone. The idle time, the deadline and the body cap come from
    // the environment during this call, so a test must set them before calling Get.
    bool ok = HttpGetToFile(EngineString("127.0.0.1"), EngineString(path.c_str()), peer.Port(),
                            EngineString(target.c_str()), 1000);
    // The request text is complete once the peer's thread has ended; tests read peer.request only
    // after this.
    peer.Join();
    return ok;
  }
};

// Gives no Content-Length, so a body after it ends only when the peer closes in an orderly way.
const std::string kOk = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n";
const std::string kOld = "old contents";
// Announces n bytes whatever the caller puts after it, which lets a test send fewer or more than
// promised.
std::string WithLength(size_t n) { return "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(n) + "\r\n\r\n"; }

TEST_F(HttpDownload, SendsExactlyTheRequestAndStoresTheBody) {
  HttpPeer peer({{kOk + "hello"}});
  EXPECT_TRUE(Get(peer, "/123/nothgread.php?a=1&b=2"));
  // Compares the whole request, so the query string must arrive unescaped and no header line may
  // be added, lost or reordered.
  EXPECT_EQ(peer.request, Request("/123/nothgread.php?a=1&b=2", "127.0.0.1"));
  EXPECT_EQ(ReadFile(target), "hello");
}

TEST_F(HttpDownload, LongPathGrowsTheRequestBuffer) {
  // The path must arrive whole. HttpGet fails when snprintf reports more text than the buffer
  // holds, so a cut request would never be sent in its place.
  std::string path = "/" + std::string(3000, 'p');
  HttpPeer peer({{kOk + "x"}});
  EXPECT_TRUE(Get(peer, path));
  EXPECT_EQ(peer.request, Request(path, "127.0.0.1"));
  EXPECT_EQ(ReadFile(target), "x");
}

TEST_F(HttpDownload, RepliesOfEveryShape) {
  std::string body(10000, 0);
  // Letters repeat every 26 while pieces are 50 long, so each piece starts 24 letters further on
  // than the one before. A lost, repeated or swapped neighbour therefore changes the text.
  for (size_t i = 0; i < body.size(); ++i) body[i] = char('a' + i % 26);
  std::vector<HttpPeer::Piece> drip = {{kOk}}, dripWithLength = {{WithLength(body.size())}};
  // 200 pieces of 50 bytes, with a pause of 2 ms at every twentieth (i = 0, 1000, ... 9000), so
  // the reader gets the body in many separate receives.
  for (size_t i = 0; i < body.size(); i += 50) {
    drip.push_back({body.substr(i, 50), i % 1000 == 0 ? 2 : 0});
    dripWithLength.push_back({body.substr(i, 50), i % 1000 == 0 ? 2 : 0});
  }
  // A header cut off by an orderly close counts as a whole reply with an empty body if its status
  // is 2xx and it announced no length. With "Content-Length: 5" already read, the same cut fails,
  // since 5 bytes were promised and 0 came. Bytes past the length are dropped: 4 announced and
  // "abcdEXTRA" sent leaves "abcd".
  struct Case {
    const char* name;
    std::vector<HttpPeer::Piece> pieces;
    HttpPeer::End end;
    int endPauseMs;
    bool result;
    std::string file;  // what the target holds afterwards; it held kOld before
  } cases[] = {
      {"split header end", {{"HTTP/1.0 200 OK\r\nA: b\r\n\r"}, {"\nbody", 50}}, HttpPeer::End::Close, 0, true, "body"},
      {"line feeds only", {{"HTTP/1.1 200 OK\nA: b\n\nbody"}}, HttpPeer::End::Close, 0, true, "body"},
      {"no blank line", {{"HTTP/1.0 200 OK\r\nA: b\r\n"}}, HttpPeer::End::Close, 0, true, ""},
      {"no status, no header end", {{"nonsense"}}, HttpPeer::End::Close, 0, false, kOld},
      {"closed at once", {}, HttpPeer::End::Close, 0, false, kOld},
      {"closed inside the header", {{"HTTP/1.0 200 OK\r\nServ"}}, HttpPeer::End::Close, 0, true, ""},
      {"empty body", {{kOk}}, HttpPeer::End::Close, 0, true, ""},
      {"zero byte in body", {{kOk + std::string("a\0b", 3)}}, HttpPeer::End::Close, 0, true, std::string("a\0b", 3)},
      {"many packets", drip, HttpPeer::End::Close, 0, true, body},
      {"not found", {{"HTTP/1.0 404 Not Found\r\n\r\nnot here"}}, HttpPeer::End::Close, 0, false, kOld},
      {"moved", {{"HTTP/1.0 301 Moved Permanently\r\nLocation: /elsewhere\r\n\r\n<a>moved</a>"}},
       HttpPeer::End::Close, 0, false, kOld},
      {"server error", {{"HTTP/1.1 500 Internal Server Error\r\nContent-Length: 5\r\n\r\noops!"}},
       HttpPeer::End::Close, 0, false, kOld},
      {"reset mid-body", {{kOk + "part"}}, HttpPeer::End::Reset, 100, false, kOld},
      {"reset mid-body with a length", {{WithLength(400000) + std::string(150000, 'p')}}, HttpPeer::End::Reset, 100,
       false, kOld},
      {"closed short of its length", {{WithLength(400000) + std::string(150000, 'p')}}, HttpPeer::End::Close, 0, false,
       kOld},
      {"exactly its length", {{WithLength(body.size()) + body}}, HttpPeer::End::Close, 0, true, body},
      {"its length in many packets", dripWithLength, HttpPeer::End::Close, 0, true, body},
      {"bytes past its length", {{WithLength(4) + "abcdEXTRA"}}, HttpPeer::End::Close, 0, true, "abcd"},
      {"length zero", {{WithLength(0)}}, HttpPeer::End::Close, 0, true, ""},
      {"length in another case, blanks around", {{"HTTP/1.0 200 OK\r\ncontent-LENGTH:\t 3 \r\n\r\nxyz"}},
       HttpPeer::End::Close, 0, true, "xyz"},
      {"length that is no number", {{"HTTP/1.0 200 OK\r\nContent-Length: 12abc\r\n\r\n12abc"}},
       HttpPeer::End::Close, 0, false, kOld},
      {"negative length", {{"HTTP/1.0 200 OK\r\nContent-Length: -1\r\n\r\nx"}}, HttpPeer::End::Close, 0, false,
       kOld},
      {"two lengths that differ", {{"HTTP/1.0 200 OK\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd"}},
       HttpPeer::End::Close, 0, false, kOld},
      {"length, then the header cut", {{"HTTP/1.0 200 OK\r\nContent-Length: 5\r\n"}}, HttpPeer::End::Close, 0,
       false, kOld},
  };
  for (const Case& c : cases) {
    HttpPeer peer(c.pieces, c.end);
    // An empty piece only delays the end. The client can then read what was sent before the reset
    // arrives, which could otherwise discard bytes still unread.
    if (c.endPauseMs) peer.pieces.push_back({"", c.endPauseMs});
    // Written anew for each case, because a successful one has replaced it.
    WriteFile(target, kOld);
    EXPECT_EQ(Get(peer), c.result) << c.name;
    EXPECT_EQ(ReadFile(target), c.file) << c.name;
    // Nothing is left beside the target, whatever the outcome.
    EXPECT_EQ(Entries(folder), Names{"global.ini"}) << c.name;
    // TearDown checks this as well, but only here does the message name the case that kept a
    // reference.
    EXPECT_EQ(NetReferenceCount(), references) << c.name;
  }
}

// The target is never created beforehand. As all cases must fail, the folder has to be empty after
// each, and the next one starts from the same state.
TEST_F(HttpDownload, FailuresLeaveAMissingTargetMissing) {
  struct Case {
    const char* name;
    std::vector<HttpPeer::Piece> pieces;
    HttpPeer::End end;
  } cases[] = {
      {"not found", {{"HTTP/1.0 404 Not Found\r\n\r\nnot here"}}, HttpPeer::End::Close},
      {"cut short", {{WithLength(100) + "ten bytes."}}, HttpPeer::End::Close},
      {"reset", {{kOk + "part"}, {"", 100}}, HttpPeer::End::Reset},
  };
  for (const Case& c : cases) {
    HttpPeer peer(c.pieces, c.end);
    EXPECT_FALSE(Get(peer)) << c.name;
    EXPECT_EQ(Entries(folder), Names{}) << c.name;
  }
}

// A caller can tell why a download failed, whatever the step.
TEST_F(HttpDownload, EveryFailureSaysWhy) {
  // Nearby failures must stay apart: "nonsense" counts as a reply without a good status, while a
  // close before the first byte is no reply at all. A bad length gives 10022 and a reset 10054.
  struct Case {
    const char* name;
    std::vector<HttpPeer::Piece> pieces;
    HttpPeer::End end;
    int32_t error;
  } cases[] = {
      {"chunked", {{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n"}},
       HttpPeer::End::Close, kNetErrorHttpTransferCoding},
      {"not found", {{"HTTP/1.0 404 Not Found\r\n\r\nnot here"}}, HttpPeer::End::Close, kNetErrorHttpStatus},
      {"no status line, closed", {{"nonsense"}}, HttpPeer::End::Close, kNetErrorHttpStatus},
      {"closed at once", {}, HttpPeer::End::Close, kNetErrorHttpNoReply},
      {"closed short of its length", {{WithLength(100) + "ten bytes."}}, HttpPeer::End::Close, kNetErrorAborted},
      {"length that is no number", {{"HTTP/1.0 200 OK\r\nContent-Length: 1x\r\n\r\n1x"}}, HttpPeer::End::Close,
       10022},
      {"reset", {{kOk + "part"}, {"", 100}}, HttpPeer::End::Reset, 10054},
  };
  for (const Case& c : cases) {
    HttpPeer peer(c.pieces, c.end);
    WriteFile(target, kOld);
    // Cleared so that the number left by the previous case cannot satisfy the check.
    SetNetLastError(0);
    EXPECT_FALSE(Get(peer)) << c.name;
    EXPECT_EQ(NetLastError(), c.error) << c.name;
    EXPECT_EQ(ReadFile(target), kOld) << c.name;
  }
  // The output file itself; a folder the user can fix is named to the user, a memory name
  // (the program's own doing) is not.
  SetNetLastError(0);
  // Forgets what earlier tests reported, so the notice expected below depends on this call alone.
  ForgetReportedFailures();
  testing::internal::CaptureStderr();
  // Nothing needs to listen on port 9: the output file is opened before the network is started,
  // and its failure ends the call there.
  EXPECT_FALSE(HttpGetToFile(EngineString("127.0.0.1"), EngineString("/"), 9,
                             EngineString((folder + "/missing/dir/file").c_str()), 1000));
  EXPECT_EQ(NetLastError(), kNetErrorHttpOutputFile);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            UserFailureLine("the download was not saved to " + folder +
                            "/missing/dir/file (cannot create the file: its folder is missing or cannot be written)") +
                "\n");
  SetNetLastError(0);
  testing::internal::CaptureStderr();
  // The name is turned down by its prefix before an open is tried, so the branch that reports to
  // the user is not reached.
  EXPECT_FALSE(HttpGetToFile(EngineString("127.0.0.1"), EngineString("/"), 9, EngineString("mem://x"), 1000));
  EXPECT_EQ(NetLastError(), kNetErrorHttpOutputFile);
  // Nor is a program offline (no host) told of a file it had no download for.
  ForgetReportedFailures();
  EXPECT_FALSE(HttpGetToFile(EngineString(""), EngineString("/"), 9,
                             EngineString((folder + "/missing/dir/file").c_str()), 1000));
  // One capture spans both calls, the memory name and the empty host, so a notice from either
  // fails here.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(HttpDownload, WholeByItsLengthWithoutWaitingForTheClose) {
  HttpPeer peer({{WithLength(5) + "hello"}}, HttpPeer::End::Silent);
  auto start = std::chrono::steady_clock::now();
  // The fifth body byte completes the announced length, and the read loop ends without another
  // receive.
  EXPECT_TRUE(Get(peer));
  // The peer closes only after the client did; the idle time (5 s) never ran.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
  EXPECT_EQ(ReadFile(target), "hello");
}

TEST_F(HttpDownload, HugeHeaderIsRefused) {
  std::string header = "HTTP/1.0 200 OK\r\n";
  while (header.size() < (1 << 20)) header += "X-Filler: " + std::string(100, 'f') + "\r\n";
  // The filler lines never reach a blank line, so only the limit on the header can end the reading
  // before the peer closes.
  HttpPeer peer({{header}});
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(Get(peer));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  // A header that is too long and a body that is too large share this number.
  EXPECT_EQ(NetLastError(), 10040);
  EXPECT_EQ(Entries(folder), Names{});
}

TEST_F(HttpDownload, SilentServerTimesOut) {
  // Far below the 5 s default, so the upper bound of 1500 ms can hold only if the setting is read.
  setenv("BRINDLE_HTTP_IDLE_TIMEOUT_MS", "300", 1);
  HttpPeer peer({{kOk + "partial"}}, HttpPeer::End::Silent);
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(Get(peer));
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(NetLastError(), 10060);
  // The silence starts after the clock does; the 10 ms of slack covers times cut to whole
  // milliseconds.
  EXPECT_GE(took, std::chrono::milliseconds(290));
  EXPECT_LT(took, std::chrono::milliseconds(1500));
  EXPECT_EQ(Entries(folder), Names{});
}

TEST_F(HttpDownload, DeadlineEndsABodyThatNeverStops) {
  // One byte every 100 ms keeps every silence short of the idle time, for 4 s.
  setenv("BRINDLE_HTTP_DEADLINE_MS", "600", 1);
  std::vector<HttpPeer::Piece> drip = {{kOk}};
  for (int i = 0; i < 40; ++i) drip.push_back({"x", 100});
  HttpPeer peer(drip);
  WriteFile(target, kOld);
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(Get(peer));
  auto took = std::chrono::steady_clock::now() - start;
  // An idle time-out gives the same number. The elapsed time tells them apart: the idle time is
  // still 5 s here, and the peer would go on sending for 4 s.
  EXPECT_EQ(NetLastError(), 10060);
  EXPECT_GE(took, std::chrono::milliseconds(550));
  EXPECT_LT(took, std::chrono::milliseconds(1200));
  EXPECT_EQ(ReadFile(target), kOld);
  EXPECT_EQ(Entries(folder), Names{"global.ini"});
}

TEST_F(HttpDownload, BodyCap) {
  // The cap is inclusive: 1000 bytes pass and 1001 fail, whether they are counted as they come or
  // announced in the header.
  setenv("BRINDLE_HTTP_MAX_BODY_BYTES", "1000", 1);
  struct Case {
    const char* name;
    std::string reply;
    HttpPeer::End end;
    bool result;
  } cases[] = {
      {"at the cap", kOk + std::string(1000, 'c'), HttpPeer::End::Close, true},
      {"one byte past it", kOk + std::string(1001, 'c'), HttpPeer::End::Close, false},
      {"far past it", kOk + std::string(4 << 20, 'c'), HttpPeer::End::Close, false},
      {"announced at the cap", WithLength(1000) + std::string(1000, 'c'), HttpPeer::End::Close, true},
      // Refused from the header alone: the peer's silence is never waited for.
      {"announced past it", WithLength(1001) + "c", HttpPeer::End::Silent, false},
  };
  for (const Case& c : cases) {
    HttpPeer peer({{c.reply}}, c.end);
    WriteFile(target, kOld);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Get(peer), c.result) << c.name;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500)) << c.name;
    if (!c.result) {
      EXPECT_EQ(NetLastError(), 10040) << c.name;
    }
    // Bytes taken in before the cap was passed must not reach the target; it changes only when the
    // whole body is accepted.
    EXPECT_EQ(ReadFile(target), c.result ? std::string(1000, 'c') : kOld) << c.name;
    EXPECT_EQ(Entries(folder), Names{"global.ini"}) << c.name;
  }
}

TEST_F(HttpDownload, LimitsOfTheCallerOverTheSettings) {
  setenv("BRINDLE_HTTP_MAX_BODY_BYTES", "2", 1);
  setenv("BRINDLE_HTTP_DEADLINE_MS", "1", 1);
  // Both values are read from the environment at each call, so the changes in the loop below take
  // effect without a restart. 1 is the lowest deadline accepted.
  HttpLimits settings = HttpDefaultLimits();
  EXPECT_EQ(settings.maxBodyBytes, 2);
  EXPECT_EQ(settings.deadlineMs, 1);
  for (const char* bad : {"0", "-5", "12x", ""}) {
    setenv("BRINDLE_HTTP_MAX_BODY_BYTES", bad, 1);
    setenv("BRINDLE_HTTP_DEADLINE_MS", bad, 1);
    // A setting out of range gives the default and is not pulled to the nearest bound: "0" yields
    // 16 MiB, not 1 byte.
    EXPECT_EQ(HttpDefaultLimits().maxBodyBytes, 16 << 20) << bad;
    EXPECT_EQ(HttpDefaultLimits().deadlineMs, 10000) << bad;
  }
  // The caller's own bounds hold whatever the settings say.
  setenv("BRINDLE_HTTP_MAX_BODY_BYTES", "2", 1);
  // Four bytes are over the setting's 2 and exactly at the caller's 4, so success shows which
  // bound was used.
  HttpPeer peer({{kOk + "four"}});
  peer.Start();
  EXPECT_TRUE(HttpGetToFileWithin(EngineString("127.0.0.1"), EngineString("/"), peer.Port(),
                                  EngineString(target.c_str()), 1000, HttpLimits{2000, 4}));
  peer.Join();
  EXPECT_EQ(ReadFile(target), "four");
}

// A hook that counts its calls, notes when they came, and gives up at a given call.
struct HookLog {
  // A hook is called without arguments, so its state has to be static. It runs on the downloading
  // thread, which is the test's own, so no lock is needed.
  static inline int calls = 0;
  static inline int giveUpAt = 0;  // 0: never
  static inline std::vector<int64_t> times;
  static bool Hook() {
    times.push_back(testpeer::NowMs());
    // Counts first, then compares: with giveUpAt 5 the fifth call returns false. The count is at
    // least 1 by then, so 0 never matches.
    return ++calls != giveUpAt;
  }
  static void Reset(int at) {
    calls = 0;
    giveUpAt = at;
    times.clear();
  }
};

// Sleeps longer than the 300 ms the test allows, so a download that waited for the resolver itself
// would be caught.
int32_t SlowLoopback(const char*, uint32_t& address) {
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  address = htonl(testpeer::kLoopbackHost);
  return 0;
}

TEST_F(HttpDownload, HookRunsThroughEveryWaitAndCanGiveUp) {
  // A connect that hangs: a listener whose one-place queue is taken drops further SYNs.
  testpeer::Listener full(0);
  // Takes the queue's place and must stay open until the loop is over, or the connect case would
  // no longer hang.
  int filler = testpeer::ConnectTo(full.port);
  enum class Wait { Lookup, Connect, Silence };
  for (Wait wait : {Wait::Lookup, Wait::Connect, Wait::Silence}) {
    SCOPED_TRACE(int(wait));
    HttpPeer peer({{kOk + "part"}}, HttpPeer::End::Silent);
    peer.silentMs = 1000;
    peer.Start();
    // In the lookup case the peer's port is never reached, since the hook gives up before there is
    // an address.
    uint16_t port = wait == Wait::Connect ? full.port : peer.Port();
    if (wait == Wait::Lookup) SetHostResolver(SlowLoopback);
    WriteFile(target, kOld);
    HookLog::Reset(5);
    SetHttpWaitHook(HookLog::Hook);
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(HttpGetToFile(EngineString(wait == Wait::Lookup ? "scores.example" : "127.0.0.1"),
                               EngineString("/"), port, EngineString(target.c_str()), 3000));
    auto took = std::chrono::steady_clock::now() - start;
    SetHttpWaitHook(nullptr);
    SetHostResolver(nullptr);
    EXPECT_EQ(NetLastError(), 10004);
    // Exactly five: once the hook has returned false, no later step may call it again.
    EXPECT_EQ(HookLog::calls, 5);
    // Five slices of 10 ms take about 50 ms. The bound stays under the 400 ms lookup, the 3000 ms
    // connect time-out and the 5 s idle time, so none of those can have ended the call.
    EXPECT_LT(took, std::chrono::milliseconds(300));
    EXPECT_EQ(ReadFile(target), kOld);
    EXPECT_EQ(Entries(folder), Names{"global.ini"});
    EXPECT_EQ(NetReferenceCount(), references);
    // In the lookup and connect cases nobody reached this peer; a connection of our own ends its
    // accept so that the join returns.
    if (!peer.connected) testpeer::Close(testpeer::ConnectTo(peer.Port()));
    peer.Join();
  }
  testpeer::Close(filler);
}

TEST_F(HttpDownload, HookKeepsRunningWhileABodyFlows) {
  std::vector<HttpPeer::Piece> drip = {{kOk}};
  // 100 pieces 4 ms apart flow for about 400 ms. Each gap is shorter than a 10 ms slice, so the
  // hook depends on the elapsed time checked in the read loop, not on a silence running out.
  for (int i = 0; i < 100; ++i) drip.push_back({std::string(100, 'd'), 4});
  HttpPeer peer(drip);
  HookLog::Reset(0);
  SetHttpWaitHook(HookLog::Hook);
  EXPECT_TRUE(Get(peer));
  SetHttpWaitHook(nullptr);
  EXPECT_EQ(ReadFile(target), std::string(10000, 'd'));
  // About 40 calls fit into 400 ms; half of that is enough. ASSERT, because the gaps below mean
  // little with fewer entries.
  ASSERT_GE(HookLog::times.size(), 20u);
  int64_t longest = 0;
  for (size_t i = 1; i < HookLog::times.size(); ++i) longest = std::max(longest, HookLog::times[i] - HookLog::times[i - 1]);
  // Slices of 10 ms; the bound leaves room for a loaded machine, not for a stopped hook.
  EXPECT_LT(longest, 250);
}

bool ExitOnThirdCall() {
  // exit runs static destructors but does not unwind the stack, so the download's own cleanup is
  // skipped and AbandonFileAtExit has to remove the temporary file.
  if (++HookLog::calls == 3) exit(0);
  return true;
}

TEST_F(HttpDownload, ProcessEndedByTheHookLeavesNoTemporaryFile) {
  WriteFile(target, kOld);
  // The block runs in a child process, which the hook ends with code 0. Should the download return
  // instead, _exit(7) gives another code and skips the static destructors. The parent then
  // inspects the folder they share.
  EXPECT_EXIT(
      {
        HttpPeer peer({{kOk + "part of a body"}}, HttpPeer::End::Silent);
        peer.Start();
        HookLog::Reset(0);
        SetHttpWaitHook(ExitOnThirdCall);
        HttpGetToFile(EngineString("127.0.0.1"), EngineString("/"), peer.Port(), EngineString(target.c_str()), 1000);
        _exit(7);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(Entries(folder), Names{"global.ini"});
  EXPECT_EQ(ReadFile(target), kOld);
}

TEST_F(HttpDownload, StaleTemporaryFilesOfDeadProcessesGo) {
  pid_t child = fork();
  // _exit keeps the child from running the parent's exit handlers and the rest of the test.
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  // Until it is waited for, an ended child still occupies its process number; only afterwards does
  // the number belong to no process.
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  // The parent of this process serves as an owner that is alive and is not the downloading process
  // itself.
  std::string dead = std::to_string(child), alive = std::to_string(getppid());
  // Only the first name may go: it belongs to this target, its process is dead and its last part
  // is a number. The others each miss one condition: a living owner, "x" for the number, another
  // target.
  for (const std::string& name : {"global.ini." + dead + ".3.tmp", "global.ini." + alive + ".4.tmp",
                                  "global.ini." + dead + ".x.tmp", "other.ini." + dead + ".1.tmp"})
    WriteFile(folder + "/" + name, "left behind");
  HttpPeer peer({{kOk + "new"}});
  EXPECT_TRUE(Get(peer));
  EXPECT_EQ(ReadFile(target), "new");
  Names kept = {"global.ini", "global.ini." + alive + ".4.tmp", "global.ini." + dead + ".x.tmp",
                "other.ini." + dead + ".1.tmp"};
  // Which of the two process numbers sorts first varies from run to run, so the expected list is
  // sorted like the one Entries returns.
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(Entries(folder), kept);
}

TEST_F(HttpDownload, TextThatWouldAlterTheRequestIsRefusedBeforeAnything) {
  // std::string keeps the zero byte of the last path, which is refused because its scanned length
  // differs from its stored length of 4.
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
    // The explicit length carries a zero byte through; a plain C string would end at it and the
    // last case would test "/a".
    EngineString host = EngineString::FromBytes(c.host.data(), int32_t(c.host.size()));
    EngineString path = EngineString::FromBytes(c.path.data(), int32_t(c.path.size()));
    EXPECT_FALSE(HttpGetToFile(host, path, peer.Port(), EngineString(target.c_str()), 1000)) << c.path;
    EXPECT_EQ(HttpGetToString(host, path, peer.Port(), 100, 1000).length, 0);
    // Nobody connected: the peer waits out its accept.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(peer.connected) << c.host << c.path;
    // The refusal comes before the output file is opened, so the target is untouched.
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
  // Gives a connection made by mistake time to show up before the flag is read.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(peer.connected);
  testpeer::Close(testpeer::ConnectTo(peer.Port()));
  peer.Join();
}

// A result other than 0 is the resolver's error number.
int32_t NoNames(const char*, uint32_t&) { return 11001; }

TEST_F(HttpDownload, UnresolvableHostLeavesTheTargetAsItWas) {
  SetHostResolver(NoNames);
  WriteFile(target, kOld);
  EXPECT_FALSE(HttpGetToFile(EngineString("scores.example"), EngineString("/"), 80, EngineString(target.c_str()), 1000));
  // The lookup runs on a thread of its own, so this also shows that its error is carried over to
  // the calling thread.
  EXPECT_EQ(NetLastError(), 11001);
  EXPECT_EQ(ReadFile(target), kOld);
  // The temporary file already exists when the lookup starts, so its absence here means the
  // failure removed it.
  EXPECT_EQ(Entries(folder), Names{"global.ini"});
}

TEST_F(HttpDownload, RefusedConnection) {
  testpeer::PortHold closed;
  EXPECT_FALSE(HttpGetToFile(EngineString("127.0.0.1"), EngineString("/"), closed.port,
                             EngineString(target.c_str()), 1000));
  EXPECT_EQ(NetLastError(), 10061);
  // The output file was opened before the connect; an empty folder shows it was given up and not
  // left under its temporary name.
  EXPECT_EQ(Entries(folder), Names{});
}

TEST_F(HttpDownload, FileThatCannotBeMadeFailsBeforeTheNetwork) {
  HttpPeer peer({{kOk + "x"}});
  peer.Start();
  EXPECT_FALSE(HttpGetToFile(EngineString("127.0.0.1"), EngineString("/"), peer.Port(),
                             EngineString((folder + "/missing/dir/file").c_str()), 1000));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Shows the order of steps: a file that cannot be made costs the server no request.
  EXPECT_FALSE(peer.connected);
  testpeer::Close(testpeer::ConnectTo(peer.Port()));
  peer.Join();
}

TEST_F(HttpDownload, ToStringCutsAtTheMaximumAndAtAZeroByte) {
  // A maximum of 4 gives HttpGet a buffer of 5, four characters and the closing zero. A maximum of
  // 0 still performs the download and keeps none of it.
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
    // Built from the stored length and not from the zero byte, so a length that was not brought in
    // line with the text would show.
    EXPECT_EQ(std::string(text.data, size_t(text.length)), c.text) << c.body << " " << c.maximum;
    EXPECT_EQ(text.length, int32_t(strlen(text.data)));
  }
}

TEST_F(HttpDownload, ToStringOfAnErrorPageIsEmpty) {
  HttpPeer peer({{"HTTP/1.0 404 Not Found\r\n\r\nnot here"}});
  peer.Start();
  EngineString text = HttpGetToString(EngineString("127.0.0.1"), EngineString("/t"), peer.Port(), 100, 1000);
  peer.Join();
  // HttpGetToString does not pass on the result of HttpGet, so for its caller an error page looks
  // like an empty body; only the last error differs.
  EXPECT_STREQ(text.data, "");
}

TEST_F(HttpDownload, ToStringStopsWhenFullWithoutWaitingForTheClose) {
  // Above the 1500 ms bound, so a download that waited out the silence would be too slow to pass.
  setenv("BRINDLE_HTTP_IDLE_TIMEOUT_MS", "3000", 1);
  // The body comes 50 ms after the header on purpose: a full text ends the transfer only on a
  // piece that did not arrive together with the header's end.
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
  // A negative maximum returns at once, before the host and path are checked.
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
  // Lets the bind succeed while connections of an earlier run still linger on the port.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 4) != 0) {
    close(fd);
    // Low ports often need privileges, so a failed bind or listen skips the test instead of
    // failing it.
    GTEST_SKIP() << "port 80 not available";
  }
  std::thread server([fd] {
    pollfd p{fd, POLLIN, 0};
    // Bounded, so that the join below returns even if the client never connects.
    if (poll(&p, 1, 3000) <= 0) return;
    int c = accept(fd, nullptr, nullptr);
    // The request is read to its blank line before the close: closing with unread bytes can send a
    // reset, which the download counts as a failure.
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
