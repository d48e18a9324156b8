#include "devices/wave_file.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>
#include <numeric>
#include <vector>

#include "platform/audio.h"
#include "system/file_stream.h"

namespace {

constexpr int64_t kOutputRate = platform::kAudioRate;
// Source bytes read and converted at a time, so that no file size decides an allocation
// other than the converted block, which is checked first.
constexpr int32_t kPieceFrames = 16384;

uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

int64_t Remaining(const FileStream& stream) { return int64_t(stream.size) - int64_t(stream.position); }

// All n bytes or nothing: a memory read past the end would otherwise "succeed" short.
bool ReadExact(FileStream& stream, void* destination, int32_t n) {
  if (stream.position < 0 || Remaining(stream) < n) return false;
  return stream.Read(destination, n);
}

bool Skip(FileStream& stream, int64_t n) {
  if (stream.position < 0 || Remaining(stream) < n) return false;
  if (n > 0) stream.Seek(int32_t(n), StreamOrigin::Current);
  return true;
}

// Walks to the chunk `id`, skipping every other chunk with its pad byte; size receives
// the chunk's size as the file gives it.
bool FindChunk(FileStream& stream, const char* id, uint32_t& size) {
  for (;;) {
    uint8_t header[8];
    if (!ReadExact(stream, header, 8)) return false;
    size = Le32(header + 4);
    if (memcmp(header, id, 4) == 0) return true;
    if (!Skip(stream, int64_t(size) + (size & 1))) return false;
  }
}

}  // namespace

bool ReadWaveHeader(FileStream& stream, WaveFormat& format, int32_t& dataBytes) {
  dataBytes = 0;
  uint8_t riff[12];
  if (!ReadExact(stream, riff, 12)) return false;
  if (memcmp(riff, "RIFF", 4) != 0 || memcmp(riff + 8, "WAVE", 4) != 0) return false;
  uint32_t size = 0;
  if (!FindChunk(stream, "fmt ", size)) return false;
  // Shorter format chunks lack the bits per sample; reading 16 bytes would eat the next header.
  if (size < 16) return false;
  uint8_t f[16];
  if (!ReadExact(stream, f, 16)) return false;
  format.formatTag = Le16(f);
  format.channels = Le16(f + 2);
  format.samplesPerSecond = Le32(f + 4);
  format.averageBytesPerSecond = Le32(f + 8);
  format.blockAlign = Le16(f + 12);
  format.bitsPerSample = Le16(f + 14);
  if (size > 16 && !Skip(stream, int64_t(size) - 16 + (size & 1))) return false;
  if (!FindChunk(stream, "data", size)) return false;
  int64_t present = Remaining(stream);
  dataBytes = int32_t(int64_t(size) < present ? int64_t(size) : present);
  return true;
}

SoundBufferFormat BufferFormatOf(const WaveFormat& format) {
  SoundBufferFormat b;
  b.channels = format.channels > 1 ? 2 : 1;
  b.samplesPerSecond = format.samplesPerSecond > uint32_t(INT32_MAX) ? INT32_MAX : int32_t(format.samplesPerSecond);
  b.bitsPerSample = format.bitsPerSample;
  b.blockAlign = format.blockAlign;
  return b;
}

int64_t ConvertedFrameCount(const SoundBufferFormat& format, int32_t bytes) {
  if (bytes < kMinSoundBytes) return -1;
  if (format.bitsPerSample != 8 && format.bitsPerSample != 16) return -1;
  if (format.channels != 1 && format.channels != 2) return -1;
  if (format.blockAlign != format.channels * format.bitsPerSample / 8) return -1;
  if (format.samplesPerSecond < kMinSampleRate || format.samplesPerSecond > kMaxSampleRate) return -1;
  int64_t inFrames = bytes / format.blockAlign;
  int64_t rate = format.samplesPerSecond;
  int64_t outFrames = (inFrames * kOutputRate + rate - 1) / rate;
  if (outFrames * 4 > kMaxSampleBlockBytes) return -1;
  return outFrames;
}

SampleConverter::SampleConverter(const SoundBufferFormat& f, int16_t* o, int64_t n)
    : format(f), out(o), outFrames(n) {}

void SampleConverter::Decode(const uint8_t* frame, int32_t& left, int32_t& right) const {
  if (format.bitsPerSample == 8) {
    left = (int32_t(frame[0]) - 128) * 256;
    right = format.channels == 2 ? (int32_t(frame[1]) - 128) * 256 : left;
  } else {
    left = int16_t(Le16(frame));
    right = format.channels == 2 ? int16_t(Le16(frame + 2)) : left;
  }
}

