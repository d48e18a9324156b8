// Unpacking a 16 MiB entry against the bare lzo1x_decompress_safe on the same stream in this
// process (its output block made once: the library at its best) and a plain memory copy;
// lookups in an archive of 10,000 entries.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <lzo/lzo1x.h>

#include "system/media_archive.h"

namespace {

constexpr int32_t kBigBytes = 16 << 20;
constexpr int kManyEntries = 10000;

std::string big;        // the 16 MiB entry's bytes
std::string bigEntry;   // its packed entry: i32 size + stream

void Le32(std::string& out, int32_t v) {
  for (int i = 0; i < 4; ++i) out += char(uint32_t(v) >> (8 * i));
}

void WriteFile(const char* name, const std::string& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

std::string Pack(const std::string& data) {
  ArchiveCodec codec;
  int32_t n = codec.Encode(reinterpret_cast<const uint8_t*>(data.data()), int32_t(data.size()));
  if (n <= 0) abort();
  return std::string(reinterpret_cast<char*>(codec.output->bytes.get()), size_t(n));
}

// Entries first, then the directory, its end byte and the trailer.
std::string Archive(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string data, directory;
  for (const auto& [name, entry] : entries) {
    directory += char(name.size());
    directory += name;
    Le32(directory, int32_t(data.size()));
    Le32(directory, int32_t(entry.size()));
    data += entry;
  }
  int32_t at = int32_t(data.size());
  data += directory;
  data += '\0';
  data += "sbX";
  Le32(data, at);
  return data;
}

std::string EntryName(int i) {
  char name[32];
  snprintf(name, sizeof name, "entry%05d.dat", i);
  return name;
}

void Prepare() {
  // Game-like data: records of text and numbers with some noise, about 2:1 under LZO1X-1.
  std::mt19937 gen(7);
  big.reserve(kBigBytes);
  while (big.size() < size_t(kBigBytes)) {
    char line[96];
    snprintf(line, sizeof line, "vertex %u %u %u normal %u\n", unsigned(gen() % 1000), unsigned(gen() % 1000),
             unsigned(gen() % 1000), unsigned(gen() % 8));
    big += line;
  }
  big.resize(kBigBytes);
  bigEntry = Pack(big);
  // Not named big.bin: a loose file of the entry's name would win over the archive.
  WriteFile("big.data", big);
  WriteFile("big.sbx", Archive({{"big.bin", bigEntry}}));
  std::vector<std::pair<std::string, std::string>> many;
  for (int i = 0; i < kManyEntries; ++i) many.push_back({EntryName(i), Pack("[entry]\nnumber=" + std::to_string(i) + "\n")});
  WriteFile("many.sbx", Archive(many));
  fprintf(stderr, "16 MiB entry packs to %zu bytes\n", bigEntry.size());
}

void UnpackEntry(benchmark::State& state) {
  for (auto _ : state) {
    ArchiveCodec codec;
    if (!codec.Unpack(reinterpret_cast<const uint8_t*>(bigEntry.data()), int32_t(bigEntry.size()))) abort();
    benchmark::DoNotOptimize(codec.output->bytes.get());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kBigBytes);
}
BENCHMARK(UnpackEntry)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole lookup: open, trailer, directory, read the entry, unpack into a memory file.
void ResolveBigEntry(benchmark::State& state) {
  ArchiveHandle* handle = CreateArchiveHandle();
  MountArchive(handle, "big.sbx");
  char output[1024];
  for (auto _ : state)
    if (!ResolveMediaFile(handle, "big.bin", output, state.range(0) != 0)) abort();
  DestroyArchiveHandle(handle);
  state.SetBytesProcessed(int64_t(state.iterations()) * kBigBytes);
}
BENCHMARK(ResolveBigEntry)->ArgName("memory")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same stream through the library alone, into a block made once.
void BareLzoDecompress(benchmark::State& state) {
  if (lzo_init() != LZO_E_OK) abort();
  std::vector<uint8_t> to(kBigBytes);
  const auto* stream = reinterpret_cast<const uint8_t*>(bigEntry.data()) + 4;
  for (auto _ : state) {
    lzo_uint produced = kBigBytes;
    if (lzo1x_decompress_safe(stream, lzo_uint(bigEntry.size() - 4), to.data(), &produced, nullptr) != LZO_E_OK ||
        produced != lzo_uint(kBigBytes))
      abort();
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kBigBytes);
}
BENCHMARK(BareLzoDecompress)->Unit(benchmark::kMillisecond)->UseRealTime();

void MemoryCopy(benchmark::State& state) {
  std::vector<char> to(kBigBytes);
  for (auto _ : state) {
    memcpy(to.data(), big.data(), kBigBytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kBigBytes);
}
BENCHMARK(MemoryCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

// One lookup by name: the first, middle and last entry, and a name that is not there.
void LookupAmong10000(benchmark::State& state) {
  ArchiveHandle* handle = CreateArchiveHandle();
  MountArchive(handle, "many.sbx");
  std::string name = state.range(0) < kManyEntries ? EntryName(int(state.range(0))) : "missing.dat";
  bool expected = state.range(0) < kManyEntries;
  char output[1024];
  for (auto _ : state)
    if (ResolveMediaFile(handle, name.c_str(), output, true) != expected) abort();
  DestroyArchiveHandle(handle);
}
BENCHMARK(LookupAmong10000)->ArgName("entry")->Arg(0)->Arg(5000)->Arg(9999)->Arg(kManyEntries)
    ->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  char pattern[] = "/tmp/archive_bench.XXXXXX";
  if (!mkdtemp(pattern) || chdir(pattern) != 0) return 1;
  std::filesystem::create_directory("tmp");
  setenv("TMPDIR", (std::string(pattern) + "/tmp").c_str(), 1);
  Prepare();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::current_path("/");
  std::filesystem::remove_all(pattern);
  return 0;
}
