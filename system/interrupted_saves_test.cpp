// Saves that die half-way and saves over read-only files: every kind of save the file
// services make (a write-mode channel, a copy, the INI and line-file write-backs).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "system/program_objects.h"
#include "platform/files.h"
#include "runtime/error_words.h"
#include "system/file_channels.h"
#include "system/file_system_commands.h"
#include "system/ini_document.h"
#include "system/line_file_cache.h"
#include "system/media_archive.h"
#include "tests/support/scratch_folder_testsupport.h"

namespace {

EngineString S(const std::string& s) { return EngineString(s.c_str()); }

constexpr int kChannelLines = 500;
constexpr int kIniKeys = 100;
// Inside this unnamed namespace the name hides the header's kLineFileLines of 256, so the loops
// here save and check 100 lines.
constexpr int kLineFileLines = 100;
constexpr size_t kCopyBytes = 64 * 1024;

const char* const kChannelTarget = "channel.txt";
const char* const kCopyTarget = "copied.bin";
const char* const kIniTarget = "doc.ini";
const char* const kLineTarget = "lines.txt";
const char* const kTargets[] = {kChannelTarget, kCopyTarget, kIniTarget, kLineTarget};  // in the order of `saves`

// Fills the buffer with one letter and sets every 97th byte to a counter, so a shifted or mixed
// copy shows up in a plain comparison. Byte 97 is 1 and byte 194 is 2; at byte 24832 (256 * 97)
// the counter has wrapped to 0 again.
std::string CopySource(char which) {
  std::string bytes(kCopyBytes, which);
  for (size_t i = 0; i < bytes.size(); i += 97) bytes[i] = char(i / 97);
  return bytes;
}

std::string ChannelLine(long generation, int i) {
  return "channel " + std::to_string(generation) + " " + std::to_string(i);
}

// One save of each kind; the generation tells the saves apart.
void SaveChannel(long generation) {
  OpenFileChannel(3, S(kChannelTarget), 0);
  for (int i = 0; i < kChannelLines; ++i) ChannelWriteLine(3, S(ChannelLine(generation, i)));
  CloseFileChannel(3);
}
// An odd generation copies copy-b.bin, an even one copy-a.bin. Negative generations work too: -3 %
// 2 is -1, which still counts as odd here.
void SaveCopy(long generation) { CopyFilePath(S(generation % 2 ? "copy-b.bin" : "copy-a.bin"), S(kCopyTarget)); }
// Keys go into sections by twenties: k19 is in s0, k20 in s1, k99 in s4. Each value is the
// generation, so a single differing value betrays a mix of two saves. The last IniOpen leaves
// doc.ini, so that the write-back belongs to this call.
void SaveIni(long generation) {
  IniOpen(S(kIniTarget));
  for (int k = 0; k < kIniKeys; ++k)
    IniPut(S("s" + std::to_string(k / 20)), S("k" + std::to_string(k)), S(std::to_string(generation)));
  IniOpen(EngineString());
}
// The first put loads lines.txt into the cache and the puts then change it in memory;
// SwitchFile(nullptr) is the step that writes the file.
void SaveLineFile(long generation) {
  for (int i = 0; i < kLineFileLines; ++i)
    LineFilePut(kLineTarget, i, S("line " + std::to_string(generation) + " " + std::to_string(i)));
  GetLineFileCache().SwitchFile(nullptr);
}
// Splits at "\r\n" only. A tail without a line end is marked, so a text cut inside its last line
// can't pass for a whole one: "a\r\nb" gives "a" and "b<no line end>". Empty text gives no lines.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start) + "<no line end>");
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// Empty when the file is one whole save of some generation; else what is wrong.
std::string WholeChannelFile(const std::string& text) {
  std::vector<std::string> lines = SplitLines(text);
  if (lines.size() != size_t(kChannelLines)) return "channel file of " + std::to_string(lines.size()) + " lines";
  // "channel " is eight characters and atol stops at the next space, so "channel 3002 0" gives
  // 3002. Every line must then carry that same number.
  long generation = atol(lines[0].c_str() + 8);
  for (int i = 0; i < kChannelLines; ++i)
    if (lines[size_t(i)] != ChannelLine(generation, i)) return "channel line " + std::to_string(i) + ": " + lines[size_t(i)];
  return "";
}
std::string WholeCopy(const std::string& bytes) {
  return bytes == CopySource('a') || bytes == CopySource('b') ? "" : "copy of " + std::to_string(bytes.size()) + " bytes";
}
// Reads the file through a document of its own, so the result shows what is on disk and not what
// the INI commands hold in memory. The first value stands for the generation; a missing key 0
// fails at once, a later missing key fails by differing from it.
std::string WholeIniFile() {
  IniDocument d;
  d.Load(S(kIniTarget));
  std::string first;
  for (int k = 0; k < kIniKeys; ++k) {
    EngineString v = d.GetValue(S("s" + std::to_string(k / 20)), S("k" + std::to_string(k)), S("missing"));
    if (k == 0) first = v.data;
    if (first == "missing" || first != v.data) return "INI key " + std::to_string(k) + ": " + v.data;
  }
  return "";
}
std::string WholeLineFile(const std::string& text) {
  std::vector<std::string> lines = SplitLines(text);
  if (lines.size() != size_t(kLineFileLines)) return "line file of " + std::to_string(lines.size()) + " lines";
  std::string generation = lines[0].substr(0, lines[0].rfind(' '));
  for (int i = 0; i < kLineFileLines; ++i)
    if (lines[size_t(i)] != generation + " " + std::to_string(i)) return "line " + std::to_string(i) + ": " + lines[size_t(i)];
  return "";
}

// Looks in the current folder at the last suffix only, so a name ending in ".tmp.old" is not
// counted.
std::vector<std::string> Temporaries() {
  std::vector<std::string> found;
  for (auto& e : std::filesystem::directory_iterator("."))
    if (e.path().extension() == ".tmp") found.push_back(e.path().filename().string());
  return found;
}

class InterruptedSaves : public ScratchFolderTest {
 protected:
  // The archive comes first because line-file names are looked up through it. Both caches are then
  // emptied, since they are shared by the whole process and could hold a file of an earlier test.
  void SetUp() override {
    ScratchFolderTest::SetUp();
    DataArchive = CreateArchiveHandle();
    IniOpen(EngineString());
    GetLineFileCache().SwitchFile(nullptr);
  }
  // Emptying the caches may write files, so it comes while the archive and the scratch folder
  // still exist.
  void TearDown() override {
    IniOpen(EngineString());
    GetLineFileCache().SwitchFile(nullptr);
    DestroyArchiveHandle(DataArchive);
    DataArchive = nullptr;
    ScratchFolderTest::TearDown();
  }
  // The checkers return an empty string for a whole file, so a failing comparison prints what was
  // wrong. A target that is absent or empty fails as well.
  void ExpectAllWhole(const std::string& when) {
    SCOPED_TRACE(when);
    EXPECT_EQ(WholeChannelFile(ReadFile(kChannelTarget)), "");
    EXPECT_EQ(WholeCopy(ReadFile(kCopyTarget)), "");
    EXPECT_EQ(WholeIniFile(), "");
    EXPECT_EQ(WholeLineFile(ReadFile(kLineTarget)), "");
  }
};

// A save's temporary is "<target>.<pid>.<n>.tmp".
bool IsTemporaryOf(const std::string& entry, const char* target) { return entry.rfind(std::string(target) + ".", 0) == 0; }

// Each round forks a child that saves without pause, kills it and checks all four targets in the
// parent. Temporaries the child left are then cleared by saving those targets again, which also
// counts the kill as one that hit inside a save.
TEST_F(InterruptedSaves, KilledAtRandomMomentsLeaveOldOrNewFilesAndNoTemporaries) {
  WriteFile("copy-a.bin", CopySource('a'));
  WriteFile("copy-b.bin", CopySource('b'));
  // The index into this array is the kind used throughout the test: micros, killsInsideSaves and
  // kTargets follow the same order.
  void (*const saves[4])(long) = {SaveChannel, SaveCopy, SaveIni, SaveLineFile};
  long micros[4];
  for (int k = 0; k < 4; ++k) {
    auto t0 = std::chrono::steady_clock::now();
    // Generation 0 also creates all four targets, so even the first kill has an old file that must
    // survive.
    saves[k](0);
    micros[k] = long(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count());
  }
  ExpectAllWhole("first saves");
  ASSERT_TRUE(Temporaries().empty());

  // The fixed seed repeats the random sequence, but the measured save times and the scheduler
  // still vary where a kill lands.
  std::mt19937 random(20240613);
  int killsInsideSaves[4] = {};
  const int kKills = 40;
  // A kind the random kills all missed (a short write-back on a loaded machine) gets rounds
  // of its own past the first 40, each killing the moment its temporary is seen.
  const int kMostKills = 200;
  auto missedKind = [&] {
    for (int k = 0; k < 4; ++k)
      if (killsInsideSaves[k] == 0) return k;
    return -1;
  };
  for (int round = 1; round <= kMostKills && !HasFailure(); ++round) {
    bool extra = round > kKills;
    if (extra && missedKind() < 0) break;
    // Most kills come while a temporary of the chosen kind exists, at a random moment of
    // that save or soon after; one round of four kinds in four at any moment of the run.
    int kind = extra ? missedKind() : round % 4;
    // True for rounds 12 to 15 and 28 to 31, eight of the first 40. The other 32 give each kind
    // eight aimed kills.
    bool anywhere = !extra && round / 4 % 4 == 3;
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // If the test process itself dies, the kernel kills the child too, so the endless loop can't
      // outlive it.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      auto born = std::chrono::steady_clock::now();
      // round * 1000 divides by 4, so the first save is of the chosen kind and the others follow
      // in turn: round 5 has kind 1 and g = 5000, which picks saves[1].
      for (long g = long(round) * 1000;; ++g) {
        saves[(g + kind) % 4](g);
        // A time limit in case the kill never comes. Leaving this way is an ordinary exit, which
        // the parent's WIFSIGNALED check reports as a failure.
        if (std::chrono::steady_clock::now() - born > std::chrono::seconds(10)) _exit(0);
      }
    }
    // An aimed kill is spread over the length of one save of its kind, an unaimed one over a full
    // cycle of four.
    long spread = anywhere ? micros[0] + micros[1] + micros[2] + micros[3] : micros[kind];
    if (!anywhere) {
      // Polls the folder every 100 microseconds until the temporary appears. The wait gives up
      // after 5 seconds, well within the child's 10, and the kill is then sent anyway.
      auto waitFrom = std::chrono::steady_clock::now();
      for (;;) {
        bool seen = false;
        for (const std::string& t : Temporaries()) seen |= IsTemporaryOf(t, kTargets[kind]);
        if (seen || std::chrono::steady_clock::now() - waitFrom > std::chrono::seconds(5)) break;
        usleep(100);
      }
    }
    // Extra rounds skip the delay, because a short save could finish during it and the kind would
    // be missed again.
    if (!extra) usleep(useconds_t(std::uniform_int_distribution<long>(0, spread)(random)));
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself";

    ExpectAllWhole("after kill " + std::to_string(round));
    // The next save of a target clears what the dead process left of it.
    std::vector<std::string> left = Temporaries();
    // Only kinds with a leftover are saved again. The negative generation can't be confused with
    // one written by a child, as those start at 1000.
    for (int k = 0; k < 4; ++k) {
      bool hit = false;
      for (const std::string& t : left) hit |= IsTemporaryOf(t, kTargets[k]);
      if (!hit) continue;
      ++killsInsideSaves[k];
      saves[k](-round);
    }
    ExpectAllWhole("after the next saves " + std::to_string(round));
    left = Temporaries();
    EXPECT_TRUE(left.empty()) << left.size() << " temporaries left, first " << (left.empty() ? "" : left[0]);
  }
  // The kills did land inside every kind of save.
  for (int k = 0; k < 4; ++k) EXPECT_GT(killsInsideSaves[k], 0) << kTargets[k];
}

