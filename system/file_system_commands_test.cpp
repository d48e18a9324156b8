/*
 * Exercises the file-system commands in a scratch folder that is made current for the test, and
 * the matching, comparing and slash functions on plain strings. The wildcard matcher is also held
 * against a regular expression on seeded random patterns. Listings are checked by their names and
 * packed counts, copies by LastErrorCode and by the bytes and mode at the destination. The file
 * size limit and the umask belong to the whole process, so one is set in a forked child and the
 * other is put back.
 */
#include "system/file_system_commands.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <regex>
#include <string>

#include "runtime/error_words.h"
#include "system/memory_files.h"
#include "tests/support/scratch_folder_testsupport.h"

namespace {

// Relative names resolve in the folder "work", which Path turns into an absolute name.
class FileSystemCommands : public ScratchFolderTest {};

// Goes by the first dimension, not by the capacity, which can be larger: 704 for the 702 names of
// the long listing.
std::vector<std::string> Names(const StringArray& array) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < StringArrayDimSize(array, 0); ++i) {
    const EngineString& s = NumberArrayAt(array, i);
    out.emplace_back(s.data, size_t(s.length));
  }
  return out;
}

// The independent reading of a wildcard: a full regular-expression match.
bool ReferenceMatch(const std::string& pattern, const std::string& name) {
  // The same exception as in the matcher; the expression built below would insist on a dot.
  if (pattern == "*.*") return true;
  std::string re;
  for (char c : pattern) {
    if (c == '*') {
      re += ".*";
    } else if (c == '?') {
      // '?' stands for one character that is not a dot.
      re += "[^.]";
    } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      re += '[';
      // Setting bit 0x20 gives the small letter and clearing it the capital, so 'B' becomes [bB]
      // and either case matches.
      re += char(c | 0x20);
      re += char(c & ~0x20);
      re += ']';
    } else {
      // The backslash keeps a dot literal; bare, it would match any character.
      re += '\\';
      re += c;
    }
  }
  return std::regex_match(name, std::regex(re));
}

TEST(WildcardMatch, EdgeCases) {
  // Brackets have no special meaning, so "[x]" matches "[X]" through case folding alone. "\xe9*"
  // misses "\xc9" because only A to Z fold, and "*?" misses the empty name because '?' needs a
  // character.
  struct Case { const char* pattern; const char* name; bool match; } cases[] = {
      {"*.*", "README", true},     {"*.*", "", true},         {"*.png", "a.png", true},
      {"*.png", "B.PNG", true},    {"*.png", "a.png.bak", false}, {"a?c", "abc", true},
      {"a?c", "a.c", false},       {"*a*b", "xaxb", true},    {"*a*b", "aab", true},
      {"?", "", false},            {"**", "anything.at.all", true}, {"**", "", true},
      {"", "", true},              {"", "a", false},          {"a*", "A", true},
      {"[x]", "[X]", true},        {"a.b", "aXb", false},     {"*?", "", false},
      {"*.", "name.", true},       {"\xe9*", "\xc9", false},
  };
  for (const Case& c : cases) EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " / " << c.name;
}

TEST(WildcardMatch, AgreesWithARegularExpressionOnRandomPatterns) {
  std::mt19937 rng(12345);
  // Few different characters and short texts make real matches frequent. The names leave out '*'
  // and '?'.
  const char patternChars[] = "aAbB.*?x_";
  const char nameChars[] = "aAbB.x_";
  for (int round = 0; round < 6000; ++round) {
    std::string pattern, name;
    // Patterns have 0 to 6 characters and names 0 to 8, so empty ones occur on both sides.
    int pn = int(rng() % 7), nn = int(rng() % 9);
    // The - 1 leaves out the array's closing NUL, which would otherwise be drawn as a character.
    for (int i = 0; i < pn; ++i) pattern += patternChars[rng() % (sizeof patternChars - 1)];
    for (int i = 0; i < nn; ++i) name += nameChars[rng() % (sizeof nameChars - 1)];
    ASSERT_EQ(WildcardMatch(pattern.c_str(), name.c_str()), ReferenceMatch(pattern, name))
        << "pattern '" << pattern << "' name '" << name << "'";
  }
}

