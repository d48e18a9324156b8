/*
 * Exercises the line-file cache on real files in a scratch folder. A typical test puts or gets
 * lines, forces a write-back by naming another file or calling LineFileCacheAtExit, and compares
 * the bytes on disk. The cache belongs to the whole process, so the fixture empties it before and
 * after each test. Some tests also read lastIndex, modified and LastErrorCode directly, to see
 * states that the returned text doesn't show.
 */
#include "system/line_file_cache.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "system/program_objects.h"
#include "runtime/error_words.h"
#include "system/media_archive.h"
#include "system/memory_files.h"
#include "tests/support/scratch_folder_testsupport.h"

namespace {

class LineFiles : public ScratchFolderTest {
 protected:
  void SetUp() override {
    ScratchFolderTest::SetUp();
    DataArchive = CreateArchiveHandle();
    LineFileCacheAtExit();
  }
  void TearDown() override {
    // Nothing left for a write-back at the end of the test program.
    GetLineFileCache().modified = 0;
    LineFileCacheAtExit();
    for (const EngineString& n : memoryNames) WithdrawMemoryFile(n.data);
    DestroyArchiveHandle(DataArchive);
    DataArchive = nullptr;
    ScratchFolderTest::TearDown();
  }
  // Builds the result from the stored length, so the comparison covers the full text. The status
  // is handed out only where a test asks for it.
  static std::string Get(const char* name, int32_t line, double* status = nullptr) {
    EngineString s;
    double r = LineFileGet(name, line, s);
    if (status) *status = r;
    return std::string(s.data, size_t(s.length));
  }
  // Registers a copy of the bytes as a memory file and remembers its name, so that TearDown can
  // withdraw it.
  EngineString Memory(const std::string& bytes) {
    auto block = NewMemoryBlock(int32_t(bytes.size()));
    memcpy(block->bytes.get(), bytes.data(), bytes.size());
    memoryNames.push_back(RegisterMemoryFile(block));
    return memoryNames.back();
  }
  // Counts everything in the current folder, which reveals stray files and temporaries that a
  // check by name would miss.
  static int EntriesHere() {
    int n = 0;
    for (auto& e : std::filesystem::directory_iterator(".")) {
      (void)e;
      ++n;
    }
    return n;
  }
  std::vector<EngineString> memoryNames;
};

TEST_F(LineFiles, ReadingLines) {
  WriteFile("two.txt", "first\r\nsecond line \t\r\n");
  double status = -1;
  EXPECT_EQ(Get("two.txt", 0, &status), "first");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Get("two.txt", 1), "second line ");
  EXPECT_EQ(Get("two.txt", 3, &status), "NO_DATA");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(LastErrorCode, 0);
  EXPECT_EQ(GetLineFileCache().lastIndex, 1);
  EXPECT_EQ(Get("two.txt", 256, &status), "NO_DATA");
  EXPECT_EQ(status, 7);
  EXPECT_EQ(LastErrorCode, 7);
  EXPECT_EQ(Get("two.txt", -1), "NO_DATA");
  EXPECT_EQ(LastErrorCode, 7);
}

TEST_F(LineFiles, ControlCharactersAtTheEndGo) {
  WriteFile("c.txt", "\t\x01\x02\r\n   \t\t\n  x \x1f\nv\xe9\n");
  EXPECT_EQ(Get("c.txt", 0), "NO_DATA");
  EXPECT_EQ(Get("c.txt", 1), "   ");
  EXPECT_EQ(Get("c.txt", 2), "  x ");
  EXPECT_EQ(Get("c.txt", 3), "v\xe9");  // bytes above 127 stay
}

TEST_F(LineFiles, AMissingFileIsCachedEmpty) {
  double status = -1;
  EXPECT_EQ(Get("later.txt", 0, &status), "NO_FILE");
  EXPECT_EQ(status, 3);
  EXPECT_EQ(LastErrorCode, 3);
  WriteFile("later.txt", "now here\n");
  // The name is still the cached one, so the file created meanwhile isn't looked for. Only after
  // other.txt has taken its place does the name get loaded again.
  EXPECT_EQ(Get("later.txt", 0, &status), "NO_DATA");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(LastErrorCode, 0);
  WriteFile("other.txt", "o\n");
  EXPECT_EQ(Get("other.txt", 0), "o");
  EXPECT_EQ(Get("later.txt", 0), "now here");
}

