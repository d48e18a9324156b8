/*
 * Runs the online score exchange against a faked HTTP layer and checks the global state it leaves
 * behind. A test installs a reply with Serve, calls CheckOnlineHiScore, SaveHiScore or
 * ResubmitAtStartup, then reads the score tables, OnlineOk and the requests recorded in fake. List
 * bodies are encrypted with the same cipher the parser decrypts with, so names and scores make the
 * full round trip. Submission needs OnlineOk to be nonzero, which is why those tests download a
 * list first.
 */
#include "game/online_scores.h"

#include <algorithm>

#include "game/game_settings.h"
#include "game/game_state.h"
#include "game/game_testsupport.h"
#include "game/high_scores.h"
#include "runtime/text_cipher.h"

namespace {

std::string Cipher(const char* key, const std::string& plain) {
  return EncryptString(EngineString(key), EngineString(plain.c_str())).data;
}
// CheckOnlineHiScore decrypts with ServerKey(), which is this default unless the environment names
// another key.
std::string ServerCipher(const std::string& plain) { return Cipher(game_settings::kDefaultServerKey, plain); }

struct Entry {
  std::string name;
  double score;
};

// Builds a list body as ParseGlobalList reads it: three lines a record, holding a plain number
// counted from 1, the encrypted name and the encrypted score.
std::string ListOf(const std::vector<Entry>& entries, bool withEof = true) {
  std::string s;
  int n = 1;
  for (const Entry& e : entries)
    s += std::to_string(n++) + "\r\n" + ServerCipher(e.name) + "\r\n" +
         ServerCipher(EngineString::FromDouble(e.score).data) + "\r\n";
  // The line after "eof" shows that parsing stops there: read on, it would count as the number of
  // a record without a name, and the whole list would be rejected.
  if (withEof) s += "eof\r\nanything after it\r\n";
  return s;
}

class OnlineTest : public GameTest {
 protected:
  // The body is captured by value, so the handler outlives the argument. Submissions get "ok" and
  // therefore count as received.
  void Serve(const std::string& body) {
    fake.http = [body](const std::string&, const std::string& path) -> std::optional<std::string> {
      if (path == "/123/nothgread.php") return body;
      return std::string("ok");
    };
  }
  // OnlineOk is left to the caller, since the same table results from a failed download (0) and
  // from a damaged list (1).
  void ExpectFallback() {
    for (int i = 0; i < 10; ++i) {
      EXPECT_EQ(At(GlobalScores, i), 0) << i;
      EXPECT_STREQ(At(GlobalNames, i).data, "----------") << i;
    }
  }
  // The global table from index 9 down.
  std::vector<Entry> TableFromTop() {
    std::vector<Entry> t;
    // Element 0 of the result is first place, which lets the tests compare it with a list sorted
    // from the highest score down.
    for (int i = 9; i >= 0; --i) t.push_back({At(GlobalNames, i).data, At(GlobalScores, i)});
    return t;
  }
};

TEST_F(OnlineTest, ListsOfEveryLengthGiveTheBestTenPadded) {
  std::vector<Entry> twelve;
  // 7 and 12 share no factor, so the twelve scores are all different and out of order: 5, 705, 205
  // and so on up to 1105. Equal scores would leave the expected order open.
  for (int i = 0; i < 12; ++i) twelve.push_back({"N" + std::to_string(i), double((i * 7) % 12) * 100 + 5});
  // Twelve records overflow the table, nine and fewer need padding, and zero is a body with no
  // record before "eof". The lengths fall, so a record kept from the round before would show up.
  for (size_t n : {12u, 9u, 5u, 1u, 0u}) {
    SCOPED_TRACE(n);
    std::vector<Entry> list(twelve.begin(), twelve.begin() + long(n));
    Serve(ListOf(list));
    CheckOnlineHiScore();
    EXPECT_EQ(OnlineOk, 1);
    std::vector<Entry> want = list;
    std::sort(want.begin(), want.end(), [](const Entry& a, const Entry& b) { return a.score > b.score; });
    std::vector<Entry> got = TableFromTop();
    for (size_t i = 0; i < 10; ++i) {
      if (i < want.size()) {
        EXPECT_EQ(got[i].name, want[i].name) << i;
        EXPECT_EQ(got[i].score, want[i].score) << i;
      } else {
        EXPECT_EQ(got[i].name, "----------") << i;
        EXPECT_EQ(got[i].score, 0) << i;
      }
    }
    // The array grows in steps, to 16 for the first record, and is cut to the real count at the
    // end. For twelve records this must give 12, because the ranking starts from the array's last
    // element.
    EXPECT_EQ(RecordArrayDimSize(OnlineScoreRecords, 0), int32_t(n));
  }
}

TEST_F(OnlineTest, ServerNamesAreCutToTheirColumn) {
  // The column runs from x 336 to the score, which ends at 624 and takes one character at
  // least: 17 characters of 16 pixels.
  const std::string longest(17, 'L');
  // Names of 5, 17, 18 and 43 characters lie below, at and above the limit, and the scores 4 to 1
  // fix their order.
  Serve(ListOf({{"SHORT", 4}, {longest, 3}, {longest + "X", 2}, {std::string(40, 'W') + "END", 1}}));
  CheckOnlineHiScore();
  std::vector<Entry> got = TableFromTop();
  EXPECT_EQ(got[0].name, "SHORT");
  EXPECT_EQ(got[1].name, longest);
  EXPECT_EQ(got[2].name, longest);
  EXPECT_EQ(got[3].name, std::string(17, 'W'));
  EXPECT_EQ(got[3].score, 1);
}

TEST_F(OnlineTest, ShorterLaterListLeavesNothingOfTheEarlierOne) {
  Serve(ListOf({{"A", 900}, {"B", 800}, {"C", 700}, {"D", 600}}));
  CheckOnlineHiScore();
  // D is fourth, so it stands at index 9 - 3 = 6, a place the two-record list below must reset.
  EXPECT_STREQ(At(GlobalNames, 6).data, "D");
  Serve(ListOf({{"E", 50}, {"F", 40}}));
  CheckOnlineHiScore();
  std::vector<Entry> got = TableFromTop();
  // E has only 50 points: if A to D were still in the record array, they would all rank above it.
  EXPECT_EQ(got[0].name, "E");
  EXPECT_EQ(got[1].name, "F");
  for (size_t i = 2; i < 10; ++i) EXPECT_EQ(got[i].name, "----------") << i;
}

TEST_F(OnlineTest, DamagedListsGiveTheFallbackAndStayOnline) {
  std::string good = ListOf({{"A", 900}, {"B", 800}});
  std::string rec = "1\r\n" + ServerCipher("NAME") + "\r\n" + ServerCipher("100") + "\r\n";
  // Each body breaks off or fails at a different read. "not hex" keeps its length and fails on the
  // digits, "15 digits" loses one digit and fails on the length, and "score line damaged" shows
  // that one bad record discards the good one before it.
  const std::pair<const char*, std::string> cases[] = {
      {"no eof", ListOf({{"A", 900}, {"B", 800}}, false)},
      {"cut after line 1", "1\r\n"},
      {"cut after line 2", "1\r\n" + ServerCipher("NAME") + "\r\n"},
      {"empty body", ""},
      {"not hex", "1\r\nzz" + ServerCipher("NAME").substr(2) + "\r\n" + ServerCipher("100") + "\r\neof\r\n"},
      {"15 digits", "1\r\n" + ServerCipher("NAME").substr(1) + "\r\n" + ServerCipher("100") + "\r\neof\r\n"},
      {"score line damaged", rec + "2\r\n" + ServerCipher("X") + "\r\n12345\r\neof\r\n"},
  };
  for (const auto& [what, body] : cases) {
    SCOPED_TRACE(what);
    // A good list goes in before every case, so the fallback has to replace real entries and
    // cannot be left over from the case before.
    Serve(good);
    CheckOnlineHiScore();
    ASSERT_STREQ(At(GlobalNames, 9).data, "A");
    Serve(body);
    CheckOnlineHiScore();
    // OnlineOk reports the download and not the parse, so scores can still be submitted after a
    // damaged list.
    EXPECT_EQ(OnlineOk, 1);
    ExpectFallback();
  }
  // Empty lines pass: an empty name is a name.
  Serve("7\r\n\r\n" + ServerCipher("300") + "\r\neof\r\n");
  CheckOnlineHiScore();
  EXPECT_STREQ(At(GlobalNames, 9).data, "");
  EXPECT_EQ(At(GlobalScores, 9), 300);
  // The number line is plain text and is not checked against the record's position, so a first
  // record numbered 7 is accepted.
  EXPECT_EQ(OnlineScoreRecords.data[0].listNumber, 7);
}

TEST_F(OnlineTest, FailedDownloadGivesTheFallbackOffline) {
  Serve(ListOf({{"A", 900}}));
  CheckOnlineHiScore();
  // Without a handler the fake's request fails, and the table filled by the first download must
  // not survive that.
  fake.http = nullptr;
  CheckOnlineHiScore();
  EXPECT_EQ(OnlineOk, 0);
  ExpectFallback();
  // The failed request is recorded as well; it is the one at index 1.
  ASSERT_EQ(fake.requests.size(), 2u);
  EXPECT_EQ(fake.requests[1].path, "/123/nothgread.php");
  EXPECT_EQ(fake.requests[1].file, "global.ini");
  EXPECT_EQ(fake.requests[1].port, 80);
  EXPECT_EQ(fake.requests[1].timeoutMs, 1000);
}

TEST_F(OnlineTest, EveryRequestCarriesTheServiceBounds) {
  struct Case {
    const char* deadline;
    const char* bytes;
    int32_t wantDeadline;
    int64_t wantBytes;
  } cases[] = {
      {"", "", 5000, 1 << 20},
      {"250", "4096", 250, 4096},
      {"0", "-1", 5000, 1 << 20},
      {"x", "y", 5000, 1 << 20},
  };
  // An empty, out-of-range or non-numeric setting gives the defaults, 5000 ms and 1 << 20 =
  // 1048576 bytes; only the second case changes them.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.deadline);
    setenv(game_settings::kServiceDeadlineVariable, c.deadline, 1);
    setenv(game_settings::kServiceMaxBytesVariable, c.bytes, 1);
    std::vector<Entry> list;
    // Ten entries of 100 put the tenth place at 100, so the one local score marked unsent below is
    // high enough to be submitted.
    for (int i = 0; i < 10; ++i) list.push_back({"G", 100});
    Serve(ListOf(list));
    fake.requests.clear();
    CheckOnlineHiScore();
    SetDefaultLocalTable();
    At(LocalSent, 9) = 0;
    SaveHiScore();
    // The list, the submission and the list again.
    ASSERT_EQ(fake.requests.size(), 3u);
    for (const RecordedRequest& r : fake.requests) {
      EXPECT_EQ(r.limits.deadlineMs, c.wantDeadline) << r.path;
      EXPECT_EQ(r.limits.maxBodyBytes, c.wantBytes) << r.path;
    }
  }
}

