/*
 * Checks the reading of WAVE headers and the conversion of samples to 22050 Hz 16-bit stereo. File
 * bytes are built in memory and go through LoadFrom, which opens them, reads the header and
 * converts what follows; tests that need their own pieces or rates drive a SampleConverter
 * directly. On one stream ReadWaveHeader has to come before ConvertWaveSamples, since it leaves
 * the position at the first sample byte. Sounds at the output rate and constant sounds are
 * compared exactly, other converted sounds within a tolerance or in decibels. One test runs the
 * sox program and fails where it is not installed.
 */
#include "devices/wave_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "devices/sound_testsupport.h"
#include "system/file_stream.h"

using namespace std::string_literals;
namespace {

using namespace soundtest;

// 37 is odd, so the bytes run through all 256 values before they repeat; the seed only moves the
// starting point.
std::string Bytes8(size_t n, uint32_t seed) {
  std::string s(n, 0);
  for (size_t i = 0; i < n; ++i) s[i] = char((i * 37 + seed) & 255);
  return s;
}

// A sawtooth of 60 samples from -30 x step to 29 x step. The step must keep both ends within 16
// bits: 997 gives -29910 to 28913. Read as stereo, the two sides differ by one step, so swapped
// sides would show.
std::vector<int16_t> Ramp16(size_t n, int step) {
  std::vector<int16_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = int16_t(int(i % 60) * step - 30 * step);
  return v;
}

// What a load came to. The block is null unless ok is set, while the format and dataBytes may
// already be filled when only the conversion was refused.
struct Loaded {
  bool ok = false;
  WaveFormat format;
  int32_t dataBytes = 0;
  std::shared_ptr<SampleBlock> block;
};

// A file that does not open, a refused header and a refused conversion all come back as ok =
// false; a caller cannot tell them apart from that flag.
Loaded LoadFrom(const std::string& name) {
  Loaded r;
  FileStream stream;
  if (!stream.OpenRead(name.c_str())) return r;
  if (!ReadWaveHeader(stream, r.format, r.dataBytes)) return r;
  r.block = ConvertWaveSamples(stream, BufferFormatOf(r.format), r.dataBytes);
  r.ok = r.block != nullptr;
  return r;
}

// Both sides are interleaved, so expected holds two values for each frame. The size assertion
// leaves only this function, and the calling test goes on after it. One failure names the largest
// difference rather than reporting every sample.
void ExpectSamples(const SampleBlock& block, const std::vector<int16_t>& expected, int tolerance) {
  ASSERT_EQ(size_t(block.frames) * 2, expected.size());
  int worst = 0;
  size_t where = 0;
  for (size_t i = 0; i < expected.size(); ++i) {
    // Widened to int first: the difference of two 16-bit samples can reach 65535.
    int d = std::abs(int(block.samples[i]) - int(expected[i]));
    if (d > worst) worst = d, where = i;
  }
  EXPECT_LE(worst, tolerance) << "at sample " << where;
}

// Every case is read from a disk file and from a memory file.
struct WaveCase {
  // Shown in the trace when a case fails; it plays no part in the check.
  const char* what;
  std::string bytes;
  bool loads;
  int32_t dataBytes;  // when it loads
  int32_t frames;     // when it loads
};

// The frame counts are source frames x 22050 / rate, rounded up: 800 bytes of 8-bit stereo are 400
// frames, and at 8000 Hz 1102.5 becomes 1103. A trailing part of a frame is dropped, so 61 bytes
// of 16-bit mono give 30 frames.
std::vector<WaveCase> Cases() {
  // A good format chunk shared by the cases that vary the chunks around it: PCM, mono, 22050 Hz,
  // block align 2, 16 bits.
  std::string fmt16m = Chunk("fmt ", FmtBody(1, 1, 22050, 2, 16));
  // 100 samples are 200 bytes. At the output rate the count does not change, hence the repeated
  // 200 and 100 below.
  std::string d100 = Samples16(Ramp16(100, 7));
  // The cuts count from the start of the file: 12 bytes of RIFF header, 8 of chunk header and 16
  // of format, then 8 of data header, so samples begin at byte 44. Four channels fail through the
  // block align: the channels become 2, which asks for 4 bytes a frame where the file says 8. Zero
  // channels become 1 and pass only when the block align is the 2 bytes of a mono frame.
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
      // The counter moves on the disk pass only, which gives each case a file name of its own.
      std::string name = memory ? MemoryFile(c.bytes) : WriteTempFile("case" + std::to_string(n++) + ".wav", c.bytes);
      Loaded r = LoadFrom(name);
      SCOPED_TRACE(std::string(c.what) + (memory ? " (memory)" : " (disk)"));
      EXPECT_EQ(r.ok, c.loads);
      // A refused file has no block, and reading its frames below would go through a null pointer.
      if (!c.loads || !r.ok) continue;
      EXPECT_EQ(r.dataBytes, c.dataBytes);
      EXPECT_EQ(r.block->frames, c.frames);
    }
  }
}

