/*
 * Runs FileStream over disk files in a scratch folder and over registered memory blocks, and pins
 * where the two kinds of file agree and where they differ. Hand-made cases state exact lines,
 * bytes and positions. Seeded random operations then drive a disk stream beside a reference: a
 * memory stream while the work remains inside the data, an unbuffered disk reader once it may
 * leave it. Each operation is drawn from the disk stream's current position, so the random tests
 * stop at the first difference.
 */
#include "system/file_stream.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "system/unbuffered_stream_testsupport.h"

namespace {

class FileStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/brindle-stream-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    folder = tmpl;
  }
  // If SetUp failed, folder is still empty and the command has no operand, so nothing is removed.
  void TearDown() override { std::system(("rm -rf " + folder).c_str()); }

  // Goes through C stdio, so the test data does not depend on the class under test. Mode "wb"
  // truncates: writing the same name again, as the random tests do for each size, replaces the
  // earlier contents.
  std::string Write(const std::string& name, const std::string& bytes) {
    std::string path = folder + "/" + name;
    FILE* f = fopen(path.c_str(), "wb");
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    return path;
  }
  // Fills the block before registering it and returns a copy of the name's text, which stays valid
  // when the names vector grows.
  std::string Memory(const std::string& bytes) {
    auto block = NewMemoryBlock(int32_t(bytes.size()));
    memcpy(block->bytes.get(), bytes.data(), bytes.size());
    names.push_back(RegisterMemoryFile(block));
    return names.back().data;
  }
  // A missing file gives a marker text, so it cannot be mistaken for an empty file, which gives
  // "".
  std::string ReadBack(const std::string& path) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return "<missing>";
    std::string s;
    // An int, because a char could not tell the byte 0xFF from EOF.
    int c;
    while ((c = fgetc(f)) != EOF) s.push_back(char(c));
    fclose(f);
    return s;
  }

  std::string folder;
  std::vector<EngineString> names;
};

// One table of line cases, run on a disk file and on a memory block alike.
struct LineCase {
  const char* name;
  std::string bytes;
  // The window passed to ReadLine: a piece without a line end is max - 1 characters long.
  int32_t max;
  // What successive reads must deliver, in order; the read after the last one must fail.
  std::vector<std::string> lines;
};

// A line end counts when it lies within the first max bytes. With max 1024, 1023 letters and a
// newline as byte 1024 are still one line, while 1500 letters arrive as 1023 and 477. With max 3,
// "abcdefg\n" arrives as ab, cd, ef and g.
std::vector<LineCase> LineCases() {
  std::string line1023(1023, 'a'), line1500(1500, 'b');
  // Makes the CR byte 64 and its LF byte 65, so the pair lies across a 64-byte boundary.
  std::string cr64(63, 'c');
  return {
      {"crlf_then_last", std::string("ab\r\ncd"), 1024, {"ab", "cd"}},
      {"empty_lines", std::string("\n\nx"), 1024, {"", "", "x"}},
      {"only_cr", std::string("\r\n"), 1024, {""}},
      {"one_cr_removed", std::string("a\r\r\n"), 1024, {"a\r"}},
      {"exact_window", line1023 + "\n" + "z", 1024, {line1023, "z"}},
      {"long_line_split", line1500 + "\nnext\n", 1024, {std::string(1023, 'b'), std::string(477, 'b'), "next"}},
      {"cr_is_64th_byte", cr64 + "\r\nq", 1024, {cr64, "q"}},
      {"tiny_window", std::string("abcdefg\n"), 3, {"ab", "cd", "ef", "g"}},
      {"nothing", std::string(), 1024, {}},
  };
}