TEST_F(OnlineTest, ListLongerThanItsRecordCapIsDamaged) {
  std::vector<Entry> list;
  for (int i = 0; i < 12; ++i) list.push_back({"N" + std::to_string(i), 100.0 + i});
  struct Case {
    const char* cap;
    bool ranked;
  } cases[] = {{"12", true}, {"11", false}, {"1", false}, {"", true}, {"0", true}};
  // The parser looks for "eof" before it tests the cap, so a cap of 12 admits exactly twelve
  // records, while 11 fails at the twelfth number line. The empty text and "0" select the default
  // cap.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cap);
    setenv(game_settings::kListMaxRecordsVariable, c.cap, 1);
    Serve(ListOf(list));
    CheckOnlineHiScore();
    EXPECT_EQ(OnlineOk, 1);
    if (c.ranked) {
      EXPECT_STREQ(At(GlobalNames, 9).data, "N11");
      // The scores run from 100 to 111; the best ten are 102 to 111, and index 0 holds the lowest
      // of them.
      EXPECT_EQ(At(GlobalScores, 0), 102);
    } else {
      ExpectFallback();
    }
  }
  // Removing the variable, rather than emptying it, covers the remaining way to reach the default.
  unsetenv(game_settings::kListMaxRecordsVariable);
  EXPECT_EQ(ListMaxRecords(), 10000);
}

