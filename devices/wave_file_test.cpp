#include "devices/wave_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "devices/sound_testsupport.h"
#include "system/file_stream.h"

using namespace std::string_literals;
namespace {

using namespace soundtest;

std::string Bytes8(size_t n, uint32_t seed) {
  std::string s(n, 0);
  for (size_t i = 0; i < n; ++i) s[i] = char((i * 37 + seed) & 255);
  return s;
}

std::vector<int16_t> Ramp16(size_t n, int step) {
  std::vector<int16_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = int16_t(int(i % 60) * step - 30 * step);
  return v;
}

struct Loaded {
  bool ok = false;
  WaveFormat format;
  int32_t dataBytes = 0;
  std::shared_ptr<SampleBlock> block;
};

Loaded LoadFrom(const std::string& name) {
  Loaded r;
  FileStream stream;
  if (!stream.OpenRead(name.c_str())) return r;
  if (!ReadWaveHeader(stream, r.format, r.dataBytes)) return r;
  r.block = ConvertWaveSamples(stream, BufferFormatOf(r.format), r.dataBytes);
  r.ok = r.block != nullptr;
  return r;
}

// Output frame j of a source at `rate`: linear interpolation at j x rate / 22050.
std::vector<int16_t> Oracle(const std::vector<int>& left, const std::vector<int>& right, int rate) {
  size_t in = left.size();
  size_t out = size_t((int64_t(in) * 22050 + rate - 1) / rate);
  std::vector<int16_t> r;
  for (size_t j = 0; j < out; ++j) {
    double t = double(j) * rate / 22050.0;
    size_t i = size_t(t);
    double f = t - double(i);
    size_t k = i + 1 < in ? i + 1 : i;
    r.push_back(int16_t(std::lround(left[i] + (left[k] - left[i]) * f)));
    r.push_back(int16_t(std::lround(right[i] + (right[k] - right[i]) * f)));
  }
  return r;
}

void ExpectSamples(const SampleBlock& block, const std::vector<int16_t>& expected, int tolerance) {
  ASSERT_EQ(size_t(block.frames) * 2, expected.size());
  int worst = 0;
  size_t where = 0;
  for (size_t i = 0; i < expected.size(); ++i) {
    int d = std::abs(int(block.samples[i]) - int(expected[i]));
    if (d > worst) worst = d, where = i;
  }
  EXPECT_LE(worst, tolerance) << "at sample " << where;
}

// Every case is read from a disk file and from a memory file.
struct WaveCase {
  const char* what;
  std::string bytes;
  bool loads;
  int32_t dataBytes;  // when it loads
  int32_t frames;     // when it loads
};

std::vector<WaveCase> Cases() {
  std::string fmt16m = Chunk("fmt ", FmtBody(1, 1, 22050, 2, 16));
  std::string d100 = Samples16(Ramp16(100, 7));
  return {
      {"8-bit mono 11025, odd data with its pad byte", PcmWave(1, 11025, 8, Bytes8(1103, 1)), true, 1103, 2206},
      {"16-bit stereo 22050", PcmWave(2, 22050, 16, Samples16(Ramp16(2000, 11))), true, 4000, 1000},
      {"8-bit stereo 8000", PcmWave(2, 8000, 8, Bytes8(800, 2)), true, 800, 1103},
      {"16-bit mono 44100", PcmWave(1, 44100, 16, Samples16(Ramp16(441, 5))), true, 882, 221},
      {"16-bit mono at an odd rate", PcmWave(1, 12345, 16, Samples16(Ramp16(777, 3))), true, 1554, 1388},
      {"odd LIST chunks before and after the format",
       Riff(Chunk("LIST", "abc") + fmt16m + Chunk("LIST", "12345") + Chunk("data", d100)), true, 200, 100},
      {"an 18-byte format chunk", Riff(Chunk("fmt ", FmtBody(1, 1, 22050, 2, 16, "\x00\x00"s)) + Chunk("data", d100)),
       true, 200, 100},
      {"data before the format", Riff(Chunk("data", d100) + fmt16m), false, 0, 0},
      {"no data chunk", Riff(fmt16m + Chunk("LIST", "abcd")), false, 0, 0},
      {"no format chunk", Riff(Chunk("LIST", "abcd")), false, 0, 0},
      {"not RIFF", "RIFX" + PcmWave(1, 22050, 16, d100).substr(4), false, 0, 0},
      {"not WAVE", PcmWave(1, 22050, 16, d100).replace(8, 4, "AVI "), false, 0, 0},
      {"empty file", "", false, 0, 0},
      {"11 bytes", PcmWave(1, 22050, 16, d100).substr(0, 11), false, 0, 0},
      {"cut inside the format header", PcmWave(1, 22050, 16, d100).substr(0, 16), false, 0, 0},
      {"cut inside the format", PcmWave(1, 22050, 16, d100).substr(0, 30), false, 0, 0},
      {"cut inside the data header", PcmWave(1, 22050, 16, d100).substr(0, 40), false, 0, 0},
      {"cut inside the data", PcmWave(1, 22050, 16, d100).substr(0, 44 + 61), true, 61, 30},
      {"data size past the end", Riff(fmt16m + Chunk("data", d100, 0xFFFFFFFF)), true, 200, 100},
      {"data size one past the end", Riff(fmt16m + Chunk("data", d100, 201)), true, 200, 100},
      {"a chunk before the format runs past the end", Riff(Chunk("LIST", "abcd", 0xFFFFFFF0) + fmt16m), false, 0, 0},
      {"a chunk after the format runs past the end", Riff(fmt16m + Chunk("junk", "ab", 0x7FFFFFFF)), false, 0, 0},
      {"format chunk size past the end", Riff(Chunk("fmt ", FmtBody(1, 1, 22050, 2, 16), 0xFFFFFFFF)), false, 0, 0},
      {"a 14-byte format chunk", Riff(Chunk("fmt ", FmtBody(1, 1, 22050, 2, 16).substr(0, 14)) + Chunk("data", d100)),
       false, 0, 0},
      {"zero channels and zero block align", Riff(Chunk("fmt ", FmtBody(1, 0, 22050, 0, 16)) + Chunk("data", d100)),
       false, 0, 0},
      {"zero channels read as one", Riff(Chunk("fmt ", FmtBody(1, 0, 22050, 2, 16)) + Chunk("data", d100)), true, 200,
       100},
      {"four channels", Riff(Chunk("fmt ", FmtBody(1, 4, 22050, 8, 16)) + Chunk("data", d100)), false, 0, 0},
      {"4-bit ADPCM", Riff(Chunk("fmt ", FmtBody(2, 1, 22050, 256, 4)) + Chunk("data", d100)), false, 0, 0},
      {"32-bit float", Riff(Chunk("fmt ", FmtBody(3, 1, 22050, 4, 32)) + Chunk("data", d100)), false, 0, 0},
      {"another tag with 16-bit frames is made as PCM", Riff(Chunk("fmt ", FmtBody(0x55, 1, 22050, 2, 16)) + Chunk("data", d100)),
       true, 200, 100},
      {"block align that does not fit", Riff(Chunk("fmt ", FmtBody(1, 2, 22050, 2, 16)) + Chunk("data", d100)), false, 0,
       0},
      {"rate 99", PcmWave(1, 99, 16, d100), false, 0, 0},
      {"rate 100", PcmWave(1, 100, 16, d100), true, 200, 22050},
      {"rate 200000", PcmWave(1, 200000, 16, d100), true, 200, 12},
      {"rate 200001", PcmWave(1, 200001, 16, d100), false, 0, 0},
      {"rate 0", PcmWave(1, 0, 16, d100), false, 0, 0},
      {"rate 2^32 - 1", PcmWave(1, 0xFFFFFFFF, 16, d100), false, 0, 0},
      {"3 data bytes", PcmWave(1, 22050, 8, "abc"), false, 0, 0},
      {"4 data bytes", PcmWave(1, 22050, 8, "abcd"), true, 4, 4},
      {"an empty data chunk", PcmWave(1, 22050, 16, ""), false, 0, 0},
  };
}

TEST(WaveFile, CasesFromDiskAndMemory) {
  int n = 0;
  for (const WaveCase& c : Cases()) {
    for (int memory = 0; memory < 2; ++memory) {
      std::string name = memory ? MemoryFile(c.bytes) : WriteTempFile("case" + std::to_string(n++) + ".wav", c.bytes);
      Loaded r = LoadFrom(name);
      SCOPED_TRACE(std::string(c.what) + (memory ? " (memory)" : " (disk)"));
      EXPECT_EQ(r.ok, c.loads);
      if (!c.loads || !r.ok) continue;
      EXPECT_EQ(r.dataBytes, c.dataBytes);
      EXPECT_EQ(r.block->frames, c.frames);
    }
  }
}

TEST(WaveFile, SixteenBitStereoAtTheOutputRateIsUnchanged) {
  std::vector<int16_t> samples = Ramp16(2 * 3001, 997);
  samples[5] = -32768;
  samples[6] = 32767;
  Loaded r = LoadFrom(MemoryFile(PcmWave(2, 22050, 16, Samples16(samples))));
  ASSERT_TRUE(r.ok);
  ExpectSamples(*r.block, samples, 0);
}

TEST(WaveFile, EightBitIsUnsignedAndMonoFillsBothSides) {
  Loaded r = LoadFrom(MemoryFile(PcmWave(1, 22050, 8, std::string("\x00\x80\xff\x40", 4))));
  ASSERT_TRUE(r.ok);
  ExpectSamples(*r.block, {-32768, -32768, 0, 0, 32512, 32512, -16384, -16384}, 0);
  Loaded s = LoadFrom(MemoryFile(PcmWave(2, 22050, 8, std::string("\x00\xff\x80\x81", 4))));
  ASSERT_TRUE(s.ok);
  ExpectSamples(*s.block, {-32768, 32512, 0, 256}, 0);
}

TEST(WaveFile, OtherRatesAreInterpolated) {
  struct Case {
    int rate;
    int channels;
    int bits;
    size_t frames;
  } cases[] = {{11025, 1, 8, 1103}, {8000, 2, 16, 999}, {44100, 1, 16, 4410}, {12345, 2, 8, 40001},
               {100, 1, 16, 7}, {200000, 2, 16, 20000}, {11025, 2, 16, 40000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " channels, " +
                 std::to_string(c.bits) + " bits, " + std::to_string(c.frames) + " frames");
    std::vector<int> left, right;
    std::string data;
    for (size_t i = 0; i < c.frames; ++i) {
      // A wave with steps, so that neighbouring frames differ by odd amounts.
      int a = int(std::lround(9000 * std::sin(double(i) * 0.37))) + int(i % 7) * 311;
      int b = -a / 3 + int(i % 5) * 97;
      if (c.bits == 8) {
        uint8_t ua = uint8_t((a >> 8) + 128), ub = uint8_t((b >> 8) + 128);
        left.push_back((int(ua) - 128) * 256);
        right.push_back(c.channels == 2 ? (int(ub) - 128) * 256 : left.back());
        data += char(ua);
        if (c.channels == 2) data += char(ub);
      } else {
        left.push_back(a);
        right.push_back(c.channels == 2 ? b : a);
        data += Le16(uint16_t(int16_t(a)));
        if (c.channels == 2) data += Le16(uint16_t(int16_t(b)));
      }
    }
    Loaded r = LoadFrom(WriteTempFile("rate.wav", PcmWave(uint16_t(c.channels), uint32_t(c.rate), uint16_t(c.bits), data)));
    ASSERT_TRUE(r.ok);
    ExpectSamples(*r.block, Oracle(left, right, c.rate), 1);
  }
}

TEST(WaveFile, ConverterGivesTheSameOutputForAnyPieces) {
  SoundBufferFormat f{2, 11025, 16, 4};
  std::string data;
  for (int i = 0; i < 1000; ++i) data += Le16(uint16_t(i * 61)) + Le16(uint16_t(-i * 17));
  int64_t frames = ConvertedFrameCount(f, int32_t(data.size()));
  ASSERT_EQ(frames, 2000);
  std::vector<int16_t> whole(size_t(frames) * 2), pieces(size_t(frames) * 2);
  SampleConverter a(f, whole.data(), frames);
  a.Put(reinterpret_cast<const uint8_t*>(data.data()), 1000);
  a.Finish();
  SampleConverter b(f, pieces.data(), frames);
  int sizes[] = {1, 7, 300, 1, 691};
  int at = 0;
  for (int n : sizes) {
    b.Put(reinterpret_cast<const uint8_t*>(data.data()) + at * 4, n);
    at += n;
  }
  ASSERT_EQ(at, 1000);
  b.Finish();
  EXPECT_EQ(whole, pieces);
  // The last output frame repeats the last input frame.
  EXPECT_EQ(whole[whole.size() - 2], int16_t(999 * 61));
}

TEST(WaveFile, ConvertedSizeLimits) {
  SoundBufferFormat mono8{1, 100, 8, 1};
  // 256 MiB of output is 67108864 frames: 304348 source bytes at 100 Hz give 67108734.
  EXPECT_EQ(ConvertedFrameCount(mono8, 304348), 67108734);
  EXPECT_EQ(ConvertedFrameCount(mono8, 304349), -1);
  EXPECT_EQ(ConvertedFrameCount(SoundBufferFormat{2, 22050, 16, 4}, INT32_MAX), -1);
  EXPECT_EQ(ConvertedFrameCount(SoundBufferFormat{2, 22050, 16, 4}, 64 << 20), 16 << 20);
  // A file asking for more than the limit is refused before anything is allocated.
  std::string big(304349, '\x80');
  FileStream stream;
  ASSERT_TRUE(stream.OpenRead(MemoryFile(PcmWave(1, 100, 8, big)).c_str()));
  WaveFormat f;
  int32_t bytes = 0;
  ASSERT_TRUE(ReadWaveHeader(stream, f, bytes));
  EXPECT_EQ(ConvertWaveSamples(stream, BufferFormatOf(f), bytes), nullptr);
}

TEST(WaveFile, ShortReadOfTheSamplesFails) {
  // The stream holds fewer sample bytes than asked for.
  std::string file = PcmWave(1, 22050, 16, Samples16(Ramp16(50, 9)));
  FileStream stream;
  ASSERT_TRUE(stream.OpenRead(MemoryFile(file).c_str()));
  WaveFormat f;
  int32_t bytes = 0;
  ASSERT_TRUE(ReadWaveHeader(stream, f, bytes));
  EXPECT_EQ(ConvertWaveSamples(stream, BufferFormatOf(f), bytes + 2), nullptr);
}

TEST(WaveFile, FormatFieldsAreRead) {
  FileStream stream;
  std::string file = Riff(Chunk("fmt ", FmtBody(0x55, 2, 12345, 4, 16)) + Chunk("data", "abcdefgh"));
  ASSERT_TRUE(stream.OpenRead(MemoryFile(file).c_str()));
  WaveFormat f;
  int32_t bytes = 0;
  ASSERT_TRUE(ReadWaveHeader(stream, f, bytes));
  EXPECT_EQ(f.formatTag, 0x55);
  EXPECT_EQ(f.channels, 2);
  EXPECT_EQ(f.samplesPerSecond, 12345u);
  EXPECT_EQ(f.averageBytesPerSecond, 12345u * 4);
  EXPECT_EQ(f.blockAlign, 4);
  EXPECT_EQ(f.bitsPerSample, 16);
  EXPECT_EQ(bytes, 8);
  EXPECT_EQ(stream.position, int32_t(file.size()) - 8);
  SoundBufferFormat b = BufferFormatOf(WaveFormat{1, 7, 1, 0, 14, 16});
  EXPECT_EQ(b.channels, 2);
  EXPECT_EQ(b.blockAlign, 14);
}

}  // namespace
