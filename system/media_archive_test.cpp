/*
 * Exercises the LZO1X codec and the media-name lookup against archives assembled byte by byte and
 * streams from the LZO library, lzop and Python. Seeded generators make the content, PackEntry
 * turns it into entry data, BuildArchive adds directory and trailer, and WriteWhole puts the
 * result where Mount points the handle. ResolveMediaFile then leaves a name in the fixture's
 * output buffer, and Open or ReadWhole fetches the bytes for comparison. A new lookup or mount
 * frees the handle's earlier result, so results must be read in between. Every test runs in a
 * fresh current folder, which is what makes bare relative file names work.
 */
#include "system/media_archive.h"
#include "system/user_notices.h"

#include <gtest/gtest.h>
#include <lzo/lzo1x.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "system/program_objects.h"
#include "system/file_stream.h"

namespace {

namespace fs = std::filesystem;

// A missing file reads as "", the same as an empty one. BadEntryLines relies on this: with no log
// written yet it counts 0.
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

// The conversion to unsigned makes the shifts well defined for negative fields: -40 is 0xFFFFFFD8
// and is stored as D8 FF FF FF.
std::string Le32(int32_t v) {
  uint32_t u = uint32_t(v);
  return std::string{char(u), char(u >> 8), char(u >> 16), char(u >> 24)};
}

// The same length and seed give the same bytes on each call, so tests rebuild the expected data,
// such as RandomBytes(3000, 11) for ship.png, instead of keeping a copy.
std::string RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::string s(n, 0);
  for (char& c : s) c = char(gen());
  return s;
}

// Compressible text of n bytes.
std::string WordsOf(size_t n, uint32_t seed) {
  static const char* words[] = {"polygon ", "ship ", "level ", "PENTAGON ", "score\n", "shoot ", "blue "};
  std::mt19937 gen(seed);
  std::string s;
  while (s.size() < n) s += words[gen() % 7];
  // The last word may run past n; cutting it gives exactly n bytes, and n = 0 gives an empty
  // string.
  s.resize(n);
  return s;
}

// A raw LZO1X-1 stream made here directly over the library.
std::string Lzo1Stream(const std::string& data) {
  // The library must be initialised before any compression call; repeating it for each stream does
  // no harm.
  EXPECT_EQ(lzo_init(), LZO_E_OK);
  std::vector<unsigned char> work(LZO1X_1_MEM_COMPRESS);
  // Data that does not compress grows, so the buffer takes the worst case: 5000 bytes need 5000 +
  // 312 + 64 + 3 = 5379. The resize below then cuts it to the length actually written.
  std::string out(data.size() + data.size() / 16 + 64 + 3, 0);
  lzo_uint n = 0;
  lzo1x_1_compress(reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                   reinterpret_cast<unsigned char*>(out.data()), &n, work.data());
  out.resize(n);
  return out;
}

// The smallest entry is 7 bytes: the 4-byte size 0 and the 3-byte end marker that is the whole
// stream of empty data.
std::string PackEntry(const std::string& data) { return Le32(int32_t(data.size())) + Lzo1Stream(data); }

// An archive written byte by byte, so that tests can make every field what they need.
struct RawEntry {
  std::string name;
  std::string stored;                // the entry's data bytes as placed in the file
  std::optional<int32_t> position;   // directory field P, else where the data lies
  std::optional<int32_t> size;       // directory field S, else stored.size()
};

struct ArchiveLayout {
  std::string prefix;                // bytes before the archive (a file it is appended to)
  bool fromEnd = false;              // negative positions
  std::optional<int32_t> directory;  // trailer field D, else where the directory lies
  bool endDirectory = true;          // the 0 byte after the last entry
};

// Lays out prefix, entry data, directory and trailer, in that order. One entry "a.txt" with 13
// stored bytes has a directory of 1 + 5 + 8 = 14 bytes and a total of 13 + 14 + 1 + 7 = 35, so P =
// 0 and D = 13, or P = -35 and D = -22 when counted from the end.
std::string BuildArchive(const std::vector<RawEntry>& entries, const ArchiveLayout& layout = {}) {
  size_t dataBytes = 0, directoryBytes = 0;
  for (const RawEntry& e : entries) {
    dataBytes += e.stored.size();
    directoryBytes += 1 + e.name.size() + 8;
  }
  // The total has to be known before the first field is written, because positions counted from
  // the end are the absolute position minus this total.
  int64_t total = int64_t(layout.prefix.size() + dataBytes + directoryBytes + (layout.endDirectory ? 1 : 0) + 7);
  auto field = [&](int64_t absolute) { return int32_t(layout.fromEnd ? absolute - total : absolute); };
  std::string out = layout.prefix, directory;
  for (const RawEntry& e : entries) {
    int64_t at = int64_t(out.size());
    out += e.stored;
    // The length goes into one byte, so an entry name can have at most 255 characters; an empty
    // name would read as the end of the directory.
    directory += char(e.name.size());
    directory += e.name;
    directory += Le32(e.position ? *e.position : field(at));
    directory += Le32(e.size ? *e.size : int32_t(e.stored.size()));
  }
  int64_t directoryAt = int64_t(out.size());
  out += directory;
  if (layout.endDirectory) out += '\0';
  out += "sbX";
  out += Le32(layout.directory ? *layout.directory : field(directoryAt));
  // Guards the sum made in advance: if it were off by a byte, every position counted from the end
  // would be off too.
  EXPECT_EQ(int64_t(out.size()), total);
  return out;
}

// Returns the status of system(), which is 0 only when the command ran and itself exited with 0;
// callers compare it with nothing else. Commands run in the test's current folder and so see its
// relative file names.
int RunShell(const std::string& command) { return system(command.c_str()); }

