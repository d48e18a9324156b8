// What opening a media file costs: the decoder's open and close of bytes in memory beside
// the library doing the same work plainly in the same iteration (its own probe, stream
// search, decoder open and close, over the same bytes through the same kind of reader).
// Two kinds of bytes: a short WAVE file, which the first probe recognises, and bytes that
// are no media at all, which every container's probe looks at in turn before the open
// fails. "ratio" is the decoder's time over the library's.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cstring>
#include <string>

#include "bench/turns.h"
#include "bench/wave_bytes.h"
#include "platform/media_decoder.h"

namespace {

// A tenth of a second of 16-bit stereo at 44100 Hz.
std::string ShortWave() {
  return benchwave::StereoWave(
      44100, 4410, [](int i) { return (i * 131) % 20000 - 10000; }, [](int i) { return i * 71; });
}

std::string NoMedia() {
  std::string bytes;
  uint32_t x = 12345;
  for (int i = 0; i < 4096; ++i) {
    x = x * 1103515245u + 12345u;
    bytes += char(x >> 24);
  }
  return bytes;
}

struct Source {
  const std::string* bytes;
  int64_t at;
};

int Read(void* opaque, uint8_t* buffer, int n) {
  Source* s = static_cast<Source*>(opaque);
  const int64_t left = int64_t(s->bytes->size()) - s->at;
  if (left <= 0) return AVERROR_EOF;
  const int take = left < n ? int(left) : n;
  memcpy(buffer, s->bytes->data() + s->at, size_t(take));
  s->at += take;
  return take;
}

int64_t Seek(void* opaque, int64_t offset, int whence) {
  Source* s = static_cast<Source*>(opaque);
  whence &= ~AVSEEK_FORCE;
  if (whence == AVSEEK_SIZE) return int64_t(s->bytes->size());
  const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? s->at : int64_t(s->bytes->size());
  s->at = base + offset;
  return s->at;
}

// The library alone: true when it found an audio stream and opened its decoder.
bool PlainOpen(const std::string& bytes) {
  Source source{&bytes, 0};
  uint8_t* buffer = static_cast<uint8_t*>(av_malloc(32 * 1024));
  AVIOContext* io = avio_alloc_context(buffer, 32 * 1024, 0, &source, Read, nullptr, Seek);
  AVFormatContext* format = avformat_alloc_context();
  format->pb = io;
  format->flags |= AVFMT_FLAG_CUSTOM_IO;
  bool opened = false;
  if (avformat_open_input(&format, nullptr, nullptr, nullptr) >= 0) {
    const AVCodec* decoder = nullptr;
    int stream = -1;
    if (avformat_find_stream_info(format, nullptr) >= 0)
      stream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (stream >= 0 && decoder) {
      AVCodecContext* codec = avcodec_alloc_context3(decoder);
      avcodec_parameters_to_context(codec, format->streams[stream]->codecpar);
      codec->thread_count = 1;
      opened = avcodec_open2(codec, decoder, nullptr) >= 0;
      avcodec_free_context(&codec);
    }
    avformat_close_input(&format);
  }
  av_freep(&io->buffer);
  avio_context_free(&io);
  return opened;
}

bool EngineOpen(const std::string& bytes) {
  platform::MediaDecoder* d = platform::OpenMediaMemory(reinterpret_cast<const uint8_t*>(bytes.data()),
                                                        int64_t(bytes.size()), platform::MediaStreamKind::Audio);
  platform::CloseMediaDecoder(d);
  return d != nullptr;
}

// Argument: 0 the WAVE file, 1 bytes that are no media.
void BM_OpenBesideLibrary(benchmark::State& state) {
  const bool wave = state.range(0) == 0;
  const std::string bytes = wave ? ShortWave() : NoMedia();
  if (EngineOpen(bytes) != wave || PlainOpen(bytes) != wave) {
    state.SkipWithError("the bytes do not open as expected");
    return;
  }
  benchturns::Turns turns;
  for (auto _ : state) {
    turns.Start();
    benchmark::DoNotOptimize(EngineOpen(bytes));
    turns.EngineDone();
    benchmark::DoNotOptimize(PlainOpen(bytes));
    turns.ReferenceDone(state);
  }
  turns.Report(state, "library_us");
}
BENCHMARK(BM_OpenBesideLibrary)->ArgName("no_media")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
