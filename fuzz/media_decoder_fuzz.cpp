// Arbitrary bytes opened as a media file, as audio and as video: the open fails or the
// stream decodes to its end, without crashing and within bounded memory.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/media_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  using platform::MediaStreamKind;
  if (platform::MediaDecoder* d = platform::OpenMediaMemory(data, int64_t(size), MediaStreamKind::Audio)) {
    int16_t out[2 * 1024];
    // A small file can still claim a long sound; a few seconds of it are enough.
    for (int i = 0; i < 200 && platform::ReadAudioFrames(d, out, 1024) > 0; ++i) {
    }
    platform::RewindMedia(d);
    platform::ReadAudioFrames(d, out, 1024);
    platform::CloseMediaDecoder(d);
  }
  if (platform::MediaDecoder* d = platform::OpenMediaMemory(data, int64_t(size), MediaStreamKind::Video)) {
    platform::MediaSourceInfo info = platform::DescribeMedia(d);
    // Every size up to the decoder's limit is allowed; large ones only slow the fuzzer down.
    if (int64_t(info.width) * info.height <= 1024 * 1024) {
      std::vector<uint8_t> picture(size_t(info.width) * info.height * 4);
      double t = 0;
      for (int i = 0; i < 50 && platform::ReadVideoPicture(d, picture.data(), t); ++i) {
      }
    }
    platform::CloseMediaDecoder(d);
  }
  return 0;
}
