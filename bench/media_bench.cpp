// What opening a media file costs: the decoder's open and close of bytes in memory beside
// the library doing the same work plainly in the same iteration (its own probe, stream
// search, decoder open and close, over the same bytes through the same kind of reader).
// Two kinds of bytes: a short WAVE file, which the first probe recognises, and bytes that
// are no media at all, which every container's probe looks at in turn before the open
// fails. And what a looping piece costs each time round: the decoder's rewind and first
// 1024 frames beside the library seeking, flushing, setting its resampler up again and
// converting as many, with that resampler kept or built anew. "ratio" is the decoder's
// time over the library's.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <cstring>
#include <string>
#include <vector>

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

// The library opened once over the bytes, decoding the audio stream to 16-bit stereo at the
// engine's rate.
class PlainAudio {
 public:
  explicit PlainAudio(const std::string& bytes) : source_{&bytes, 0} {
    uint8_t* buffer = static_cast<uint8_t*>(av_malloc(32 * 1024));
    io_ = avio_alloc_context(buffer, 32 * 1024, 0, &source_, Read, nullptr, Seek);
    format_ = avformat_alloc_context();
    format_->pb = io_;
    format_->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (avformat_open_input(&format_, nullptr, nullptr, nullptr) < 0) {
      format_ = nullptr;
      return;
    }
    const AVCodec* decoder = nullptr;
    if (avformat_find_stream_info(format_, nullptr) < 0) return;
    stream_ = av_find_best_stream(format_, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (stream_ < 0 || !decoder) return;
    codec_ = avcodec_alloc_context3(decoder);
    avcodec_parameters_to_context(codec_, format_->streams[stream_]->codecpar);
    codec_->thread_count = 1;
    if (avcodec_open2(codec_, decoder, nullptr) < 0) avcodec_free_context(&codec_);
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
  }
  ~PlainAudio() {
    swr_free(&resampler_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&codec_);
    if (format_) avformat_close_input(&format_);
    av_freep(&io_->buffer);
    avio_context_free(&io_);
  }
  bool Opened() const { return codec_ != nullptr; }

  // Back to the start, then the first frames: false when the library failed.
  bool RewindAndRead(int frames, bool newResampler) {
    if (av_seek_frame(format_, -1, 0, AVSEEK_FLAG_BACKWARD) < 0) return false;
    avcodec_flush_buffers(codec_);
    if (newResampler) swr_free(&resampler_);
    if (resampler_ && swr_init(resampler_) < 0) return false;
    out_.resize(size_t(frames) * 2 + 8192);
    int got = 0;
    while (got < frames) {
      if (avcodec_receive_frame(codec_, frame_) == 0) {
        if (!resampler_ && !MakeResampler()) return false;
        uint8_t* out[1] = {reinterpret_cast<uint8_t*>(out_.data() + size_t(got) * 2)};
        const int n = swr_convert(resampler_, out, int(out_.size() / 2) - got,
                                  const_cast<const uint8_t**>(frame_->extended_data), frame_->nb_samples);
        av_frame_unref(frame_);
        if (n < 0) return false;
        got += n;
        continue;
      }
      if (av_read_frame(format_, packet_) < 0) return false;
      if (packet_->stream_index == stream_) avcodec_send_packet(codec_, packet_);
      av_packet_unref(packet_);
    }
    return true;
  }

 private:
  bool MakeResampler() {
    AVChannelLayout out = AV_CHANNEL_LAYOUT_STEREO;
    return swr_alloc_set_opts2(&resampler_, &out, AV_SAMPLE_FMT_S16, 22050, &frame_->ch_layout,
                               AVSampleFormat(frame_->format), frame_->sample_rate, 0, nullptr) >= 0 &&
           swr_init(resampler_) >= 0;
  }

  Source source_;
  AVIOContext* io_ = nullptr;
  AVFormatContext* format_ = nullptr;
  AVCodecContext* codec_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVFrame* frame_ = nullptr;
  SwrContext* resampler_ = nullptr;
  int stream_ = -1;
  std::vector<int16_t> out_;
};

// The library alone: true when it found an audio stream and opened its decoder.
bool PlainOpen(const std::string& bytes) { return PlainAudio(bytes).Opened(); }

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

// Half a second of 16-bit stereo at the rate.
std::string ToneWave(uint32_t rate) {
  return benchwave::StereoWave(
      rate, int(rate / 2), [](int i) { return (i * 131) % 20000 - 10000; }, [](int i) { return (i * 71) % 16000; });
}

// Arguments: the piece's rate; 1 when the library builds its resampler anew each time.
void BM_RewindBesideLibrary(benchmark::State& state) {
  const std::string bytes = ToneWave(uint32_t(state.range(0)));
  const bool newResampler = state.range(1) != 0;
  platform::MediaDecoder* d = platform::OpenMediaMemory(reinterpret_cast<const uint8_t*>(bytes.data()),
                                                        int64_t(bytes.size()), platform::MediaStreamKind::Audio);
  PlainAudio plain(bytes);
  std::vector<int16_t> frames(2 * 1024);
  if (!d || !plain.Opened() || platform::ReadAudioFrames(d, frames.data(), 1024) != 1024) {
    state.SkipWithError("the piece does not open");
    platform::CloseMediaDecoder(d);
    return;
  }
  benchturns::Turns turns;
  for (auto _ : state) {
    turns.Start();
    if (!platform::RewindMedia(d) || platform::ReadAudioFrames(d, frames.data(), 1024) != 1024) {
      state.SkipWithError("the decoder's rewind failed");
      break;
    }
    turns.EngineDone();
    if (!plain.RewindAndRead(1024, newResampler)) {
      state.SkipWithError("the library's rewind failed");
      break;
    }
    turns.ReferenceDone(state);
  }
  turns.Report(state, "library_us");
  platform::CloseMediaDecoder(d);
}
BENCHMARK(BM_RewindBesideLibrary)
    ->ArgNames({"rate", "new_resampler"})
    ->ArgsProduct({{8000, 44100, 48000, 96000}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
