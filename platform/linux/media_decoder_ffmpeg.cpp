// Music and video decoding over FFmpeg's libraries. The file is read through our own I/O
// callbacks, never through FFmpeg's protocols, and nested opens (playlists, concatenation
// scripts) are refused, so a media name or file cannot reach another file or the network.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "platform/audio.h"
#include "platform/files.h"
#include "platform/media_decoder.h"

namespace platform {

namespace {

constexpr int kIoBufferBytes = 32 * 1024;
// Opening may not take longer than this, whatever the file makes the demuxer do.
constexpr double kOpenSeconds = 5.0;
// Sources outside these bounds are refused rather than converted into huge buffers.
constexpr int kMinSourceRate = 4000;
constexpr int kMaxSourceRate = 384000;
constexpr int kMaxSourceChannels = 64;
constexpr int kMaxFrameSamples = 1 << 18;
// Containers of one file holding its own streams. Playlists, concatenation scripts,
// session descriptions and the like open other files or addresses by themselves.
constexpr const char* kContainers =
    "mp3,wav,w64,ogg,flac,aac,mov,mp4,m4a,avi,matroska,webm,asf,mpeg,mpegts,mpegvideo,m4v,aiff,au,caf,voc,ac3,"
    "eac3,amr,wv,ape,mpc,mpc8,tta,xwma,dts,flv,nut,ivf,smk,bink,roq";
// Damaged packets are skipped, but not for ever.
constexpr int kMaxBadPacketsInARow = 1000;

double NowSeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

struct MediaDecoder {
  MediaStreamKind kind = MediaStreamKind::Audio;
  // The source: a descriptor or a memory block.
  int fd = -1;
  const uint8_t* memory = nullptr;
  int64_t size = 0;
  int64_t position = 0;

  AVIOContext* io = nullptr;
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  int streamIndex = -1;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  SwrContext* resampler = nullptr;
  SwsContext* scaler = nullptr;
  // The scaler's output: rows padded and aligned as its vector code writes them; pictures
  // are copied out of it at exactly width x height.
  uint8_t* converted[4] = {};
  int convertedStride[4] = {};
  // The resampler's input as it was set up.
  int swrRate = 0, swrFormat = -1;
  AVChannelLayout swrLayout = {};

  std::vector<int16_t> pending;  // converted frames not yet handed out
  size_t pendingAt = 0;          // samples of pending already handed out
  bool draining = false;         // the end of the packets was sent to the decoder
  bool ended = false;
  int badPackets = 0;

  double lastPictureMs = -1;
  double pictureStepMs = 40;
  MediaSourceInfo info;