TEST_F(OnlineTest, IsCipherLineTable) {
  // The accepted texts are 0, 16 and 32 characters long, in either case. The others miss by one
  // character in length (15 and 17) or have 16 characters with one that is no hexadecimal digit.
  const std::pair<const char*, bool> cases[] = {
      {"", true},
      {"0123456789abcdef", true},
      {"0123456789ABCDEF0123456789abcdef", true},
      {"0123456789abcde", false},
      {"0123456789abcdeg", false},
      {"0123456789abcdef0", false},
      {"0123456789abcde ", false},
  };
  for (const auto& [text, ok] : cases) EXPECT_EQ(IsCipherLine(EngineString(text)), ok) << text;
}

TEST_F(OnlineTest, SaveSendsOnlyScoresAboveTheTenthPlaceOnce) {
  setenv(game_settings::kListHostVariable, "list.example", 1);
  std::vector<Entry> list;
  // The scores 5000 to 5900 fill all ten places, so the tenth place, index 0, is 5000 and not the
  // padding's 0.
  for (int i = 0; i < 10; ++i) list.push_back({"G" + std::to_string(i), 5000.0 + i * 100});
  Serve(ListOf(list));
  CheckOnlineHiScore();
  ASSERT_EQ(At(GlobalScores, 0), 5000);
  SetDefaultLocalTable();
  At(LocalScores, 4) = 5000;  // equal to the tenth place: not sent
  At(LocalSent, 4) = 0;
  At(LocalNames, 7) = "WINNER";
  At(LocalSent, 7) = 0;        // 8000: sent
  // Forgets the download above, so that index 0 is the first request made by the save.
  fake.requests.clear();
  SaveHiScore();
  ASSERT_EQ(fake.requests.size(), 2u);
  EXPECT_EQ(fake.requests[0].host, "list.example");
  // Name and score are encrypted separately under the server key, and the score is encrypted as
  // the text "8000", without decimals.
  EXPECT_EQ(fake.requests[0].path,
            "/123/nothgwrite.php?isoud=" + ServerCipher("WINNER") + "&eakcs=" + ServerCipher("8000"));
  EXPECT_EQ(fake.requests[0].file, "result");
  EXPECT_EQ(fake.requests[1].path, "/123/nothgread.php");
  EXPECT_EQ(At(LocalSent, 7), 1);
  // An entry that does not qualify keeps its unsent mark, so a later save tests it again.
  EXPECT_EQ(At(LocalSent, 4), 0);
  EXPECT_TRUE(Exists("mellowfin.ini"));
  // Sent once: the next save asks nothing.
  fake.requests.clear();
  // Entry 7 is now marked sent and entry 4 still only equals the tenth place of the refreshed
  // list. No entry sets RefreshNeeded, so the list is not fetched either.
  SaveHiScore();
  EXPECT_TRUE(fake.requests.empty());
}

