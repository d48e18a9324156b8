// Mixer cost: one second of output (22050 frames) with 32 buffers playing, rendered in the
// 512-frame blocks the audio device asks for. Rate conversion: one second of 16-bit stereo
// at another rate turned into 22050 Hz by the sound loader's converter and, as references,
// by libswresample called plainly with the converter's own settings (no decoding of the
// file's bytes): handed the whole second in one call, and in the pieces the library does
// best with; and by the library's default filter in those pieces, which is cheaper but
// neither flat to 0.9 of the Nyquist frequency nor 60 dB down above it. The figure to quote
// is BM_ConvertBesideLibrary's ratio: the converter and the library in turns, in one run.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "bench/turns.h"
#include "bench/wave_bytes.h"
#include "devices/sound_device.h"
#include "devices/wave_file.h"
#include "platform/rate_conversion.h"
#include "system/memory_files.h"

namespace {

// Two seconds of a 16-bit stereo sound at 22050 Hz.
std::string TestWave() {
  return benchwave::StereoWave(
      22050, 44100, [](int i) { return (i * 131) % 20000 - 10000; }, [](int i) { return (i * 71) % 16000 - 8000; });
}

void BM_MixOneSecond(benchmark::State& state) {
  const int voices = int(state.range(0));
  SoundDevice device;
  device.InitOffline();
  std::string wave = TestWave();
  auto block = NewMemoryBlock(int32_t(wave.size()));
  memcpy(block->bytes.get(), wave.data(), wave.size());
  EngineString name = RegisterMemoryFile(block);
  std::vector<SoundSlot> slots(size_t(voices + 3) / 4);
  for (SoundSlot& s : slots) s.Load(&device, name.c_str(), 4);
  for (int v = 0; v < voices; ++v) slots[size_t(v / 4)].Play((v % 9 - 4) * 2000, 40 + v, kSoundPlayLooping);
  if (device.mixer.PlayingCount() != voices) state.SkipWithError("not every buffer plays");
  std::vector<int16_t> out(512 * 2);
  for (auto _ : state) {
    for (int done = 0; done < 22050; done += 512)
      device.mixer.Mix(out.data(), 512 < 22050 - done ? 512 : 22050 - done);
    benchmark::DoNotOptimize(out.data());
  }
  // Seconds of audio mixed per second of one core.
  state.counters["realtime_x"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  for (SoundSlot& s : slots) s.Stop(-1);
  WithdrawMemoryFile(name.c_str());
}
BENCHMARK(BM_MixOneSecond)->Arg(1)->Arg(32)->Unit(benchmark::kMicrosecond);

// One second of two tones, 16-bit stereo, at the given rate.
std::vector<int16_t> TwoTones(int rate) {
  std::vector<int16_t> v(size_t(rate) * 2);
  for (int i = 0; i < rate; ++i) {
    v[size_t(i) * 2] = int16_t(12000 * std::sin(i * 2 * M_PI * 1000.0 / rate));
    v[size_t(i) * 2 + 1] = int16_t(12000 * std::sin(i * 2 * M_PI * 7000.0 / rate));
  }
  return v;
}

// The sound loader's converter on one second at the given rate, into out.
struct EngineSecond {
  explicit EngineSecond(int rate)
      : rate(rate), in(TwoTones(rate)), format{2, rate, 16, 4},
        frames(ConvertedFrameCount(format, int32_t(in.size() * 2))), out(size_t(frames) * 2) {}
  void Convert() {
    SampleConverter c(format, out.data(), frames);
    c.Put(reinterpret_cast<const uint8_t*>(in.data()), rate);
    c.Finish();
    benchmark::DoNotOptimize(out.data());
  }
  int rate;
  std::vector<int16_t> in;
  SoundBufferFormat format;
  int64_t frames;
  std::vector<int16_t> out;
};

void BM_ConvertOneSecond(benchmark::State& state) {
  EngineSecond engine(int(state.range(0)));
  for (auto _ : state) engine.Convert();
  state.counters["realtime_x"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ConvertOneSecond)->Arg(44100)->Arg(48000)->Arg(11025)->Unit(benchmark::kMicrosecond);

// libswresample called plainly on one second at the given rate: input frames per call (the
// whole second when piece is the rate), the converter's own settings or the library's
// defaults; out grows on the first call to what the second and the library's tail take.
// False when the library cannot be set up.
bool PlainSwresampleSecond(int rate, int piece, bool own, const std::vector<int16_t>& in, std::vector<int16_t>& out) {
  AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
  SwrContext* swr = nullptr;
  bool made = swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_S16, 22050, &stereo, AV_SAMPLE_FMT_S16, rate, 0,
                                  nullptr) >= 0;
  if (made && own)
    made = av_opt_set_int(swr, "filter_size", platform::kRateFilterSize, 0) >= 0 &&
           av_opt_set_int(swr, "phase_shift", platform::kRatePhaseShift, 0) >= 0 &&
           av_opt_set_int(swr, "linear_interp", 1, 0) >= 0 && av_opt_set_int(swr, "exact_rational", 1, 0) >= 0 &&
           av_opt_set_double(swr, "cutoff", platform::kRateCutoff, 0) >= 0 &&
           av_opt_set_int(swr, "filter_type", SWR_FILTER_TYPE_KAISER, 0) >= 0 &&
           av_opt_set_double(swr, "kaiser_beta", platform::kRateKaiserBeta, 0) >= 0 &&
           av_opt_set_int(swr, "internal_sample_fmt", AV_SAMPLE_FMT_FLTP, 0) >= 0;
  if (!made || swr_init(swr) < 0) {
    swr_free(&swr);
    return false;
  }
  // The same output room every call: the library sizes its own buffers by the room it is
  // given and makes them anew when it changes.
  const int room = swr_get_out_samples(swr, piece);
  if (room <= 0) {
    swr_free(&swr);
    return false;
  }
  if (out.size() < size_t(22050 + 1024 + room) * 2) out.resize(size_t(22050 + 1024 + room) * 2);
  int got = 0;
  for (int at = 0; at < rate; at += piece) {
    const int n = rate - at < piece ? rate - at : piece;
    uint8_t* o[1] = {reinterpret_cast<uint8_t*>(out.data() + size_t(got) * 2)};
    const uint8_t* i[1] = {reinterpret_cast<const uint8_t*>(in.data() + size_t(at) * 2)};
    int made_now = swr_convert(swr, o, room, i, n);
    if (made_now > 0) got += made_now;
  }
  uint8_t* rest[1] = {reinterpret_cast<uint8_t*>(out.data() + size_t(got) * 2)};
  swr_convert(swr, rest, room, nullptr, 0);
  swr_free(&swr);
  return true;
}

// Arguments: rate; input frames per call (0: the whole second); 1 for the converter's own
// settings, 0 for the library's defaults.
void BM_ConvertOneSecondSwresample(benchmark::State& state) {
  const int rate = int(state.range(0));
  const int piece = state.range(1) > 0 ? int(state.range(1)) : rate;
  const bool own = state.range(2) != 0;
  std::vector<int16_t> in = TwoTones(rate);
  std::vector<int16_t> out;
  for (auto _ : state) {
    if (!PlainSwresampleSecond(rate, piece, own, in, out)) {
      state.SkipWithError("no resampler");
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["realtime_x"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ConvertOneSecondSwresample)
    ->ArgNames({"rate", "piece", "own_settings"})
    ->ArgsProduct({{44100, 48000, 11025}, {0, platform::kRateConverterPiece}, {1}})
    ->ArgsProduct({{44100, 48000, 11025}, {platform::kRateConverterPiece}, {0}})
    ->Unit(benchmark::kMicrosecond);

// The sound loader's converter and the library at the converter's settings in the same
// pieces, taking turns within each iteration, so that a machine that slows down or speeds
// up meanwhile does so for both: "ratio" is the engine's time over the library's.
void BM_ConvertBesideLibrary(benchmark::State& state) {
  EngineSecond engine(int(state.range(0)));
  std::vector<int16_t> libraryOut;
  benchturns::Turns turns;
  for (auto _ : state) {
    turns.Start();
    engine.Convert();
    turns.EngineDone();
    if (!PlainSwresampleSecond(engine.rate, platform::kRateConverterPiece, true, engine.in, libraryOut)) {
      state.SkipWithError("no resampler");
      break;
    }
    benchmark::DoNotOptimize(libraryOut.data());
    turns.ReferenceDone(state);
  }
  turns.Report(state, "library_us");
}
BENCHMARK(BM_ConvertBesideLibrary)->Arg(44100)->Arg(48000)->Arg(11025)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
