// Frame pacing of the whole engine in real time, beside a reference pacer in the same run:
// the reference swaps the same window, clears it and sleeps with clock_nanosleep to an exact
// grid of the period. For each: p50 and p99 of |interval between releases - period| (in an
// idle loop the flip follows the release by a constant), and CPU per frame, of the process
// and of the main thread alone (the process also runs the mixer and the rasteriser threads,
// alike for both). The two run in alternating blocks of frames, so that load on the machine
// falls on both alike. Then the main thread's CPU for each part of an idle frame, each part
// called on its own, to show where the engine's frame spends more than the reference's.
// Run under Xvfb (run_window_bench.sh).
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
#include "runtime/program_calls.h"

namespace {

constexpr int kBlocks = 24;
constexpr int kBlockFrames = 25;
constexpr int kSettle = 2;  // intervals at the start of a block, after the other pacer ran

double CpuMs(clockid_t clock = CLOCK_PROCESS_CPUTIME_ID) {
  timespec ts;
  clock_gettime(clock, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double ThreadCpuMs() { return CpuMs(CLOCK_THREAD_CPUTIME_ID); }

double Quantile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  size_t i = size_t(std::ceil(q * double(v.size()))) - 1;
  return v[std::min(i, v.size() - 1)];
}

struct Tally {
  std::vector<double> offPeriod;  // |interval - period|
  std::vector<double> early;      // engine: due - release (the rule allows up to 1 ms)
  std::vector<double> cpu;        // per frame, one entry a block
  std::vector<double> mainCpu;    // the same, of the main thread
  int frames = 0;
};

void EngineBlock(double period, Tally& t) {
  ShowScreen();  // back into the engine's rhythm after the reference ran
  double last = ElapsedMilliseconds();
  const double cpu0 = CpuMs(), main0 = ThreadCpuMs();
  for (int i = 0; i < kBlockFrames; ++i) {
    const double due = ScreenObject->Window().NextFrameDue();
    ShowScreen();
    const double now = ElapsedMilliseconds();
    if (i >= kSettle) {
      t.offPeriod.push_back(std::fabs(now - last - period));
      t.early.push_back(due - ScreenObject->Window().FrameReleased());
    }
    last = now;
  }
  t.cpu.push_back((CpuMs() - cpu0) / kBlockFrames);
  t.mainCpu.push_back((ThreadCpuMs() - main0) / kBlockFrames);
  t.frames += kBlockFrames;
}

void ReferenceBlock(double period, Tally& t) {
  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  const double origin = start.tv_sec * 1e9 + start.tv_nsec;
  double last = ElapsedMilliseconds();
  const double cpu0 = CpuMs(), main0 = ThreadCpuMs();
  for (int i = 0; i < kBlockFrames; ++i) {
    platform::SwapGlWindow(ScreenObject->Context().window);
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
  t.mainCpu.push_back((ThreadCpuMs() - main0) / kBlockFrames);
  t.frames += kBlockFrames;
}

void Measure(int rate) {
  ScreenObject->Window().SetFrameRate(rate);
  const double period = ScreenObject->Window().FramePeriod();
  for (int i = 0; i < 10; ++i) ShowScreen();  // settle into the new rhythm
  Tally engine, reference;
  for (int b = 0; b < kBlocks; ++b) {
    EngineBlock(period, engine);
    ReferenceBlock(period, reference);
  }
  std::vector<double> ratio, mainRatio;
  for (int b = 0; b < kBlocks; ++b) {
    ratio.push_back(engine.cpu[b] / reference.cpu[b]);
    mainRatio.push_back(engine.mainCpu[b] / reference.mainCpu[b]);
  }
  printf("rate %d, %d frames each: |interval - period| p50/p99: engine %.3f/%.3f ms, reference %.3f/%.3f ms; "
         "released before due p50/p99 %.3f/%.3f ms\n",
         rate, engine.frames, Quantile(engine.offPeriod, 0.5), Quantile(engine.offPeriod, 0.99),
         Quantile(reference.offPeriod, 0.5), Quantile(reference.offPeriod, 0.99), Quantile(engine.early, 0.5),
         Quantile(engine.early, 0.99));
  printf("  cpu per frame (medians of %d blocks): process: engine %.3f ms, reference %.3f ms, ratio %.2f; "
         "main thread: engine %.3f ms, reference %.3f ms, ratio %.2f\n",
         kBlocks, Quantile(engine.cpu, 0.5), Quantile(reference.cpu, 0.5), Quantile(ratio, 0.5),
         Quantile(engine.mainCpu, 0.5), Quantile(reference.mainCpu, 0.5), Quantile(mainRatio, 0.5));
  fflush(stdout);
}


// Main-thread CPU of the parts of an idle frame, each timed on its own over many calls.
void Breakdown() {
  constexpr int kCalls = 300;
  double poll = 0, pump = 0, swap = 0, clear = 0, reset = 0, sleep = 0;
  for (int i = 0; i < kCalls; ++i) {
    double t = ThreadCpuMs();
    CallUp(ProgramCalls.pollInput);
    poll += ThreadCpuMs() - t;
    t = ThreadCpuMs();
    PumpMessages(ScreenObject, MessageCallback);
    pump += ThreadCpuMs() - t;
    t = ThreadCpuMs();
    platform::SwapGlWindow(ScreenObject->Context().window);
    swap += ThreadCpuMs() - t;
    t = ThreadCpuMs();
    glClear(GL_COLOR_BUFFER_BIT);
    clear += ThreadCpuMs() - t;
    t = ThreadCpuMs();
    CallUp(ProgramCalls.leaveShadowPass);
    CallUp(ProgramCalls.serviceMusic);
    ScreenObject->Drawing().Reset2DState();
    CallUp(ProgramCalls.resetRenderer);
    reset += ThreadCpuMs() - t;
    t = ThreadCpuMs();
    SleepUntilElapsed(ElapsedMilliseconds() + 2.0);
    sleep += ThreadCpuMs() - t;
  }
  const double us = 1e3 / kCalls;
  printf("main thread per call: input poll %.1f us, message pump %.1f us, 2D and 3D reset with music %.1f us "
         "(the engine's own); swap %.1f us, clear %.1f us, one sleep %.1f us (both)\n",
         poll * us, pump * us, reset * us, swap * us, clear * us, sleep * us);
}

void ApplyProjectSettings() {
  ProjectSettings.width = 640;
  ProjectSettings.height = 480;
  ProjectSettings.frameRate = 30;
  ProjectCaption().AssignCString("pacing");
}

int GameMainProgram() {
  Measure(30);
  Measure(60);
  Breakdown();
  EndProgram();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return ProgramEntry({.gameMainProgram = GameMainProgram, .applyProjectSettings = ApplyProjectSettings}, 1, argc,
                      argv);
}
