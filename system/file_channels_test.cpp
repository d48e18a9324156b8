/*
 * Checks the numbered channels against disk files in a scratch folder and against memory files
 * that the fixture registers. Cases that must end the program run in a child process, whose exit
 * code and output are compared, while ordinary failures are read from LastErrorCode. The channel
 * table, the error code and the archive handle are shared by the whole process, so the fixture
 * closes every channel after each test. Two tests repeat the same reads from disk and from memory
 * to hold both kinds of source to one result.
 */
#include "system/file_channels.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>

#include "runtime/error_words.h"
#include "system/media_archive.h"
#include "system/memory_files.h"
#include "system/program_description.h"
#include "system/program_objects.h"
#include "tests/support/scratch_folder_testsupport.h"

namespace {

// At namespace scope, so that the hook lambda can reach it without a capture.
int EndHookCalls = 0;

class FileChannels : public ScratchFolderTest {
 protected:
  void SetUp() override {
    ScratchFolderTest::SetUp();
    // Opening for reading looks names up through the data archive, so a handle has to exist before
    // a test opens a channel.
    DataArchive = CreateArchiveHandle();
  }
  void TearDown() override {
    // Channels close first, while their memory names and the scratch folder still exist. Several
    // tests leave channels open and rely on this.
    for (int32_t i = 0; i < kFileChannelCount; ++i) CloseFileChannel(i);
    for (const EngineString& n : memoryNames) WithdrawMemoryFile(n.data);
    DestroyArchiveHandle(DataArchive);
    DataArchive = nullptr;
    ScratchFolderTest::TearDown();
  }
  // Turns bytes into a memory file and returns its registered name. The name is remembered for
  // TearDown, which withdraws it even if the test has already done so.
  EngineString Memory(const std::string& bytes) {
    auto block = NewMemoryBlock(int32_t(bytes.size()));
    memcpy(block->bytes.get(), bytes.data(), bytes.size());
    memoryNames.push_back(RegisterMemoryFile(block));
    return memoryNames.back();
  }
  static std::string Line(int32_t channel) {
    EngineString s;
    ChannelReadLine(channel, s);
    // Built from the length, so a NUL or a CR inside the line would show up in the comparison.
    return std::string(s.data, size_t(s.length));
  }
  std::vector<EngineString> memoryNames;
};

// Gives "FF 2C" for the bytes FF and 2C.
std::string Hex(const std::string& bytes) {
  std::string out;
  char b[4];
  // Unsigned, because a negative char would be widened and print as more than two digits.
  for (unsigned char c : bytes) {
    snprintf(b, sizeof b, "%02X ", c);
    out += b;
  }
  if (!out.empty()) out.pop_back();
  return out;
}

TEST_F(FileChannels, TypedValuesRoundTripLittleEndian) {
  ASSERT_TRUE(OpenFileChannel(2, EngineString("typed.bin"), 0));
  ChannelWriteInt8(2, -1);
  ChannelWriteUInt8(2, 300);  // the low byte only
  ChannelWriteInt16(2, -2);
  // Does not fit 16 bits; the low half 0x2345 is stored as 45 23.
  ChannelWriteUInt16(2, 0x12345);
  ChannelWriteInt32(2, std::numeric_limits<int32_t>::min());
  ChannelWriteUInt32(2, -559038737);  // 0xDEADBEEF
  ChannelWriteFloat64(2, 0.1);
  ChannelWriteFloat32(2, 0.1);
  ChannelWriteFloat32(2, -1e300);  // beyond a single: infinity
  ChannelWriteFloat64(2, -0.0);
  CloseFileChannel(2);
  EXPECT_EQ(LastErrorCode, 0);
  EXPECT_EQ(Hex(ReadFile("typed.bin")),
            "FF 2C FE FF 45 23 00 00 00 80 EF BE AD DE 9A 99 99 99 99 99 B9 3F CD CC CC 3D 00 00 80 FF "
            "00 00 00 00 00 00 00 80");

  for (int pass = 0; pass < 2; ++pass) {
    // The same bytes from disk and from a memory file.
    EngineString name = pass == 0 ? EngineString("typed.bin") : Memory(ReadFile("typed.bin"));
    ASSERT_TRUE(OpenFileChannel(3, name, 1));
    int32_t i = 0;
    double d = 0;
    ChannelReadInt8(3, i);
    EXPECT_EQ(i, -1);
    ChannelReadUInt8(3, i);
    EXPECT_EQ(i, 0x2C);
    ChannelReadInt16(3, i);
    EXPECT_EQ(i, -2);
    ChannelReadUInt16(3, i);
    EXPECT_EQ(i, 0x2345);
    ChannelReadInt32(3, i);
    EXPECT_EQ(i, std::numeric_limits<int32_t>::min());
    ChannelReadUInt32(3, i);
    EXPECT_EQ(uint32_t(i), 0xDEADBEEFu);
    ChannelReadFloat64(3, d);
    EXPECT_EQ(d, 0.1);
    ChannelReadFloat32(3, d);
    // The nearest single to 0.1, widened again to a double.
    EXPECT_EQ(d, 0.10000000149011612);
    ChannelReadFloat32(3, d);
    EXPECT_TRUE(std::isinf(d) && d < 0);
    ChannelReadFloat64(3, d);
    EXPECT_TRUE(d == 0 && std::signbit(d));
    EXPECT_TRUE(FileChannelAtEnd(3));
    // The ten values take 1+1+2+2+4+4+8+4+4+8 = 38 bytes.
    EXPECT_EQ(FileChannelPosition(3), 38);
    // Signed and unsigned readings of the same bytes.
    FileChannelSeek(3, 2, 0);
    ChannelReadUInt16(3, i);
    EXPECT_EQ(i, 65534);
    // Back from position 4 to 2, onto the same bytes FE FF that just read as 65534.
    FileChannelSeek(3, -2, 1);
    ChannelReadInt16(3, i);
    EXPECT_EQ(i, -2);
    // 38 back from the end is the first byte, FF.
    FileChannelSeek(3, -38, -1);
    ChannelReadUInt8(3, i);
    EXPECT_EQ(i, 255);
    CloseFileChannel(3);
  }
}

TEST_F(FileChannels, LinesWithLfAndCrLf) {
  // Exactly as long as the read window, so its LF is not seen with it. The LF stays for the next
  // read, which returns the empty line expected after longLine.
  std::string longLine(1024, 'L');
  std::string cr64 = std::string(63, 'p') + "\r\n";  // the CR is byte 64 of its line
  // In "\r\r\n" only the CR next to the LF belongs to the line end, so the other one is kept as
  // text. The 1500 letters arrive as 1024 and then 476, and the final z has no line end at all.
  std::string content = "a\r\n\r\nc\r\nx\ny\r\n\r\r\n" + cr64 + longLine + "\n" + std::string(1500, 'q') + "\nz";
  std::vector<std::string> expected = {"a", "", "c", "x", "y", "\r", std::string(63, 'p'), longLine, "",
                                       std::string(1024, 'q'), std::string(476, 'q'), "z"};
  WriteFile("lines.txt", content);
  for (int pass = 0; pass < 2; ++pass) {
    // The disk name differs in case from the file written above and must still be found.
    EngineString name = pass == 0 ? EngineString("LINES.TXT") : Memory(content);
    ASSERT_TRUE(OpenFileChannel(1, name, 1));
    if (pass == 0) {
      EXPECT_EQ(LastErrorCode, 0);
    }
    std::vector<std::string> got;
    while (!FileChannelAtEnd(1)) got.push_back(Line(1));
    EXPECT_EQ(got, expected) << "pass " << pass;
    // Line ends count as consumed, so the position finishes at the full size.
    EXPECT_EQ(FileChannelPosition(1), int32_t(content.size()));
  }
}

TEST_F(FileChannels, ReadLineAsNumbers) {
  // Covers trailing letters, a sign, leading blanks and an exponent.
  WriteFile("n.txt", "12.5abc\r\n-7x\n  3e2\n");
  ASSERT_TRUE(OpenFileChannel(0, EngineString("n.txt"), 1));
  double d = 0;
  int32_t i = 0;
  ChannelReadLineAsNumber(0, d);
  EXPECT_EQ(d, 12.5);
  ChannelReadLineAsInt(0, i);
  EXPECT_EQ(i, -7);
  ChannelReadLineAsNumber(0, d);
  EXPECT_EQ(d, 300.0);
}

TEST_F(FileChannels, ReadingPastTheEndTakesTheFatalPath) {
  WriteFile("three.txt", "a\r\n\r\nc\r\n");
  ChildResult r = RunInChild([] {
    OpenFileChannel(1, EngineString("three.txt"), 1);
    EngineString s;
    // Three reads use up the file, the empty middle line included; the fourth has nothing left and
    // is fatal.
    for (int i = 0; i < 3; ++i) ChannelReadLine(1, s);
    ChannelReadLine(1, s);
  });
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.output, "exit\ncode 3\n");

