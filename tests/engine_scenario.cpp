// The engine run with a scenario from its arguments, for the end-to-end harness:
// it reports its X window id, frame time stamps and callback counts on standard output.
#include <GL/gl.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "devices/input_devices.h"
#include "frame/call_by_name.h"
#include "frame/frame_end.h"
#include "program/frame_end_calls.h"
#include "frame/screen_object.h"
#include "frame/timers.h"
#include "platform/system.h"
#include "platform/window.h"
#include "program/program.h"
#include "system/game_hooks.h"

namespace {

struct Scenario {
  std::string mode = "run";
  int show = 1;
  int rate = 60;
  int frames = -1;  // -1: for ever
  int samples = 0;
  int fullscreen = 0;
  int debugMode = 0;
  bool noEscape = false;
} S;

int PauseCount = 0, ResumeCount = 0, AlphaCount = 0, BetaCount = 0;

void Say(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void Say(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vprintf(fmt, ap);
  va_end(ap);
  fflush(stdout);
}

void OnPause() { Say("BDL_ON_PAUSE %d\n", ++PauseCount); }
void OnResume() { Say("BDL_ON_RESUME %d\n", ++ResumeCount); }
void Alpha() { Say("Alpha ran %d\n", ++AlphaCount); }
void Beta() { Say("Beta ran %d\n", ++BetaCount); }

// Each frame: its stamp, then the flip's own due time, release reading and next due time,
// exactly, so that the harness can check the pacing rule on them.
void RunFrames() {
  for (int i = 0; S.frames < 0 || i < S.frames; ++i) {
    const double due = ScreenObject->nextFrameDue;
    ShowScreen();
    Say("frame %d %.3f due %.17g released %.17g next %.17g period %.17g\n", i, FrameStamp, due,
        ScreenObject->frameReleased, ScreenObject->nextFrameDue, ScreenObject->framePeriod);
  }
}

void RunTyped() {
  // Nothing is pumped while the harness types: everything arrives in one pump.
  Say("typing-window\n");
  SleepMs(2500);
  PumpMessages(ScreenObject, nullptr);
  std::string hex;
  for (int c; (c = InputObject->PopTypedChar()) != 0;) {
    char b[8];
    snprintf(b, sizeof b, "%02x", unsigned(c) & 0xFF);
    hex += b;
  }
  Say("typed %s\n", hex.c_str());
}

void RunCallByName() {
  // The failure reports go to a debugger only: wait for the harness to attach as one.
  for (int i = 0; i < 500 && !platform::DebuggerAttached(); ++i) SleepMs(10);
  Say("traced %d\n", platform::DebuggerAttached() ? 1 : 0);
  const char* names[] = {"Alpha", "alpha", "Beta", "BETA", "BDL_WIN32_MSG", "Missing"};
  for (const char* n : names) Say("callbyname %s %g\n", n, CallByName(n));
  Say("lookup %s %d\n", "Beta", LookupRoutineByName("Beta") == &Beta ? 1 : 0);
}

void ReportGl() {
  GLint samples = 0, alphaBits = 0;
  glGetIntegerv(GL_SAMPLES, &samples);
  glGetIntegerv(GL_ALPHA_BITS, &alphaBits);
  Say("gl samples %d alpha %d period %.6f\n", int(samples), int(alphaBits), ScreenObject->framePeriod);
}

}  // namespace

void ApplyProjectSettings() {
  ProjectSettings.width = 640;
  ProjectSettings.height = 480;
  ProjectSettings.fullscreen = S.fullscreen;
  ProjectSettings.debugMode = S.debugMode;
  ProjectSettings.exclusiveMouse = 0;
  ProjectSettings.samples = S.samples;
  ProjectSettings.frameRate = S.rate;
  ProjectCaption().AssignCString("K9TR42_Quarnelix");
}

int GameMainProgram() {
  Say("window %llu\n", static_cast<unsigned long long>(platform::WindowSystemId(MainWindow)));
  if (S.noEscape) SetEscapeEndsProgram(0);
  ReportGl();
  if (S.mode == "run") RunFrames();
  if (S.mode == "typed") RunTyped();
  if (S.mode == "key") {
    Say("waiting-key\n");
    WaitForKey();
    Say("key-done\n");
  }
  if (S.mode == "callbyname") RunCallByName();
  EndProgram();
  return 0;
}

void ProgramStartHook() {}
void ProgramEndHook() {}

// Sorted by name; BDL_ON_QUIT and BDL_WIN32_MSG are left out on purpose.
const CallByNameEntry CallByNameTable[] = {
    {Alpha, "Alpha"}, {OnPause, "BDL_ON_PAUSE"}, {OnResume, "BDL_ON_RESUME"}, {Beta, "Beta"}, {nullptr, nullptr}};

EngineString BuildDateTimeString() { return EngineString("Jan 01 2000-00:00:00"); }
EngineString BuildHostIdString() { return EngineString(" 0000000"); }
EngineString ProjectVersionString() { return EngineString("000.000"); }

int main(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string k = argv[i];
    const char* v = argv[i + 1];
    if (k == "--mode") S.mode = v;
    else if (k == "--show") S.show = atoi(v);
    else if (k == "--rate") S.rate = atoi(v);
    else if (k == "--frames") S.frames = atoi(v);
    else if (k == "--samples") S.samples = atoi(v);
    else if (k == "--fullscreen") S.fullscreen = atoi(v);
    else if (k == "--debug-mode") S.debugMode = atoi(v);
    else if (k == "--no-escape") S.noEscape = atoi(v) != 0;
    else {
      fprintf(stderr, "unknown option %s\n", argv[i]);
      return 2;
    }
  }
  return ProgramEntry(S.show, argc, argv);
}