// Each test in its own current folder, with TMPDIR, HOME and the XDG folders inside it.
class MediaArchive : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/media_archive_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    base = pattern;
    previous = fs::current_path();
    fs::current_path(base);
    fs::create_directory(base + "/tmp");
    // The variables are set before the handle is made and before any lookup, so that temporary
    // files and the log land inside the test's own folder and vanish with it.
    setenv("TMPDIR", (base + "/tmp").c_str(), 1);
    setenv("HOME", base.c_str(), 1);
    setenv("XDG_DATA_HOME", (base + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (base + "/config").c_str(), 1);
    handle = CreateArchiveHandle();
  }
  void TearDown() override {
    // The handle goes first, while its temporary file still exists to be deleted. The current
    // folder is put back before the tree is removed, so the process is never left standing in a
    // deleted folder.
    DestroyArchiveHandle(handle);
    fs::current_path(previous);
    fs::remove_all(base);
  }

  // Reads what a lookup handed out: a memory file or a disk file.
  static std::optional<std::string> Open(const char* name) {
    // Gives nullopt when the name cannot be opened or read, and "" for an existing empty file, so
    // a withdrawn name and an empty entry stay distinguishable.
    FileStream stream;
    if (!stream.OpenRead(name)) return std::nullopt;
    std::string bytes(size_t(stream.Size()), 0);
    // A zero-length result skips the read, so that an empty entry counts as opened whatever a read
    // of 0 bytes returns.
    if (!bytes.empty() && !stream.Read(bytes.data(), int32_t(bytes.size()))) return std::nullopt;
    return bytes;
  }

  static std::string LogText() { return ReadWhole(platform::PrivateTempFolder() + "ErrorLog.txt"); }
  static int BadEntryLines() {
    std::string log = LogText();
    int n = 0;
    // Stepping one character past each match makes the next search start after it, so each logged
    // line counts once.
    for (size_t at = 0; (at = log.find("media archive: cannot load", at)) != std::string::npos; ++at) ++n;
    return n;
  }

  void Mount(const std::string& path) { MountArchive(handle, path.c_str()); }

  std::string base;
  fs::path previous;
  ArchiveHandle* handle = nullptr;
  // ResolveMediaFile requires room for 1024 characters, terminator included.
  char output[1024];
};

// --- The codec ---------------------------------------------------------------------------

TEST_F(MediaArchive, EncodeThenDecodeGivesTheInputBack) {
  // The inputs cover no data, a single byte, text that compresses, noise that grows, a long run
  // that shrinks greatly, and a short piece of noise.
  const std::string inputs[] = {"", "x", WordsOf(5000, 1), RandomBytes(70000, 2), std::string(1 << 20, '\0'),
                                RandomBytes(16, 3)};
  for (const std::string& in : inputs) {
    ArchiveCodec packer;
    int32_t packed = packer.Encode(reinterpret_cast<const uint8_t*>(in.data()), int32_t(in.size()));
    // No packed entry can be shorter than the 4-byte size plus the 3-byte end marker, which is
    // what the empty input gives.
    ASSERT_GE(packed, 7) << in.size();
    ASSERT_EQ(packed, packer.outputLength);
    // Incompressible input must still fit the buffer: the worst case, not a guess.
    EXPECT_LE(int64_t(packed), 4 + int64_t(in.size()) + int64_t(in.size()) / 16 + 64 + 3);
    ArchiveCodec unpacker;
    // Unpack is asserted before Decode because Decode returns 0 both for the empty input and for a
    // failure; only Unpack tells them apart.
    ASSERT_TRUE(unpacker.Unpack(packer.output->bytes.get(), packed)) << in.size();
    EXPECT_EQ(unpacker.Decode(packer.output->bytes.get(), packed), int32_t(in.size()));
    ASSERT_EQ(unpacker.outputLength, int32_t(in.size()));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(unpacker.output->bytes.get()), in.size()), in);
  }
}

TEST_F(MediaArchive, DecodeRefusesBadEntries) {
  std::string data = WordsOf(3000, 4);
  std::string stream = Lzo1Stream(data);
  int32_t u = int32_t(data.size());
  std::string damaged = stream;
  // Starts 8 bytes in and spares the last three bytes, the end marker, so the stream still ends
  // properly and the damage has to be noticed within its body.
  for (size_t i = 8; i < damaged.size() - 3; i += 5) damaged[i] = char(damaged[i] ^ 0x5A);
  // The input shorter than an end marker has 6 bytes, one less than the smallest entry. The sizes
  // u + 1 and u - 1 go with an intact stream: it is refused purely because its output does not
  // match the stated size. The size 256 times the stream's length plus 1 is more than LZO1X can
  // expand to, so it can be turned down from the lengths alone.
  struct Case {
    const char* what;
    std::string input;
  } cases[] = {
      {"nothing", ""},
      {"size only", Le32(0)},
      {"shorter than an end marker", Le32(0) + std::string("\x11\x00", 2)},
      {"negative size", Le32(-1) + stream},
      {"huge size", Le32(INT32_MAX) + stream},
      {"size beyond what the stream can hold", Le32(int32_t(256 * stream.size() + 1)) + stream},
      {"size above the stream's output", Le32(u + 1) + stream},
      {"size below the stream's output", Le32(u - 1) + stream},
      {"bytes after the end marker", Le32(u) + stream + "zz"},
      {"cut stream", Le32(u) + stream.substr(0, stream.size() / 2)},
      {"damaged stream", Le32(u) + damaged},
      {"not a stream", Le32(100) + std::string(40, '\xff')},
  };
  for (const Case& c : cases) {
    ArchiveCodec codec;
    EXPECT_FALSE(codec.Unpack(reinterpret_cast<const uint8_t*>(c.input.data()), int32_t(c.input.size()))) << c.what;
    // A refused entry must leave no partial length behind. The same codec is then used again, so a
    // failure must not spoil the next call either.
    EXPECT_EQ(codec.outputLength, 0) << c.what;
    EXPECT_EQ(codec.Decode(reinterpret_cast<const uint8_t*>(c.input.data()), int32_t(c.input.size())), 0) << c.what;
  }
  // The well-formed entry itself unpacks.
  std::string good = Le32(u) + stream;
  // The same size and stream without any change must pass, which shows that the refusals above
  // come from the changes and not from the base data.
  ArchiveCodec codec;
  EXPECT_EQ(codec.Decode(reinterpret_cast<const uint8_t*>(good.data()), int32_t(good.size())), u);
}

TEST_F(MediaArchive, AnEmptyEntryUnpacksToNothing) {
  std::string entry = PackEntry("");
  ArchiveCodec codec;
  EXPECT_TRUE(codec.Unpack(reinterpret_cast<const uint8_t*>(entry.data()), int32_t(entry.size())));
  EXPECT_EQ(codec.outputLength, 0);
}