  WriteFile("short.bin", std::string("\x01\x02\x03\x04\x05\x06", 6));
  r = RunInChild([] {
    OpenFileChannel(0, EngineString("short.bin"), 1);
    int32_t v;
    ChannelReadInt32(0, v);
    ChannelReadInt32(0, v);  // two bytes left on disk
  });
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.output, "exit\ncode 3\n");

  // A memory file hands out what is left and goes on.
  ASSERT_TRUE(OpenFileChannel(0, Memory(std::string("\x01\x02\x03\x04\x05\x06", 6)), 1));
  // Starts at -1 so that the zeros below can only come from the reads.
  int32_t v = -1;
  ChannelReadInt32(0, v);
  ChannelReadInt32(0, v);
  // Two bytes were left for a four-byte value, and the missing high bytes count as 0.
  EXPECT_EQ(v, 0x0605);
  ChannelReadInt32(0, v);
  // At its very end a memory file still succeeds, with no bytes delivered.
  EXPECT_EQ(v, 0);
}

// Opening with a bad number only fails with code 7, while calls that use a channel end the program
// with it.
TEST_F(FileChannels, ChannelNumbersOutsideTheTable) {
  EXPECT_FALSE(OpenFileChannel(8, EngineString("x"), 0));
  EXPECT_EQ(LastErrorCode, 7);
  EXPECT_FALSE(OpenFileChannel(-1, EngineString("x"), 0));
  EXPECT_EQ(LastErrorCode, 7);
  EXPECT_FALSE(Exists("x"));
  LastErrorCode = 0;
  EngineString s("old");
  ChannelReadBytes(12, s, 0);  // n is looked at first
  EXPECT_EQ(s.length, 0);
  EXPECT_EQ(LastErrorCode, 0);

  ChildResult r = RunInChild([] { FileChannelPosition(8); });
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.output, "exit\ncode 7\n");
  r = RunInChild([] { ChannelWriteLine(-3, EngineString("x")); });
  EXPECT_EQ(r.output, "exit\ncode 7\n");
}