namespace {

// The filter, in periods of the lower of the two rates: cut-off (half amplitude) at 0.45
// cycles per period, stop band from 0.5 on, reached within kHalfLength periods either side
// by a Kaiser window of kKaiserBeta (about 80 dB).
constexpr double kCutoff = 0.45;
constexpr int32_t kHalfLength = 26;
constexpr double kKaiserBeta = 7.857;
// The filter is tabulated at this many points per period and read between them linearly.
constexpr int32_t kTableSteps = 1024;
constexpr int32_t kTableSize = kHalfLength * kTableSteps + 2;
constexpr double kPi = 3.14159265358979323846;

double BesselI0(double x) {
  double sum = 1, term = 1;
  for (int k = 1; k < 64; ++k) {
    term *= (x / (2.0 * k)) * (x / (2.0 * k));
    sum += term;
    if (term < sum * 1e-17) break;
  }
  return sum;
}

const std::vector<double>& FilterTable() {
  static const std::vector<double> table = [] {
    std::vector<double> t(kTableSize, 0.0);
    const double norm = BesselI0(kKaiserBeta);
    for (int32_t i = 0; i < kTableSize; ++i) {
      const double x = double(i) / kTableSteps;
      if (x >= kHalfLength) break;
      const double a = 2.0 * kCutoff * x;
      const double sinc = a == 0 ? 1.0 : std::sin(kPi * a) / (kPi * a);
      const double r = x / kHalfLength;
      t[size_t(i)] = 2.0 * kCutoff * sinc * BesselI0(kKaiserBeta * std::sqrt(1.0 - r * r)) / norm;
    }
    return t;
  }();
  return table;
}

// The filter at a distance of d periods.
double FilterAt(const std::vector<double>& table, double d) {
  const double t = std::fabs(d) * kTableSteps;
  const int64_t i = int64_t(t);
  if (i >= kTableSize - 1) return 0.0;
  const double f = t - double(i);
  return table[size_t(i)] + (table[size_t(i) + 1] - table[size_t(i)]) * f;
}

int16_t RoundToSample(double v) {
  const long r = std::lround(v);
  return int16_t(r < -32768 ? -32768 : (r > 32767 ? 32767 : r));
}

}  // namespace

void SampleConverter::Put(const uint8_t* bytes, int32_t frames) {
  for (int32_t k = 0; k < frames; ++k) {
    int32_t left, right;
    Decode(bytes + size_t(k) * size_t(format.blockAlign), left, right);
    if (format.samplesPerSecond == kOutputRate) {
      if (produced < outFrames) {
        out[produced * 2] = int16_t(left);
        out[produced * 2 + 1] = int16_t(right);
        ++produced;
      }
    } else {
      history.push_back(left);
      history.push_back(right);
    }
    ++inputFrames;
  }
  if (format.samplesPerSecond != kOutputRate) Produce(false);
}

// Weights above this many (8 bytes each) are not kept: such ratios work each frame out.
constexpr int64_t kMaxPhaseWeights = int64_t(1) << 21;