  std::atomic<bool> interrupted{false};
  double openDeadline = 0;  // while opening: give up after this time
};

namespace {

int ReadSource(void* opaque, uint8_t* buffer, int bytes) {
  MediaDecoder* d = static_cast<MediaDecoder*>(opaque);
  if (d->interrupted.load(std::memory_order_relaxed)) return AVERROR_EXIT;
  if (bytes <= 0) return 0;
  if (d->memory) {
    int64_t left = d->size - d->position;
    if (left <= 0) return AVERROR_EOF;
    int n = left < bytes ? int(left) : bytes;
    memcpy(buffer, d->memory + d->position, size_t(n));
    d->position += n;
    return n;
  }
  int64_t n = ReadBytes(d->fd, buffer, bytes);
  if (n < 0) return AVERROR(EIO);
  if (n == 0) return AVERROR_EOF;
  d->position += n;
  return int(n);
}

int64_t SeekSource(void* opaque, int64_t offset, int whence) {
  MediaDecoder* d = static_cast<MediaDecoder*>(opaque);
  whence &= ~AVSEEK_FORCE;
  if (whence == AVSEEK_SIZE) return d->size;
  int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? d->position : whence == SEEK_END ? d->size : -1;
  if (base < 0) return -1;
  if (offset > INT64_MAX - base || (offset < 0 && base + offset < 0)) return -1;
  int64_t to = base + offset;
  if (d->memory) {
    d->position = to;
    return to;
  }
  if (SeekFile(d->fd, to, SeekOrigin::Begin) != to) return -1;
  d->position = to;
  return to;
}

int Interrupted(void* opaque) {
  MediaDecoder* d = static_cast<MediaDecoder*>(opaque);
  if (d->interrupted.load(std::memory_order_relaxed)) return 1;
  return d->openDeadline > 0 && NowSeconds() > d->openDeadline ? 1 : 0;
}

int RefuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

// A stream may change its picture size from one picture to the next. A picture too wide or
// too tall to be shown is refused before the decoder allocates it, so a damaged file cannot
// have the decoder hold pictures far larger than any it can deliver.
// Only video decoders are given it.
int GetBoundedPicture(AVCodecContext* codec, AVFrame* frame, int flags) {
  if (frame->width < 1 || frame->height < 1 || frame->width > kMaxVideoSide || frame->height > kMaxVideoSide)
    return AVERROR_INVALIDDATA;
  return avcodec_default_get_buffer2(codec, frame, flags);
}

void DropResampler(MediaDecoder* d) {
  swr_free(&d->resampler);
  av_channel_layout_uninit(&d->swrLayout);
  d->swrRate = 0;
  d->swrFormat = -1;
}

void CloseStreams(MediaDecoder* d) {
  avcodec_free_context(&d->codec);
  if (d->format) avformat_close_input(&d->format);
  if (d->io) {
    av_freep(&d->io->buffer);
    avio_context_free(&d->io);
  }
  DropResampler(d);
  sws_freeContext(d->scaler);
  d->scaler = nullptr;
  av_freep(&d->converted[0]);
  memset(d->converted, 0, sizeof d->converted);
  memset(d->convertedStride, 0, sizeof d->convertedStride);
  d->streamIndex = -1;
  d->pending.clear();
  d->pendingAt = 0;
  d->draining = false;
  d->badPackets = 0;
  d->lastPictureMs = -1;
}

bool OpenStreams(MediaDecoder* d) {
  d->position = 0;
  if (!d->memory && SeekFile(d->fd, 0, SeekOrigin::Begin) != 0) return false;
  uint8_t* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferBytes));
  if (!buffer) return false;
  d->io = avio_alloc_context(buffer, kIoBufferBytes, 0, d, ReadSource, nullptr, SeekSource);
  if (!d->io) {
    av_free(buffer);
    return false;
  }
  d->format = avformat_alloc_context();
  if (!d->format) return false;
  d->format->pb = d->io;
  d->format->flags |= AVFMT_FLAG_CUSTOM_IO;
  d->format->io_open = RefuseNestedOpen;
  d->format->format_whitelist = av_strdup(kContainers);
  d->format->interrupt_callback.callback = Interrupted;
  d->format->interrupt_callback.opaque = d;
  d->openDeadline = NowSeconds() + kOpenSeconds;
  // On failure avformat_open_input frees the context; the I/O context stays ours.
  if (avformat_open_input(&d->format, nullptr, nullptr, nullptr) < 0) {
    d->format = nullptr;
    d->openDeadline = 0;
    return false;
  }
  bool ok = avformat_find_stream_info(d->format, nullptr) >= 0;
  d->openDeadline = 0;
  if (!ok) return false;
  const AVCodec* decoder = nullptr;
  AVMediaType type = d->kind == MediaStreamKind::Audio ? AVMEDIA_TYPE_AUDIO : AVMEDIA_TYPE_VIDEO;
  d->streamIndex = av_find_best_stream(d->format, type, -1, -1, &decoder, 0);
  if (d->streamIndex < 0 || !decoder) return false;
  AVStream* stream = d->format->streams[d->streamIndex];
  AVCodecParameters* par = stream->codecpar;
  if (d->kind == MediaStreamKind::Video &&
      (par->width < 1 || par->height < 1 || par->width > kMaxVideoSide || par->height > kMaxVideoSide))
    return false;
  d->codec = avcodec_alloc_context3(decoder);
  if (!d->codec || avcodec_parameters_to_context(d->codec, par) < 0) return false;
  d->codec->thread_count = 1;
  if (d->kind == MediaStreamKind::Video) {
    // A size of more pixels than the limit is refused as soon as the stream announces it,
    // before the decoder makes its tables for that size.
    d->codec->get_buffer2 = GetBoundedPicture;
    d->codec->max_pixels = int64_t(kMaxVideoSide) * kMaxVideoSide;
  }
  d->codec->pkt_timebase = stream->time_base;
  if (avcodec_open2(d->codec, decoder, nullptr) < 0) return false;