// Covers writing to a read channel, reading from an append channel and writing to a closed one.
// Each ends with code 3, and the file on disk keeps its content.
TEST_F(FileChannels, WrongDirectionsAreFatal) {
  WriteFile("r.txt", "data");
  ChildResult r = RunInChild([] {
    OpenFileChannel(0, EngineString("r.txt"), 1);
    ChannelWriteInt8(0, 1);
  });
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.output, "exit\ncode 3\n");
  r = RunInChild([] {
    OpenFileChannel(0, EngineString("r.txt"), -1);
    int32_t v;
    ChannelReadUInt8(0, v);
  });
  EXPECT_EQ(r.output, "exit\ncode 3\n");
  r = RunInChild([] { ChannelWriteLine(5, EngineString("closed")); });
  EXPECT_EQ(r.output, "exit\ncode 3\n");
  EXPECT_EQ(ReadFile("r.txt"), "data");
}

TEST_F(FileChannels, WritingReplacesTheFileAtClose) {
  WriteFile("save.dat", "old");
  ASSERT_TRUE(OpenFileChannel(4, EngineString("SAVE.DAT"), 0));
  // An empty line still writes CR LF, whereas the empty bytes after it write nothing.
  ChannelWriteLine(4, EngineString());
  ChannelWriteBytes(4, EngineString());
  ChannelWriteBytes(4, EngineString::FromBytes("a\0b", 3));
  // With the 5 bytes already written, these 95 bring the file to 100.
  std::string hundred(95, 'h');
  ChannelWriteBytes(4, EngineString(hundred.c_str()));
  // Writing moves neither position nor size, so the channel stays at 0 and also reports its end.
  EXPECT_EQ(FileChannelPosition(4), 0);
  EXPECT_TRUE(FileChannelAtEnd(4));
  EXPECT_EQ(ReadFile("save.dat"), "old");  // not until the channel closes
  // A write channel reads where the file pointer stands.
  FileChannelSeek(4, 0, 0);
  EngineString s;
  ChannelReadBytes(4, s, 2);
  EXPECT_EQ(std::string(s.data, 2), "\r\n");
  CloseFileChannel(4);
  EXPECT_EQ(ReadFile("save.dat"), std::string("\r\na\0b", 5) + hundred);
  // The save went to the existing save.dat, and no second file appeared under the other spelling.
  EXPECT_FALSE(Exists("SAVE.DAT"));

  // Memory files are read-only, for writing anew as well as for appending.
  EXPECT_FALSE(OpenFileChannel(4, Memory("m"), 0));
  EXPECT_EQ(LastErrorCode, 3);
  EXPECT_FALSE(OpenFileChannel(4, EngineString("no/such/dir/f"), 0));
  EXPECT_EQ(LastErrorCode, 3);
  EXPECT_FALSE(OpenFileChannel(4, Memory("m"), -1));
  EXPECT_EQ(LastErrorCode, 3);
}