// At 22050 Hz no rate converter is opened, so the samples are only decoded and copied and the
// tolerance can be 0.
TEST(WaveFile, SixteenBitStereoAtTheOutputRateIsUnchanged) {
  std::vector<int16_t> samples = Ramp16(2 * 3001, 997);
  // Both ends of the 16-bit range, one on the right side of frame 2 and one on the left of frame
  // 3, to catch clipping or a wrong sign.
  samples[5] = -32768;
  samples[6] = 32767;
  Loaded r = LoadFrom(MemoryFile(PcmWave(2, 22050, 16, Samples16(samples))));
  ASSERT_TRUE(r.ok);
  ExpectSamples(*r.block, samples, 0);
}

TEST(WaveFile, EightBitIsUnsignedAndMonoFillsBothSides) {
  // The length is given because the first byte is zero, where a plain C string would end. Each
  // byte becomes (s - 128) x 256: 0x00 gives -32768, 0xff gives 127 x 256 = 32512 and 0x40 gives
  // -16384.
  Loaded r = LoadFrom(MemoryFile(PcmWave(1, 22050, 8, std::string("\x00\x80\xff\x40", 4))));
  ASSERT_TRUE(r.ok);
  ExpectSamples(*r.block, {-32768, -32768, 0, 0, 32512, 32512, -16384, -16384}, 0);
  Loaded s = LoadFrom(MemoryFile(PcmWave(2, 22050, 8, std::string("\x00\xff\x80\x81", 4))));
  ASSERT_TRUE(s.ok);
  ExpectSamples(*s.block, {-32768, 32512, 0, 256}, 0);
}

// Two tones well inside the pass band of the lower rate, as a function of the position in
// source frames: what every output frame must show, wherever it falls between the frames.
struct BandLimited {
  // lowRate is the lower of the source and output rates, which sets the band that survives; rate
  // is the source's own and turns frames into seconds.
  double lowRate, rate;
  // c1 and c2 are fractions of lowRate, where 0.5 is the Nyquist frequency. The highest used,
  // 0.29, is 0.58 of Nyquist and so well below the 0.9 up to which the converter is flat.
  double At(double frames, double a1, double c1, double a2, double c2, double phase) const {
    const double seconds = frames / rate;
    return a1 * std::sin(2 * M_PI * c1 * lowRate * seconds + phase) + a2 * std::sin(2 * M_PI * c2 * lowRate * seconds);
  }
  // The peaks add up to at most 12000, so nothing clips, and the sides carry different tones so
  // that a mix-up between them is seen.
  double Left(double frames) const { return At(frames, 9000, 0.11, 3000, 0.29, 0); }
  double Right(double frames) const { return At(frames, 8000, 0.07, 2000, 0.23, 1.0); }
};