  MediaSourceInfo& info = d->info;
  info = MediaSourceInfo{};
  if (d->format->duration != AV_NOPTS_VALUE && d->format->duration > 0)
    info.durationMs = d->format->duration / (AV_TIME_BASE / 1000);
  info.sampleRate = par->sample_rate;
  info.channels = par->ch_layout.nb_channels;
  info.width = par->width;
  info.height = par->height;
  strncpy(info.codec, decoder->name ? decoder->name : "", sizeof info.codec - 1);
  AVRational rate = av_guess_frame_rate(d->format, stream, nullptr);
  if (rate.num > 0 && rate.den > 0) {
    double step = 1000.0 * rate.den / rate.num;
    if (step >= 1 && step <= 1000) d->pictureStepMs = step;
  }
  return true;
}

MediaDecoder* Open(MediaDecoder* d) {
  // Damaged files are expected and fail softly: the library need not tell the terminal.
  static bool quiet = [] {
    av_log_set_level(AV_LOG_QUIET);
    return true;
  }();
  (void)quiet;
  d->packet = av_packet_alloc();
  d->frame = av_frame_alloc();
  if (!d->packet || !d->frame || !OpenStreams(d)) {
    CloseMediaDecoder(d);
    return nullptr;
  }
  return d;
}

// Sets the resampler up for the frame's format; false for a source we do not convert.
bool PrepareResampler(MediaDecoder* d, const AVFrame* f) {
  int channels = f->ch_layout.nb_channels;
  if (f->sample_rate < kMinSourceRate || f->sample_rate > kMaxSourceRate) return false;
  if (channels < 1 || channels > kMaxSourceChannels) return false;
  if (f->nb_samples < 0 || f->nb_samples > kMaxFrameSamples) return false;
  if (d->resampler && d->swrRate == f->sample_rate && d->swrFormat == f->format &&
      av_channel_layout_compare(&d->swrLayout, &f->ch_layout) == 0)
    return true;
  DropResampler(d);
  AVChannelLayout in = {};
  if (f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
    av_channel_layout_default(&in, channels);
  } else if (av_channel_layout_copy(&in, &f->ch_layout) < 0) {
    return false;
  }
  AVChannelLayout out = AV_CHANNEL_LAYOUT_STEREO;
  int ok = swr_alloc_set_opts2(&d->resampler, &out, AV_SAMPLE_FMT_S16, kAudioRate, &in, AVSampleFormat(f->format),
                               f->sample_rate, 0, nullptr);
  av_channel_layout_uninit(&in);
  if (ok < 0 || !d->resampler || swr_init(d->resampler) < 0) {
    swr_free(&d->resampler);
    return false;
  }
  av_channel_layout_copy(&d->swrLayout, &f->ch_layout);
  d->swrRate = f->sample_rate;
  d->swrFormat = f->format;
  return true;
}

// Appends the converted frame (or, for null, what the resampler still holds) to pending.
bool Convert(MediaDecoder* d, const AVFrame* f) {
  if (!d->resampler) return f == nullptr;
  int inSamples = f ? f->nb_samples : 0;
  int room = swr_get_out_samples(d->resampler, inSamples);
  if (room < 0) return false;
  if (room == 0) return true;
  if (d->pendingAt == d->pending.size()) {
    d->pending.clear();
    d->pendingAt = 0;
  }
  size_t at = d->pending.size();
  d->pending.resize(at + size_t(room) * 2);
  uint8_t* outPlanes[1] = {reinterpret_cast<uint8_t*>(d->pending.data() + at)};
  int got = swr_convert(d->resampler, outPlanes, room, f ? const_cast<const uint8_t**>(f->extended_data) : nullptr,
                        inSamples);
  if (got < 0) {
    d->pending.resize(at);
    return false;
  }
  d->pending.resize(at + size_t(got) * 2);
  return true;
}

// One step towards the next decoded frame: 1 a frame is in d->frame, 0 try again, -1 the end.
int NextFrame(MediaDecoder* d) {
  if (d->ended) return -1;
  int r = avcodec_receive_frame(d->codec, d->frame);
  if (r == 0) return 1;
  if (r == AVERROR_EOF || r != AVERROR(EAGAIN)) return -1;
  if (d->draining) return -1;  // a decoder that wants input after the end is done
  r = av_read_frame(d->format, d->packet);
  if (r < 0) {
    // The end of the file, or a read that cannot go on: what is decoded so far still plays.
    d->draining = true;
    avcodec_send_packet(d->codec, nullptr);
    return 0;
  }
  if (d->packet->stream_index == d->streamIndex) {
    r = avcodec_send_packet(d->codec, d->packet);
    if (r < 0 && r != AVERROR(EAGAIN)) {
      if (++d->badPackets > kMaxBadPacketsInARow) {
        av_packet_unref(d->packet);
        return -1;
      }
    } else {
      d->badPackets = 0;
    }
  }
  av_packet_unref(d->packet);
  return 0;
}

// The scaler's vector code converts whole groups of pixels and may write up to a group past
// the row's end; its rows are made wide enough for that, and one spare row below them.
bool AllocateConverted(MediaDecoder* d) {
  constexpr int kGroup = 64;
  const int paddedWidth = FFALIGN(d->info.width, kGroup);
  return av_image_alloc(d->converted, d->convertedStride, paddedWidth, d->info.height + 1, AV_PIX_FMT_RGBA,
                        kGroup) >= 0;
}

}  // namespace