TEST_F(InterruptedSaves, OnlyTemporariesOfThatTargetWhoseProcessIsGoneAreRemoved) {
  pid_t dead = fork();
  ASSERT_GE(dead, 0);
  if (dead == 0) _exit(0);
  // Until it is reaped, an exited child still holds its process number; after this wait the number
  // belongs to no running process.
  ASSERT_EQ(waitpid(dead, nullptr, 0), dead);
  std::string gone = std::to_string(dead);
  std::string live = std::to_string(getppid());
  std::string mine = std::to_string(getpid());
  // The name of a file placed beside the target, and whether saving t.txt is expected to delete
  // it.
  struct Entry {
    std::string name;
    bool removed;
  };
  const Entry entries[] = {
      {"t.txt." + gone + ".0.tmp", true},
      {"t.txt." + gone + ".17.tmp", true},
      {"t.txt." + live + ".0.tmp", false},   // its process still runs
      {"t.txt." + mine + ".999.tmp", false},  // ours: another stream may be writing it
      {"u.txt." + gone + ".0.tmp", false},   // another target's
      {"xt.txt." + gone + ".0.tmp", false},
      {"t.txt." + gone + ".tmp", false},     // not of the temporary's form
      {"t.txt." + gone + ".0.tmp.old", false},
      {"t.txt.x" + gone + ".0.tmp", false},
  };
  for (const Entry& e : entries) WriteFile(e.name, "left");
  MakeFolder("t.txt." + gone + ".1.tmp");  // only files go
  WriteFile("t.txt", "old");
  ASSERT_EQ(symlink("t.txt", ("t.txt." + gone + ".2.tmp").c_str()), 0);  // a link is not followed

  // This single save has to do both jobs: replace the content of t.txt and clear the matching
  // leftovers.
  ASSERT_TRUE(platform::SaveWholeFile("t.txt", "new", 3));
  EXPECT_EQ(ReadFile("t.txt"), "new");
  for (const Entry& e : entries) EXPECT_EQ(Exists(e.name), !e.removed) << e.name;
  EXPECT_TRUE(Exists("t.txt." + gone + ".1.tmp"));
  EXPECT_TRUE(Exists("t.txt." + gone + ".2.tmp"));
}