// The longer cases exceed the 16384 frames that ConvertWaveSamples reads at a time, so joins
// between pieces are covered too.
TEST(WaveFile, OtherRatesFollowTheBandLimitedSignal) {
  struct Case {
    int rate;
    int channels;
    int bits;
    size_t frames;
  } cases[] = {{11025, 1, 8, 1103}, {8000, 2, 16, 999}, {44100, 1, 16, 4410}, {12345, 2, 8, 40001},
               {100, 1, 16, 300}, {200000, 2, 16, 20000}, {11025, 2, 16, 40000}, {48000, 2, 16, 4800}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " channels, " +
                 std::to_string(c.bits) + " bits, " + std::to_string(c.frames) + " frames");
    const BandLimited signal{double(std::min(c.rate, 22050)), double(c.rate)};
    std::string data;
    for (size_t i = 0; i < c.frames; ++i) {
      const long a = std::lround(signal.Left(double(i)));
      const long b = std::lround(signal.Right(double(i)));
      if (c.bits == 8) {
        // The inverse of the decoder's (s - 128) x 256.
        data += char(uint8_t(std::lround(double(a) / 256) + 128));
        if (c.channels == 2) data += char(uint8_t(std::lround(double(b) / 256) + 128));
      } else {
        data += Le16(uint16_t(int16_t(a)));
        if (c.channels == 2) data += Le16(uint16_t(int16_t(b)));
      }
    }
    Loaded r = LoadFrom(WriteTempFile("rate.wav", PcmWave(uint16_t(c.channels), uint32_t(c.rate), uint16_t(c.bits), data)));
    ASSERT_TRUE(r.ok);
    // The same rounding up as in ConvertedFrameCount: 1103 frames at 11025 Hz give 2206.
    ASSERT_EQ(size_t(r.block->frames), (c.frames * 22050 + size_t(c.rate) - 1) / size_t(c.rate));
    // Away from both ends (where the converter continues the source by reflection), further
    // than its filter reaches (kRateFilterSize / 2 / kRateCutoff periods of the lower rate),
    // every frame is the signal itself, within the rounding of the source's samples.
    const double periods = std::ceil(platform::kRateFilterSize / 2 / platform::kRateCutoff) + 1;
    // Turned into source frames, the unit of t below. When the rate goes down, a period of the
    // lower rate spans several source frames: two at 44100 Hz.
    const double reach = periods * std::max(1.0, c.rate / 22050.0);
    // An 8-bit source is rounded to steps of 256 and is off by up to 128 at each sample, and the
    // filter mixes the errors of neighbours. With 16 bits only small rounding errors remain.
    const int tolerance = c.bits == 8 ? 300 : 3;
    int worst = 0, checked = 0;
    for (int32_t j = 0; j < r.block->frames; ++j) {
      // Where output frame j falls in the source: at 44100 Hz, frame 10 lies on source frame 20.
      const double t = double(j) * c.rate / 22050.0;
      if (t < reach || t > double(c.frames - 1) - reach) continue;
      const double want[2] = {signal.Left(t), c.channels == 2 ? signal.Right(t) : signal.Left(t)};
      for (int side = 0; side < 2; ++side)
        worst = std::max(worst, int(std::lround(std::fabs(r.block->samples[size_t(j) * 2 + side] - want[side]))));
      ++checked;
    }
    // Without this, a sound shorter than twice the reach would compare nothing and still pass.
    EXPECT_GT(checked, 0);
    EXPECT_LE(worst, tolerance);
  }
}

// Runs a shell command, true when it succeeded.
bool RunCommand(const std::string& command) { return std::system((command + " > /dev/null 2>&1").c_str()) == 0; }

// Root mean square of interleaved stereo samples of one side, frames [from, to).
double Rms(const std::vector<int16_t>& v, int side, size_t from, size_t to) {
  // The span must not be empty, or the mean below divides zero by zero.
  double sum = 0;
  for (size_t f = from; f < to; ++f) sum += double(v[f * 2 + side]) * v[f * 2 + side];
  return std::sqrt(sum / double(to - from));
}

// For ratios of amplitudes, hence 20 and not 10: 0.001 is -60 dB. Complete silence gives minus
// infinity, which passes an upper limit.
double Decibels(double ratio) { return 20 * std::log10(ratio); }

