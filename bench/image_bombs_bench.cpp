// Small files that cost a reader far more than their picture, beside the plain file of the
// same picture, in the same run: a chunk that claims almost 2 GiB and 300 text chunks of
// 7 MiB each around a 4x4 PNG, and an 8000 x 8000 progressive JPEG with a scan repeated 490
// times (a refinement, as cjpeg made it, and a first scan of a picture of zeros). Prints,
// before the timings, what each load costs in memory (in a child of its own: the growth of
// the address space and of the resident set), and after them the time of each against its
// plain file.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "frame/image_files.h"
#include "tests/support/process_memory_testsupport.h"

namespace {

const char* kFolder = "bench_image_bombs";

struct Pair {
  const char* bomb;
  const char* plain;
};
const Pair kPairs[] = {
    {"claim_text.png", "plain_4x4.png"},
    {"ztxt_300x7m.png", "plain_4x4.png"},
    {"content_repeated_8000.jpg", "content_8000.jpg"},
    {"first_repeated_8000.jpg", "full_8000.jpg"},
};

std::string Path(const char* file) { return std::string(kFolder) + "/" + file; }

bool Load(const char* file) {
  RgbaImage image;
  const bool ok = LoadImageFile(image, Path(file).c_str(), kNoColourKey, BudgetImageLimits());
  ReleaseImage(image);
  return ok;
}

struct Cost {
  int loaded = -1;
  int64_t addressSpace = 0;  // growth of the peak address space over the load
  int64_t resident = 0;      // growth of the peak resident set
};

// One load in a child: its peaks start where the parent is, and nothing stays behind.
Cost MeasureLoad(const char* file) {
  Cost cost;
  int fds[2];
  if (pipe(fds) != 0) return cost;
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    const int clear = open("/proc/self/clear_refs", O_WRONLY);
    if (clear >= 0) {
      // Resets the resident peak to what is resident now.
      if (write(clear, "5", 1) != 1) _exit(2);
      close(clear);
    }
    Cost c;
    const int64_t size = ProcessStatusBytes("VmSize:"), resident = ProcessStatusBytes("VmRSS:");
    c.loaded = Load(file);
    c.addressSpace = ProcessStatusBytes("VmPeak:") - size;
    c.resident = ProcessStatusBytes("VmHWM:") - resident;
    _exit(write(fds[1], &c, sizeof c) == ssize_t(sizeof c) ? 0 : 1);
  }
  close(fds[1]);
  if (child > 0 && read(fds[0], &cost, sizeof cost) != ssize_t(sizeof cost)) cost = Cost{};
  close(fds[0]);
  if (child > 0) waitpid(child, nullptr, 0);
  return cost;
}

void LoadFile(benchmark::State& state, const char* file) {
  bool ok = false;
  for (auto _ : state) {
    ok = Load(file);
    benchmark::DoNotOptimize(ok);
  }
  state.SetLabel(ok ? "loaded" : "refused");
}

class MeanReporter : public benchmark::ConsoleReporter {
 public:
  MeanReporter() : ConsoleReporter(OO_None) {}  // plain text: the table is read in logs
  std::map<std::string, double> seconds;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration) seconds[r.benchmark_name()] = r.real_accumulated_time / double(r.iterations);
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::string command = std::string("/usr/bin/python3 " BOMB_SCRIPT " ") + kFolder;
  std::vector<const char*> files;
  for (const Pair& p : kPairs)
    for (const char* f : {p.bomb, p.plain}) {
      bool seen = false;
      for (const char* g : files) seen = seen || strcmp(f, g) == 0;
      if (!seen) files.push_back(f);
    }
  for (const char* f : files) command += std::string(" ") + f;
  if (system(command.c_str()) != 0) {
    fprintf(stderr, "cannot make the files: %s\n", command.c_str());
    return 1;
  }

  const double kMiB = 1024.0 * 1024.0;
  printf("%-28s %-8s %14s %14s\n", "file", "result", "address MiB", "resident MiB");
  std::map<std::string, Cost> costs;
  for (const char* f : files) {
    const Cost c = MeasureLoad(f);
    costs[f] = c;
    printf("%-28s %-8s %14.1f %14.1f\n", f, c.loaded < 0 ? "failed" : c.loaded ? "loaded" : "refused",
           double(c.addressSpace) / kMiB, double(c.resident) / kMiB);
  }
  for (const Pair& p : kPairs)
    printf("%s beyond %s: address %+.1f MiB, resident %+.1f MiB\n", p.bomb, p.plain,
           double(costs[p.bomb].addressSpace - costs[p.plain].addressSpace) / kMiB,
           double(costs[p.bomb].resident - costs[p.plain].resident) / kMiB);

  for (const char* f : files)
    benchmark::RegisterBenchmark(f, [f](benchmark::State& s) { LoadFile(s, f); })->Unit(benchmark::kMillisecond);
  MeanReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const Pair& p : kPairs)
    if (reporter.seconds.count(p.bomb) && reporter.seconds.count(p.plain) && reporter.seconds[p.plain] > 0)
      printf("%s / %s = %.3f\n", p.bomb, p.plain, reporter.seconds[p.bomb] / reporter.seconds[p.plain]);
  benchmark::Shutdown();
  for (const char* f : files) remove(Path(f).c_str());
  rmdir(kFolder);
  return 0;
}
