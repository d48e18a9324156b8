/*
 * Builds wave files byte by byte for the sound tests and hands them over as temporary or in-memory
 * files. PcmWave nests the small helpers: little-endian numbers form a format body, chunks wrap
 * the bodies, and Riff wraps the chunks. The pieces can also be called alone, to make headers that
 * PcmWave would not produce. ReadRawSamples goes the other way and turns a raw output file back
 * into samples.
 */
#include "devices/sound_testsupport.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "system/memory_files.h"

namespace soundtest {

std::string Le16(uint32_t v) { return std::string{char(v & 255), char((v >> 8) & 255)}; }
std::string Le32(uint32_t v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }

std::string Chunk(const char* id, const std::string& body, int64_t sizeField) {
  std::string c(id, 4);
  // A negative sizeField writes the true size; any other value is written as given, so a header
  // can disagree with its body.
  c += Le32(sizeField < 0 ? uint32_t(body.size()) : uint32_t(sizeField));
  c += body;
  // RIFF chunks start at even offsets; the padding byte isn't counted in the size.
  if (body.size() & 1) c += '\0';
  return c;
}

std::string FmtBody(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t blockAlign, uint16_t bits,
                    const std::string& extra) {
  return Le16(tag) + Le16(channels) + Le32(rate) + Le32(rate * blockAlign) + Le16(blockAlign) + Le16(bits) + extra;
}

// The size counts the four letters of WAVE but not the eight bytes before them.
std::string Riff(const std::string& chunks) { return "RIFF" + Le32(uint32_t(chunks.size() + 4)) + "WAVE" + chunks; }

std::string PcmWave(uint16_t channels, uint32_t rate, uint16_t bits, const std::string& data) {
  uint16_t align = uint16_t(channels * bits / 8);
  return Riff(Chunk("fmt ", FmtBody(1, channels, rate, align, bits)) + Chunk("data", data));
}

std::string Samples16(const std::vector<int16_t>& samples) {
  std::string s;
  for (int16_t v : samples) s += Le16(uint16_t(v));
  return s;
}

std::string WriteTempFile(const std::string& leaf, const std::string& bytes) {
  // One folder per test process, removed at exit: named in full, since each test runs in
  // a folder of its own.
  static std::string folder;
  if (folder.empty()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "sound-fixtures-XXXXXX").string();
    // mkdtemp writes the final name into the pattern itself, so it needs a string it may change.
    const char* made = mkdtemp(pattern.data());
    folder = made ? made : ".";
    // The fallback, the current folder, must not be removed, so cleanup is set up only for a
    // folder made here.
    if (made) atexit([] { std::filesystem::remove_all(folder); });
  }
  std::string name = folder + "/" + leaf;
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  return name;
}

std::string MemoryFile(const std::string& bytes) {
  auto block = NewMemoryBlock(int32_t(bytes.size()));
  if (!bytes.empty()) memcpy(block->bytes.get(), bytes.data(), bytes.size());
  return std::string(RegisterMemoryFile(block).data);
}

std::vector<int16_t> ReadRawSamples(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<int16_t> s(bytes.size() / 2);
  // The casts to unsigned keep a low byte of 128 or more from spreading its sign into the high
  // byte. An odd last byte is dropped.
  for (size_t i = 0; i < s.size(); ++i) s[i] = int16_t(uint8_t(bytes[2 * i]) | uint8_t(bytes[2 * i + 1]) << 8);
  return s;
}

}  // namespace soundtest