TEST_F(LineFiles, PuttingBeyondTheEndWritesEmptyLinesBetween) {
  WriteFile("three.txt", "a\nb\nc\n");
  EXPECT_EQ(LineFilePut("three.txt", 10, EngineString("ten")), 0);
  EXPECT_EQ(GetLineFileCache().lastIndex, 10);
  EXPECT_EQ(ReadFile("three.txt"), "a\nb\nc\n");  // not before the switch
  EXPECT_EQ(Get("other.txt", 0), "NO_FILE");
  EXPECT_EQ(ReadFile("three.txt"), "a\r\nb\r\nc\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\nten\r\n");
  // other.txt was cached but never modified, so it isn't created.
  EXPECT_EQ(EntriesHere(), 1);
}

TEST_F(LineFiles, NamesDifferingInCaseAreDifferentFiles) {
  WriteFile("Case.txt", "x\n");
  EXPECT_EQ(LineFilePut("Case.txt", 0, EngineString("one")), 0);
  // The cache compares names exactly and takes this as a switch, while the lookup on disk finds
  // Case.txt. The write-back goes to the name found, so no second file appears.
  EXPECT_EQ(Get("CASE.TXT", 0), "one");  // the same file on disk, reread after the write-back
  EXPECT_EQ(LineFilePut("CASE.TXT", 1, EngineString("two")), 0);
  EXPECT_EQ(Get("Case.txt", 1), "two");
  EXPECT_EQ(ReadFile("Case.txt"), "one\r\ntwo\r\n");
  EXPECT_FALSE(Exists("CASE.TXT"));
}

TEST_F(LineFiles, ReadingNeverWrites) {
  WriteFile("r.txt", "a\nb");
  EXPECT_EQ(Get("r.txt", 1), "b");
  // With the file gone, a write-back at the next switch would show by creating it again.
  ASSERT_EQ(unlink("r.txt"), 0);
  EXPECT_EQ(Get("s.txt", 0), "NO_FILE");
  EXPECT_FALSE(Exists("r.txt"));
}

TEST_F(LineFiles, PutsIntoANewFileCreateIt) {
  EXPECT_EQ(LineFilePut("new.txt", 0, EngineString("hello")), 0);
  // The put itself returns 0; the code left by its switch is the only sign that the file is new.
  EXPECT_EQ(LastErrorCode, 3);  // the switch found no file
  EXPECT_EQ(Get("new.txt", 0), "hello");
  LineFileCacheAtExit();
  EXPECT_EQ(ReadFile("new.txt"), "hello\r\n");
}

TEST_F(LineFiles, AMemoryNameNotHandedOutByTheArchiveIsNoFileAndNeverWritten) {
  // Names go through the data archive; only its own lookups hand out memory names.
  EngineString name = Memory("one\r\ntwo\n");
  double status = 0;
  EXPECT_EQ(Get(name.data, 0, &status), "NO_FILE");
  EXPECT_EQ(status, 3);
  EXPECT_EQ(LineFilePut(name.data, 0, EngineString("changed")), 0);
  // Served from the cache under the same name. The write-back then skips it, because a memory name
  // gets no save path.
  EXPECT_EQ(Get(name.data, 0), "changed");
  LineFileCacheAtExit();
  EXPECT_EQ(EntriesHere(), 0);
}

TEST_F(LineFiles, LongLinesArriveInPiecesAndOnly256LinesAreHeld) {
  std::string text = std::string(1500, 'L') + "\n";
  for (int i = 0; i < 300; ++i) text += std::to_string(i) + "\n";
  WriteFile("long.txt", text);
  EXPECT_EQ(Get("long.txt", 0), std::string(1023, 'L'));
  EXPECT_EQ(Get("long.txt", 1), std::string(477, 'L'));
  EXPECT_EQ(Get("long.txt", 2), "0");
  EXPECT_EQ(Get("long.txt", 255), "253");
  EXPECT_EQ(GetLineFileCache().lastIndex, 255);
}