TEST_F(FileStreamTest, ReadLineTableOnDiskAndMemory) {
  for (const LineCase& c : LineCases()) {
    std::string names2[2] = {Write(std::string(c.name) + ".txt", c.bytes), Memory(c.bytes)};
    for (const std::string& name : names2) {
      SCOPED_TRACE(std::string(c.name) + " " + name);
      FileStream s;
      ASSERT_TRUE(s.OpenRead(name.c_str()));
      std::vector<char> buffer(size_t(c.max) + 1, '#');
      for (const std::string& expected : c.lines) {
        ASSERT_TRUE(s.ReadLine(buffer.data(), c.max));
        EXPECT_EQ(std::string(buffer.data()), expected);
      }
      // Puts a known mark over the last line's first character, so that a write by the failing
      // read would show.
      buffer[0] = '#';
      EXPECT_FALSE(s.ReadLine(buffer.data(), c.max));
      EXPECT_EQ(buffer[0], '#');  // a failed read leaves the buffer alone
      // The position counts the line ends too, although they are not delivered, so it finishes at
      // the full size on disk and in memory.
      EXPECT_EQ(s.position, int32_t(c.bytes.size()));
    }
  }
}

// With deliver equal to the window, all 1024 letters come out at once and the next read finds only
// the newline, hence the empty line. ReadLine would hand out 1023 here and then "x".
TEST_F(FileStreamTest, ChannelLineRuleDeliversTheWholeWindow) {
  std::string line(1024, 'x');
  std::string names2[2] = {Write("w.txt", line + "\nend"), Memory(line + "\nend")};
  for (const std::string& name : names2) {
    FileStream s;
    ASSERT_TRUE(s.OpenRead(name.c_str()));
    // The size the window call needs: max(1024 - 1, 1024) + 1.
    char buffer[1025];
    ASSERT_TRUE(s.ReadLineWindow(buffer, 1024, 1024));
    EXPECT_EQ(strlen(buffer), 1024u);
    ASSERT_TRUE(s.ReadLineWindow(buffer, 1024, 1024));
    EXPECT_STREQ(buffer, "");
    ASSERT_TRUE(s.ReadLineWindow(buffer, 1024, 1024));
    EXPECT_STREQ(buffer, "end");
  }
}

TEST_F(FileStreamTest, ReadingMemoryLinesLeavesTheBlockUnchanged) {
  std::string bytes = "one\r\ntwo\nthree";
  std::string name = Memory(bytes);
  auto block = LookupMemoryFile(name.c_str());
  // If lines were ended by writing a NUL into the block itself, the second pass or the final byte
  // comparison would differ.
  for (int pass = 0; pass < 2; ++pass) {
    FileStream s;
    ASSERT_TRUE(s.OpenRead(name.c_str()));
    char buffer[64];
    std::string all;
    while (s.ReadLine(buffer, 64)) all += std::string(buffer) + "|";
    EXPECT_EQ(all, "one|two|three|");
  }
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(block->bytes.get()), bytes.size()), bytes);
}

// A memory read that begins at or before the end succeeds with whatever is left: from 8, a request
// for 4 gives "89", leaves the other two bytes of the buffer alone and stops at 10. From exactly
// 10 it still returns true; from 12 or from -5 it fails.
TEST_F(FileStreamTest, MemoryReadsRunOverTheEndOnlyOnce) {
  std::string name = Memory("0123456789");
  FileStream s;
  ASSERT_TRUE(s.OpenRead(name.c_str()));
  EXPECT_EQ(s.Size(), 10);
  s.Seek(8, StreamOrigin::Begin);
  char out[4] = {'-', '-', '-', '-'};
  EXPECT_TRUE(s.Read(out, 4));
  EXPECT_EQ(std::string(out, 4), "89--");
  EXPECT_EQ(s.position, 10);
  EXPECT_TRUE(s.Read(out, 4));
  s.Seek(12, StreamOrigin::Begin);
  EXPECT_FALSE(s.Read(out, 4));
  // Below the start nothing is copied either.
  s.Seek(-5, StreamOrigin::Begin);
  memset(out, '-', 4);
  EXPECT_FALSE(s.Read(out, 4));
  EXPECT_EQ(std::string(out, 4), "----");
  s.Seek(-3, StreamOrigin::End);
  EXPECT_TRUE(s.Read(out, 2));
  EXPECT_EQ(std::string(out, 2), "78");
}