void SampleConverter::Produce(bool last) {
  if (inputFrames == 0) return;
  const int64_t rate = format.samplesPerSecond;
  const std::vector<double>& table = FilterTable();
  // Distances in source frames turn into periods of the lower rate.
  const double scale = rate > kOutputRate ? double(kOutputRate) / double(rate) : 1.0;
  const double reach = kHalfLength / scale;
  const int64_t lastFrame = inputFrames - 1;
  if (phaseWidth == 0) {
    phaseStep = std::gcd(rate, int64_t(kOutputRate));
    const int64_t places = kOutputRate / phaseStep;
    phaseWidth = int32_t(2 * std::ceil(reach) + 2);
    if (places * phaseWidth <= kMaxPhaseWeights) {
      phaseWeights.assign(size_t(places * phaseWidth), 0.0);
      phaseFirst.assign(size_t(places), 0);
      for (int64_t p = 0; p < places; ++p) {
        const double part = double(p * phaseStep) / double(kOutputRate);
        const int64_t first = int64_t(std::ceil(part - reach));
        double* w = &phaseWeights[size_t(p * phaseWidth)];
        double sum = 0;
        for (int32_t k = 0; k < phaseWidth; ++k) sum += w[k] = FilterAt(table, (double(first + k) - part) * scale);
        for (int32_t k = 0; k < phaseWidth; ++k) w[k] /= sum;
        phaseFirst[size_t(p)] = int32_t(first);
      }
    }
  }
  for (; produced < outFrames; ++produced) {
    // Output frame j lies at source position whole + remainder / 22050.
    const int64_t whole = produced * rate / kOutputRate;
    const int64_t remainder = produced * rate % kOutputRate;
    const double part = double(remainder) / double(kOutputRate);
    if (!last && whole + int64_t(std::floor(part + reach)) > lastFrame) break;
    double left = 0, right = 0;
    if (!phaseFirst.empty()) {
      const int64_t place = remainder / phaseStep;
      const double* w = &phaseWeights[size_t(place * phaseWidth)];
      const int64_t first = whole + phaseFirst[size_t(place)];
      if (first >= historyStart && first + phaseWidth - 1 <= lastFrame) {
        const int32_t* x = &history[size_t(first - historyStart) * 2];
        for (int32_t k = 0; k < phaseWidth; ++k) {
          left += w[k] * x[2 * k];
          right += w[k] * x[2 * k + 1];
        }
      } else {
        for (int32_t k = 0; k < phaseWidth; ++k) {
          const int64_t i = first + k;
          const int64_t at = (i < 0 ? 0 : (i > lastFrame ? lastFrame : i)) - historyStart;
          left += w[k] * history[size_t(at) * 2];
          right += w[k] * history[size_t(at) * 2 + 1];
        }
      }
    } else {
      double sum = 0;
      const int64_t first = whole + int64_t(std::ceil(part - reach));
      for (int64_t i = first; i < first + phaseWidth; ++i) {
        const double w = FilterAt(table, (double(i - whole) - part) * scale);
        const int64_t at = (i < 0 ? 0 : (i > lastFrame ? lastFrame : i)) - historyStart;
        left += w * history[size_t(at) * 2];
        right += w * history[size_t(at) * 2 + 1];
        sum += w;
      }
      left /= sum;
      right /= sum;
    }
    out[produced * 2] = RoundToSample(left);
    out[produced * 2 + 1] = RoundToSample(right);
  }
  // Frames no later output reaches are let go, a block at a time.
  const double next = double(produced) * double(rate) / double(kOutputRate);
  int64_t needed = int64_t(std::floor(next - reach)) - 1;
  if (needed > lastFrame) needed = lastFrame;
  if (needed - historyStart >= 4096) {
    history.erase(history.begin(), history.begin() + std::ptrdiff_t((needed - historyStart) * 2));
    historyStart = needed;
  }
}

void SampleConverter::Finish() {
  if (format.samplesPerSecond != kOutputRate) Produce(true);
  // At the output rate, or without any input, the rest holds the last frame or silence.
  int16_t l = 0, r = 0;
  if (produced > 0) {
    l = out[(produced - 1) * 2];
    r = out[(produced - 1) * 2 + 1];
  }
  for (; produced < outFrames; ++produced) {
    out[produced * 2] = l;
    out[produced * 2 + 1] = r;
  }
}

std::shared_ptr<SampleBlock> ConvertWaveSamples(FileStream& stream, const SoundBufferFormat& format,
                                                int32_t bytes, int64_t blockFrames) {
  int64_t outFrames = ConvertedFrameCount(format, bytes);
  if (outFrames < 0) return nullptr;
  if (blockFrames < outFrames) blockFrames = outFrames;
  if (blockFrames * 4 > kMaxSampleBlockBytes) return nullptr;
  auto block = std::make_shared<SampleBlock>();
  // The size is bounded above; a block that still cannot be had fails this load alone.
  block->samples.reset(new (std::nothrow) int16_t[size_t(blockFrames) * 2]);
  if (!block->samples) return nullptr;
  block->frames = int32_t(blockFrames);
  for (int64_t i = outFrames * 2; i < blockFrames * 2; ++i) block->samples[size_t(i)] = 0;
  SampleConverter converter(format, block->samples.get(), outFrames);
  int32_t inFrames = bytes / format.blockAlign;
  std::vector<uint8_t> piece(size_t(kPieceFrames) * size_t(format.blockAlign));
  for (int32_t done = 0; done < inFrames;) {
    int32_t n = inFrames - done < kPieceFrames ? inFrames - done : kPieceFrames;
    if (!ReadExact(stream, piece.data(), n * format.blockAlign)) return nullptr;
    converter.Put(piece.data(), n);
    done += n;
  }
  converter.Finish();
  return block;
}