// lzop's container, big-endian: the header, then blocks of {unpacked, packed, checksums, data}.
// Returns the blocks that were compressed (raw-stored blocks are skipped) with their originals.
struct LzopBlock {
  std::string stream;
  uint32_t unpacked;
  // Where the block begins in the uncompressed file. Blocks stored raw are not returned but still
  // count towards it, so it can index the original data directly.
  size_t offset;
};
// Walks the header field by field, since several fields exist only for some versions or flags, and
// skipping one wrongly would shift everything after it. Anything that does not start with the
// magic gives an empty list and leaves *method as it was.
std::vector<LzopBlock> LzopBlocks(const std::string& file, int* method) {
  std::vector<LzopBlock> blocks;
  size_t at = 0;
  auto need = [&](size_t n) { return at + n <= file.size(); };
  auto u8 = [&]() { return uint8_t(file[at++]); };
  // The high byte is read in a statement of its own. Both reads move the position, and within one
  // expression the order of the two operands of | would not be fixed.
  auto u16 = [&]() { uint32_t v = uint32_t(u8()) << 8; return v | u8(); };
  auto u32 = [&]() { uint32_t v = u16() << 16; return v | u16(); };
  // The magic contains a zero byte, so its length of 9 is given explicitly; a plain C string would
  // end after "\x89LZO".
  static const char magic[] = "\x89LZO\x00\r\n\x1a\n";
  if (file.compare(0, 9, std::string(magic, 9)) != 0) return blocks;
  at = 9;
  // Seven bytes cover the three 16-bit version fields and the method byte.
  if (!need(7)) return blocks;
  uint32_t version = u16();
  u16();  // library version
  if (version >= 0x0940) u16();  // version needed
  *method = u8();
  if (version >= 0x0940) u8();  // level
  uint32_t flags = u32();
  if (flags & 0x800) u32();  // filter
  u32();                     // mode
  u32();                     // mtime
  if (version >= 0x0940) u32();
  // The right side is evaluated before the old position is read, as C++17 requires for
  // assignments, so the length byte itself is already passed when the name's length is added.
  at += u8();  // name
  u32();       // header checksum
  // The optional extra field is a length, that many bytes, and a 4-byte checksum.
  if (flags & 0x40) at += u32() + 4;
  size_t offset = 0;
  while (need(4)) {
    uint32_t unpacked = u32();
    // An unpacked size of 0 ends the block list; no packed size follows it.
    if (unpacked == 0) break;
    uint32_t packed = u32();
    if (flags & 0x1) u32();
    if (flags & 0x100) u32();
    // Checksums of the packed data are present only for blocks that did shrink. A raw block has
    // packed equal to unpacked, and reading checksums there would eat 4 or 8 bytes of its data.
    if (packed < unpacked) {
      if (flags & 0x2) u32();
      if (flags & 0x200) u32();
    }
    if (!need(packed)) break;
    if (packed < unpacked) blocks.push_back({file.substr(at, packed), unpacked, offset});
    at += packed;
    offset += unpacked;
  }
  return blocks;
}

// Streams made by other compressors unpack through the codec.
TEST_F(MediaArchive, StreamsOfIndependentCompressorsUnpack) {
  // Text, then noise (stored raw by lzop), then zeros: several lzop blocks of 256 KiB.
  std::string data = WordsOf(300000, 5) + RandomBytes(262144, 6) + std::string(400000, '\0') + WordsOf(1000, 7);
  WriteWhole("data.bin", data);
  // The foreign streams carry no size of their own, so the 4-byte size that entry data begins with
  // is put in front. A failed ASSERT leaves only this lambda, and the remaining streams are still
  // checked.
  auto check = [&](const std::string& stream, const std::string& original, const std::string& what) {
    std::string entry = Le32(int32_t(original.size())) + stream;
    ArchiveCodec codec;
    ASSERT_EQ(codec.Decode(reinterpret_cast<const uint8_t*>(entry.data()), int32_t(entry.size())),
              int32_t(original.size()))
        << what;
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing two strings of up to nearly a
    // megabyte.
    EXPECT_TRUE(std::string(reinterpret_cast<char*>(codec.output->bytes.get()), original.size()) == original) << what;
  };
  struct Lzop {
    const char* level;
    int method;
  } lzops[] = {{"-1", 2}, {"-9", 3}};
  for (const Lzop& l : lzops) {
    ASSERT_EQ(RunShell(std::string("lzop -q -f ") + l.level + " -o data.lzo data.bin"), 0);
    int method = 0;
    std::vector<LzopBlock> blocks = LzopBlocks(ReadWhole("data.lzo"), &method);
    // The two levels must show different method bytes, otherwise both runs would test the same
    // compressor. The value stays 0 if the header was not recognised.
    EXPECT_EQ(method, l.method);
    // The 963144 bytes split into four blocks of at most 262144. Requiring three compressed ones
    // keeps the loop below from passing with next to nothing checked.
    ASSERT_GE(blocks.size(), 3u) << l.level;
    for (const LzopBlock& b : blocks)
      check(b.stream, data.substr(b.offset, b.unpacked), std::string("lzop ") + l.level);
  }
  for (int level : {1, 9}) {
    // The False argument makes the Python module leave out its own header, so the result is a bare
    // stream like those from lzop.
    std::string command = "/usr/bin/python3 -c \"import lzo,sys; d=open('data.bin','rb').read(); "
                          "open('data.py','wb').write(lzo.compress(d," +
                          std::to_string(level) + ",False))\"";
    ASSERT_EQ(RunShell(command), 0);
    check(ReadWhole("data.py"), data, "python level " + std::to_string(level));
  }
}

// The packing side makes real LZO1X: another decompressor reads it back.
TEST_F(MediaArchive, EncodedStreamsUnpackInPython) {
  std::string data = WordsOf(200000, 8) + RandomBytes(5000, 9);
  ArchiveCodec codec;
  int32_t n = codec.Encode(reinterpret_cast<const uint8_t*>(data.data()), int32_t(data.size()));
  ASSERT_GT(n, 4);
  std::string entry(reinterpret_cast<char*>(codec.output->bytes.get()), size_t(n));
  EXPECT_EQ(entry.substr(0, 4), Le32(int32_t(data.size())));
  // Only the stream is written: the Python side gets the unpacked length as an argument and would
  // not understand the 4-byte size in front.
  WriteWhole("stream.lzo", entry.substr(4));
  WriteWhole("original.bin", data);
  ASSERT_EQ(RunShell("/usr/bin/python3 -c \"import lzo,sys; s=open('stream.lzo','rb').read(); "
                     "o=open('original.bin','rb').read(); sys.exit(0 if lzo.decompress(s,False,len(o))==o else 1)\""),
            0);
}