// Unlike a memory file, a disk file fails a short read and moves by the count asked for: 8 + 4 =
// 12, though the file has 10 bytes.
TEST_F(FileStreamTest, DiskReadsFailShortAndStillAdvance) {
  std::string path = Write("ten.bin", "0123456789");
  FileStream s;
  ASSERT_TRUE(s.OpenRead(path.c_str()));
  EXPECT_EQ(s.size, 10);
  s.Seek(8, StreamOrigin::Begin);
  char out[4];
  EXPECT_FALSE(s.Read(out, 4));
  EXPECT_EQ(s.position, 12);
  // Counted from the size, not from the overrun position: 10 - 4 = 6, so the next four bytes are
  // "6789".
  s.Seek(-4, StreamOrigin::End);
  int32_t word = 0;
  EXPECT_TRUE(s.ReadInt32(&word));
  // The first byte of the file is the lowest of the word, as on a little-endian machine.
  EXPECT_EQ(word, int32_t('6' | '7' << 8 | '8' << 16 | '9' << 24));
}

TEST_F(FileStreamTest, ForgedAndUnknownMemoryNamesOpenNothing) {
  std::string good = Memory("abc");
  FileStream s;
  EXPECT_TRUE(s.OpenRead(good.c_str()));
  std::string upper = good;
  for (char& c : upper) c = char(toupper(c));
  char forged[64];
  // The right size with an id that was not registered.
  snprintf(forged, sizeof forged, "mem://%8x.%8x", 3u, 0xdeadbeu);
  char wrongSize[64];
  // Offset 15 skips the prefix (6), the size (8) and the dot, so the real id is paired with size 4
  // instead of 3. Both numbers must agree with the block.
  snprintf(wrongSize, sizeof wrongSize, "mem://%8x.%s", 4u, good.c_str() + 15);
  const char* bad[] = {forged, wrongSize, "mem://", "mem://       3.       1x", "mem://0000000003.00000001",
                       "mem://     -3.       1", upper.c_str()};
  for (const char* name : bad) EXPECT_FALSE(s.OpenRead(name)) << name;
  // The stream was open on the good name before the loop, so a refused open also ends the earlier
  // one.
  EXPECT_FALSE(s.IsOpen());
  // A withdrawn name opens nothing, but a reader that opened it keeps its bytes.
  FileStream keeper;
  ASSERT_TRUE(keeper.OpenRead(good.c_str()));
  WithdrawMemoryFile(good.c_str());
  EXPECT_FALSE(s.OpenRead(good.c_str()));
  char out[3];
  EXPECT_TRUE(keeper.Read(out, 3));
  EXPECT_EQ(std::string(out, 3), "abc");
}

TEST_F(FileStreamTest, MemoryNameFormat) {
  std::string name = Memory(std::string(300, 'x'));
  // Prefix 6, size 8, dot 1 and id 8 make 23. The size is hexadecimal and padded with blanks on
  // the left: 300 is 12c.
  ASSERT_EQ(name.size(), 23u);
  EXPECT_EQ(name.substr(0, 14), "mem://     12c");
  EXPECT_EQ(name[14], '.');
  uint32_t size = 0, id = 0;
  EXPECT_TRUE(ParseMemoryFileName(name.c_str(), size, id));
  EXPECT_EQ(size, 300u);
  FileStream s;
  ASSERT_TRUE(s.OpenRead(name.c_str()));
  EXPECT_EQ(s.Size(), 300);
}

