// Files: reading a 64 MiB text file line by line through a channel against a plain fgets
// loop, INI lookups in a document of 10,000 keys, and INI loads at n and 4n (of one-key
// sections, and of one section) beside a plain line split of the same file, with the heap a
// load takes at its peak and keeps, per byte of the file.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <new>
#include <random>
#include <string>

#include "system/file_channels.h"
#include "system/ini_document.h"

// Heap accounting: every allocation of the program goes through these, so a load's peak and
// what it keeps can be read around it.
namespace {
std::atomic<int64_t> HeapInUse{0};
std::atomic<int64_t> HeapPeak{0};
void* Counted(size_t n) {
  void* p = malloc(n ? n : 1);
  if (!p) return nullptr;
  int64_t now = HeapInUse += int64_t(malloc_usable_size(p));
  for (int64_t peak = HeapPeak.load(); now > peak && !HeapPeak.compare_exchange_weak(peak, now);) {
  }
  return p;
}
void Uncounted(void* p) {
  if (!p) return;
  HeapInUse -= int64_t(malloc_usable_size(p));
  free(p);
}
}  // namespace

void* operator new(size_t n) {
  if (void* p = Counted(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t n) { return operator new(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept { return Counted(n); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return Counted(n); }
void operator delete(void* p) noexcept { Uncounted(p); }
void operator delete[](void* p) noexcept { Uncounted(p); }
void operator delete(void* p, size_t) noexcept { Uncounted(p); }
void operator delete[](void* p, size_t) noexcept { Uncounted(p); }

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

// INI files at n and 4n: one-key sections ("[Level000123]" and one pair) or one section of
// n pairs.
constexpr int kIniN = 25000;

const std::string& IniFile(int kind, int n) {
  static std::map<std::pair<int, int>, std::string> files;
  std::string& name = files[{kind, n}];
  if (!name.empty()) return name;
  name = TheFixture().folder + "/load" + std::to_string(kind) + "_" + std::to_string(n) + ".ini";
  FILE* f = fopen(name.c_str(), "wb");
  if (kind == 1) fprintf(f, "[Levels]\r\n");
  for (int i = 0; i < n; ++i) {
    if (kind == 0) fprintf(f, "[Level%06d]\r\n", i);
    fprintf(f, "BestTime%06d=%d\r\n", i, 100000 + i * 7);
  }
  fclose(f);
  return name;
}

int64_t SizeOf(const std::string& name) { return int64_t(std::filesystem::file_size(name)); }

// Arguments: kind (0 one-key sections, 1 one section), multiple of kIniN (1 or 4).
void BM_IniLoad(benchmark::State& state) {
  const std::string& file = IniFile(int(state.range(0)), kIniN * int(state.range(1)));
  EngineString name(file.c_str());
  double peak = 0, held = 0;
  for (auto _ : state) {
    int64_t before = HeapInUse.load();
    HeapPeak = before;
    {
      IniDocument d;
      d.Load(name);
      held = double(HeapInUse.load() - before);
      peak = double(HeapPeak.load() - before);
      benchmark::DoNotOptimize(d.sections.count);
    }
  }
  const double bytes = double(SizeOf(file));
  state.counters["peak_per_byte"] = peak / bytes;
  state.counters["held_per_byte"] = held / bytes;
  state.SetBytesProcessed(int64_t(state.iterations()) * SizeOf(file));
}
BENCHMARK(BM_IniLoad)->ArgNames({"one_section", "n"})->Args({0, 1})->Args({0, 4})->Args({1, 1})->Args({1, 4})
    ->Unit(benchmark::kMillisecond);

// The reference: the same file read line by line and split at its "=".
void BM_PlainLineSplit(benchmark::State& state) {
  const std::string& file = IniFile(int(state.range(0)), kIniN * int(state.range(1)));
  for (auto _ : state) {
    FILE* f = fopen(file.c_str(), "rb");
    char line[1024];
    int64_t pairs = 0;
    while (fgets(line, sizeof line, f))
      if (line[0] != '[' && strchr(line, '=')) ++pairs;
    fclose(f);
    benchmark::DoNotOptimize(pairs);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * SizeOf(file));
}
BENCHMARK(BM_PlainLineSplit)->ArgNames({"one_section", "n"})->Args({0, 1})->Args({0, 4})->Args({1, 1})->Args({1, 4})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
