// Decoding of music and video files: one stream of a file, audio as 16-bit stereo at the
// output rate, video as RGBA pictures. Media files come from outside: every failure is a
// plain false or null, and sizes are bounded before anything is allocated for them.
#pragma once
#include <cstdint>

namespace platform {

struct MediaDecoder;

enum class MediaStreamKind { Audio, Video };

// Pictures larger than this on either side, or of more pixels than its square, are refused;
// the decoder never makes room for one, even when a stream changes its size as it goes.
constexpr int32_t kMaxVideoSide = 4096;

struct MediaSourceInfo {
  int64_t durationMs = 0;  // the container's duration; 0 when it does not say
  int32_t sampleRate = 0;  // audio: the source's own rate and channel count
  int32_t channels = 0;
  int32_t width = 0;       // video: the picture size every picture is scaled to
  int32_t height = 0;
  char codec[32] = {};     // the decoder's short name
};

// Opens the best stream of the kind in a regular file (the name is looked up as the engine
// looks names up). Only the file itself is read: nothing the file says opens another file
// or a network address. Null when it is not a media file with such a stream.
MediaDecoder* OpenMediaFile(const char* name, MediaStreamKind kind);
// The same over bytes in memory, which must outlive the decoder.
MediaDecoder* OpenMediaMemory(const uint8_t* bytes, int64_t size, MediaStreamKind kind);
void CloseMediaDecoder(MediaDecoder* decoder);
MediaSourceInfo DescribeMedia(const MediaDecoder* decoder);

// Up to maxFrames interleaved left/right frames at kAudioRate; 0 at the end of the stream
// (also after an error that ends it).
int32_t ReadAudioFrames(MediaDecoder* decoder, int16_t* out, int32_t maxFrames);
// The next picture, width x height x 4 bytes, top row first, with its time in ms from the
// start of the stream; false at the end.
bool ReadVideoPicture(MediaDecoder* decoder, uint8_t* rgba, double& timeMs);
// Back to the first frame; false when that cannot be done (the decoder then reads as ended).
bool RewindMedia(MediaDecoder* decoder);
// From any thread: a read under way gives up soon and the decoder reads as ended.
void InterruptMediaDecoder(MediaDecoder* decoder);

}  // namespace platform