TEST_F(FileStreamTest, WritingReplacesTheTargetOnlyWhenComplete) {
  std::string path = Write("save.txt", "old contents");
  FileStream w;
  ASSERT_TRUE(w.OpenWrite(path.c_str()));
  EXPECT_TRUE(w.Write("new", 3));
  EXPECT_EQ(ReadBack(path), "old contents");  // nothing lost while the save is under way
  EXPECT_TRUE(w.Close());
  // Three bytes stand where twelve were: nothing of the old tail survives.
  EXPECT_EQ(ReadBack(path), "new");
  // Memory names are never written, and nothing on disk is touched.
  std::string mem = Memory("m");
  EXPECT_FALSE(w.OpenWrite(mem.c_str()));
  // After the refused open the stream has nothing to write to, and Write says so by returning
  // false.
  EXPECT_FALSE(w.Write("x", 1));
}

// An empty folder gives way to the saved file, while a folder with an entry in it already refuses
// the open, so its contents are never at risk from the save.
TEST_F(FileStreamTest, WritingOverFolders) {
  std::string empty = folder + "/emptydir";
  ASSERT_EQ(mkdir(empty.c_str(), 0700), 0);
  FileStream w;
  ASSERT_TRUE(w.OpenWrite(empty.c_str()));
  w.Write("f", 1);
  ASSERT_TRUE(w.Close());
  EXPECT_EQ(ReadBack(empty), "f");
  std::string full = folder + "/fulldir";
  ASSERT_EQ(mkdir(full.c_str(), 0700), 0);
  Write("fulldir/inner", "i");
  EXPECT_FALSE(w.OpenWrite(full.c_str()));
  EXPECT_EQ(ReadBack(full + "/inner"), "i");
}

TEST_F(FileStreamTest, NamesMapSeparatorsAndCase) {
  ASSERT_EQ(mkdir((folder + "/Media").c_str(), 0700), 0);
  Write("Media/Font16.PNG", "png");
  FileStream s;
  // On a file system that tells case apart, this path as written names nothing. The open has to
  // turn the backslashes and find Media/Font16.PNG whatever the case.
  std::string asked = folder + "\\media\\font16.png";
  ASSERT_TRUE(s.OpenRead(asked.c_str()));
  char out[3];
  EXPECT_TRUE(s.Read(out, 3));
  EXPECT_FALSE(s.OpenRead(std::string(1100, 'a').c_str()));
  EXPECT_FALSE(s.OpenRead(""));
  EXPECT_FALSE(s.OpenRead(folder.c_str()));  // folders are not files
}

// Lines of every length up to past the line window, CR LF and lone CR, no NUL (so a line's
// text is exactly what precedes its NUL).
std::string LineText(std::mt19937& rng, size_t bytes) {
  std::string text;
  while (text.size() < bytes) {
    // About one line in eight has 900 to 1299 characters, enough to pass the 1024-byte window at
    // times; the others have at most 89.
    size_t n = rng() % 8 == 0 ? 900 + rng() % 400 : rng() % 90;
    for (size_t i = 0; i < n; ++i) text += char(rng() % 16 == 0 ? '\r' : 'a' + rng() % 26);
    text += rng() % 3 == 0 ? "\r\n" : "\n";
  }
  // The loop overshoots, and the cut gives the exact size. The last line may therefore lack its
  // end or stop between CR and LF.
  text.resize(bytes);
  return text;
}

