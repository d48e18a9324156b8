// Random draws and cipher throughput.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "runtime/blowfish_cipher.h"
#include "runtime/random_numbers.h"
#include "runtime/text_cipher.h"

namespace {

// The game draws about 300 of these per frame.
void BM_RandomInt(benchmark::State& state) {
  IsaacSeed(1);
  int64_t sum = 0;
  for (auto _ : state) sum += RandomInt(99);
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RandomInt);

// ECB over a 1024-byte buffer in place, the size openssl speed is asked for.
void BM_BlowfishEncode1024(benchmark::State& state) {
  BlowfishCipher cipher;
  const char key[] = "benchmark key";
  cipher.SetKey(reinterpret_cast<const uint8_t*>(key), int32_t(strlen(key)));
  uint8_t buffer[1024];
  for (int i = 0; i < 1024; ++i) buffer[i] = uint8_t(i);
  for (auto _ : state) {
    cipher.Encode(buffer, buffer, 1024);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_BlowfishEncode1024);

void BM_BlowfishSetKey(benchmark::State& state) {
  BlowfishCipher cipher;
  const char key[] = "benchmark key";
  for (auto _ : state) {
    cipher.SetKey(reinterpret_cast<const uint8_t*>(key), int32_t(strlen(key)));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_BlowfishSetKey);

// A high-score line as the game enciphers it: keying dominates.
void BM_EncryptStringLine(benchmark::State& state) {
  EngineString key("abcde");
  EngineString text("PLAYER ONE 0001200");
  for (auto _ : state) benchmark::DoNotOptimize(EncryptString(key, text));
}
BENCHMARK(BM_EncryptStringLine);

}  // namespace

BENCHMARK_MAIN();