TEST(CompareNamesNoCase, FoldsToLowerCase) {
  // This tells the direction of folding: '_' is 95, below 'z' at 122 but above 'Z' at 90, so
  // folding to capitals would reverse the order.
  EXPECT_LT(CompareNamesNoCase(EngineString("a_b"), EngineString("aZb")), 0);  // '_' sorts before 'z'
  EXPECT_EQ(CompareNamesNoCase(EngineString("Gfx"), EngineString("gFX")), 0);
  EXPECT_GT(CompareNamesNoCase(EngineString("b"), EngineString("A")), 0);
  EXPECT_LT(CompareNamesNoCase(EngineString("ab"), EngineString("ABC")), 0);
  EXPECT_GT(CompareNamesNoCase(EngineString("\xe0"), EngineString("a")), 0);  // bytes above 127 as unsigned
}

TEST(PathSlashesForward, TurnsEveryBackslash) {
  // Doubled and trailing backslashes are each turned; slashes are not merged.
  EngineString s("a\\b\\\\c/d\\");
  PathSlashesForward(s);
  EXPECT_STREQ(s.data, "a/b//c/d/");
}

TEST_F(FileSystemCommands, ListDirectoryOrderAndCount) {
  for (const char* f : {"b.png", "A.png", "c.txt", "d.PNG.bak"}) WriteFile(f, "x");
  MakeFolder("Gfx");
  MakeFolder("assets.png");  // folders are listed whatever the pattern
  StringArray array;
  int32_t result = ListDirectory(EngineString("*.png"), array);
  // The 4 is "." and ".." with the two folders made above; the 2 is A.png and b.png. "d.PNG.bak"
  // fails because the pattern has to reach the end of the name.
  EXPECT_EQ(result, 4 * 65536 + 2);
  EXPECT_EQ(Names(array), (std::vector<std::string>{".", "..", "assets.png", "Gfx", "A.png", "b.png"}));

  // Uses the same array again, so the six earlier names must be replaced and not added to.
  result = ListDirectory(EngineString("*.*"), array);
  EXPECT_EQ(result, 4 * 65536 + 4);
  EXPECT_EQ(Names(array),
            (std::vector<std::string>{".", "..", "assets.png", "Gfx", "A.png", "b.png", "c.txt", "d.PNG.bak"}));
}

TEST_F(FileSystemCommands, ListDirectoryOfMoreNamesThanOneBlock) {
  // 700 files outgrow the lists' first block of 512; names differ in case and length so the
  // case-blind order is not the byte order.
  std::vector<std::string> want = {".", ".."};
  std::vector<std::string> files;
  for (int i = 0; i < 700; ++i) {
    // 7919 shares no factor with 1000, so the 700 products have different remainders and no two
    // names collide, not even when case is ignored.
    std::string name = (i % 3 ? "f" : "F") + std::to_string(i * 7919 % 1000) + ".dat";
    WriteFile(name.c_str(), "");
    files.push_back(name);
  }
  std::sort(files.begin(), files.end(), [](const std::string& a, const std::string& b) {
    return strcasecmp(a.c_str(), b.c_str()) < 0;
  });
  want.insert(want.end(), files.begin(), files.end());
  StringArray array;
  DimStringArray(array, 3, 3);  // an earlier shape is replaced
  EXPECT_EQ(ListDirectory(EngineString("*.dat"), array), 2 * 65536 + 700);
  EXPECT_EQ(Names(array), want);
  // The second dimension of the 3 by 3 array must be gone.
  EXPECT_EQ(array.dim2, 0);
  EXPECT_EQ(array.capacity, 704);
}

