/*
 * Converts interleaved 16-bit stereo from one sample rate to another through libswresample. A
 * converter holds back samples between calls, so it serves one continuous stream whose blocks
 * arrive in order. For each block the caller can ask RateConverterRoom for the space needed and
 * then call ConvertRate; null input at the end draws out what is still held.
 */
#include "platform/rate_conversion.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace platform {

struct RateConverter {
  SwrContext* context = nullptr;
};

RateConverter* OpenRateConverter(int32_t inRate, int32_t outRate) {
  if (inRate <= 0 || outRate <= 0) return nullptr;
  SwrContext* s = nullptr;
  AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
  if (swr_alloc_set_opts2(&s, &stereo, AV_SAMPLE_FMT_S16, outRate, &stereo, AV_SAMPLE_FMT_S16, inRate, 0, nullptr) < 0 ||
      !s)
    return nullptr;
  // The options must precede swr_init, which builds the filter from them. One refused option makes
  // the opening fail.
  bool set = av_opt_set_int(s, "filter_size", kRateFilterSize, 0) >= 0 &&
             av_opt_set_int(s, "phase_shift", kRatePhaseShift, 0) >= 0 &&
             av_opt_set_int(s, "linear_interp", 1, 0) >= 0 && av_opt_set_int(s, "exact_rational", 1, 0) >= 0 &&
             av_opt_set_double(s, "cutoff", kRateCutoff, 0) >= 0 &&
             av_opt_set_int(s, "filter_type", SWR_FILTER_TYPE_KAISER, 0) >= 0 &&
             av_opt_set_double(s, "kaiser_beta", kRateKaiserBeta, 0) >= 0 &&
             av_opt_set_int(s, "internal_sample_fmt", AV_SAMPLE_FMT_FLTP, 0) >= 0;
  if (!set || swr_init(s) < 0) {
    swr_free(&s);
    return nullptr;
  }
  auto* c = new RateConverter;
  c->context = s;
  return c;
}

void CloseRateConverter(RateConverter* c) {
  if (!c) return;
  swr_free(&c->context);
  delete c;
}

// An upper bound in frames that counts held-back input too; the conversion may yield fewer.
int32_t RateConverterRoom(RateConverter* c, int32_t inFrames) {
  if (!c || inFrames < 0) return -1;
  int room = swr_get_out_samples(c->context, inFrames);
  return room < 0 ? -1 : int32_t(room);
}

// Counts are in frames of two samples. Output beyond outRoom stays in the context for a later
// call.
int32_t ConvertRate(RateConverter* c, const int16_t* in, int32_t inFrames, int16_t* out, int32_t outRoom) {
  if (!c || outRoom < 0 || (in && inFrames < 0)) return -1;
  const uint8_t* inPlanes[1] = {reinterpret_cast<const uint8_t*>(in)};
  uint8_t* outPlanes[1] = {reinterpret_cast<uint8_t*>(out)};
  int got = swr_convert(c->context, outPlanes, outRoom, in ? inPlanes : nullptr, in ? inFrames : 0);
  return got < 0 ? -1 : int32_t(got);
}

}  // namespace platform