TEST_F(FileChannels, AFailedWriteKeepsTheOldFile) {
  WriteFile("save.dat", "old");
  ChildResult r = RunInChild([] {
    // Exceeding the size limit raises SIGXFSZ, which would kill the child. Ignored, it lets the
    // write fail with an error instead.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{64, 64};  // the child's own output stays below it
    setrlimit(RLIMIT_FSIZE, &limit);
    OpenFileChannel(1, EngineString("save.dat"), 0);
    // 202 bytes with the line end, well over the limit of 64.
    ChannelWriteLine(1, EngineString(std::string(200, 'w').c_str()));
  });
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.output, "exit\ncode 3\n");
  EXPECT_EQ(ReadFile("save.dat"), "old");
  int entries = 0;
  for (auto& e : std::filesystem::directory_iterator(".")) entries += e.is_regular_file();
  // Only save.dat is left, so the failed save has not left a temporary file in the folder.
  EXPECT_EQ(entries, 1);
}

// The first open creates the file, the second adds to it under another spelling. After the seek
// the single letter overwrites the first byte and turns "one" into "One".
TEST_F(FileChannels, AppendingKeepsWhatIsThere) {
  ASSERT_TRUE(OpenFileChannel(6, EngineString("log.txt"), -1));
  ChannelWriteLine(6, EngineString("one"));
  CloseFileChannel(6);
  EXPECT_EQ(ReadFile("log.txt"), "one\r\n");
  ASSERT_TRUE(OpenFileChannel(6, EngineString("LOG.txt"), -1));
  ChannelWriteLine(6, EngineString("two"));
  FileChannelSeek(6, 0, 0);  // the write point moves: no forced append
  ChannelWriteBytes(6, EngineString("O"));
  CloseFileChannel(6);
  EXPECT_EQ(ReadFile("log.txt"), "One\r\ntwo\r\n");
}

TEST_F(FileChannels, ReadBytesKeepsNuls) {
  WriteFile("nul.bin", std::string("a\0b\0c", 5));
  ASSERT_TRUE(OpenFileChannel(0, EngineString("nul.bin"), 1));
  EngineString s;
  ChannelReadBytes(0, s, 5);
  EXPECT_EQ(s.length, 5);
  EXPECT_EQ(std::string(s.data, 5), std::string("a\0b\0c", 5));
  // The byte after the text is a NUL, so the data also ends properly as a C string.
  EXPECT_EQ(s.data[5], 0);
}

