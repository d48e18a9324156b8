// RIFF/WAVE files: the walk to the sample bytes, the checks on the format, and the
// conversion of the samples into the mixer's format. Files are untrusted: every size is
// checked against the bytes present before it is used.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "sound_mixer.h"
#include "../platform/rate_conversion.h"

struct FileStream;

// The first 16 bytes of a "fmt " chunk.
struct WaveFormat {
  uint16_t formatTag = 0;
  uint16_t channels = 0;
  uint32_t samplesPerSecond = 0;
  uint32_t averageBytesPerSecond = 0;
  uint16_t blockAlign = 0;
  uint16_t bitsPerSample = 0;
};

// The format a sound buffer is made with: always PCM, one or two channels.
struct SoundBufferFormat {
  int32_t channels = 0;
  int32_t samplesPerSecond = 0;
  int32_t bitsPerSample = 0;
  int32_t blockAlign = 0;
};

// Converted blocks larger than this are refused before anything is allocated.
constexpr int64_t kMaxSampleBlockBytes = int64_t(256) << 20;
constexpr int32_t kMinSampleRate = 100;
constexpr int32_t kMaxSampleRate = 200000;
// A buffer holds at least this many bytes of source samples.
constexpr int32_t kMinSoundBytes = 4;

// Reads "RIFF", "WAVE" and the chunks up to "data": the format of the "fmt " chunk before
// it, and the data size cut to the bytes the stream holds. The stream is left at the first
// sample byte. False for a missing or short header, a missing or short "fmt " chunk, a
// chunk running past the end before "data", or no "data" after "fmt ".
bool ReadWaveHeader(FileStream& stream, WaveFormat& format, int32_t& dataBytes);

// The buffer format of a file's format: channels above 1 become 2, else 1.
SoundBufferFormat BufferFormatOf(const WaveFormat& format);

// The frames a block of `bytes` source bytes converts to, or -1 when the format or the
// size is refused: fewer than kMinSoundBytes, bits other than 8 or 16, a block align other
// than channels x bits / 8, a rate outside kMinSampleRate..kMaxSampleRate, a converted
// block above kMaxSampleBlockBytes.
int64_t ConvertedFrameCount(const SoundBufferFormat& format, int32_t bytes);

// Reads `bytes` source bytes from the stream and converts them: 8-bit samples are unsigned
// and become (s - 128) x 256, mono becomes both sides, other rates are converted to 22050
// by the platform's rate converter (flat to 0.9 of the lower rate's Nyquist frequency,
// at least 60 dB down above it), so that nothing above it folds back into the sound. A
// trailing part of a frame is dropped. With blockFrames above the converted length the
// block is that long and silent after the samples. Null when the format is refused, the
// block cannot be had, the converter fails or a read fails.
std::shared_ptr<SampleBlock> ConvertWaveSamples(FileStream& stream, const SoundBufferFormat& format,
                                                int32_t bytes, int64_t blockFrames = 0);

// The same conversion over bytes already in memory (a whole number of frames), given in
// pieces of any size: the output does not depend on them. At the output rate the samples
// are copied unchanged; otherwise what the converter gives, its ends continued by
// reflection so that a constant stays constant, cut or held at its last frame to exactly
// outFrames.
class SampleConverter {
 public:
  // out receives exactly outFrames frames.
  SampleConverter(const SoundBufferFormat& format, int16_t* out, int64_t outFrames);
  ~SampleConverter();
  SampleConverter(const SampleConverter&) = delete;
  SampleConverter& operator=(const SampleConverter&) = delete;
  void Put(const uint8_t* bytes, int32_t frames);
  // Makes the frames still missing (silence without any input).
  void Finish();
  // The rate converter could not be had or failed: the output is not the sound.
  bool Failed() const { return failed; }

 private:
  void Decode(const uint8_t* frame, int32_t& left, int32_t& right) const;
  void Convert(const int16_t* frames, int32_t n);
  void Keep(const int16_t* frames, int64_t n);

  SoundBufferFormat format;
  int16_t* out;
  int64_t outFrames;
  int64_t produced = 0;
  int64_t inputFrames = 0;
  platform::RateConverter* converter = nullptr;  // none at the output rate
  bool failed = false;
  std::vector<int16_t> decoded;    // a piece as 16-bit stereo
  std::vector<int16_t> converted;  // what the converter gave for it
};