TEST_F(MediaArchive, AppendByteGrowsTheOutputAndFillsTheRing) {
  ArchiveCodec codec;
  for (int i = 0; i < 3000; ++i) codec.AppendByte(uint8_t(i * 7));
  ASSERT_EQ(codec.outputLength, 3000);
  for (int i = 0; i < 3000; ++i) ASSERT_EQ(codec.output->bytes[size_t(i)], uint8_t(i * 7)) << i;
  // ringPosition is the next slot to write: 3000 bytes go once round the 2048 slots and leave it
  // at 952. Slot 2047 is written once, by byte 2047.
  EXPECT_EQ(codec.ringPosition, 3000 % 2048);
  EXPECT_EQ(codec.ring[2047], uint8_t(2047 * 7));
  EXPECT_EQ(codec.ring[0], uint8_t(2048 * 7));  // wrapped over the oldest
  // Appending after a decode does not run past the exactly sized block.
  std::string entry = PackEntry("abcde");
  ASSERT_TRUE(codec.Unpack(reinterpret_cast<const uint8_t*>(entry.data()), int32_t(entry.size())));
  for (int i = 0; i < 20; ++i) codec.AppendByte('z');
  EXPECT_EQ(std::string(reinterpret_cast<char*>(codec.output->bytes.get()), 25), "abcde" + std::string(20, 'z'));
  codec.ReleaseOutput();
  EXPECT_EQ(codec.outputLength, 0);
  EXPECT_EQ(codec.ringPosition, 0);
  EXPECT_EQ(codec.output, nullptr);
}

TEST_F(MediaArchive, InsertHashKeepsTheNewestSixteenFirst) {
  ArchiveCodec codec;
  // 0x41 and 0x81 share their low six bits, as do 0x02 and 0xC2: the same bucket.
  for (int32_t p = 1; p <= 20; ++p) codec.InsertHash(p % 2 ? 0x41 : 0x81, p % 2 ? 0x02 : 0xC2, p);
  // The bucket is chosen by the low six bits of both bytes: 0x41 & 63 = 1 and 0x02 & 63 = 2 give
  // bucket 1 * 64 + 2 = 66, which starts at index 66 * 16 = 1056. Of positions 1 to 20 it keeps 20
  // down to 5, newest first, and 1 to 4 have dropped out.
  const int32_t* bucket = codec.hashChains.get() + ((0x41 & 63) * 64 + (0x02 & 63)) * 16;
  for (int i = 0; i < 16; ++i) EXPECT_EQ(bucket[i], 20 - i) << i;
  // The bytes 0 and 1 select bucket 1, starting at index 16; the full bucket 66 must not move.
  codec.InsertHash(0x00, 0x01, 99);
  EXPECT_EQ(codec.hashChains[1 * 16], 99);
  EXPECT_EQ(bucket[0], 20);
}

// --- Lookups -----------------------------------------------------------------------------

struct Media {
  std::string name;
  std::string data;
};

// Mixed-case names, noise, a long run and an empty entry. Several tests repeat the generator calls
// for ship.png and SMALFONT.PNG as their expected data, so a changed length or seed here has to be
// changed there as well.
std::vector<Media> SampleMedia() {
  return {{"SMALFONT.PNG", WordsOf(4000, 10)},
          {"ship.png", RandomBytes(3000, 11)},
          {"Music.mp3", std::string(100000, 'm')},
          {"empty.txt", ""}};
}

std::vector<RawEntry> EntriesOf(const std::vector<Media>& media) {
  std::vector<RawEntry> entries;
  // The two empty optionals let BuildArchive fill in the true position and size.
  for (const Media& m : media) entries.push_back({m.name, PackEntry(m.data), {}, {}});
  return entries;
}

TEST_F(MediaArchive, EveryEntryResolvesInBothModesAndBothLayouts) {
  std::vector<Media> media = SampleMedia();
  WriteWhole("start.sbx", BuildArchive(EntriesOf(media)));
  // The second archive sits behind 777 unrelated bytes and counts its positions from the end, as
  // one appended to another file does.
  WriteWhole("end.sbx", BuildArchive(EntriesOf(media), {RandomBytes(777, 12), true, {}, true}));
  for (const char* archive : {"start.sbx", "end.sbx"}) {
    Mount(archive);
    for (const Media& m : media) {
      ASSERT_TRUE(ResolveMediaFile(handle, m.name.c_str(), output, true)) << archive << " " << m.name;
      EXPECT_EQ(strncmp(output, "mem://", 6), 0);
      // 23 characters and the terminator exactly fill the handle's lastMemoryName[24].
      EXPECT_EQ(strlen(output), 23u);
      EXPECT_EQ(Open(output), m.data) << archive << " " << m.name;
      ASSERT_TRUE(ResolveMediaFile(handle, m.name.c_str(), output, false)) << archive << " " << m.name;
      std::string temp = output;
      EXPECT_EQ(temp.rfind(platform::PrivateTempFolder() + "sbx", 0), 0u) << temp;
      EXPECT_EQ(temp.substr(temp.size() - m.name.size()), m.name);
      EXPECT_EQ(ReadWhole(temp), m.data);
      EXPECT_EQ(handle->enabled, 1);
    }
  }
}

TEST_F(MediaArchive, NamesMatchTheLastComponentIgnoringCase) {
  std::vector<Media> media = SampleMedia();
  // Mounting before the archive exists works because the file is first opened by a lookup, and it
  // has been written by then.
  Mount("m.sbx");
  WriteWhole("m.sbx", BuildArchive(EntriesOf(media)));
  // Both slash kinds separate components, and only the last one is compared, as a whole: neither a
  // shorter name, a longer one nor a tail such as "hip.png" matches. "Media/" has an empty last
  // component and finds nothing.
  struct Case {
    const char* name;
    const char* entry;  // null: not found
  } cases[] = {{"Media/smalfont.png", "SMALFONT.PNG"},
               {"a\\b/SHIP.PNG", "ship.png"},
               {"C:\\Games\\music.MP3", "Music.mp3"},
               {"EMPTY.TXT", "empty.txt"},
               {"Media/", nullptr},
               {"ship.pn", nullptr},
               {"ship.png.", nullptr},
               {"hip.png", nullptr}};
  for (const Case& c : cases) {
    bool found = ResolveMediaFile(handle, c.name, output, true);
    EXPECT_EQ(found, c.entry != nullptr) << c.name;
    // A name that is not in a readable archive is an ordinary miss: it gives "" and leaves the
    // handle enabled.
    EXPECT_EQ(handle->enabled, 1) << c.name;
    if (!c.entry) {
      EXPECT_STREQ(output, "") << c.name;
      continue;
    }
    for (const Media& m : media) {
      if (m.name == c.entry) {
        EXPECT_EQ(Open(output), m.data) << c.name;
      }
    }
  }
}

