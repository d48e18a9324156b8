// Files: reading a 64 MiB text file line by line through a channel against a plain fgets
// loop, and INI lookups in a document of 10,000 keys.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "system/file_channels.h"
#include "system/ini_document.h"

namespace {

struct Fixture {
  std::string folder;
  std::string text;  // 64 MiB of lines
  std::string ini;   // 10,000 keys
  Fixture() {
    char path[] = "/tmp/brindle-bench-XXXXXX";
    if (!mkdtemp(path)) abort();
    folder = path;
    std::mt19937 rng(7);
    std::string all;
    all.reserve(64u << 20);
    while (all.size() < (64u << 20)) {
      size_t n = rng() % 120;
      for (size_t i = 0; i < n; ++i) all += char('a' + rng() % 26);
      all += (rng() % 2) ? "\r\n" : "\n";
    }
    text = folder + "/lines.txt";
    FILE* f = fopen(text.c_str(), "wb");
    fwrite(all.data(), 1, all.size(), f);
    fclose(f);
    ini = folder + "/keys.ini";
    f = fopen(ini.c_str(), "wb");
    for (int s = 0; s < 100; ++s) {
      fprintf(f, "[Section%d]\r\n", s);
      for (int k = 0; k < 100; ++k) fprintf(f, "Key%d = value %d\r\n", k, s * 100 + k);
    }
    fclose(f);
  }
  ~Fixture() {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
};

Fixture& TheFixture() {
  static Fixture f;
  return f;
}

void BM_ChannelReadLine64MiB(benchmark::State& state) {
  const std::string& name = TheFixture().text;
  int64_t bytes = 0;
  for (auto _ : state) {
    if (!OpenFileChannel(1, EngineString(name.c_str()), 1)) state.SkipWithError("open");
    EngineString line;
    int64_t lines = 0;
    while (!FileChannelAtEnd(1)) {
      ChannelReadLine(1, line);
      ++lines;
    }
    bytes += FileChannelPosition(1);
    CloseFileChannel(1);
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_ChannelReadLine64MiB)->Unit(benchmark::kMillisecond);

void BM_FgetsReadLine64MiB(benchmark::State& state) {
  const std::string& name = TheFixture().text;
  int64_t bytes = 0;
  for (auto _ : state) {
    FILE* f = fopen(name.c_str(), "rb");
    char line[1025];
    int64_t lines = 0;
    while (fgets(line, sizeof line, f)) ++lines;
    bytes += ftell(f);
    fclose(f);
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_FgetsReadLine64MiB)->Unit(benchmark::kMillisecond);

void BM_IniLoad10000Keys(benchmark::State& state) {
  EngineString name(TheFixture().ini.c_str());
  for (auto _ : state) {
    IniDocument d;
    d.Load(name);
    benchmark::DoNotOptimize(d.sections.count);
  }
}
BENCHMARK(BM_IniLoad10000Keys)->Unit(benchmark::kMillisecond);

void BM_IniLookupEachOf10000Keys(benchmark::State& state) {
  IniDocument d;
  d.Load(EngineString(TheFixture().ini.c_str()));
  std::vector<std::pair<EngineString, EngineString>> keys;
  for (int s = 0; s < 100; ++s)
    for (int k = 0; k < 100; ++k)
      keys.emplace_back(EngineString(("section" + std::to_string(s)).c_str()),
                        EngineString(("KEY" + std::to_string(k)).c_str()));
  EngineString fallback("none");
  for (auto _ : state) {
    for (auto& [section, key] : keys) {
      EngineString v = d.GetValue(section, key, fallback);
      benchmark::DoNotOptimize(v.data);
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(keys.size()));
}
BENCHMARK(BM_IniLookupEachOf10000Keys)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
