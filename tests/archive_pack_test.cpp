// Archives made by the packer, read by the engine and by Python's lzo module.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "system/file_stream.h"
#include "system/media_archive.h"

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so an empty result does not prove that
// the file exists.
std::string ReadWhole(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteWhole(const std::string& name, const std::string& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

// The fixed seed makes the bytes the same on every run; each character takes the low eight bits of
// one generator value.
std::string RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::string s(n, 0);
  for (char& c : s) c = char(gen());
  return s;
}

// Text that compresses well: the lines repeat after 977 of them, and the last one is cut so that
// the length is exactly n.
std::string Lines(size_t n) {
  std::string s;
  for (int i = 0; s.size() < n; ++i) s += "polygon " + std::to_string(i % 977) + " corners\n";
  s.resize(n);
  return s;
}

// The archive ends in seven bytes: "sbX", then the directory's offset as a little-endian signed
// 32-bit number. Bytes 10 02 00 00 give 528, counted from the start; F0 FF FF FF give -16, and a
// negative offset marks an archive that counts from its end. The string must hold at least seven
// bytes, or the unsigned subtraction wraps and substr throws.
int32_t TrailerDirectory(const std::string& archive) {
  std::string t = archive.substr(archive.size() - 7);
  EXPECT_EQ(t.substr(0, 3), "sbX");
  // Going through uint8_t stops a byte of 0x80 or more from being sign-extended over the others.
  uint32_t d = uint8_t(t[3]) | uint8_t(t[4]) << 8 | uint8_t(t[5]) << 16 | uint32_t(uint8_t(t[6])) << 24;
  return int32_t(d);
}

// The result is the wait status of system(), not the plain exit code, so the tests compare it only
// with 0.
int Shell(const std::string& command) { return system(command.c_str()); }

class PackedArchive : public ::testing::Test {
 protected:
  // The environment is redirected before the handle is made and anything is mounted, so that
  // temporary files fall under the folder TearDown removes.
  void SetUp() override {
    char pattern[] = "/tmp/archive_pack_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    base = pattern;
    previous = fs::current_path();
    fs::current_path(base);
    fs::create_directory(base + "/tmp");
    setenv("TMPDIR", (base + "/tmp").c_str(), 1);
    setenv("HOME", base.c_str(), 1);
    handle = CreateArchiveHandle();
    // Several LZO block kinds: text, noise, long runs, nothing at all, and many small files.
    media = {{"Lines.TXT", Lines(3 << 20)},       {"noise.bin", RandomBytes(400000, 1)},
             {"zeros.raw", std::string(1 << 20, '\0')}, {"empty.dat", ""},
             {"Ship.PNG", RandomBytes(1234, 2)},  {std::string(200, 'n') + ".ogg", "long name"}};
    for (int i = 0; i < 300; ++i) media["small" + std::to_string(i) + ".ini"] = "[s]\nk=" + std::to_string(i) + "\n";
    fs::create_directory("media");
    for (const auto& [name, bytes] : media) WriteWhole("media/" + name, bytes);
    fs::create_directory("media/sub");  // folders are not entries
    WriteWhole("media/sub/hidden.txt", "not packed");
  }
  // The handle goes while its files still exist, and the current folder is restored before the
  // scratch folder is deleted, so the next test does not start in a folder that is gone.
  void TearDown() override {
    DestroyArchiveHandle(handle);
    fs::current_path(previous);
    fs::remove_all(base);
  }

  static std::string Opened(const char* name) {
    FileStream stream;
    EXPECT_TRUE(stream.OpenRead(name)) << name;
    std::string bytes(size_t(stream.Size()), 0);
    if (!bytes.empty()) {
      EXPECT_TRUE(stream.Read(bytes.data(), int32_t(bytes.size())));
    }
    return bytes;
  }

  // Looks each entry up twice: in memory, read through FileStream, and as a temporary file, read
  // through the standard library. A failed ASSERT leaves only this helper, and the calling test
  // goes on.
  void ExpectEveryEntry(const std::string& archive) {
    MountArchive(handle, archive.c_str());
    char output[1024];
    for (const auto& [name, bytes] : media) {
      // Asked for in another case and behind a folder.
      std::string asked = "Media\\" + name;
      // "Media\Ship.PNG" becomes "mEDIA\sHIP.png", so a hit needs both the folder dropped and the
      // case ignored.
      for (char& c : asked) c = char(isupper(uint8_t(c)) ? tolower(c) : toupper(c));
      ASSERT_TRUE(ResolveMediaFile(handle, asked.c_str(), output, true)) << archive << " " << asked;
      EXPECT_TRUE(Opened(output) == bytes) << archive << " " << name;
      ASSERT_TRUE(ResolveMediaFile(handle, name.c_str(), output, false)) << archive << " " << name;
      EXPECT_TRUE(ReadWhole(output) == bytes) << archive << " " << name;
    }
    // A miss in a mounted archive empties the output and leaves the handle enabled, so later
    // lookups still work.
    EXPECT_FALSE(ResolveMediaFile(handle, "hidden.txt", output, true));
    EXPECT_STREQ(output, "");
    EXPECT_FALSE(ResolveMediaFile(handle, "sub", output, true));
    EXPECT_EQ(handle->enabled, 1);
  }

  std::string base;
  fs::path previous;
  ArchiveHandle* handle = nullptr;
  std::map<std::string, std::string> media;
};

TEST_F(PackedArchive, EveryEntryOfAPackedFolderResolves) {
  ASSERT_EQ(Shell(std::string(SBX_PACK) + " media media.sbx > /dev/null"), 0);
  std::string archive = ReadWhole("media.sbx");
  int32_t d = TrailerDirectory(archive);
  ASSERT_GE(d, 0);
  EXPECT_EQ(archive[archive.size() - 8], '\0');  // the byte that ends the directory
  // The directory opens with the length byte of its first name. The map's byte order puts capitals
  // before small letters, so that name is "Lines.TXT" and the byte is 9.
  EXPECT_EQ(int(uint8_t(archive[size_t(d)])), int(media.begin()->first.size()));
  ExpectEveryEntry("media.sbx");
  ASSERT_EQ(Shell(std::string(SBX_PACK) + " --best media best.sbx > /dev/null"), 0);
  EXPECT_LT(fs::file_size("best.sbx"), fs::file_size("media.sbx"));
  ExpectEveryEntry("best.sbx");
}

TEST_F(PackedArchive, PythonReadsWhatThePackerWrites) {
  ASSERT_EQ(Shell(std::string(SBX_PACK) + " media media.sbx > /dev/null"), 0);
  ASSERT_EQ(Shell(std::string(SBX_PACK) + " --best media best.sbx > /dev/null"), 0);
  WriteWhole("front.bin", RandomBytes(5000, 3));
  ASSERT_EQ(Shell(std::string(SBX_PACK) + " --append front.bin media > /dev/null"), 0);
  // UNPACK_SCRIPT is joined to its neighbours as a string literal, so it must be defined with its
  // quotes.
  for (const char* archive : {"media.sbx", "best.sbx", "front.bin"})
    EXPECT_EQ(Shell(std::string("/usr/bin/python3 " UNPACK_SCRIPT " ") + archive + " media > /dev/null"), 0) << archive;
  // The check itself notices a wrong entry.
  WriteWhole("media/Ship.PNG", "changed");
  // Without this, a script that always succeeds would pass the loop above.
  EXPECT_NE(Shell(std::string("/usr/bin/python3 " UNPACK_SCRIPT " media.sbx media > /dev/null")), 0);
}

TEST_F(PackedArchive, AnAppendedArchiveCountsFromTheEnd) {
  std::string front = RandomBytes(7777, 4);
  WriteWhole("front.bin", front);
  ASSERT_EQ(Shell(std::string(SBX_PACK) + " --append front.bin media > /dev/null"), 0);
  std::string whole = ReadWhole("front.bin");
  EXPECT_EQ(whole.substr(0, front.size()), front);
  // An offset from the end stays right however many bytes lie in front; one from the start would
  // have to grow by the 7777 bytes of the prefix.
  EXPECT_LT(TrailerDirectory(whole), 0);
  ExpectEveryEntry("front.bin");
  // The same archive made alone is the same bytes: nothing depends on what lies in front.
  ASSERT_EQ(Shell(std::string(SBX_PACK) + " --append alone.sbx media > /dev/null"), 0);
  EXPECT_TRUE(ReadWhole("alone.sbx") == whole.substr(front.size()));
}

TEST_F(PackedArchive, ALooseFileWinsOverThePackedOne) {
  ASSERT_EQ(Shell(std::string(SBX_PACK) + " media media.sbx > /dev/null"), 0);
  MountArchive(handle, "media.sbx");
  // The loose file lies in the current folder, and its name matches the packed "Ship.PNG" when
  // case is ignored, so both could answer the lookup.
  WriteWhole("ship.png", "loose ship");
  char output[1024];
  ASSERT_TRUE(ResolveMediaFile(handle, "ship.png", output, true));
  EXPECT_STREQ(output, "ship.png");
  EXPECT_EQ(Opened(output), "loose ship");
  // This one exists loose only under media/, not in the current folder, so the archive answers.
  ASSERT_TRUE(ResolveMediaFile(handle, "noise.bin", output, true));
  EXPECT_EQ(strncmp(output, "mem://", 6), 0);
}

// One bad name refuses the whole folder even beside a good one, and no archive is left. The third
// case holds two problems and expects both messages from a single run.
TEST_F(PackedArchive, ThePackerRefusesNamesNoLookupCanFind) {
  struct Case {
    std::vector<std::string> names;
    std::vector<std::string> messages;
  } cases[] = {
      {{"sub\\ship.png", "fine.png"}, {"sub\\ship.png: a name holding \"\\\" can never be looked up"}},
      {{"Ship.png", "ship.PNG", "fine.png"}, {"Ship.png and ship.PNG differ only in case"}},
      {{"A.TXT", "a.txt", "x\\y"}, {"A.TXT and a.txt differ only in case", "x\\y: a name holding"}},
  };
  int folder = 0;
  for (const Case& c : cases) {
    // Each case gets its own folder, so names from an earlier case cannot add messages.
    const std::string dir = "refused" + std::to_string(folder++);
    SCOPED_TRACE(dir);
    fs::create_directory(dir);
    for (const std::string& name : c.names) WriteWhole(dir + "/" + name, name);
    EXPECT_NE(Shell(std::string(SBX_PACK) + " " + dir + " out.sbx > /dev/null 2> err.txt"), 0);
    EXPECT_FALSE(fs::exists("out.sbx"));
    const std::string err = ReadWhole("err.txt");
    for (const std::string& message : c.messages) EXPECT_NE(err.find(message), std::string::npos) << err;
  }
  // Case is folded for ASCII letters only: names that differ in other bytes are both found.
  fs::create_directory("accented");
  // The names differ only in the bytes A9 and 89, which are 0x20 apart just as ASCII capitals and
  // small letters are; folding that bit in every byte would make them one name.
  const std::string lower = "\xc3\xa9t\xc3\xa9.png", upper = "\xc3\x89t\xc3\x89.png";
  WriteWhole("accented/" + lower, "lower");
  WriteWhole("accented/" + upper, "upper");
  ASSERT_EQ(Shell(std::string(SBX_PACK) + " accented accented.sbx > /dev/null"), 0);
  MountArchive(handle, "accented.sbx");
  char output[1024];
  ASSERT_TRUE(ResolveMediaFile(handle, lower.c_str(), output, true));
  EXPECT_EQ(Opened(output), "lower");
  ASSERT_TRUE(ResolveMediaFile(handle, upper.c_str(), output, true));
  EXPECT_EQ(Opened(output), "upper");
}

TEST_F(PackedArchive, ThePackerFailsWithoutAFolder) {
  EXPECT_NE(Shell(std::string(SBX_PACK) + " nothing out.sbx 2> /dev/null"), 0);
  EXPECT_FALSE(fs::exists("out.sbx"));
  // Here the folder exists but no output name is given, which must fail too.
  EXPECT_NE(Shell(std::string(SBX_PACK) + " media 2> /dev/null"), 0);
}

}  // namespace
