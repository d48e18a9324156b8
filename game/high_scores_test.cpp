/*
 * Tests the local high-score table through real files in the fixture's scratch folder. Most cases
 * build a file from enciphered rows, set the default table, read the file over it and then compare
 * the table, the log and the ".bad" copy. The save tests make writing fail in several ways and
 * check that the old file and the table in memory survive. The last two go through
 * InsertLocalScore and GameOver, which change the same globals.
 */
#include "game/high_scores.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <sstream>

#include "game/game_settings.h"
#include "game/game_state.h"
#include "game/game_testsupport.h"
#include "game/name_entry.h"
#include "game/pause_game_over.h"
#include "runtime/text_cipher.h"
#include "system/engine_log.h"
#include "tests/support/full_file_system_testsupport.h"
#include "tests/support/read_only_folder_testsupport.h"

namespace {

// Enciphers with the default key, which matches the game's only while the key's environment
// variable is unset, as SetUp leaves it. The result is copied into a std::string before the
// temporary engine string goes.
std::string Cipher(const std::string& plain) {
  return EncryptString(EngineString(game_settings::kDefaultLocalKey), EngineString(plain.c_str())).data;
}

// The file text of a table of (name, score, sent), with the given line end.
std::string FileOf(const std::vector<std::tuple<std::string, std::string, std::string>>& rows,
                   const char* end = "\r\n") {
  std::string s;
  for (const auto& [name, score, sent] : rows) s += Cipher(name) + end + Cipher(score) + end + Cipher(sent) + end;
  return s;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  // Splits at the line feed only, so lines of a CR LF file keep their CR; comparisons with written
  // files therefore add "\r".
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

class LocalTableTest : public GameTest {
 protected:
  // The log's lines written since `from` bytes.
  static std::string LogSince(size_t from) {
    std::string log = ReadFile(ErrorLogPath());
    // The log grows through a whole test, so a case notes its size first and looks only at what
    // came after.
    return log.size() > from ? log.substr(from) : "";
  }
  // With first = 10 the loop checks nothing, which suits a file whose ten entries were all taken.
  void ExpectDefaultsFrom(int first) {
    for (int i = first; i < 10; ++i) {
      EXPECT_EQ(At(LocalScores, i), (i + 1) * 1000.0) << i;
      EXPECT_STREQ(At(LocalNames, i).data, "MELLOWFIN") << i;
      EXPECT_EQ(At(LocalSent, i), 1) << i;
    }
  }
};

// Writes a table with unusual values, checks the bytes on disk, then reads them back.
TEST_F(LocalTableTest, WrittenTableReadsBack) {
  SetDefaultLocalTable();
  At(LocalNames, 0) = "";
  At(LocalNames, 4) = "ABCDEFGHI";
  At(LocalScores, 4) = 5123.25;
  At(LocalScores, 9) = 1234567890123.0;  // 10 significant digits survive
  At(LocalSent, 4) = 0;
  WriteLocalScoreFile();

  std::string text = ReadFile("mellowfin.ini");
  std::vector<std::string> lines = Lines(text);
  // An assertion that stops the test, because the lines are indexed below.
  ASSERT_EQ(lines.size(), 30u);
  for (const std::string& l : lines) EXPECT_TRUE(!l.empty() && l.back() == '\r');  // every line ends in CR LF
  EXPECT_EQ(text.substr(0, 2), "\r\n");  // the empty name is an empty line
  EXPECT_EQ(lines[12].size(), 32u + 1);  // nine characters take two blocks (and the CR)
  EXPECT_EQ(lines[4].size(), 16u + 1);   // "2000"
  EXPECT_EQ(lines[12], Cipher("ABCDEFGHI") + "\r");
  EXPECT_EQ(lines[13], Cipher("5123.25") + "\r");
  EXPECT_EQ(lines[14], Cipher("0") + "\r");
  // No temporary file is left beside the saved one.
  int files = 0;
  for (auto& e : std::filesystem::directory_iterator(".")) files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 1);

  // Puts the defaults back, so the values checked below can only have come from the file.
  SetDefaultLocalTable();
  ReadLocalScoreFile();
  EXPECT_STREQ(At(LocalNames, 0).data, "");
  EXPECT_STREQ(At(LocalNames, 4).data, "ABCDEFGHI");
  EXPECT_EQ(At(LocalScores, 4), 5123.25);
  // The score's text keeps ten digits, so the last three, 123, come back as 000.
  EXPECT_EQ(At(LocalScores, 9), 1234567890000.0);
  EXPECT_EQ(At(LocalSent, 4), 0);
  EXPECT_EQ(At(LocalSent, 5), 1);
}

TEST_F(LocalTableTest, MissingOrShortFileKeepsTheDefaultsOfWhatItLacks) {
  std::vector<std::tuple<std::string, std::string, std::string>> rows;
  // Scores 0 to 63 and sent flag 0 differ from each default, so a read entry cannot be mistaken
  // for one that kept its default.
  for (int i = 0; i < 10; ++i) rows.emplace_back("P" + std::to_string(i), std::to_string(i * 7), "0");
  std::string whole = FileOf(rows);
  std::vector<std::string> lines = Lines(whole);
  struct Case {
    int lineCount;     // -1: no file at all
    int entriesRead;   // entries fully replaced
  };
  // 29 lines make nine whole entries (27 lines) and two lines of the tenth, which counts as cut
  // short. With 1 line entry 0 is cut short and the others are missing; with 0 the file exists but
  // is empty.
  for (Case c : {Case{-1, 0}, Case{0, 0}, Case{1, 0}, Case{29, 9}, Case{30, 10}}) {
    SCOPED_TRACE(c.lineCount);
    std::remove("mellowfin.ini");
    if (c.lineCount >= 0) {
      std::string part;
      for (int i = 0; i < c.lineCount; ++i) part += lines[i] + "\n";
      WriteFile("mellowfin.ini", part);
    }
    SetDefaultLocalTable();
    ReadLocalScoreFile();  // must come back: a short file no longer ends the game
    for (int i = 0; i < c.entriesRead; ++i) {
      EXPECT_STREQ(At(LocalNames, i).data, ("P" + std::to_string(i)).c_str());
      EXPECT_EQ(At(LocalScores, i), i * 7);
      EXPECT_EQ(At(LocalSent, i), 0);
    }
    // An entry cut short takes its default whole, never a read name with a default score.
    ExpectDefaultsFrom(c.entriesRead);
  }
  // The log holds the lines of all five cases: the missing file comes from -1, entry 0 cut short
  // from 1, entry 9 cut short from 29.
  std::string log = ReadFile(ErrorLogPath());
  EXPECT_NE(log.find("local high-score file missing: defaults kept\n"), std::string::npos);
  EXPECT_NE(log.find("local high-score entry 0 cut short: its default taken\n"), std::string::npos);
  EXPECT_NE(log.find("local high-score entry 9 cut short: its default taken\n"), std::string::npos);
  EXPECT_NE(log.find("local high-score entry 5 missing: its default taken\n"), std::string::npos);
  // The key must not show up in the log.
  EXPECT_EQ(log.find(game_settings::kDefaultLocalKey), std::string::npos);
}

std::string CipherBytes(const std::string& plain) {
  // Passes the length along, so a zero byte inside the text is enciphered as well; Cipher goes
  // through c_str and would stop at it.
  return EncryptString(EngineString(game_settings::kDefaultLocalKey),
                       EngineString::FromBytes(plain.data(), int32_t(plain.size())))
      .data;
}

// Damages one line at a time and expects just the entry it belongs to to fall back, with the
// reason logged and the damaged file copied.
TEST_F(LocalTableTest, EachDamagedEntryTakesItsDefaultAndTheFileIsKeptBesideIt) {
  // Scores just above the defaults, so that a default fits in its own place.
  std::vector<std::tuple<std::string, std::string, std::string>> rows;
  // Scores run 1001, 2001 and so on to 10001. The default 5000 of entry 4 lies between 4001 and
  // 6001, so the final sort moves nothing and indexes can be compared directly.
  for (int i = 0; i < 10; ++i) rows.emplace_back("P" + std::to_string(i), std::to_string((i + 1) * 1000 + 1), i % 2 ? "1" : "0");
  const std::vector<std::string> good = Lines(FileOf(rows, "\n"));
  auto flip = [](std::string line, size_t at) {
    // The digit always changes: a 0 becomes 1, anything else becomes 0.
    line[at] = line[at] == '0' ? '1' : '0';
    return line;
  };
  struct Case {
    int line;            // the line replaced
    std::string text;    // its new text
    int entry;           // the entry that takes its default
    const char* fault;
  };
  // The entry is line / 3 and the field line % 3: 13 is the score of entry 4, 6 the name of entry
  // 2, 23 the sent flag of entry 7. "5001.0" deciphers well but fails because the writer gives
  // 5001 as "5001". In the out-of-order rows the longest ascending run decides: with 99999 in
  // entry 2, a run through it has 3 entries and the run without it 9, so entry 2 alone is taken
  // out.
  const Case cases[] = {
      {13, flip(good[13], 5), 4, "with a damaged score"},
      {13, good[13].substr(0, 15), 4, "with a damaged score"},
      {13, good[13] + "00", 4, "with a damaged score"},
      {13, "zz" + good[13].substr(2), 4, "with a damaged score"},
      {13, Cipher("5001x"), 4, "with a damaged score"},
      {13, Cipher("5001.0"), 4, "with a damaged score"},
      {13, Cipher(" 5001"), 4, "with a damaged score"},
      {13, "", 4, "with a damaged score"},
      {6, flip(good[6], 0), 2, "with a damaged name"},
      {6, Cipher("ABCDEFGHIJ"), 2, "with a damaged name"},  // longer than a typed name
      {6, Cipher("A B"), 2, "with a damaged name"},
      {6, Cipher("A\x01"), 2, "with a damaged name"},
      {6, Cipher("\xe9t\xe9"), 2, "with a damaged name"},
      {6, CipherBytes(std::string("AB\0C", 4)), 2, "with a damaged name"},  // bytes after the padding
      {6, good[6].substr(1), 2, "with a damaged name"},
      {23, Cipher("2"), 7, "with a damaged sent flag"},
      {23, Cipher("1.0"), 7, "with a damaged sent flag"},
      {23, "", 7, "with a damaged sent flag"},
      {23, good[23].substr(0, 8) + "q" + good[23].substr(9), 7, "with a damaged sent flag"},
      {13, Cipher("0"), 4, "out of order"},
      {13, Cipher("-5"), 4, "out of order"},
      {7, Cipher("99999"), 2, "out of order"},
      {28, Cipher("0"), 9, "out of order"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("line " + std::to_string(c.line) + " " + c.text);
    // Removes the copy of the case before, so the one compared below was made by this case.
    std::remove("mellowfin.ini.bad");
    std::vector<std::string> lines = good;
    lines[size_t(c.line)] = c.text;
    std::string damaged;
    for (const std::string& l : lines) damaged += l + "\r\n";
    WriteFile("mellowfin.ini", damaged);
    size_t logged = ReadFile(ErrorLogPath()).size();
    SetDefaultLocalTable();
    At(LocalNames, c.entry) = "BEFORE";  // the default is set, not what stood there
    ReadLocalScoreFile();
    for (int i = 0; i < 10; ++i) {
      bool taken = i != c.entry;
      EXPECT_STREQ(At(LocalNames, i).data, taken ? std::get<0>(rows[size_t(i)]).c_str() : "MELLOWFIN") << i;
      EXPECT_EQ(At(LocalScores, i), taken ? (i + 1) * 1000 + 1 : (i + 1) * 1000) << i;
      EXPECT_EQ(At(LocalSent, i), taken ? i % 2 : 1) << i;
    }
    // Compares the whole log text, so a second entry blamed by mistake would fail here too.
    EXPECT_EQ(LogSince(logged), "local high-score entry " + std::to_string(c.entry) + " " + c.fault +
                                    ": its default taken\nlocal high-score file damaged: mellowfin.ini.bad keeps it\n");
    // The copy has to match the damaged file byte for byte, not the repaired table.
    EXPECT_EQ(ReadFile("mellowfin.ini.bad"), damaged);
  }
  // The next save writes the checked table; the damaged file stays beside it.
  std::string kept = ReadFile("mellowfin.ini.bad");
  // The table is still that of the last case, where entry 9 had score 0 and took its default.
  WriteLocalScoreFile();
  EXPECT_EQ(ReadFile("mellowfin.ini.bad"), kept);
  size_t logged = ReadFile(ErrorLogPath()).size();
  SetDefaultLocalTable();
  ReadLocalScoreFile();
  // Nothing logged means that the saved table passes each check of the reader.
  EXPECT_EQ(LogSince(logged), "");
  EXPECT_STREQ(At(LocalNames, 9).data, "MELLOWFIN");  // as the last damaged file left it
  EXPECT_STREQ(At(LocalNames, 8).data, "P8");
}

// Goes to the edges of what is accepted: an empty name, the first and last allowed characters,
// equal scores, upper-case digits and a line too many.
TEST_F(LocalTableTest, AGoodFileIsTakenWholeWithoutAWord) {
  std::vector<std::tuple<std::string, std::string, std::string>> rows;
  for (int i = 0; i < 10; ++i) rows.emplace_back(i ? "!~" + std::to_string(i) : "", i < 5 ? "250" : "250.5", "1");
  std::vector<std::string> lines = Lines(FileOf(rows));
  for (char& ch : lines[3]) ch = char(toupper(ch));  // either case of hexadecimal digits
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  // Reading stops after thirty lines, so the extra text neither damages an entry nor causes a log
  // line.
  WriteFile("mellowfin.ini", text + "a thirty-first line is not looked at\n");
  size_t logged = ReadFile(ErrorLogPath()).size();
  SetDefaultLocalTable();
  ReadLocalScoreFile();
  EXPECT_EQ(LogSince(logged), "");
  EXPECT_FALSE(Exists("mellowfin.ini.bad"));
  EXPECT_STREQ(At(LocalNames, 0).data, "");
  EXPECT_STREQ(At(LocalNames, 1).data, "!~1");
  EXPECT_EQ(At(LocalScores, 4), 250);  // equal scores are in order
  EXPECT_EQ(At(LocalScores, 5), 250.5);
}

// A default can be larger than the scores around it; the table must still end up ascending,
// because the insertion of a new score needs it so.
TEST_F(LocalTableTest, DefaultsThatStandOutOfOrderAreSortedIn) {
  std::vector<std::tuple<std::string, std::string, std::string>> rows;
  // The file's scores run from 100 to 1000, all below the default of entry 4.
  for (int i = 0; i < 10; ++i) rows.emplace_back("P" + std::to_string(i), std::to_string((i + 1) * 100), "0");
  std::vector<std::string> lines = Lines(FileOf(rows, "\n"));
  lines[12] = "zz";  // entry 4's name: its default, 5000, is above every score of the file
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  WriteFile("mellowfin.ini", text);
  SetDefaultLocalTable();
  ReadLocalScoreFile();
  // The entries of the file in their new places: 0 to 3 stay, 5 to 9 each move down one index, and
  // the default goes to index 9.
  const int from[] = {0, 1, 2, 3, 5, 6, 7, 8, 9};
  for (int i = 0; i < 9; ++i) {
    EXPECT_STREQ(At(LocalNames, i).data, ("P" + std::to_string(from[i])).c_str()) << i;
    EXPECT_EQ(At(LocalScores, i), (from[i] + 1) * 100) << i;
    EXPECT_EQ(At(LocalSent, i), 0) << i;
  }
  EXPECT_STREQ(At(LocalNames, 9).data, "MELLOWFIN");
  EXPECT_EQ(At(LocalScores, 9), 5000);
  EXPECT_EQ(At(LocalSent, 9), 1);
}

// A CR left on a line, or one demanded by the reader, would make deciphering fail and show the
// default name here.
TEST_F(LocalTableTest, LineFeedOnlyFileReadsLikeCrLf) {
  std::vector<std::tuple<std::string, std::string, std::string>> rows;
  for (int i = 0; i < 10; ++i) rows.emplace_back("LF" + std::to_string(i), std::to_string(100 + i), "1");
  WriteFile("mellowfin.ini", FileOf(rows, "\n"));
  SetDefaultLocalTable();
  ReadLocalScoreFile();
  for (int i = 0; i < 10; ++i) {
    EXPECT_STREQ(At(LocalNames, i).data, ("LF" + std::to_string(i)).c_str());
    EXPECT_EQ(At(LocalScores, i), 100 + i);
  }
}

TEST_F(LocalTableTest, KeyFromTheEnvironment) {
  // Stays set after this test; the next SetUp unsets it.
  setenv(game_settings::kLocalKeyVariable, "otherkey1", 1);
  SetDefaultLocalTable();
  WriteLocalScoreFile();
  std::vector<std::string> lines = Lines(ReadFile("mellowfin.ini"));
  ASSERT_EQ(lines.size(), 30u);
  EXPECT_EQ(lines[0], std::string(EncryptString(EngineString("otherkey1"), EngineString("MELLOWFIN")).data) + "\r");
}

TEST_F(LocalTableTest, SaveThatCannotOpenLeavesTheTableAndGoesOn) {
  SetDefaultLocalTable();
  LocalScoreFile = "no-such-folder/mellowfin.ini";
  // Cleared first, so the 3 checked below comes from this save.
  LastErrorCode = 0;
  testing::internal::CaptureStderr();
  WriteLocalScoreFile();
  std::string err = testing::internal::GetCapturedStderr();
  // A save must not create the folder it lacks.
  EXPECT_FALSE(Exists("no-such-folder"));
  EXPECT_EQ(At(LocalScores, 9), 10000);
  EXPECT_EQ(LastErrorCode, 3);
  EXPECT_NE(err.find("brindle: the high-score table was not saved to "), std::string::npos) << err;
  EXPECT_NE(ReadFile(ErrorLogPath()).find("the high-score table was not saved to "), std::string::npos);
}

// A disk that fills while the table is written: the old file stays, the player is told why,
// and the game goes on (it used to end through the fatal path of a channel write).
TEST_F(LocalTableTest, SaveOnAFullDiskKeepsTheOldFileAndPlayGoesOn) {
  std::filesystem::create_directory("full");
  std::string full = std::filesystem::absolute("full").string();
  const std::string old = "old table\r\n";
  // The block runs in a child process, so its full disk and its changed globals do not reach this
  // one. The child therefore prints what it found, and the pattern checks that text together with
  // the message to the player.
  EXPECT_EXIT(
      {
        std::string how = full_file_system::MakeFull(full, {{"mellowfin.ini", old}});
        SetDefaultLocalTable();
        At(LocalNames, 9) = "NEWEST";
        LocalScoreFile = EngineString((full + "/mellowfin.ini").c_str());
        WriteLocalScoreFile();
        std::string kept = ReadFile(full + "/mellowfin.ini");
        fprintf(stderr, "kept %s, code %d, name %s, %s\n", kept == old ? "old" : "other", int(LastErrorCode),
                At(LocalNames, 9).data, how.c_str());
        _exit(0);
      },
      testing::ExitedWithCode(0),
      "brindle: the high-score table was not saved to .*full/mellowfin.ini .*kept old, code 3, name NEWEST");
}

// A Media folder that cannot be written: the new score stays in the table for this run, the
// old file stays as it was, and the player is told why on standard error.
TEST_F(LocalTableTest, SaveIntoAReadOnlyFolderKeepsTheOldFileAndTellsThePlayer) {
  std::filesystem::create_directory("ro");
  const std::string folder = std::filesystem::absolute("ro").string();
  const std::string err = std::filesystem::absolute("err.txt").string();
  WriteFile("ro/mellowfin.ini", "old table\r\n");
  // Empties the stdio buffers before the fork; otherwise text waiting in them could be written by
  // both processes.
  fflush(nullptr);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Exit code 77 tells the parent that the folder could not be made read-only, and the parent
    // then skips the test. The error file lies outside that folder, so it can still be written.
    if (!freopen(err.c_str(), "w", stderr) || read_only_folder::MakeReadOnly(folder).empty()) _exit(77);
    SetDefaultLocalTable();
    At(LocalNames, 9) = "NEWEST";
    LocalScoreFile = EngineString((folder + "/mellowfin.ini").c_str());
    LastErrorCode = 0;
    WriteLocalScoreFile();
    const bool kept = ReadFile(folder + "/mellowfin.ini") == "old table\r\n";
    fprintf(stderr, "kept %d, code %d, name %s\n", int(kept), int(LastErrorCode), At(LocalNames, 9).data);
    fflush(stderr);
    // Ends the child at once, without TearDown, which would remove the scratch folder that the
    // parent still needs.
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // A child killed by a signal fails here, before its exit code is looked at.
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no way to make a folder refuse this user here";
  ASSERT_EQ(WEXITSTATUS(status), 0);
  const std::string told = ReadFile("err.txt");
  // Anchored at both ends, so any further line on standard error fails the test. Either system
  // message is accepted, as the way the folder was made read-only decides which one appears.
  EXPECT_TRUE(std::regex_search(told, std::regex("^brindle: the high-score table was not saved to " + folder +
                                                 "/mellowfin.ini \\(cannot create the file: (Read-only file "
                                                 "system|Permission denied)\\); the old file is kept \\(engine "
                                                 "log: [^)]*\\)\nkept 1, code 3, name NEWEST\n$")))
      << told;
  EXPECT_EQ(ReadFile("ro/mellowfin.ini"), "old table\r\n");
}

TEST_F(LocalTableTest, SaveReplacesTheOldFile) {
  // Longer than the new table's roughly 700 bytes: if the save wrote over the old file without
  // shortening it, the left-over x's would make a 31st line.
  WriteFile("mellowfin.ini", std::string(5000, 'x'));
  SetDefaultLocalTable();
  At(LocalNames, 3) = "NEW";
  WriteLocalScoreFile();
  std::vector<std::string> lines = Lines(ReadFile("mellowfin.ini"));
  ASSERT_EQ(lines.size(), 30u);
  EXPECT_EQ(lines[9], Cipher("NEW") + "\r");
}

TEST_F(LocalTableTest, InsertionPlacesBelowEqualScores) {
  struct Case {
    double score;
    int index;
  };
  // The defaults are 1000 to 10000. A score of 5000 goes to index 3, just below the equal one at
  // index 4, while 2000, 3000 and 4000 move down to indexes 0 to 2. 9999.5 passes 9000 but not
  // 10000 and lands at index 8.
  for (Case c : {Case{5000, 3}, Case{10001, 9}, Case{1001, 0}, Case{9999.5, 8}}) {
    SCOPED_TRACE(c.score);
    SetDefaultLocalTable();
    Score = c.score;
    TypedName = "NEWBIE";
    InsertLocalScore();
    EXPECT_EQ(At(LocalScores, c.index), c.score);
    EXPECT_STREQ(At(LocalNames, c.index).data, "NEWBIE");
    EXPECT_EQ(At(LocalSent, c.index), 0);
    // Everything at or below the place moved down one; entry 0 left the table.
    for (int i = 0; i < c.index; ++i) EXPECT_EQ(At(LocalScores, i), (i + 2) * 1000.0) << i;
    // The entries above the new one stay where they were.
    for (int i = c.index + 1; i < 10; ++i) EXPECT_EQ(At(LocalScores, i), (i + 1) * 1000.0) << i;
  }
  SetDefaultLocalTable();
  Score = 5000;
  TypedName = "";
  InsertLocalScore();
  // An empty typed name is stored as the default name.
  EXPECT_STREQ(At(LocalNames, 3).data, "MELLOWFIN");
  // The older 5000 keeps the better place, and 4000 has moved from index 3 to 2.
  EXPECT_EQ(At(LocalScores, 4), 5000);
  EXPECT_EQ(At(LocalScores, 2), 4000);
}

TEST_F(LocalTableTest, GameOverOpensTheNameEntryOnlyAboveTheTenthPlace) {
  // 1000 only equals the lowest entry and must not open the name entry; 1001 beats it. The order
  // matters, since the second run writes the file whose absence the first one checks.
  for (double score : {1000.0, 1001.0}) {
    SCOPED_TRACE(score);
    SetDefaultLocalTable();
    fake.ClearRecords();
    Score = score;
    GameState = 3;
    // One letter and then the line end that closes the name entry. In the second round the frame
    // count may already be past 4, in which case both are due at once.
    fake.typed = {{0, "Z"}, {4, "\n"}};
    GameOver();
    EXPECT_EQ(GameState, 0);
    bool entry = false;
    for (const RecordedText& t : fake.texts) entry |= t.text == "NEW HISCORE";
    EXPECT_EQ(entry, score > 1000);
    // 1001 takes the place of the lowest entry; without an entry the default 1000 stays.
    EXPECT_EQ(At(LocalScores, 0), score > 1000 ? 1001 : 1000);
    EXPECT_EQ(Exists("mellowfin.ini"), score > 1000);
    // Music and sounds are silenced first.
    ASSERT_GE(fake.calls.size(), 3u);
    // Checked by position, so a sound command before the silencing, or a change of order in
    // SilenceSoundAndMusic, fails here.
    EXPECT_EQ(fake.calls[0].name, "PlayMusic");
    EXPECT_EQ(fake.calls[0].text, "null.mp3");
    EXPECT_EQ(fake.calls[1].name, "StopAllSounds");
    EXPECT_EQ(fake.calls[2].name, "StopMusic");
  }
}

}  // namespace