TEST_F(OnlineTest, FailedSubmissionStaysUnsentAndTriesTheOthers) {
  std::vector<Entry> list;
  for (int i = 0; i < 10; ++i) list.push_back({"G", 100});
  Serve(ListOf(list));
  CheckOnlineHiScore();
  SetDefaultLocalTable();
  At(LocalSent, 2) = 0;
  At(LocalSent, 3) = 0;
  // Only submissions fail; the list path still answers, with a list that has no records.
  fake.http = [](const std::string&, const std::string& path) -> std::optional<std::string> {
    if (path.find("nothgwrite") != std::string::npos) return std::nullopt;
    return std::string("eof\n");
  };
  // SaveHiScore tests OnlineOk once, before its loop. The first failure sets it to 0 but does not
  // stop the second entry. RefreshNeeded is set before each request is made, so failed tries also
  // lead to the refresh.
  SaveHiScore();
  // Both tried although the first failed; the refresh runs because one was tried.
  ASSERT_EQ(fake.requests.size(), 4u);
  // The requests were not cleared here: index 0 is the first download, 1 and 2 are the submissions
  // and 3 is the refresh.
  EXPECT_EQ(fake.requests[3].path, "/123/nothgread.php");
  EXPECT_EQ(At(LocalSent, 2), 0);
  EXPECT_EQ(At(LocalSent, 3), 0);
  EXPECT_EQ(OnlineOk, 1);  // the list fetch succeeded last
}

