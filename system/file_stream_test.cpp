#include "system/file_stream.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

class FileStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/brindle-stream-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    folder = tmpl;
  }
  void TearDown() override { std::system(("rm -rf " + folder).c_str()); }

  std::string Write(const std::string& name, const std::string& bytes) {
    std::string path = folder + "/" + name;
    FILE* f = fopen(path.c_str(), "wb");
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    return path;
  }
  std::string Memory(const std::string& bytes) {
    auto block = NewMemoryBlock(int32_t(bytes.size()));
    memcpy(block->bytes.get(), bytes.data(), bytes.size());
    names.push_back(RegisterMemoryFile(block));
    return names.back().data;
  }
  std::string ReadBack(const std::string& path) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return "<missing>";
    std::string s;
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
  int32_t max;
  std::vector<std::string> lines;
};

std::vector<LineCase> LineCases() {
  std::string line1023(1023, 'a'), line1500(1500, 'b');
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
      buffer[0] = '#';
      EXPECT_FALSE(s.ReadLine(buffer.data(), c.max));
      EXPECT_EQ(buffer[0], '#');  // a failed read leaves the buffer alone
      EXPECT_EQ(s.position, int32_t(c.bytes.size()));
    }
  }
}

TEST_F(FileStreamTest, ChannelLineRuleDeliversTheWholeWindow) {
  std::string line(1024, 'x');
  std::string names2[2] = {Write("w.txt", line + "\nend"), Memory(line + "\nend")};
  for (const std::string& name : names2) {
    FileStream s;
    ASSERT_TRUE(s.OpenRead(name.c_str()));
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

TEST_F(FileStreamTest, DiskReadsFailShortAndStillAdvance) {
  std::string path = Write("ten.bin", "0123456789");
  FileStream s;
  ASSERT_TRUE(s.OpenRead(path.c_str()));
  EXPECT_EQ(s.size, 10);
  s.Seek(8, StreamOrigin::Begin);
  char out[4];
  EXPECT_FALSE(s.Read(out, 4));
  EXPECT_EQ(s.position, 12);
  s.Seek(-4, StreamOrigin::End);
  int32_t word = 0;
  EXPECT_TRUE(s.ReadInt32(&word));
  EXPECT_EQ(word, int32_t('6' | '7' << 8 | '8' << 16 | '9' << 24));
}

TEST_F(FileStreamTest, ForgedAndUnknownMemoryNamesOpenNothing) {
  std::string good = Memory("abc");
  FileStream s;
  EXPECT_TRUE(s.OpenRead(good.c_str()));
  std::string upper = good;
  for (char& c : upper) c = char(toupper(c));
  char forged[64];
  snprintf(forged, sizeof forged, "mem://%8x.%8x", 3u, 0xdeadbeu);
  char wrongSize[64];
  snprintf(wrongSize, sizeof wrongSize, "mem://%8x.%s", 4u, good.c_str() + 15);
  const char* bad[] = {forged, wrongSize, "mem://", "mem://       3.       1x", "mem://0000000003.00000001",
                       "mem://     -3.       1", upper.c_str()};
  for (const char* name : bad) EXPECT_FALSE(s.OpenRead(name)) << name;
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
  EXPECT_EQ(ReadBack(path), "new");
  // Memory names are never written, and nothing on disk is touched.
  std::string mem = Memory("m");
  EXPECT_FALSE(w.OpenWrite(mem.c_str()));
  EXPECT_FALSE(w.Write("x", 1));
}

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
  std::string asked = folder + "\\media\\font16.png";
  ASSERT_TRUE(s.OpenRead(asked.c_str()));
  char out[3];
  EXPECT_TRUE(s.Read(out, 3));
  EXPECT_FALSE(s.OpenRead(std::string(1100, 'a').c_str()));
  EXPECT_FALSE(s.OpenRead(""));
  EXPECT_FALSE(s.OpenRead(folder.c_str()));  // folders are not files
}

}  // namespace