// Draws one operation for a stream at the given position. With inRange, reads end at or before the
// end of the data and seeks land from 0 to size; without it, both may leave the data.
StreamOp RandomOp(std::mt19937& rng, int32_t size, int32_t position, bool inRange) {
  static const int32_t kMaxima[] = {1, 2, 3, 17, 64, 65, 1024};
  // The kind left in place when the draw is 9, so one operation in ten asks for the size.
  StreamOp op{StreamOp::kSize};
  switch (rng() % 10) {
    case 0: case 1: case 2: {
      op.kind = StreamOp::kRead;
      int32_t room = size - position;
      int32_t big = FileStream::kReadAheadBytes + 100;
      // One read in twelve may be larger than the whole read-ahead; the rest are below 200 bytes.
      op.a = int32_t(rng() % 12 == 0 ? rng() % uint32_t(big) : rng() % 200);
      // With size 200 and position 150 there is room for 50, so a drawn 120 becomes 120 % 51 = 18.
      if (inRange) op.a = room <= 0 ? 0 : op.a % (room + 1);
      break;
    }
    case 3: case 4: case 5:
      op.kind = StreamOp::kReadLine;
      op.a = kMaxima[rng() % 7];
      break;
    case 6:
      op.kind = StreamOp::kReadLineWindow;
      op.a = kMaxima[rng() % 7];
      break;
    case 7: case 8: {
      op.kind = StreamOp::kSeek;
      op.origin = StreamOrigin(rng() % 3);
      // The + 1 makes the end itself a possible target and keeps the divisor from being zero for
      // an empty file.
      int32_t target = int32_t(rng() % uint32_t(size + 1));
      if (!inRange) target += int32_t(rng() % 41) - 20;  // also before the start and past the end
      // Expresses one target for each origin. With size 200, position 150 and target 120 the
      // offsets are 120 from the start, -30 from the current position and -80 from the end.
      op.a = op.origin == StreamOrigin::Begin ? target : op.origin == StreamOrigin::Current ? target - position
                                                                                            : target - size;
      break;
    }
    default:
      break;
  }
  return op;
}

std::string Describe(const StreamOp& op) {
  return "op " + std::to_string(int(op.kind)) + " a " + std::to_string(op.a) + " origin " +
         std::to_string(int(op.origin));
}

// Sizes around the read-ahead: empty, below the smallest buffer, a small file that is its
// own buffer, exactly two buffers, and several buffers and a piece.
const int32_t kFileSizes[] = {0, 1, 200, 3000, 2 * FileStream::kReadAheadBytes,
                              3 * FileStream::kReadAheadBytes + 777};

TEST_F(FileStreamTest, InterleavedReadsLinesAndSeeksOnDiskMatchMemory) {
  // A fixed seed repeats the same operations in each run, so the step number in a failure message
  // can be reached again.
  std::mt19937 rng(1234);
  for (int32_t bytes : kFileSizes) {
    std::string text = LineText(rng, size_t(bytes));
    std::string disk = Write("mixed.txt", text), memory = Memory(text);
    FileStream d, m;
    ASSERT_TRUE(d.OpenRead(disk.c_str()));
    ASSERT_TRUE(m.OpenRead(memory.c_str()));
    // Inside the data a disk file and a memory file read alike (past the end they differ
    // by design).
    for (int i = 0; i < 4000; ++i) {
      // The position comes from the disk stream alone. It fits the memory stream too because the
      // comparison below ends the test once they differ.
      StreamOp op = RandomOp(rng, bytes, d.position, true);
      StreamOpResult a = ApplyStreamOp(d, op), b = ApplyStreamOp(m, op);
      ASSERT_EQ(a, b) << bytes << " bytes, step " << i << ", " << Describe(op);
      ASSERT_GE(a.position, 0);
      ASSERT_LE(a.position, bytes);
    }
  }
}

TEST_F(FileStreamTest, BufferedDiskReadingKeepsTheUnbufferedRules) {
  // Failed reads, seeks before the start and past the end: the stream's position and where
  // the next read begins part ways exactly as they do without the read-ahead.
  std::mt19937 rng(99);
  for (int32_t bytes : kFileSizes) {
    std::string path = Write("rules.txt", LineText(rng, size_t(bytes)));
    FileStream s;
    // A memory stream cannot serve as the reference here: past the end a short disk read fails and
    // still advances, while a memory read may succeed and stop at the end.
    UnbufferedDiskReader model;
    ASSERT_TRUE(s.OpenRead(path.c_str()));
    ASSERT_TRUE(model.Open(path.c_str()));
    for (int i = 0; i < 4000; ++i) {
      StreamOp op = RandomOp(rng, bytes, s.position, false);
      StreamOpResult a = ApplyStreamOp(s, op), b = ApplyStreamOp(model, op);
      ASSERT_EQ(a, b) << bytes << " bytes, step " << i << ", " << Describe(op);
    }
  }
}