TEST_F(FileChannels, FirstFreeChannel) {
  WriteFile("f.txt", "x");
  EXPECT_EQ(FirstFreeFileChannel(), 0);
  ASSERT_TRUE(OpenFileChannel(0, EngineString("f.txt"), 1));
  ASSERT_TRUE(OpenFileChannel(1, Memory("archived"), 1));
  EXPECT_EQ(FirstFreeFileChannel(), 2);
  // One file may be open on several channels at once.
  for (int32_t i = 2; i < 8; ++i) ASSERT_TRUE(OpenFileChannel(i, EngineString("f.txt"), 1));
  EXPECT_EQ(FirstFreeFileChannel(), -1);
  CloseFileChannel(5);
  EXPECT_EQ(FirstFreeFileChannel(), 5);
  // A failed open must not occupy the channel.
  EXPECT_FALSE(OpenFileChannel(5, EngineString("missing.txt"), 1));
  EXPECT_EQ(LastErrorCode, 3);
  EXPECT_EQ(FirstFreeFileChannel(), 5);
  EXPECT_TRUE(FileChannelAtEnd(5));  // a closed channel is at its end
}

// The open stream holds its own reference to the block, so withdrawing the name only stops new
// opens.
TEST_F(FileChannels, AMemoryChannelKeepsItsBlockAfterTheNameGoes) {
  EngineString name = Memory("first\nsecond\n");
  ASSERT_TRUE(OpenFileChannel(2, name, 1));
  EXPECT_EQ(Line(2), "first");
  WithdrawMemoryFile(name.data);  // what the archive's next lookup does
  EXPECT_EQ(Line(2), "second");
  EXPECT_TRUE(FileChannelAtEnd(2));
  EXPECT_FALSE(OpenFileChannel(3, name, 1));
}

TEST_F(FileChannels, FileSizeOfPath) {
  WriteFile("ten.bin", "0123456789");
  EXPECT_EQ(FileSizeOfPath(EngineString("TEN.bin")), 10);
  EXPECT_EQ(LastErrorCode, 0);
  EXPECT_EQ(FileSizeOfPath(EngineString("none")), 0);
  EXPECT_EQ(LastErrorCode, 3);
  EXPECT_EQ(FileSizeOfPath(Memory(std::string(300, 'm'))), 300);
  EXPECT_EQ(LastErrorCode, 0);
  // A folder has no file size and is treated like a missing file.
  MakeFolder("dir");
  EXPECT_EQ(FileSizeOfPath(EngineString("dir")), 0);
  EXPECT_EQ(LastErrorCode, 3);
}

TEST_F(FileChannels, SeekUsesTheSizeAtOpen) {
  WriteFile("s.bin", "abcdefghij");
  ASSERT_TRUE(OpenFileChannel(0, EngineString("s.bin"), 1));
  // The size is 10, so -3 from the end is 7. Reading three bytes leads to 10, and -5 from there to
  // 5.
  FileChannelSeek(0, -3, -1);
  EXPECT_EQ(FileChannelPosition(0), 7);
  EngineString s;
  ChannelReadBytes(0, s, 3);
  EXPECT_STREQ(s.data, "hij");
  FileChannelSeek(0, -5, 1);
  EXPECT_EQ(FileChannelPosition(0), 5);
  EXPECT_EQ(Line(0), "fghij");
  EXPECT_TRUE(FileChannelAtEnd(0));
}

TEST_F(FileChannels, CloseAllRunsTheEndHookOnce) {
  WriteFile("f.txt", "x");
  ASSERT_TRUE(OpenFileChannel(0, EngineString("f.txt"), 1));
  ASSERT_TRUE(OpenFileChannel(7, EngineString("w.txt"), 0));
  ChannelWriteBytes(7, EngineString("written"));
  ProgramDescription counting;
  counting.programEndHook = [] { ++EndHookCalls; };
  InstallProgramDescription(counting);
  // The test compares with the count before, so earlier calls of the hook do not matter.
  int before = EndHookCalls;
  CloseAllFileChannels();
  EXPECT_EQ(EndHookCalls, before + 1);
  // Puts a default description back, so that later closes do not run the counting hook.
  InstallProgramDescription({});
  EXPECT_EQ(FirstFreeFileChannel(), 0);
  EXPECT_EQ(ReadFile("w.txt"), "written");
  for (int32_t i = 0; i < 8; ++i) EXPECT_TRUE(FileChannelAtEnd(i));
}

}  // namespace
