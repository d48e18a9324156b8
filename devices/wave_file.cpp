#include "devices/wave_file.h"

#include <cstddef>
#include <cstring>
#include <new>
#include <vector>

#include "platform/audio.h"
#include "platform/rate_conversion.h"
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

SampleConverter::SampleConverter(const SoundBufferFormat& f, int16_t* o, int64_t n) : format(f), out(o), outFrames(n) {
  if (format.samplesPerSecond != kOutputRate) {
    converter = platform::OpenRateConverter(format.samplesPerSecond, int32_t(kOutputRate));
    failed = converter == nullptr;
  }
}

SampleConverter::~SampleConverter() { platform::CloseRateConverter(converter); }

void SampleConverter::Decode(const uint8_t* frame, int32_t& left, int32_t& right) const {
  if (format.bitsPerSample == 8) {
    left = (int32_t(frame[0]) - 128) * 256;
    right = format.channels == 2 ? (int32_t(frame[1]) - 128) * 256 : left;
  } else {
    left = int16_t(Le16(frame));
    right = format.channels == 2 ? int16_t(Le16(frame + 2)) : left;
  }
}

void SampleConverter::Keep(const int16_t* frames, int64_t n) {
  if (n > outFrames - produced) n = outFrames - produced;
  if (n <= 0) return;
  memcpy(out + produced * 2, frames, size_t(n) * 4);
  produced += n;
}

void SampleConverter::Convert(const int16_t* frames, int32_t n) {
  if (failed) return;
  int32_t room = platform::RateConverterRoom(converter, frames ? n : 0);
  if (room < 0) {
    failed = true;
    return;
  }
  if (room == 0) return;
  // The room only grows: the library sizes its own buffers by the room it is given, and a
  // room that moves up and down would have it make them anew.
  if (converted.size() < size_t(room) * 2) converted.resize(size_t(room) * 2);
  room = int32_t(converted.size() / 2);
  int32_t got = platform::ConvertRate(converter, frames, n, converted.data(), room);
  if (got < 0) {
    failed = true;
    return;
  }
  Keep(converted.data(), got);
}

void SampleConverter::Put(const uint8_t* bytes, int32_t frames) {
  // Decoded and converted a piece at a time: the buffers stay small, and the converter is
  // handed what it takes best in one call.
  for (int32_t done = 0; done < frames;) {
    const int32_t n = frames - done < platform::kRateConverterPiece ? frames - done : platform::kRateConverterPiece;
    decoded.resize(size_t(n) * 2);
    for (int32_t k = 0; k < n; ++k) {
      int32_t left, right;
      Decode(bytes + size_t(done + k) * size_t(format.blockAlign), left, right);
      decoded[size_t(k) * 2] = int16_t(left);
      decoded[size_t(k) * 2 + 1] = int16_t(right);
    }
    inputFrames += n;
    done += n;
    if (!converter)
      Keep(decoded.data(), n);
    else
      Convert(decoded.data(), n);
  }
}

void SampleConverter::Finish() {
  if (converter && inputFrames > 0) Convert(nullptr, 0);
  // What the converter gives short of the length holds its last frame; without any input,
  // silence.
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
  if (converter.Failed()) return nullptr;
  int32_t inFrames = bytes / format.blockAlign;
  std::vector<uint8_t> piece(size_t(kPieceFrames) * size_t(format.blockAlign));
  for (int32_t done = 0; done < inFrames;) {
    int32_t n = inFrames - done < kPieceFrames ? inFrames - done : kPieceFrames;
    if (!ReadExact(stream, piece.data(), n * format.blockAlign)) return nullptr;
    converter.Put(piece.data(), n);
    done += n;
  }
  converter.Finish();
  if (converter.Failed()) return nullptr;
  return block;
}
