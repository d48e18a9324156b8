// Mixer cost: one second of output (22050 frames) with 32 buffers playing, rendered in the
// 512-frame blocks the audio device asks for.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "devices/sound_device.h"
#include "system/memory_files.h"

namespace {

std::string Le16(uint32_t v) { return std::string{char(v & 255), char((v >> 8) & 255)}; }
std::string Le32(uint32_t v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }

// Two seconds of a 16-bit stereo sound at 22050 Hz.
std::string TestWave() {
  std::string data;
  for (int i = 0; i < 44100; ++i)
    data += Le16(uint16_t((i * 131) % 20000 - 10000)) + Le16(uint16_t((i * 71) % 16000 - 8000));
  std::string fmt = Le16(1) + Le16(2) + Le32(22050) + Le32(88200) + Le16(4) + Le16(16);
  std::string chunks = "fmt " + Le32(16) + fmt + "data" + Le32(uint32_t(data.size())) + data;
  return "RIFF" + Le32(uint32_t(chunks.size() + 4)) + "WAVE" + chunks;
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

}  // namespace

BENCHMARK_MAIN();