// sox's own rate conversion is the reference: what it keeps we keep, what it removes we
// remove. A tone above the output's Nyquist frequency must not come back as an alias.
TEST(WaveFile, RateConversionAgreesWithSox) {
  ASSERT_TRUE(RunCommand("sox --version")) << "sox is needed";
  struct Case {
    const char* what;
    int rate;
    const char* synth;   // sox synth arguments for two channels
    bool removed;        // both tones lie above 11025 Hz
  } cases[] = {
      {"15 kHz and 12 kHz from 44100", 44100, "sine 15000 sine 12000", true},
      {"20 kHz and 13 kHz from 48000", 48000, "sine 20000 sine 13000", true},
      {"1 kHz and 5 kHz from 44100", 44100, "sine 1000 sine 5000", false},
      {"3 kHz and 700 Hz from 48000", 48000, "sine 3000 sine 700", false},
      {"440 Hz and 3 kHz from 11025", 11025, "sine 440 sine 3000", false},
      {"2 kHz and 300 Hz from 8000", 8000, "sine 2000 sine 300", false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Places in the test's folder, which sox then fills.
    const std::string in = WriteTempFile("sox" + std::to_string(n) + ".wav", "");
    const std::string ref = WriteTempFile("sox" + std::to_string(n) + ".raw", "");
    ++n;
    // Half a second with one tone for each channel, peaking at 0.9 of full scale.
    ASSERT_TRUE(RunCommand("sox -n -r " + std::to_string(c.rate) + " -b 16 -c 2 " + in + " synth 0.5 " + c.synth + " vol 0.9"));
    ASSERT_TRUE(RunCommand("sox " + in + " -t raw -e signed -b 16 -r 22050 " + ref));
    std::vector<int16_t> theirs = ReadRawSamples(ref);
    Loaded ours = LoadFrom(in);
    ASSERT_TRUE(ours.ok);
    std::vector<int16_t> mine(ours.block->samples.get(), ours.block->samples.get() + size_t(ours.block->frames) * 2);
    // Counted in samples, so the lengths may differ by two frames.
    ASSERT_NEAR(double(mine.size()), double(theirs.size()), 4.0);
    // Away from the ends, which each converter treats in its own way.
    const size_t from = 200, to = std::min(mine.size(), theirs.size()) / 2 - 200;
    // The RMS of a sine is its peak / sqrt(2), here about 20853; levels below are relative to it.
    const double full = 0.9 * 32767 / std::sqrt(2.0);
    for (int side = 0; side < 2; ++side) {
      if (c.removed) {
        // The reference is held to the same limit, which shows that the limit is a fair one for
        // this tone.
        EXPECT_LE(Decibels(Rms(theirs, side, from, to) / full), -60) << "sox, side " << side;
        EXPECT_LE(Decibels(Rms(mine, side, from, to) / full), -60) << "side " << side;
        continue;
      }
      std::vector<int16_t> difference(mine.size());
      for (size_t i = 0; i < difference.size() && i < theirs.size(); ++i)
        difference[i] = int16_t(std::clamp(int(mine[i]) - int(theirs[i]), -32768, 32767));
      // The level alone would not notice a shift in time; the difference from sox, sample by
      // sample, does.
      EXPECT_NEAR(Decibels(Rms(mine, side, from, to) / full), 0.0, 0.05) << "side " << side;
      EXPECT_LE(Decibels(Rms(difference, side, from, to) / full), -60) << "side " << side;
    }
  }
}

// The stated response, against tones: flat within 0.5 dB up to 0.9 of the lower rate's
// Nyquist frequency; a tone above it (it would fold back) and the image of a tone (a higher
// output rate would show it) at most -60 dB.
TEST(WaveFile, RateConversionResponseAgainstTones) {
  constexpr double kAmplitude = 16000;
  // Two seconds of one tone, the same on both sides, given to the converter without a file. The
  // output is 44100 frames whatever the source rate.
  auto Convert = [](int rate, double frequency) {
    SoundBufferFormat f{2, rate, 16, 4};
    std::vector<int16_t> in(size_t(rate) * 2 * 2);
    for (size_t i = 0; i < in.size() / 2; ++i)
      in[i * 2] = in[i * 2 + 1] = int16_t(std::lround(kAmplitude * std::sin(2 * M_PI * frequency * double(i) / rate)));
    int64_t frames = ConvertedFrameCount(f, int32_t(in.size() * 2));
    std::vector<int16_t> out(size_t(frames) * 2);
    SampleConverter c(f, out.data(), frames);
    c.Put(reinterpret_cast<const uint8_t*>(in.data()), int32_t(in.size() / 2));
    c.Finish();
    return out;
  };
  // Amplitude at one frequency over the middle second of the output, through a Hann window.
  auto AmplitudeAt = [](const std::vector<int16_t>& out, double frequency) {
    // Frames 11025 to 33074 of the 44100, a quarter of the output away from either end.
    const size_t from = 11025, n = 22050;
    double re = 0, im = 0, weights = 0;
    for (size_t k = 0; k < n; ++k) {
      // The window falls to zero at both ends, which keeps a strong tone from leaking into the
      // reading at a distant frequency.
      double w = 0.5 - 0.5 * std::cos(2 * M_PI * double(k) / double(n));
      double phase = 2 * M_PI * frequency * double(k) / 22050.0;
      re += w * out[(from + k) * 2] * std::cos(phase);
      im += w * out[(from + k) * 2] * std::sin(phase);
      weights += w;
    }
    // Using both cosine and sine makes the result independent of the tone's phase. A sine of
    // amplitude A gives A / 2 times the sum of the weights, hence the factor 2.
    return 2 * std::sqrt(re * re + im * im) / weights;
  };
  // Takes in every frequency at once, because a tone that folds back turns up at a different
  // frequency from the one put in.
  auto MiddleRms = [](const std::vector<int16_t>& out) {
    double sum = 0;
    for (size_t k = 11025; k < 11025 + 22050; ++k) sum += double(out[k * 2]) * out[k * 2];
    return std::sqrt(sum / 22050);
  };
  for (int rate : {44100, 48000, 32000, 96000, 11025, 8000, 16000}) {
    SCOPED_TRACE(std::to_string(rate) + " Hz");
    const double nyquist = std::min(rate, 22050) / 2.0;
    for (double part : {0.05, 0.3, 0.6, 0.8, 0.9}) {
      // Whole hertz give whole cycles in the one second measured: 0.3 x 11025 = 3307.5 becomes
      // 3308.
      const double f = std::round(part * nyquist);
      std::vector<int16_t> out = Convert(rate, f);
      EXPECT_NEAR(Decibels(AmplitudeAt(out, f) / kAmplitude), 0.0, 0.5) << f << " Hz";
      // A higher output rate must not show the tone's image above the source's band.
      if (rate < 22050) {
        // The image lies mirrored at rate - f: a 1200 Hz tone from 8000 Hz would show at 6800 Hz,
        // which the output rate can hold.
        EXPECT_LE(Decibels(AmplitudeAt(out, rate - f) / kAmplitude), -60) << f << " Hz image";
      }
    }
    // When the rate goes up, the source cannot hold a tone above the lower Nyquist frequency, so
    // there is nothing to remove.
    if (rate <= 22050) continue;
    for (double part : {1.001, 1.02, 1.2, 1.6}) {
      const double f = part * nyquist;
      // The tone must also fit the source: 1.6 x 11025 = 17640 Hz is possible at 44100 Hz but not
      // at 32000 Hz.
      if (f >= rate / 2.0) continue;
      // sqrt(2) turns the RMS into the amplitude of a sine, to compare it with the input's.
      EXPECT_LE(Decibels(MiddleRms(Convert(rate, f)) * std::sqrt(2.0) / kAmplitude), -60) << f << " Hz";
    }
  }
}

TEST(WaveFile, ConverterGivesTheSameOutputForAnyPieces) {
  SoundBufferFormat f{2, 11025, 16, 4};
  std::string data;
  // Left values above 32767 read back as negative samples, so the ramp jumps between i = 537 and
  // 538 and gives the filter a hard edge to carry across pieces.
  for (int i = 0; i < 1000; ++i) data += Le16(uint16_t(i * 61)) + Le16(uint16_t(-i * 17));
  int64_t frames = ConvertedFrameCount(f, int32_t(data.size()));
  ASSERT_EQ(frames, 2000);
  std::vector<int16_t> whole(size_t(frames) * 2), pieces(size_t(frames) * 2);
  SampleConverter a(f, whole.data(), frames);
  a.Put(reinterpret_cast<const uint8_t*>(data.data()), 1000);
  a.Finish();
  SampleConverter b(f, pieces.data(), frames);
  // Adds up to the 1000 frames of the whole run. The single frames check that state carries over
  // between calls however little each one brings.
  int sizes[] = {1, 7, 300, 1, 691};
  int at = 0;
  for (int n : sizes) {
    // A 16-bit stereo frame is 4 bytes.
    b.Put(reinterpret_cast<const uint8_t*>(data.data()) + at * 4, n);
    at += n;
  }
  ASSERT_EQ(at, 1000);
  b.Finish();
  EXPECT_EQ(whole, pieces);
}

TEST(WaveFile, ConstantSoundsStayConstantToBothEnds) {
  // The source holds its first and last frame beyond its ends: no ramp in or out.
  for (int rate : {11025, 8000, 44100, 48000, 100, 200000}) {
    SoundBufferFormat f{2, rate, 16, 4};
    std::string data;
    for (int i = 0; i < 3000; ++i) data += Le16(uint16_t(16384)) + Le16(uint16_t(int16_t(-12345)));
    int64_t frames = ConvertedFrameCount(f, int32_t(data.size()));
    std::vector<int16_t> out(size_t(frames) * 2);
    SampleConverter c(f, out.data(), frames);
    c.Put(reinterpret_cast<const uint8_t*>(data.data()), 3000);
    c.Finish();
    // An assertion rather than an expectation, so that a wrong constant stops at its first frame;
    // at 100 Hz there are 661500 of them.
    for (int64_t j = 0; j < frames; ++j) {
      ASSERT_EQ(out[size_t(j) * 2], 16384) << rate << " Hz, frame " << j;
      ASSERT_EQ(out[size_t(j) * 2 + 1], -12345) << rate << " Hz, frame " << j;
    }
  }
}

TEST(WaveFile, ConvertedSizeLimits) {
  SoundBufferFormat mono8{1, 100, 8, 1};
  // 256 MiB of output is 67108864 frames: 304348 source bytes at 100 Hz give 67108734.
  EXPECT_EQ(ConvertedFrameCount(mono8, 304348), 67108734);
  // One byte more makes 67108954.5, rounded up to 67108955 frames, above the limit.
  EXPECT_EQ(ConvertedFrameCount(mono8, 304349), -1);
  EXPECT_EQ(ConvertedFrameCount(SoundBufferFormat{2, 22050, 16, 4}, INT32_MAX), -1);
  // Exactly 256 MiB is still accepted: 64 MiB at 4 bytes a frame is 16 Mi frames, and the output
  // rate leaves the count as it is.
  EXPECT_EQ(ConvertedFrameCount(SoundBufferFormat{2, 22050, 16, 4}, 64 << 20), 16 << 20);
  // A file asking for more than the limit is refused before anything is allocated.
  std::string big(304349, '\x80');
  FileStream stream;
  ASSERT_TRUE(stream.OpenRead(MemoryFile(PcmWave(1, 100, 8, big)).c_str()));
  WaveFormat f;
  int32_t bytes = 0;
  // The header itself is good; the refusal comes only from the conversion.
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
  // ReadWaveHeader cuts the size to what is present, so the test has to ask for more itself. Two
  // bytes are one whole frame: the size check accepts 51 frames and the read of 102 bytes fails on
  // the 100 there.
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
  // The stream stands at the first of the 8 sample bytes, where ConvertWaveSamples starts reading.
  EXPECT_EQ(stream.position, int32_t(file.size()) - 8);
  // Seven channels become 2 but the block align stays 14, and that mismatch is what makes
  // ConvertedFrameCount refuse such a file.
  SoundBufferFormat b = BufferFormatOf(WaveFormat{1, 7, 1, 0, 14, 16});
  EXPECT_EQ(b.channels, 2);
  EXPECT_EQ(b.blockAlign, 14);
}

}  // namespace