TEST_F(MediaArchive, TheFirstMatchingEntryWins) {
  // The two names differ only in case, so both match and directory order decides.
  WriteWhole("m.sbx", BuildArchive({{"A.txt", PackEntry("first"), {}, {}}, {"a.TXT", PackEntry("second"), {}, {}}}));
  Mount("m.sbx");
  ASSERT_TRUE(ResolveMediaFile(handle, "a.txt", output, true));
  EXPECT_EQ(Open(output), "first");
}

TEST_F(MediaArchive, ALooseFileWinsButAFolderDoesNot) {
  WriteWhole("m.sbx", BuildArchive(EntriesOf(SampleMedia())));
  Mount("m.sbx");
  WriteWhole("ship.png", "loose");
  // The disk is looked at before the archive, so even memory mode returns a plain file name here.
  ASSERT_TRUE(ResolveMediaFile(handle, "ship.png", output, true));
  EXPECT_STREQ(output, "ship.png");
  // Found ignoring case, the name handed back as asked.
  ASSERT_TRUE(ResolveMediaFile(handle, "SHIP.png", output, true));
  EXPECT_STREQ(output, "SHIP.png");
  EXPECT_EQ(Open(output), "loose");
  fs::create_directory("Music.mp3");
  ASSERT_TRUE(ResolveMediaFile(handle, "Music.mp3", output, true));
  EXPECT_EQ(strncmp(output, "mem://", 6), 0);
  EXPECT_EQ(Open(output), std::string(100000, 'm'));
}

TEST_F(MediaArchive, EachLookupReleasesThePreviousResult) {
  WriteWhole("m.sbx", BuildArchive(EntriesOf(SampleMedia())));
  Mount("m.sbx");
  ASSERT_TRUE(ResolveMediaFile(handle, "ship.png", output, true));
  std::string first = output;
  FileStream reader;
  ASSERT_TRUE(reader.OpenRead(first.c_str()));  // a reader keeps its block
  ASSERT_TRUE(ResolveMediaFile(handle, "SMALFONT.PNG", output, true));
  // Each memory result gets a new name, so an old one cannot silently open newer data.
  EXPECT_NE(first, output);
  EXPECT_EQ(Open(first.c_str()), std::nullopt);  // the name is gone
  // The read comes after the name was withdrawn: the reader's own share of the block keeps the
  // bytes alive.
  std::string kept(3000, 0);
  ASSERT_TRUE(reader.Read(kept.data(), 3000));
  EXPECT_EQ(kept, RandomBytes(3000, 11));

  // Temporary files: the second lookup deletes the first's file, a mount the second's.
  ASSERT_TRUE(ResolveMediaFile(handle, "ship.png", output, false));
  std::string temp1 = output;
  ASSERT_TRUE(fs::exists(temp1));
  ASSERT_TRUE(ResolveMediaFile(handle, "Music.mp3", output, false));
  std::string temp2 = output;
  EXPECT_FALSE(fs::exists(temp1));
  EXPECT_TRUE(fs::exists(temp2));
  // A failed lookup releases too.
  EXPECT_FALSE(ResolveMediaFile(handle, "missing.png", output, false));
  EXPECT_FALSE(fs::exists(temp2));
  ASSERT_TRUE(ResolveMediaFile(handle, "Music.mp3", output, false));
  Mount("m.sbx");
  EXPECT_FALSE(fs::exists(temp2));
  // The same entry of the same archive gives the same temporary name again, so temp2 names this
  // file too and the check after the handle is destroyed still tests it.
  ASSERT_TRUE(ResolveMediaFile(handle, "Music.mp3", output, false));
  // Destroying the handle, as the shutdown does, deletes the last one.
  DestroyArchiveHandle(handle);
  // TearDown destroys the handle as well, so the pointer is cleared to prevent a second release.
  handle = nullptr;
  EXPECT_FALSE(fs::exists(temp2));
}

TEST_F(MediaArchive, OnlyTheHandlesOwnLastNameComesBackUnchanged) {
  WriteWhole("m.sbx", BuildArchive(EntriesOf(SampleMedia())));
  Mount("m.sbx");
  ArchiveHandle* other = CreateArchiveHandle();
  MountArchive(other, "m.sbx");
  ASSERT_TRUE(ResolveMediaFile(handle, "ship.png", output, true));
  std::string mine = output;
  char again[1024];
  // Asking twice shows that returning the own name does not use it up: it stays valid and
  // readable.
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(ResolveMediaFile(handle, mine.c_str(), again, true));
    EXPECT_EQ(again, mine);
    EXPECT_EQ(Open(mine.c_str()), RandomBytes(3000, 11));
  }
  // The name of another handle's lookup is an ordinary name here, not found in the archive.
  char theirs[1024];
  ASSERT_TRUE(ResolveMediaFile(other, "SMALFONT.PNG", theirs, true));
  // Although this lookup misses, it counts as a new one, and that is why the handle's own earlier
  // result is gone below.
  EXPECT_FALSE(ResolveMediaFile(handle, theirs, again, true));
  EXPECT_STREQ(again, "");
  EXPECT_EQ(Open(theirs), WordsOf(4000, 10));  // the other handle's result is untouched
  EXPECT_EQ(Open(mine.c_str()), std::nullopt);  // this handle released its own
  // Forged names are not trusted either.
  EXPECT_FALSE(ResolveMediaFile(handle, "mem://     bb8.       1", again, true));
  DestroyArchiveHandle(other);
  EXPECT_EQ(Open(theirs), std::nullopt);
}