// Runs every kind of save against a read-only file, which must keep its content and mode, and then
// against a writable one.
TEST_F(InterruptedSaves, ReadOnlyTargetsAreNotReplaced) {
  WriteFile("source.txt", "new content");
  struct Case {
    const char* name;
    void (*save)();
    int32_t code;  // LastErrorCode after the save; -1 where the save reports nothing
  };
  const Case cases[] = {
      {"write channel",
       [] {
         if (OpenFileChannel(2, S("ro.txt"), 0)) {
           ChannelWriteLine(2, S("new"));
           CloseFileChannel(2);
         }
       },
       kErrorNoSuchFile},
      {"append channel",
       [] {
         if (OpenFileChannel(2, S("ro.txt"), -1)) {
           ChannelWriteLine(2, S("new"));
           CloseFileChannel(2);
         }
       },
       kErrorNoSuchFile},
      {"copy", [] { CopyFilePath(S("source.txt"), S("ro.txt")); }, kErrorNoSuchFile},
      {"INI write-back",
       [] {
         IniOpen(S("ro.txt"));
         IniPut(S("s"), S("k"), S("v"));
         IniOpen(EngineString());
       },
       -1},
      {"line-file write-back",
       [] {
         LineFilePut("ro.txt", 0, S("new"));
         GetLineFileCache().SwitchFile(nullptr);
       },
       -1},
      {"whole file", [] { platform::SaveWholeFile("ro.txt", "new", 3); }, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (mode_t mode : {0444, 0400}) {
      // The file left by the previous pass is read-only and could not be opened for writing.
      // Removing it needs permission on the folder, not on the file.
      std::remove("ro.txt");
      WriteFile("ro.txt", "[old]\r\nk=old\r\n");
      ASSERT_EQ(chmod("ro.txt", mode), 0);
      // Cleared so that a code left by the previous case can't satisfy the check below.
      LastErrorCode = 0;
      c.save();
      if (c.code >= 0) {
        EXPECT_EQ(LastErrorCode, c.code);
      }
      EXPECT_EQ(ReadFile("ro.txt"), "[old]\r\nk=old\r\n");
      EXPECT_TRUE(Temporaries().empty());
      // An unchanged mode shows that no new file with default permissions took the old one's
      // place.
      struct stat st;
      ASSERT_EQ(stat("ro.txt", &st), 0);
      EXPECT_EQ(st.st_mode & 0777, mode);
    }
  }
  // A writable file of the same content is replaced by every one of them.
  for (const Case& c : cases) {
    // Without this second pass, a save that never wrote anything would pass the checks above.
    SCOPED_TRACE(c.name);
    std::remove("ro.txt");
    WriteFile("ro.txt", "[old]\r\nk=old\r\n");
    c.save();
    EXPECT_NE(ReadFile("ro.txt"), "[old]\r\nk=old\r\n");
  }
}

}  // namespace
