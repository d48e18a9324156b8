// Searching and replacing in large texts, and the number scan.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "runtime/number_text.h"
#include "runtime/text_functions.h"

namespace {

// The generator starts from the fixed seed 7, so each run searches the same text and timings stay
// comparable.
std::string RandomLetters(size_t n) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> letter('a', 'z');
  std::string s(n, ' ');
  for (char& c : s) c = char(letter(rng));
  return s;
}

void BM_FindBytesMiss(benchmark::State& state) {
  std::string hay = RandomLetters(1 << 20);
  // The text holds only lowercase letters, so a needle of Q characters never matches and each
  // search must cover the whole text.
  std::string needle(size_t(state.range(0)), 'Q');
  for (auto _ : state)
    benchmark::DoNotOptimize(FindBytes(hay.data(), uint32_t(hay.size()), needle.data(), uint32_t(needle.size())));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(hay.size()));
}
BENCHMARK(BM_FindBytesMiss)->Arg(4)->Arg(16)->Arg(64);

void BM_ReplaceAllGrowing(benchmark::State& state) {
  std::string text = RandomLetters(1 << 20);
  EngineString s = EngineString::FromBytes(text.data(), int32_t(text.size()));
  // Roughly one letter in 26 is an e, so a megabyte of text has about 40,000 matches, each adding
  // two bytes.
  EngineString find("e"), replacement("<e>");
  for (auto _ : state) benchmark::DoNotOptimize(ReplaceAll(s, find, replacement));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_ReplaceAllGrowing);

void BM_ParseNumberPrefix(benchmark::State& state) {
  const char* texts[] = {"12345", "-3.25e-7", "  0.1", "1e308", "abc"};
  for (auto _ : state)
    for (const char* t : texts) benchmark::DoNotOptimize(ParseNumberPrefix(t));
  // The 5 is the length of texts and must change with it, or the reported rate is off.
  state.SetItemsProcessed(int64_t(state.iterations()) * 5);
}
BENCHMARK(BM_ParseNumberPrefix);

}  // namespace

BENCHMARK_MAIN();
