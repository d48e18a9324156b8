// The media decoder over bytes in memory. The first byte of an input chooses one of three
// checks for the bytes after it, so that each input costs one open:
// - a PCM WAVE file made here from the bytes (channels, bits, rate, samples): the decoder
//   must report what the header declares and deliver that many frames at the output rate,
//   the samples unchanged when the file is stereo at that rate, both sides alike when mono;
// - the bytes as audio, or the bytes as video: the open fails or the stream decodes to its
//   end, within bounded memory, with sizes and times inside the decoder's own limits.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <sanitizer/asan_interface.h>

#include "platform/media_decoder.h"

namespace {

void Check(bool ok) {
  if (!ok) abort();
}

constexpr int64_t kOutputRate = 22050;

void Put(std::string& s, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) s += char(v >> (8 * i));
}

std::string WaveFile(uint16_t channels, uint32_t rate, uint16_t bits, const uint8_t* samples, size_t bytes) {
  std::string f = "RIFF";
  Put(f, uint32_t(36 + bytes), 4);
  f += "WAVEfmt ";
  Put(f, 16, 4);
  Put(f, 1, 2);
  Put(f, channels, 2);
  Put(f, rate, 4);
  Put(f, rate * channels * bits / 8, 4);
  Put(f, channels * bits / 8, 2);
  Put(f, bits, 2);
  f += "data";
  Put(f, uint32_t(bytes), 4);
  f.append(reinterpret_cast<const char*>(samples), bytes);
  return f;
}

void CheckDeclaredWave(const uint8_t* data, size_t size) {
  static const uint32_t kRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000, 96000};
  const uint8_t setup = data[0];
  const uint16_t channels = (setup & 1) ? 2 : 1;
  const uint16_t bits = (setup & 2) ? 16 : 8;
  const uint32_t rate = kRates[(setup >> 2) & 7];
  const size_t align = size_t(channels) * bits / 8;
  const size_t frames = (size - 1) / align;
  if (frames == 0) return;
  const uint8_t* samples = data + 1;
  const std::string file = WaveFile(channels, rate, bits, samples, frames * align);
  platform::MediaDecoder* d = platform::OpenMediaMemory(reinterpret_cast<const uint8_t*>(file.data()),
                                                        int64_t(file.size()), platform::MediaStreamKind::Audio);
  Check(d != nullptr);
  const platform::MediaSourceInfo info = platform::DescribeMedia(d);
  Check(info.sampleRate == int32_t(rate));
  Check(info.channels == channels);
  const double declaredMs = 1000.0 * double(frames) / rate;
  Check(std::fabs(double(info.durationMs) - declaredMs) <= 2);
  std::vector<int16_t> out;
  int16_t buffer[2 * 1024];
  for (int32_t n; (n = platform::ReadAudioFrames(d, buffer, 1024)) > 0;) {
    Check(n <= 1024);
    out.insert(out.end(), buffer, buffer + 2 * n);
    Check(out.size() <= 2 * (frames * kOutputRate / rate + 4096));
  }
  const int64_t got = int64_t(out.size() / 2);
  const int64_t expected = int64_t(frames) * kOutputRate / rate;
  // A resampler may keep or add a filter's length at the ends, no more.
  Check(std::llabs(got - expected) <= (rate == kOutputRate ? 0 : 64));
  for (int64_t i = 0; i < got; ++i) {
    if (channels == 1) Check(out[size_t(2 * i)] == out[size_t(2 * i + 1)]);
    if (channels == 2 && rate == kOutputRate) {
      for (int side = 0; side < 2; ++side) {
        const uint8_t* s = samples + size_t(i) * align + size_t(side) * (bits / 8);
        const int16_t v = bits == 8 ? int16_t((int(s[0]) - 128) * 256) : int16_t(s[0] | s[1] << 8);
        Check(out[size_t(2 * i + side)] == v);
      }
    }
  }
  platform::CloseMediaDecoder(d);
}

void CheckAnyAudio(const uint8_t* data, size_t size) {
  using platform::MediaStreamKind;
  if (platform::MediaDecoder* d = platform::OpenMediaMemory(data, int64_t(size), MediaStreamKind::Audio)) {
    const platform::MediaSourceInfo info = platform::DescribeMedia(d);
    Check(info.durationMs >= 0);
    int16_t out[2 * 1024];
    // A small file can still claim a long sound; a few seconds of it are enough.
    for (int i = 0; i < 200; ++i) {
      int32_t n = platform::ReadAudioFrames(d, out, 1024);
      Check(n >= 0 && n <= 1024);
      if (n == 0) break;
    }
    platform::RewindMedia(d);
    platform::ReadAudioFrames(d, out, 1024);
    platform::CloseMediaDecoder(d);
  }
}

// One picture buffer for every input, poisoned past the size asked for, so that a write
// beyond the picture still stops the run while no input pays for a fresh buffer.
uint8_t* Picture(size_t bytes) {
  static std::vector<uint8_t> buffer;
  ASAN_UNPOISON_MEMORY_REGION(buffer.data(), buffer.size());
  if (buffer.size() < bytes) buffer.resize(bytes);
  ASAN_POISON_MEMORY_REGION(buffer.data() + bytes, buffer.size() - bytes);
  return buffer.data();
}

void CheckAnyVideo(const uint8_t* data, size_t size) {
  using platform::MediaStreamKind;
  if (platform::MediaDecoder* d = platform::OpenMediaMemory(data, int64_t(size), MediaStreamKind::Video)) {
    const platform::MediaSourceInfo info = platform::DescribeMedia(d);
    Check(info.width >= 1 && info.height >= 1 && info.width <= platform::kMaxVideoSide &&
          info.height <= platform::kMaxVideoSide);
    // Every size up to the decoder's limit is allowed; large ones only slow the fuzzer down.
    if (int64_t(info.width) * info.height <= 1024 * 1024) {
      // One byte past the picture, which the decoder must leave alone.
      const size_t bytes = size_t(info.width) * info.height * 4;
      uint8_t* picture = Picture(bytes + 1);
      picture[bytes] = 0xA5;
      double t = 0;
      for (int i = 0; i < 50 && platform::ReadVideoPicture(d, picture, t); ++i) {
        Check(std::isfinite(t));
        Check(picture[bytes] == 0xA5);
      }
    }
    platform::CloseMediaDecoder(d);
  }
}

}  // namespace

// Every open allocates and frees the library's contexts, probe and stream buffers, many of
// them zeroed by the library itself: with the sanitizer's default quarantine each lands on
// fresh pages and is filled first, which costs more than the decoding. A smaller quarantine
// still catches a use after free within the input.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16:max_malloc_fill_size=0"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 16)) return 0;
  const uint8_t check = data[0] % 3;
  ++data;
  --size;
  if (check == 0) CheckAnyAudio(data, size);
  if (check == 1) CheckAnyVideo(data, size);
  // The bytes as the setup and samples of a file made here.
  if (check == 2 && size >= 2) CheckDeclaredWave(data, size < 8192 ? size : 8192);
  return 0;
}