MediaDecoder* OpenMediaFile(const char* name, MediaStreamKind kind) {
  std::string path;
  if (!name || !ResolveExisting(name, path)) return nullptr;
  // Regular files only: a pipe or a device could block the first read for ever.
  if (KindOfEntry(path.c_str()) != EntryKind::File) return nullptr;
  int fd = OpenForRead(path.c_str());
  if (fd < 0) return nullptr;
  int64_t size = SizeOfOpenFile(fd);
  if (size < 0) {
    CloseFile(fd);
    return nullptr;
  }
  MediaDecoder* d = new MediaDecoder;
  d->kind = kind;
  d->fd = fd;
  d->size = size;
  return Open(d);
}

MediaDecoder* OpenMediaMemory(const uint8_t* bytes, int64_t size, MediaStreamKind kind) {
  if (!bytes || size < 0) return nullptr;
  MediaDecoder* d = new MediaDecoder;
  d->kind = kind;
  d->memory = bytes;
  d->size = size;
  return Open(d);
}

void CloseMediaDecoder(MediaDecoder* d) {
  if (!d) return;
  CloseStreams(d);
  av_packet_free(&d->packet);
  av_frame_free(&d->frame);
  if (d->fd >= 0) CloseFile(d->fd);
  delete d;
}

MediaSourceInfo DescribeMedia(const MediaDecoder* d) { return d ? d->info : MediaSourceInfo{}; }