TEST_F(MediaArchive, TemporaryNamesCarryPositionAndSizeLetters) {
  // Incompressible data whose entry is exactly 300 or 256 bytes long.
  auto entryOfSize = [](int32_t size) {
    // Noise grows by a few bytes when packed, so lengths are tried until one packs to the wanted
    // size. If none does, the failure is recorded and "" comes back.
    for (size_t n = 200; n < 400; ++n) {
      std::string e = PackEntry(RandomBytes(n, 13));
      if (int32_t(e.size()) == size) return e;
    }
    ADD_FAILURE() << "no entry of " << size << " bytes";
    return std::string();
  };
  // The expected letters fit 'A' plus the low byte modulo 26, first of the data position, then of
  // the stored size. Position 1000 has low byte 232, 232 % 26 = 24, Y; size 300 has low byte 44,
  // 44 % 26 = 18, S. Position 0 and size 256 both have low byte 0, giving AA.
  struct Case {
    std::string prefix;
    int32_t size;
    const char* name;
    const char* letters;
  } cases[] = {{std::string(1000, 'p'), 300, "Music.mp3", "YS"}, {"", 256, "a.ogg", "AA"}};
  for (const Case& c : cases) {
    std::string entry = entryOfSize(c.size);
    // The prefix does nothing but push the entry's data to the wanted position, 1000 or 0.
    WriteWhole("t.sbx", BuildArchive({{c.name, entry, {}, {}}}, {c.prefix, false, {}, true}));
    Mount("t.sbx");
    ASSERT_TRUE(ResolveMediaFile(handle, c.name, output, false)) << c.name;
    EXPECT_EQ(std::string(output), platform::PrivateTempFolder() + "sbx" + c.letters + c.name);
  }
}

TEST_F(MediaArchive, TemporaryFilesAreMadeAnewNotThroughALink) {
  WriteWhole("m.sbx", BuildArchive(EntriesOf(SampleMedia())));
  Mount("m.sbx");
  ASSERT_TRUE(ResolveMediaFile(handle, "ship.png", output, false));
  std::string temp = output;
  ASSERT_TRUE(ResolveMediaFile(handle, "Music.mp3", output, false));  // deletes the first
  WriteWhole("victim.txt", "keep me");
  // The first lookup showed which name ship.png gets, and the second freed it. A link now waits at
  // that very name, so writing through it would overwrite victim.txt.
  fs::create_symlink(fs::absolute("victim.txt"), temp);
  ASSERT_TRUE(ResolveMediaFile(handle, "ship.png", output, false));
  EXPECT_EQ(std::string(output), temp);
  EXPECT_FALSE(fs::is_symlink(temp));
  EXPECT_EQ(ReadWhole(temp), RandomBytes(3000, 11));
  EXPECT_EQ(ReadWhole("victim.txt"), "keep me");
  struct stat st;
  ASSERT_EQ(stat(temp.c_str(), &st), 0);
  // The group and other permission bits must all be clear: only the owner may read the unpacked
  // file.
  EXPECT_EQ(st.st_mode & 077, 0u);
}

TEST_F(MediaArchive, ATemporaryFileThatCannotBeMadeKeepsTheName) {
  WriteWhole("m.sbx", BuildArchive(EntriesOf(SampleMedia())));
  std::string archive = fs::absolute("m.sbx");
  // A private folder that is refused, and one whose full names would not fit 1024 bytes.
  std::string refused = base + "/refused";
  fs::create_directory(refused);
  // A plain file takes the place of the private folder, so a folder of that name cannot be made.
  WriteWhole(refused + "/brindle-" + std::to_string(geteuid()), "not a folder");
  std::string deep = base;
  while (deep.size() < 1010) deep += "/" + std::string(100, 'd');
  // Each step added 101 characters, so the path is 1010 to 1110 long. With the private folder,
  // "sbx", two letters and "Music.mp3" behind it, the full name cannot fit 1023 characters. Short
  // components keep each single folder name within the file system's limit.
  fs::create_directories(deep);
  for (const std::string& tmpdir : {refused, deep}) {
    setenv("TMPDIR", tmpdir.c_str(), 1);
    Mount(archive);
    EXPECT_FALSE(ResolveMediaFile(handle, "Music.mp3", output, false)) << tmpdir.size();
    EXPECT_STREQ(output, "Music.mp3");
    EXPECT_EQ(handle->enabled, 1);
    // An empty lastTempFile means the handle remembers no file it would later try to delete.
    EXPECT_STREQ(handle->lastTempFile, "");
    // Memory mode does not need the folder.
    EXPECT_TRUE(ResolveMediaFile(handle, "Music.mp3", output, true));
  }
}

TEST_F(MediaArchive, MountingBothHandlesReleasesTheirResults) {
  WriteWhole("m.sbx", BuildArchive(EntriesOf(SampleMedia())));
  DataArchive = CreateArchiveHandle();
  PlaybackArchive = CreateArchiveHandle();
  MountMediaArchives(EngineString("m.sbx"), EngineString("m.sbx"));
  char played[1024];
  ASSERT_TRUE(ResolveMediaFile(DataArchive, "ship.png", output, true));
  ASSERT_TRUE(ResolveMediaFile(PlaybackArchive, "Music.mp3", played, false));
  // Switched off by hand so that the check below shows the mount switching it on again.
  DataArchive->enabled = 0;
  // Neither of these files exists. Mounting only records the paths and releases old results; a
  // missing archive is noticed at the next lookup.
  MountMediaArchives(EngineString("data.sbx"), EngineString("play.sbx"));
  EXPECT_STREQ(DataArchive->path, "data.sbx");
  EXPECT_STREQ(PlaybackArchive->path, "play.sbx");
  EXPECT_EQ(DataArchive->enabled, 1);
  EXPECT_EQ(Open(output), std::nullopt);
  EXPECT_FALSE(fs::exists(played));
  DestroyArchiveHandle(PlaybackArchive);
  DestroyArchiveHandle(DataArchive);
  // The globals are cleared so that no later code in the process meets freed handles.
  PlaybackArchive = DataArchive = nullptr;
}