TEST_F(LineFiles, OversizedNamesAndTextsAreRefused) {
  WriteFile("f.txt", "keep\n");
  // 1024 bytes leave no room for the terminator; the same holds for the text below, where 1023
  // bytes are the most that fit.
  std::string longName(1024, 'n');
  EXPECT_EQ(LineFilePut(longName.c_str(), 0, EngineString("x")), 3);
  EXPECT_EQ(LastErrorCode, 3);
  double status = 0;
  EXPECT_EQ(Get(longName.c_str(), 0, &status), "NO_FILE");
  EXPECT_EQ(status, 3);
  EXPECT_EQ(LastErrorCode, 3);

  EXPECT_EQ(Get("f.txt", 0), "keep");
  std::string longText(1024, 't');
  EXPECT_EQ(LineFilePut("f.txt", 0, EngineString(longText.c_str())), 7);
  EXPECT_EQ(LastErrorCode, 7);
  // The refusal comes before the buffer is touched, so the cached line stays and nothing is due
  // for writing.
  EXPECT_EQ(GetLineFileCache().modified, 0);
  EXPECT_EQ(Get("f.txt", 0), "keep");
  std::string fits(1023, 't');
  EXPECT_EQ(LineFilePut("f.txt", 0, EngineString(fits.c_str())), 0);
  EXPECT_EQ(Get("f.txt", 0), fits);
  LineFileCacheAtExit();
  EXPECT_EQ(ReadFile("f.txt"), fits + "\r\n");
  EXPECT_EQ(EntriesHere(), 1);

  EXPECT_EQ(LineFilePut("f.txt", 256, EngineString("x")), 7);
  EXPECT_EQ(LineFilePut("f.txt", -1, EngineString("x")), 7);
}

TEST_F(LineFiles, TypedCommands) {
  EngineString name("typed.txt");
  LineFilePutNumber(name, 0, 0.5);
  LineFilePutNumber(name, 1.9, 3.0);  // the line number is truncated toward zero
  LineFilePutNumber(name, -0.5, 0.25);  // line 0 again
  LineFilePutString(name, 2, EngineString("-42 apples"));
  double d = -1;
  int32_t i = -1;
  LineFileGetNumber(name, 0, d);
  EXPECT_EQ(d, 0.25);
  LineFileGetNumber(name, 1, d);
  EXPECT_EQ(d, 3.0);
  LineFileGetInt(name, 2, i);
  EXPECT_EQ(i, -42);
  // The text has no leading number, so parsing it yields 0, not the previous value of d.
  LineFileGetNumber(name, 9, d);  // "NO_DATA"
  EXPECT_EQ(d, 0.0);
  EngineString s;
  LineFileGetString(name, 1, s);
  EXPECT_STREQ(s.data, "3");
  // Far outside the int32 range, the line number is still refused and doesn't wrap round to a
  // valid line.
  LineFileGetString(name, 1e12, s);
  EXPECT_STREQ(s.data, "NO_DATA");
  EXPECT_EQ(LastErrorCode, 7);
  LineFileCacheAtExit();
  EXPECT_EQ(ReadFile("typed.txt"), "0.25\r\n3\r\n-42 apples\r\n");
}

TEST_F(LineFiles, TheAtExitWriteBackGoesWhereTheFileWasRead) {
  WriteFile("hi.txt", "1\n2\n");
  MakeFolder("exe");
  std::string exe = Path("work/exe");
  // Needs a process of its own, since the write-back under test happens while the process exits.
  // The folder changes between the put and the exit, so a path kept relative would end up as
  // exe/hi.txt.
  ChildResult r = RunInChild([exe] {
    LineFilePut("hi.txt", 1, EngineString("two"));
    if (chdir(exe.c_str()) != 0) _exit(5);
    // exit runs the at-exit handlers, which _exit above would skip; code 5 therefore means the
    // folder change failed.
    exit(0);
  });
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(ReadFile("hi.txt"), "1\r\ntwo\r\n");
  EXPECT_FALSE(Exists("exe/hi.txt"));
}

}  // namespace