TEST_F(FileSystemCommands, ListDirectoryFollowsLinks) {
  MakeFolder("real");
  WriteFile("real/f.txt", "x");
  ASSERT_EQ(symlink("real", "linked"), 0);
  ASSERT_EQ(symlink("real/f.txt", "f-link.txt"), 0);
  // A link without a target cannot be a folder, so it is listed among the files and has to pass
  // the pattern.
  ASSERT_EQ(symlink("missing", "dangling.txt"), 0);
  StringArray array;
  // The folders are ".", "..", real and linked: a link to a folder counts as one.
  EXPECT_EQ(ListDirectory(EngineString("*.txt"), array), 4 * 65536 + 2);
  EXPECT_EQ(Names(array), (std::vector<std::string>{".", "..", "linked", "real", "dangling.txt", "f-link.txt"}));
}

TEST_F(FileSystemCommands, ListingOfAVanishedFolderIsEmpty) {
  MakeFolder("gone");
  ASSERT_EQ(chdir("gone"), 0);
  // The process stays in the removed folder, where nothing can be listed any more, not even "."
  // and "..".
  ASSERT_EQ(rmdir(Path("work/gone").c_str()), 0);
  StringArray array;
  // An earlier entry shows that the array is emptied in this case too and not left as it was.
  StringArrayPush(array, EngineString("stale"));
  EXPECT_EQ(ListDirectory(EngineString("*.*"), array), 0);
  EXPECT_EQ(array.dim1, 0);
  EXPECT_EQ(array.dimCount, 0);
}

TEST_F(FileSystemCommands, NamesIgnoreCaseOfExistingEntries) {
  MakeFolder("Media");
  WriteFile("Media/Font16.PNG", "font bytes");
  EXPECT_TRUE(FileExists(EngineString("media/font16.png")));
  // Separators and case are both different from the entry on disk.
  EXPECT_TRUE(FileExists(EngineString("MEDIA\\FONT16.png")));
  EXPECT_TRUE(DirectoryExists(EngineString("media")));
  CopyFilePath(EngineString("media/font16.png"), EngineString("copy.png"));
  EXPECT_EQ(LastErrorCode, 0);
  EXPECT_EQ(ReadFile("copy.png"), "font bytes");
  EXPECT_EQ(SetCurrentDirectoryPath(EngineString("MEDIA")), 1.0);
  // The text has the entry's own spelling, Media, and not the MEDIA that was asked for.
  EXPECT_EQ(GetCurrentDirectoryText().data, Path("work/Media/"));
}

