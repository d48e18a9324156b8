// Frame pacing of the whole engine in real time, beside a reference pacer in the same run:
// the reference swaps the same window, clears it and sleeps with clock_nanosleep to an exact
// grid of the period. For each: p50 and p99 of |interval between releases - period| (in an
// idle loop the flip follows the release by a constant), and CPU per frame. The two run in
// alternating blocks of frames, so that load on the machine falls on both alike. Run under
// Xvfb (run_window_bench.sh).
#include <GL/gl.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "frame/frame_end.h"
#include "frame/screen_object.h"
#include "frame/timers.h"
#include "platform/window.h"
#include "program/program.h"
#include "system/game_hooks.h"

namespace {

constexpr int kBlocks = 6;
constexpr int kBlockFrames = 100;
constexpr int kSettle = 2;  // intervals at the start of a block, after the other pacer ran

double CpuMs() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double Quantile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  size_t i = size_t(std::ceil(q * double(v.size()))) - 1;
  return v[std::min(i, v.size() - 1)];
}

struct Tally {
  std::vector<double> offPeriod;  // |interval - period|
  std::vector<double> early;      // engine: due - release (the rule allows up to 1 ms)
  std::vector<double> cpu;        // per frame, one entry a block
  int frames = 0;
};

void EngineBlock(double period, Tally& t) {
  ShowScreen();  // back into the engine's rhythm after the reference ran
  double last = ElapsedMilliseconds();
  const double cpu0 = CpuMs();
  for (int i = 0; i < kBlockFrames; ++i) {
    const double due = ScreenObject->nextFrameDue;
    ShowScreen();
    const double now = ElapsedMilliseconds();
    if (i >= kSettle) {
      t.offPeriod.push_back(std::fabs(now - last - period));
      t.early.push_back(due - ScreenObject->frameReleased);
    }
    last = now;
  }
  t.cpu.push_back((CpuMs() - cpu0) / kBlockFrames);
  t.frames += kBlockFrames;
}

void ReferenceBlock(double period, Tally& t) {
  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  const double origin = start.tv_sec * 1e9 + start.tv_nsec;
  double last = ElapsedMilliseconds();
  const double cpu0 = CpuMs();
  for (int i = 0; i < kBlockFrames; ++i) {
    platform::SwapGlWindow(ScreenObject->window);
    glClear(GL_COLOR_BUFFER_BIT);
    const double deadline = origin + double(i + 1) * period * 1e6;
    timespec at;
    at.tv_sec = time_t(deadline / 1e9);
    at.tv_nsec = long(deadline - double(at.tv_sec) * 1e9);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) != 0) {
    }
    const double now = ElapsedMilliseconds();
    if (i >= kSettle) t.offPeriod.push_back(std::fabs(now - last - period));
    last = now;
  }
  t.cpu.push_back((CpuMs() - cpu0) / kBlockFrames);
  t.frames += kBlockFrames;
}

void Measure(int rate) {
  ScreenObject->SetFrameRate(rate);
  const double period = ScreenObject->framePeriod;
  for (int i = 0; i < 10; ++i) ShowScreen();  // settle into the new rhythm
  Tally engine, reference;
  for (int b = 0; b < kBlocks; ++b) {
    EngineBlock(period, engine);
    ReferenceBlock(period, reference);
  }
  std::vector<double> ratio;
  for (int b = 0; b < kBlocks; ++b) ratio.push_back(engine.cpu[b] / reference.cpu[b]);
  printf("rate %d, %d frames each: |interval - period| p50/p99: engine %.3f/%.3f ms, reference %.3f/%.3f ms; "
         "released before due p50/p99 %.3f/%.3f ms; cpu per frame (median of %d blocks): engine %.3f ms, "
         "reference %.3f ms, ratio %.2f\n",
         rate, engine.frames, Quantile(engine.offPeriod, 0.5), Quantile(engine.offPeriod, 0.99),
         Quantile(reference.offPeriod, 0.5), Quantile(reference.offPeriod, 0.99), Quantile(engine.early, 0.5),
         Quantile(engine.early, 0.99), kBlocks, Quantile(engine.cpu, 0.5), Quantile(reference.cpu, 0.5),
         Quantile(ratio, 0.5));
  fflush(stdout);
}

}  // namespace

void ApplyProjectSettings() {
  ProjectSettings.width = 640;
  ProjectSettings.height = 480;
  ProjectSettings.frameRate = 30;
  ProjectCaption().AssignCString("pacing");
}

int GameMainProgram() {
  Measure(30);
  Measure(60);
  EndProgram();
  return 0;
}

void ProgramStartHook() {}
void ProgramEndHook() {}
const CallByNameEntry CallByNameTable[] = {{nullptr, nullptr}};
EngineString BuildDateTimeString() { return EngineString("Jan 01 2000-00:00:00"); }
EngineString BuildHostIdString() { return EngineString(" 0000000"); }
EngineString ProjectVersionString() { return EngineString("000.000"); }

int main(int argc, char** argv) { return ProgramEntry(1, argc, argv); }