TEST_F(FileStreamTest, ReadingAcrossReadAheadBoundaries) {
  // Read from the start, a disk file's read-ahead refills at multiples of its size: the CR
  // of a line end is the last byte of the first block and its LF the first of the second, a
  // read runs over the second boundary and a 1500-byte line straddles the third.
  const size_t kBlock = size_t(FileStream::kReadAheadBytes);
  // With a block of 65536, the x's fill 0 to 65524, the newline is at 65525, "last line" runs from
  // 65526 to 65534, the CR is at 65535 and the LF at 65536.
  std::string text(kBlock - 11, 'x');
  text += "\nlast line\r\nnext\n";
  // Fills up to 700 bytes before the third boundary, so 700 of the z's lie before it and 800
  // after.
  text += std::string(3 * kBlock - 700 - text.size(), 'y');
  text += std::string(1500, 'z') + "\ntail";
  ASSERT_EQ(text[kBlock - 1], '\r');
  ASSERT_EQ(text[kBlock], '\n');
  std::string names2[2] = {Write("edges.txt", text), Memory(text)};
  for (const std::string& name : names2) {
    SCOPED_TRACE(name);
    FileStream s;
    ASSERT_TRUE(s.OpenRead(name.c_str()));
    std::string head(kBlock - 11, '\0');
    // Stops just before the newline, which is why the next line read is empty.
    ASSERT_TRUE(s.Read(head.data(), int32_t(head.size())));
    EXPECT_EQ(head, text.substr(0, head.size()));
    char line[1025];
    ASSERT_TRUE(s.ReadLine(line, 1024));
    EXPECT_STREQ(line, "");
    ASSERT_TRUE(s.ReadLine(line, 1024));
    EXPECT_STREQ(line, "last line");
    EXPECT_EQ(s.position, int32_t(kBlock + 1));
    ASSERT_TRUE(s.ReadLine(line, 1024));
    EXPECT_STREQ(line, "next");
    // Ten bytes before the second boundary and ten after it.
    s.Seek(int32_t(2 * kBlock - 10), StreamOrigin::Begin);
    char bytes[20];
    ASSERT_TRUE(s.Read(bytes, 20));
    EXPECT_EQ(std::string(bytes, 20), text.substr(2 * kBlock - 10, 20));
    // The long line arrives as 1023 and 477 bytes.
    s.Seek(int32_t(3 * kBlock - 700), StreamOrigin::Begin);
    ASSERT_TRUE(s.ReadLine(line, 1024));
    EXPECT_EQ(std::string(line), std::string(1023, 'z'));
    ASSERT_TRUE(s.ReadLine(line, 1024));
    EXPECT_EQ(std::string(line), std::string(477, 'z'));
    ASSERT_TRUE(s.ReadLine(line, 1024));
    EXPECT_STREQ(line, "tail");
    EXPECT_FALSE(s.ReadLine(line, 1024));
    EXPECT_EQ(s.position, int32_t(text.size()));
    // Back before everything read so far, then one read of more than two blocks: part from
    // the read-ahead, the rest straight from the file.
    s.Seek(5, StreamOrigin::Begin);
    // Delivers 15 of the x's and moves from 5 to 20, where the large read begins. That read ends
    // at 20 + 2 * kBlock + 50, the position checked below.
    ASSERT_TRUE(s.ReadLine(line, 16));
    EXPECT_EQ(std::string(line), std::string(15, 'x'));
    std::string whole(2 * kBlock + 50, '\0');
    ASSERT_TRUE(s.Read(whole.data(), int32_t(whole.size())));
    EXPECT_EQ(whole, text.substr(20, whole.size()));
    EXPECT_EQ(s.position, int32_t(2 * kBlock + 70));
    EXPECT_EQ(s.Size(), int32_t(text.size()));
  }
}

}  // namespace