TEST_F(FileSystemCommands, ExistsTests) {
  WriteFile("file", "");
  MakeFolder("folder");
  ASSERT_EQ(mkfifo("pipe", 0600), 0);
  // The pipe is reported as a file because whatever exists and is not a folder is one. A trailing
  // slash does not hide a folder, and the empty name is neither.
  struct Case { const char* name; bool file; bool folder; } cases[] = {
      {"file", true, false}, {"folder", false, true}, {"folder/", false, true},
      {"missing", false, false}, {"pipe", true, false}, {"", false, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(FileExists(EngineString(c.name)), c.file) << c.name;
    EXPECT_EQ(DirectoryExists(EngineString(c.name)), c.folder) << c.name;
  }
  // Asking about a missing entry is not an error and leaves no code behind.
  EXPECT_EQ(LastErrorCode, 0);
}

TEST_F(FileSystemCommands, DeleteAndCreate) {
  WriteFile("file", "x");
  MakeFolder("empty");
  MakeFolder("full");
  WriteFile("full/x", "x");
  EXPECT_TRUE(DeleteFileOrDirectory(EngineString("FILE")));
  EXPECT_FALSE(Exists("file"));
  EXPECT_TRUE(DeleteFileOrDirectory(EngineString("Empty")));
  EXPECT_FALSE(Exists("empty"));
  // A folder with contents is refused as a whole, and the file inside must still be there.
  EXPECT_FALSE(DeleteFileOrDirectory(EngineString("full")));
  EXPECT_TRUE(Exists("full/x"));
  EXPECT_FALSE(DeleteFileOrDirectory(EngineString("missing")));

  EXPECT_TRUE(CreateDirectoryPath(EngineString("Full\\New")));  // parent found ignoring case
  // The new folder went into the existing "full"; no second folder "Full" was needed.
  EXPECT_TRUE(Exists("full/New"));
  EXPECT_FALSE(CreateDirectoryPath(EngineString("no/such/parent")));
  EXPECT_FALSE(CreateDirectoryPath(EngineString("full")));  // exists already
  // Refused deletions and creations show in the return value alone.
  EXPECT_EQ(LastErrorCode, 0);
}

TEST_F(FileSystemCommands, CurrentFolder) {
  EXPECT_EQ(GetCurrentDirectoryText().data, Path("work/"));
  MakeFolder("Sub");
  EXPECT_EQ(SetCurrentDirectoryPath(EngineString(".\\sub")), 1.0);
  EXPECT_EQ(LastErrorCode, 0);
  EXPECT_EQ(GetCurrentDirectoryText().data, Path("work/Sub/"));
  EXPECT_EQ(SetCurrentDirectoryPath(EngineString("nowhere")), 0.0);
  EXPECT_EQ(LastErrorCode, 3);
  // A failed change leaves the current folder where it was.
  EXPECT_EQ(GetCurrentDirectoryText().data, Path("work/Sub/"));
  ASSERT_EQ(chdir("/"), 0);
  // The root already ends in a slash, so none is added.
  EXPECT_STREQ(GetCurrentDirectoryText().data, "/");
}

TEST_F(FileSystemCommands, CopySizes) {
  // Not a multiple of the 4096-byte copy block: the last piece has 1808 bytes.
  std::string big(10000, '\0');
  // Runs through all byte values, zero included, so a copy that stopped at a NUL would be noticed.
  for (size_t i = 0; i < big.size(); ++i) big[i] = char(i * 7 + 3);
  WriteFile("big.bin", big);
  WriteFile("empty.bin", "");
  CopyFilePath(EngineString("big.bin"), EngineString("big.copy"));
  EXPECT_EQ(LastErrorCode, 0);
  EXPECT_EQ(ReadFile("big.copy"), big);
  // The copy loop does not run at all for an empty source, yet the destination must come into
  // being.
  CopyFilePath(EngineString("empty.bin"), EngineString("empty.copy"));
  EXPECT_EQ(LastErrorCode, 0);
  EXPECT_TRUE(Exists("empty.copy"));
  EXPECT_EQ(ReadFile("empty.copy"), "");
  // Onto itself: the bytes survive.
  CopyFilePath(EngineString("big.bin"), EngineString("BIG.BIN"));
  EXPECT_EQ(LastErrorCode, 0);
  // The destination is replaced only once the copy is complete, so the source can be read to its
  // end although both names mean the same file.
  EXPECT_EQ(ReadFile("big.bin"), big);
  // The capitals led to the existing entry and did not create a second one.
  EXPECT_FALSE(Exists("BIG.BIN"));
}

TEST_F(FileSystemCommands, CopyFailuresSetCodeThreeAndLeaveTheDestination) {
  WriteFile("dest", "old");
  // The source is opened first, so when it is missing the destination is not even opened.
  CopyFilePath(EngineString("missing"), EngineString("dest"));
  EXPECT_EQ(LastErrorCode, 3);
  EXPECT_EQ(ReadFile("dest"), "old");

  WriteFile("src", "new");
  CopyFilePath(EngineString("src"), EngineString("no/such/folder/dest"));
  EXPECT_EQ(LastErrorCode, 3);
  MakeFolder("full");
  WriteFile("full/x", "x");
  // A folder that holds something cannot give way to a file.
  CopyFilePath(EngineString("src"), EngineString("full"));
  EXPECT_EQ(LastErrorCode, 3);
  EXPECT_EQ(ReadFile("full/x"), "x");
  // Memory files are never written.
  EngineString name = RegisterMemoryFile(NewMemoryBlock(4));
  CopyFilePath(EngineString("src"), name);
  EXPECT_EQ(LastErrorCode, 3);
  WithdrawMemoryFile(name.data);
}

TEST_F(FileSystemCommands, CopyThatFailsWhileWritingIsReportedAndKeepsTheOldFile) {
  std::string big(10000, 'z');
  WriteFile("src", big);
  WriteFile("dest", "old");
  // The lowered limit would also hold for the tests that follow, so it is set in a child process.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Writes beyond 5000 bytes fail with EFBIG.
    signal(SIGXFSZ, SIG_IGN);
    // The first block of 4096 bytes fits; the second would reach 8192 and fails, so the copy
    // breaks off after some bytes have been written.
    rlimit limit{5000, 5000};
    setrlimit(RLIMIT_FSIZE, &limit);
    CopyFilePath(EngineString("src"), EngineString("dest"));
    // Hands the code to the parent as the exit status and leaves without running the test
    // program's own cleanup in the child.
    _exit(LastErrorCode);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  EXPECT_EQ(ReadFile("dest"), "old");
  int entries = 0;
  for (auto& e : std::filesystem::directory_iterator(".")) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 2);  // no temporary file left behind
}