TEST_F(MediaArchive, AMissingArchiveDisablesTheHandleUntilTheNextMount) {
  Mount("later.sbx");
  WriteWhole("loose.txt", "here");
  EXPECT_FALSE(ResolveMediaFile(handle, "ship.png", output, true));
  EXPECT_STREQ(output, "ship.png");
  EXPECT_EQ(handle->enabled, 0);
  WriteWhole("later.sbx", BuildArchive(EntriesOf(SampleMedia())));
  // The archive is there now, but the handle stays disabled and does not look again. The name is
  // kept instead of cleared, which tells an unread archive from a missing entry.
  EXPECT_FALSE(ResolveMediaFile(handle, "ship.png", output, true));
  EXPECT_STREQ(output, "ship.png");
  // Disk files are still found while disabled.
  EXPECT_TRUE(ResolveMediaFile(handle, "loose.txt", output, true));
  Mount("later.sbx");
  EXPECT_TRUE(ResolveMediaFile(handle, "ship.png", output, true));
  EXPECT_EQ(Open(output), RandomBytes(3000, 11));
}

TEST_F(MediaArchive, WhichArchivesDisableTheHandle) {
  // The literal ends at its zero byte, so the file holds 4 bytes, fewer than the 7-byte trailer.
  WriteWhole("short.sbx", "sbX\1\0");
  // Long enough for a trailer, but "sbX" is not found 7 bytes before the end.
  WriteWhole("plain.sbx", std::string(100, 'q'));
  WriteWhole("good.sbx", BuildArchive(EntriesOf(SampleMedia())));
  fs::create_directory("folder.sbx");
  fs::create_directory("sub");
  // Paths that cannot be opened, an unregistered memory name and files without a trailer all
  // switch the handle off. A folder is the exception: the lookup fails and keeps the name, but the
  // handle stays on.
  struct Case {
    const char* path;
    uint8_t enabled;
  } cases[] = {{"", 0},           {"gone.sbx", 0},        {"sub/gone/x.sbx", 0}, {"good.sbx/x.sbx", 0},
               {"short.sbx", 0},  {"plain.sbx", 0},       {"mem://  7ffff0.       1", 0},
               {"folder.sbx", 1}};
  for (const Case& c : cases) {
    Mount(c.path);
    EXPECT_FALSE(ResolveMediaFile(handle, "ship.png", output, true)) << c.path;
    EXPECT_STREQ(output, "ship.png") << c.path;
    EXPECT_EQ(handle->enabled, c.enabled) << c.path;
  }
  // Where the folder was, an archive now opens without a new mount.
  fs::remove("folder.sbx");
  fs::copy_file("good.sbx", "folder.sbx");
  EXPECT_TRUE(ResolveMediaFile(handle, "ship.png", output, true));
  // A path that does not fit is not cut short to some other file.
  Mount("good.sbx" + std::string(1100, '/'));
  EXPECT_FALSE(ResolveMediaFile(handle, "ship.png", output, true));
  EXPECT_EQ(handle->enabled, 0);
}

// A cut archive (its trailer gone) is named to the user, once, and in the log; the
// executable's own missing trailer is no fault and is not reported.
TEST_F(MediaArchive, ADamagedArchiveIsNamed) {
  ForgetReportedFailures();
  std::string good = BuildArchive(EntriesOf(SampleMedia()));
  // Without the last 3 bytes, the position 7 bytes from the end no longer falls on "sbX".
  WriteWhole("cut.sbx", good.substr(0, good.size() - 3));
  testing::internal::CaptureStderr();
  for (int i = 0; i < 2; ++i) {
    Mount("cut.sbx");
    EXPECT_FALSE(ResolveMediaFile(handle, "ship.png", output, true));
  }
  Mount(platform::ExecutablePath());
  EXPECT_FALSE(ResolveMediaFile(handle, "ship.png", output, true));
  // A trailer whose directory position lies past the end, and one before the start.
  for (int32_t position : {int32_t(good.size()) + 100, -int32_t(good.size()) - 100}) {
    std::string moved = good;
    // Overwrites the last four bytes, the directory position, in little-endian order and leaves
    // "sbX" in place, so the trailer is recognised but points outside the file.
    for (int i = 0; i < 4; ++i) moved[moved.size() - 4 + i] = char(uint32_t(position) >> (8 * i));
    WriteWhole("moved.sbx", moved);
    Mount("moved.sbx");
    EXPECT_FALSE(ResolveMediaFile(handle, "ship.png", output, true));
  }
  std::string err = testing::internal::GetCapturedStderr();
  // The user sees each message once: cut.sbx failed in two mounts and moved.sbx with two bad
  // positions, yet there is one line for each, and none for the executable. The log differs: it
  // gets a line for each failure, hence the count of 2 below.
  EXPECT_EQ(err, UserFailureLine("media archive cut.sbx is damaged (no directory at its end): its files cannot be used") +
                     "\n" +
                     UserFailureLine("media archive moved.sbx is damaged (its directory lies outside it): its files "
                                     "cannot be used") +
                     "\n");
  size_t lines = 0;
  std::string log = LogText();
  for (size_t at = 0; (at = log.find("media archive cut.sbx is damaged", at)) != std::string::npos; ++at) ++lines;
  EXPECT_EQ(lines, 2u);
}

TEST_F(MediaArchive, AnArchiveInAMemoryFile) {
  std::string bytes = BuildArchive(EntriesOf(SampleMedia()), {"", true, {}, true});
  std::shared_ptr<MemoryBlock> block = NewMemoryBlock(int32_t(bytes.size()));
  memcpy(block->bytes.get(), bytes.data(), bytes.size());
  EngineString name = RegisterMemoryFile(block);
  // A memory file's name is mounted like a path. Lookups release only what they handed out
  // themselves, so the archive's own block survives the loop until it is withdrawn by the test.
  Mount(name.data);
  for (const Media& m : SampleMedia()) {
    ASSERT_TRUE(ResolveMediaFile(handle, m.name.c_str(), output, true)) << m.name;
    EXPECT_EQ(Open(output), m.data);
  }
  WithdrawMemoryFile(name.data);
}

