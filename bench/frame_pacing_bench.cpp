// Frame pacing of the whole engine in real time: how far each frame's release lies from its
// due time, and the CPU an idle frame loop costs. Run under Xvfb (run_window_bench.sh).
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "frame/frame_end.h"
#include "frame/screen_object.h"
#include "frame/timers.h"
#include "program/program.h"
#include "system/game_hooks.h"

namespace {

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

void Measure(int rate, int frames) {
  ScreenObject->SetFrameRate(rate);
  for (int i = 0; i < 10; ++i) ShowScreen();  // settle into the new rhythm
  std::vector<double> early, distance, late;
  double cpu0 = CpuMs(), wall0 = ElapsedMilliseconds();
  for (int i = 0; i < frames; ++i) {
    double due = ScreenObject->nextFrameDue;
    ShowScreen();
    double d = ElapsedMilliseconds() - due;
    early.push_back(d);
    distance.push_back(std::fabs(d));
    late.push_back(d > 0 ? d : 0);
  }
  double cpu = CpuMs() - cpu0, wall = ElapsedMilliseconds() - wall0;
  // The rule releases a frame once no more than 1 ms is left, so about 1 ms early is on time.
  printf("rate %d, %d frames: |release - due| median %.3f p99 %.3f max %.3f ms; release - due p1 %.3f median %.3f "
         "p99 %.3f ms; late p99 %.3f ms; wall %.3f ms/frame; cpu %.3f ms/frame = %.1f%% of a core\n",
         rate, frames, Quantile(distance, 0.5), Quantile(distance, 0.99), Quantile(distance, 1.0),
         Quantile(early, 0.01), Quantile(early, 0.5), Quantile(early, 0.99), Quantile(late, 0.99), wall / frames,
         cpu / frames, 100.0 * cpu / wall);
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
  Measure(30, 600);
  Measure(60, 600);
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