TEST_F(FileSystemCommands, CopyFromAMemoryFile) {
  auto block = NewMemoryBlock(300);
  // The values wrap after 255, so byte 256 is 0 again; the check below wraps in the same way.
  for (int i = 0; i < 300; ++i) block->bytes[i] = uint8_t(i);
  EngineString name = RegisterMemoryFile(block);
  CopyFilePath(name, EngineString("out.bin"));
  EXPECT_EQ(LastErrorCode, 0);
  std::string copy = ReadFile("out.bin");
  ASSERT_EQ(copy.size(), 300u);
  for (int i = 0; i < 300; ++i) EXPECT_EQ(uint8_t(copy[size_t(i)]), uint8_t(i));
  WithdrawMemoryFile(name.data);
}

// A copy to a new name is never readable by more than its source: it takes the source's
// permission bits (less the umask, as any new file). Over an existing file it keeps that
// file's mode.
TEST_F(FileSystemCommands, CopyKeepsTheSourcesPermissionBits) {
  // Fixes the mask so the expected modes are the same wherever the test runs: 0666 less 022 is
  // 0644.
  const mode_t mask = umask(022);
  auto modeOf = [](const char* name) {
    struct stat st;
    // A missing file gives 07777, which none of the cases expects.
    return stat(name, &st) == 0 ? st.st_mode & 07777 : mode_t(07777);
  };
  struct Case {
    mode_t source;
    const char* existing;  // the destination's mode before, or null for a new name
    mode_t copy;
  } cases[] = {
      {0600, nullptr, 0600}, {0640, nullptr, 0640}, {0755, nullptr, 0755}, {0666, nullptr, 0644},
      {04755, nullptr, 0755},  // set-user-id never passes to a copy
      {0600, "0644", 0644},    {0644, "0600", 0600},
  };
  for (const Case& c : cases) {
    char what[64];
    snprintf(what, sizeof what, "a source of mode %o%s%s", unsigned(c.source), c.existing ? " over " : "",
             c.existing ? c.existing : "");
    SCOPED_TRACE(what);
    // Removes the copy of the case before, so that a case without an existing file really creates
    // a new one.
    unlink("copy.bin");
    WriteFile("source.bin", "secret");
    // Set by chmod because the umask does not cut the bits given there, as it does for a newly
    // created file.
    ASSERT_EQ(chmod("source.bin", c.source), 0);
    if (c.existing) {
      WriteFile("copy.bin", "old");
      // The mode is octal text, hence base 8. Its file mode outlasts the copy in both directions,
      // wider or narrower than the source.
      ASSERT_EQ(chmod("copy.bin", mode_t(strtol(c.existing, nullptr, 8))), 0);
    }
    CopyFilePath(EngineString("source.bin"), EngineString("copy.bin"));
    EXPECT_EQ(LastErrorCode, 0);
    EXPECT_EQ(ReadFile("copy.bin"), "secret");
    EXPECT_EQ(modeOf("copy.bin"), c.copy) << std::oct << modeOf("copy.bin");
  }
  umask(mask);
}

}  // namespace