TEST_F(MediaArchive, MissingAndOverlongNames) {
  WriteWhole("m.sbx", BuildArchive(EntriesOf(SampleMedia())));
  Mount("m.sbx");
  // The buffer is filled first, so the "" below proves that the lookup wrote it.
  strcpy(output, "junk");
  EXPECT_FALSE(ResolveMediaFile(handle, nullptr, output, true));
  EXPECT_STREQ(output, "");
  strcpy(output, "junk");
  EXPECT_FALSE(ResolveMediaFile(handle, "", output, true));
  EXPECT_STREQ(output, "");
  // 1023 + 9 = 1032 characters do not fit. The name must be refused even though its last component
  // is an entry of the archive.
  std::string longName(1023, 'a');
  EXPECT_FALSE(ResolveMediaFile(handle, (longName + "/ship.png").c_str(), output, true));
  EXPECT_STREQ(output, "");
  // 1023 characters still fit.
  std::string fits = std::string(1014, 'd') + "/ship.png";
  EXPECT_TRUE(ResolveMediaFile(handle, fits.c_str(), output, true));
  EXPECT_EQ(handle->enabled, 1);
  // The output buffer may be the name itself.
  strcpy(output, "SHIP.PNG");
  // With the name and output sharing one buffer, the lookup must be done with the name before it
  // writes the result.
  EXPECT_TRUE(ResolveMediaFile(handle, output, output, true));
  EXPECT_EQ(Open(output), RandomBytes(3000, 11));
}

TEST_F(MediaArchive, HostileArchivesFailTheLookupAndTheProgramGoesOn) {
  std::string goodEntry = PackEntry("good bytes");
  std::string data = WordsOf(2000, 14);
  std::string stream = Lzo1Stream(data);
  std::string damaged = stream;
  // Inverts every third byte and spares the last three, so the end marker stays intact.
  for (size_t i = 10; i + 3 < damaged.size(); i += 3) damaged[i] = char(~damaged[i]);
  int32_t u = int32_t(data.size());
  // Stored sizes 0 and 3 cannot hold the size field, and 6 is one short of the smallest entry. The
  // truncated entry claims 196 bytes more than it has, while only 18 + 16 + 1 + 7 = 42 bytes of
  // directory and trailer follow, so it runs past the end of the file. In the last two cases the
  // directory is never reached, so the name counts as not found and no bad entry is logged.
  struct Case {
    const char* what;
    RawEntry bad;
    ArchiveLayout layout;
    bool logged;  // a bad entry, as opposed to a name not found
  } cases[] = {
      {"damaged stream", {"bad.bin", Le32(u) + damaged, {}, {}}, {}, true},
      {"stored size 0", {"bad.bin", Le32(u) + stream, {}, 0}, {}, true},
      {"stored size 3", {"bad.bin", Le32(u) + stream, {}, 3}, {}, true},
      {"stored size 6", {"bad.bin", Le32(u) + stream, {}, 6}, {}, true},
      {"negative stored size", {"bad.bin", Le32(u) + stream, {}, -20}, {}, true},
      {"huge unpacked size", {"bad.bin", Le32(0x7fffff00) + stream, {}, {}}, {}, true},
      {"negative unpacked size", {"bad.bin", Le32(-5) + stream, {}, {}}, {}, true},
      {"unpacked size too large for the stream", {"bad.bin", Le32(u + 100) + stream, {}, {}}, {}, true},
      {"truncated entry", {"bad.bin", Le32(u) + stream, {}, int32_t(stream.size() + 200)}, {}, true},
      {"stored size past the end", {"bad.bin", Le32(u) + stream, {}, INT32_MAX}, {}, true},
      {"data position past the end", {"bad.bin", Le32(u) + stream, INT32_MAX - 3, {}}, {}, true},
      {"negative data position", {"bad.bin", Le32(u) + stream, -40, {}}, {}, true},
      {"data position before the start", {"bad.bin", Le32(u) + stream, INT32_MIN, {}}, {"", true, {}, true}, true},
      {"directory position past the end", {"bad.bin", goodEntry, {}, {}}, {"", false, 1 << 30, true}, false},
      {"directory position before the start", {"bad.bin", goodEntry, {}, {}}, {"", false, INT32_MIN, true}, false},
  };
  for (Case& c : cases) {
    std::vector<RawEntry> entries = {{"first.txt", goodEntry, {}, {}}, c.bad};
    WriteWhole("h.sbx", BuildArchive(entries, c.layout));
    for (bool memoryMode : {true, false}) {
      // Mounting also deletes the temporary file that the previous pass left for first.txt, which
      // the folder check below would otherwise find.
      Mount("h.sbx");
      int before = BadEntryLines();
      strcpy(output, "junk");
      EXPECT_FALSE(ResolveMediaFile(handle, "bad.bin", output, memoryMode)) << c.what;
      EXPECT_STREQ(output, "") << c.what;
      EXPECT_EQ(handle->enabled, 1) << c.what;
      // The log grows over the whole test, so the difference is checked: exactly one line for a
      // bad entry, none for a plain miss.
      EXPECT_EQ(BadEntryLines(), before + (c.logged ? 1 : 0)) << c.what;
      // Nothing was left behind in the temporary folder but the log.
      for (const auto& e : fs::directory_iterator(platform::PrivateTempFolder()))
        EXPECT_EQ(e.path().filename(), "ErrorLog.txt") << c.what;
      // A sound entry of the same archive still resolves.
      if (c.logged) {
        // Limited to the bad-entry cases, because with a wrong directory position first.txt cannot
        // be found either.
        ASSERT_TRUE(ResolveMediaFile(handle, "first.txt", output, memoryMode)) << c.what;
        EXPECT_EQ(memoryMode ? Open(output) : std::optional(ReadWhole(output)), "good bytes") << c.what;
      }
    }
  }
  // A directory entry cut short by the end of the file, and a directory without its end byte
  // whose scan runs into the trailer.
  ArchiveLayout layouts[] = {{"", true, -1, true}, {"", true, -4, true}, {"", false, {}, false}};
  // D = -1 makes the final byte, 0xFF, a name length of 255 with nothing after it. D = -4 starts
  // at the position field itself, FC FF FF FF, a length of 252 with 3 bytes left. Without the end
  // byte the scan takes the trailer's 's' as a length of 115 with 6 bytes left. Each must end as
  // an ordinary miss without reading past the file.
  for (const ArchiveLayout& layout : layouts) {
    WriteWhole("h.sbx", BuildArchive({{"first.txt", goodEntry, {}, {}}}, layout));
    Mount("h.sbx");
    strcpy(output, "junk");
    EXPECT_FALSE(ResolveMediaFile(handle, "missing.txt", output, true));
    EXPECT_STREQ(output, "");
    EXPECT_EQ(handle->enabled, 1);
  }
}

}  // namespace