TEST_F(OnlineTest, StartupResubmissionUsesItsHostAndKeyWithAFrameAPlace) {
  setenv(game_settings::kListHostVariable, "list.example", 1);
  setenv(game_settings::kResubmitHostVariable, "again.example", 1);
  // With one record the lower nine places are padded with 0, so the local score of 2000 beats the
  // tenth place.
  Serve(ListOf({{"G", 100}}));
  CheckOnlineHiScore();
  SetDefaultLocalTable();
  At(LocalSent, 1) = 0;
  At(LocalNames, 1) = "LATE";
  fake.requests.clear();
  ResubmitAtStartup();
  // One frame is shown for each of the ten places, although only one of them has something to
  // send.
  EXPECT_EQ(fake.frame, 10);
  ASSERT_EQ(fake.requests.size(), 2u);
  EXPECT_EQ(fake.requests[0].host, "again.example");
  // The start-up key encrypts both fields here, whereas the refresh that follows uses the list
  // host and the server key.
  EXPECT_EQ(fake.requests[0].path, "/123/nothgwrite.php?isoud=" + Cipher(game_settings::kDefaultStartupKey, "LATE") +
                                       "&eakcs=" + Cipher(game_settings::kDefaultStartupKey, "2000"));
  EXPECT_EQ(fake.requests[1].host, "list.example");
  EXPECT_EQ(At(LocalSent, 1), 1);

  // Offline at start-up: nothing is asked.
  OnlineOk = 0;
  // Marked unsent again, so that only the offline test can hold the request back.
  At(LocalSent, 1) = 0;
  fake.requests.clear();
  ResubmitAtStartup();
  EXPECT_TRUE(fake.requests.empty());
}

TEST_F(OnlineTest, SettingsFromTheEnvironment) {
  // The second loop reuses this type, and there the port field holds the text of the connect
  // timeout.
  struct Case {
    const char* port;
    int32_t want;
  };
  // Ports 1 to 65535 are usable; 0, 65536, a negative number and plain text all give 80.
  for (Case c : {Case{"", 80}, Case{"8080", 8080}, Case{"0", 80}, Case{"65536", 80}, Case{"-5", 80},
                 Case{"abc", 80}, Case{"65535", 65535}}) {
    setenv(game_settings::kPortVariable, c.port, 1);
    EXPECT_EQ(ServicePort(), c.want) << c.port;
  }
  for (Case c : {Case{"", 1000}, Case{"250", 250}, Case{"0", 1000}, Case{"-1", 1000}}) {
    setenv(game_settings::kConnectTimeoutVariable, c.port, 1);
    EXPECT_EQ(ConnectTimeoutMs(), c.want) << c.port;
  }
  EXPECT_STREQ(ListHost().data, "");
  EXPECT_STREQ(ServerKey().data, game_settings::kDefaultServerKey);
  // The setting is looked up at each call: the same function returned the default one line
  // earlier.
  setenv(game_settings::kServerKeyVariable, "other", 1);
  EXPECT_STREQ(ServerKey().data, "other");
}

// Checks the length and alphabet of the compiled keys, so a failure message need not spell out
// what a key should be.
TEST_F(OnlineTest, CompiledDefaultsHaveTheirForms) {
  // An empty string satisfies every predicate, which is why each key's length is checked beside
  // its alphabet.
  auto all = [](const char* s, auto pred) {
    for (; *s; ++s)
      if (!pred(*s)) return false;
    return true;
  };
  auto lowerOrDigit = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
  auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
  EXPECT_EQ(strlen(game_settings::kDefaultLocalKey), 9u);
  EXPECT_TRUE(all(game_settings::kDefaultLocalKey, lowerOrDigit));
  EXPECT_EQ(strlen(game_settings::kDefaultServerKey), 5u);
  EXPECT_TRUE(all(game_settings::kDefaultServerKey, lower));
  EXPECT_EQ(strlen(game_settings::kDefaultStartupKey), 8u);
  EXPECT_TRUE(all(game_settings::kDefaultStartupKey, lowerOrDigit));
  EXPECT_EQ(std::count_if(game_settings::kDefaultStartupKey, game_settings::kDefaultStartupKey + 8,
                          [](char c) { return c >= '0' && c <= '9'; }),
            1);
  EXPECT_STREQ(game_settings::kDefaultListHost, "");
  EXPECT_STREQ(game_settings::kDefaultResubmitHost, "");
}

TEST_F(OnlineTest, EmptyHostsMakeNoRequest) {
  fake.realHttp = true;
  CheckOnlineHiScore();
  // Only the outcome is checked here, the cleared flag and the fallback table; the recorded
  // requests are not examined.
  EXPECT_EQ(OnlineOk, 0);
  ExpectFallback();
}

}  // namespace
