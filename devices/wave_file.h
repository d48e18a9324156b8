// RIFF/WAVE files: the walk to the sample bytes, the checks on the format, and the
// conversion of the samples into the mixer's format. Files are untrusted: every size is
// checked against the bytes present before it is used.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "devices/sound_mixer.h"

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
// and become (s - 128) x 256, mono becomes both sides, other rates are resampled to 22050
// through a low-pass filter below the lower rate's Nyquist frequency, so that nothing
// above it folds back into the sound (see SampleConverter). A trailing part of a frame is
// dropped. With blockFrames above the converted length the block is that long and silent
// after the samples. Null when the format is refused, the block cannot be had or a read
// fails.
std::shared_ptr<SampleBlock> ConvertWaveSamples(FileStream& stream, const SoundBufferFormat& format,
                                                int32_t bytes, int64_t blockFrames = 0);

// The same conversion over bytes already in memory (a whole number of frames), given in
// pieces of any size: the output does not depend on them.
//
// Output frame j is the source at position j x rate / 22050, filtered: a Kaiser-windowed
// sinc whose cut-off lies at 0.9 of the lower rate's Nyquist frequency and whose stop band
// (at least 80 dB down) begins at it. Before its first frame and after its last one the
// source is taken to hold that frame, so a constant stays exactly constant to both ends. At
// the output rate the samples are copied unchanged.
class SampleConverter {
 public:
  // out receives exactly outFrames frames.
  SampleConverter(const SoundBufferFormat& format, int16_t* out, int64_t outFrames);
  void Put(const uint8_t* bytes, int32_t frames);
  // Makes the frames still missing (silence without any input).
  void Finish();

 private:
  void Decode(const uint8_t* frame, int32_t& left, int32_t& right) const;
  // Makes the output frames whose filter lies within the input put so far, or with
  // `last` all of them.
  void Produce(bool last);

  SoundBufferFormat format;
  int16_t* out;
  int64_t outFrames;
  int64_t produced = 0;
  int64_t inputFrames = 0;  // frames put so far
  // Decoded frames (left, right) from source frame historyStart on.
  std::vector<int32_t> history;
  int64_t historyStart = 0;
  // The filter's weights for each place an output frame can fall between two source
  // frames (rates in a simple ratio have few), each set summing to 1; empty when there
  // would be too many and every frame works its weights out itself.
  int64_t phaseStep = 1;                 // gcd of the two rates
  std::vector<double> phaseWeights;      // phaseWidth per place
  std::vector<int32_t> phaseFirst;       // source offset of the first weight
  int32_t phaseWidth = 0;
};