int32_t ReadAudioFrames(MediaDecoder* d, int16_t* out, int32_t maxFrames) {
  if (!d || !out || maxFrames <= 0 || d->kind != MediaStreamKind::Audio || !d->codec) return 0;
  int32_t written = 0;
  while (written < maxFrames) {
    if (d->pendingAt < d->pending.size()) {
      size_t frames = (d->pending.size() - d->pendingAt) / 2;
      size_t take = frames < size_t(maxFrames - written) ? frames : size_t(maxFrames - written);
      memcpy(out + size_t(written) * 2, d->pending.data() + d->pendingAt, take * 4);
      d->pendingAt += take * 2;
      written += int32_t(take);
      continue;
    }
    if (d->ended || d->interrupted.load(std::memory_order_relaxed)) break;
    int r = NextFrame(d);
    if (r == 1) {
      bool ok = PrepareResampler(d, d->frame) && Convert(d, d->frame);
      av_frame_unref(d->frame);
      if (!ok) d->ended = true;
    } else if (r < 0) {
      Convert(d, nullptr);  // the resampler's last few frames
      d->ended = true;
    }
  }
  return written;
}

bool ReadVideoPicture(MediaDecoder* d, uint8_t* rgba, double& timeMs) {
  if (!d || !rgba || d->kind != MediaStreamKind::Video || !d->codec) return false;
  while (!d->ended && !d->interrupted.load(std::memory_order_relaxed)) {
    int r = NextFrame(d);
    if (r < 0) {
      d->ended = true;
      break;
    }
    if (r == 0) continue;
    AVFrame* f = d->frame;
    bool usable = f->width >= 1 && f->height >= 1 && f->width <= kMaxVideoSide && f->height <= kMaxVideoSide &&
                  f->format >= 0;
    if (usable) {
      d->scaler = sws_getCachedContext(d->scaler, f->width, f->height, AVPixelFormat(f->format), d->info.width,
                                       d->info.height, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
      usable = d->scaler != nullptr;
    }
    if (usable && !d->converted[0]) usable = AllocateConverted(d);
    if (usable) {
      usable = sws_scale(d->scaler, f->data, f->linesize, 0, f->height, d->converted, d->convertedStride) ==
               d->info.height;
    }
    if (usable) {
      const size_t row = size_t(d->info.width) * 4;
      for (int32_t y = 0; y < d->info.height; ++y)
        memcpy(rgba + row * size_t(y), d->converted[0] + size_t(d->convertedStride[0]) * size_t(y), row);
    }
    if (usable) {
      AVStream* stream = d->format->streams[d->streamIndex];
      int64_t stamp = f->best_effort_timestamp;
      double ms;
      if (stamp == AV_NOPTS_VALUE) {
        ms = d->lastPictureMs < 0 ? 0 : d->lastPictureMs + d->pictureStepMs;
      } else {
        if (stream->start_time != AV_NOPTS_VALUE) stamp -= stream->start_time;
        ms = double(stamp) * av_q2d(stream->time_base) * 1000.0;
        if (!(ms >= 0)) ms = 0;
      }
      d->lastPictureMs = ms;
      timeMs = ms;
    }
    av_frame_unref(f);
    if (usable) return true;
  }
  return false;
}

bool RewindMedia(MediaDecoder* d) {
  if (!d) return false;
  if (d->interrupted.load()) return false;
  if (d->format && d->codec) {
    // Back to the first packet; a stream that cannot seek is opened anew instead.
    if (av_seek_frame(d->format, -1, 0, AVSEEK_FLAG_BACKWARD) >= 0) {
      avcodec_flush_buffers(d->codec);
      // Set up again, the resampler starts with nothing held back and keeps the filter it
      // built for these rates, so a looping piece does not build it anew each time round.
      if (d->resampler && swr_init(d->resampler) < 0) DropResampler(d);
      d->pending.clear();
      d->pendingAt = 0;
      d->draining = false;
      d->ended = false;
      d->badPackets = 0;
      d->lastPictureMs = -1;
      return true;
    }
  }
  CloseStreams(d);
  d->ended = !OpenStreams(d);
  return !d->ended;
}

void InterruptMediaDecoder(MediaDecoder* d) {
  if (d) d->interrupted.store(true);
}

}  // namespace platform
