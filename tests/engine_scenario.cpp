// The engine run with a scenario from its arguments, for the end-to-end harness:
// it reports its X window id, frame time stamps and callback counts on standard output.
#include <GL/gl.h>
#include <SDL.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "devices/input_devices.h"
#include "devices/input_waits.h"
#include "frame/call_by_name.h"
#include "frame/commands_2d.h"
#include "frame/frame_end.h"
#include "frame/screen_object.h"
#include "frame/system_commands.h"
#include "frame/timers.h"
#include "platform/system.h"
#include "platform/window.h"
#include "program/program.h"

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
  std::string modes;  // "WxHxF,...": SetScreenMode steps
  std::string text;   // a text or command line for the mode
  bool gamepad = false;  // a virtual gamepad at rest is attached before start-up
  bool initOnly = false;  // enters through ProgramInitOnly and runs a few frames itself
} S;

// The message routine's name: "BDL_WIN32_MSG" only in the mode that tests it, so that the
// other modes run without one.
char MessageRoutineName[16] = "Unused";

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
    const double due = ScreenObject->Window().NextFrameDue();
    ShowScreen();
    Say("frame %d %.3f due %.17g released %.17g next %.17g period %.17g\n", i, FrameStamp, due,
        ScreenObject->Window().FrameReleased(), ScreenObject->Window().NextFrameDue(),
        ScreenObject->Window().FramePeriod());
  }
}

// Every typed character still queued, in hex, on one line.
void SayTypedCharacters() {
  std::string hex;
  for (int c; (c = InputObject->PopTypedChar()) != 0;) {
    char b[8];
    snprintf(b, sizeof b, "%02x", unsigned(c) & 0xFF);
    hex += b;
  }
  Say("typed %s\n", hex.c_str());
}

void RunTyped() {
  // Nothing is pumped while the harness types: everything arrives in one pump.
  Say("typing-window\n");
  SleepMs(2500);
  PumpMessages(ScreenObject, nullptr);
  SayTypedCharacters();
}

void RunTypedLive() {
  // Frames go on while the harness types: each key is looked up as it comes.
  Say("typing-window\n");
  const double until = ElapsedMilliseconds() + 4000;
  while (ElapsedMilliseconds() < until) ShowScreen();
  SayTypedCharacters();
}

// The harness's go-ahead on standard input; false when it closed the pipe.
bool WaitForHarness() {
  char line[64];
  return fgets(line, sizeof line, stdin) != nullptr;
}

// True once the harness has written a line, without waiting for one.
bool HarnessSpoke() {
  pollfd p{0, POLLIN, 0};
  return poll(&p, 1, 0) == 1;
}

std::string Hex(const EngineString& text) {
  std::string hex;
  for (int32_t i = 0; i < text.length; ++i) {
    char b[8];
    snprintf(b, sizeof b, "%02x", unsigned(uint8_t(text.data[i])));
    hex += b;
  }
  return hex;
}

void RunIdle() {
  // Each idle step's length, until the harness has seen enough.
  for (int i = 0; !HarnessSpoke(); ++i) {
    const double t = ElapsedMilliseconds();
    IdleWaitStep();
    Say("idle %d %.1f\n", i, ElapsedMilliseconds() - t);
  }
}

// Events of another window are dropped by the pump, a pump without a screen takes nothing,
// and the main window's close box still ends the program.
void RunPumpFilter() {
  const Uint32 own = SDL_GetWindowID(SDL_GL_GetCurrentWindow());
  SDL_Event close{};
  close.type = SDL_WINDOWEVENT;
  close.window.event = SDL_WINDOWEVENT_CLOSE;
  close.window.windowID = own + 1000;
  SDL_PushEvent(&close);
  for (int i = 0; i < 3; ++i) ShowScreen();
  Say("other window closed, still running\n");
  close.window.windowID = own;
  SDL_PushEvent(&close);
  PumpMessages(nullptr, nullptr);
  Say("without a screen %d waiting\n", SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT));
  for (int i = 0; i < 3; ++i) ShowScreen();
  Say("own window close not handled\n");
}

void RunWaitForMouse() {
  if (!WaitForHarness()) return;
  Say("waiting-mouse\n");
  WaitForMouse();
  Say("mouse-done\n");
}

void RunReadLine() {
  EngineString text("abc");
  ReadLineOnScreen(text, 10, 10, 0);
  Say("line %s\n", Hex(text).c_str());
  int32_t n = -1;
  ReadLineOnScreenInt(n, 10, 30, 1);
  Say("int %d\n", n);
  double d = -1;
  ReadLineOnScreenNumber(d, 10, 50, 0);
  Say("number %g\n", d);
}

void RunBreakpoint() {
  // Without a debugger nothing happens; under one the window comes to the front and the
  // pause ends.
  DebugBreakpoint(255);
  for (int i = 0; i < 3; ++i) ShowScreen();
  Say("untraced-done\n");
  for (int i = 0; i < 500 && !platform::DebuggerAttached(); ++i) SleepMs(10);
  Say("traced %d\n", platform::DebuggerAttached() ? 1 : 0);
  Paused = 1;
  DebugBreakpoint(-1);
  Say("paused %d\n", Paused);
  RunFrames();
}

int MessagesSeen = 0;

// Before each message: the message it comes before is still the first one waiting.
void MessageRoutine() {
  SDL_Event e;
  ++MessagesSeen;
  if (SDL_PeepEvents(&e, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1 && e.type == SDL_TEXTINPUT)
    Say("before text %s\n", e.text.text);
}

void RunMessageRoutine() {
  Say("messages-ready\n");
  for (int frame = 0; !HarnessSpoke(); ++frame) {
    ShowScreen();
    for (int c; (c = InputObject->PopTypedChar()) != 0;) Say("char %02x\n", unsigned(c) & 0xFF);
    if (frame % 30 == 0) Say("seen %d\n", MessagesSeen);
  }
}

void RunDialog() {
  // An open dialog with two filters, then a save dialog; the harness looks at the window
  // after each.
  for (int open : {1, 0}) {
    Say("dialog %s\n", FileDialog(open, EngineString(open ? "Images|*.png;*.bmp|All|*.*" : "")).c_str());
    for (int i = 0; i < 10; ++i) ShowScreen();
    Say("dialog-shown\n");
    if (!WaitForHarness()) return;
  }
}

void RunOpenDocument() {
  for (int i = 0; i < 3; ++i) ShowScreen();
  OpenDocument(EngineString(S.text.c_str()));
  Say("opened\n");
  for (int i = 0; i < 10; ++i) ShowScreen();
}

void RunModes() {
  // One SetScreenMode per step; the harness looks at the window before the next.
  for (size_t at = 0; at < S.modes.size();) {
    size_t end = S.modes.find(',', at);
    if (end == std::string::npos) end = S.modes.size();
    int w = 0, h = 0, f = 0;
    if (sscanf(S.modes.substr(at, end - at).c_str(), "%dx%dx%d", &w, &h, &f) != 3) break;
    at = end + 1;
    SetScreenMode(w, h, f);
    Say("mode %d %d %d -> %d %dx%d\n", w, h, f, IsFullscreen() ? 1 : 0, ScreenObject->Context().width,
        ScreenObject->Context().height);
    if (!WaitForHarness()) break;
  }
  for (int i = 0; i < 3; ++i) ShowScreen();
  Say("modes-done\n");
}

void RunCallByName() {
  // The failure reports go to a debugger only: wait for the harness to attach as one.
  for (int i = 0; i < 500 && !platform::DebuggerAttached(); ++i) SleepMs(10);
  Say("traced %d\n", platform::DebuggerAttached() ? 1 : 0);
  const char* names[] = {"Alpha", "alpha", "Beta", "BETA", "BDL_WIN32_MSG", "Missing"};
  for (const char* n : names) Say("callbyname %s %g\n", n, CallByName(n));
  Say("lookup %s %d\n", "Beta", LookupRoutineByName("Beta") == &Beta ? 1 : 0);
}

// An exception out of the main program, after a few frames.
void RunThrow() {
  for (int i = 0; i < 3; ++i) ShowScreen();
  Say("throwing %s\n", S.text.c_str());
  if (S.text == "runtime_error") throw std::runtime_error("the scenario gave up");
  if (S.text == "bad_alloc") throw std::bad_alloc();
  // A real failed allocation: more than the address space holds.
  if (S.text == "allocation") Say("allocated %p\n", static_cast<void*>(new char[size_t(1) << 47]));
  if (S.text == "int") throw 7;
}

// A program that takes no events: its own loop without ShowScreen.
void RunBusy() {
  Say("busy\n");
  std::atomic<unsigned long> n{0};
  for (;;) n.fetch_add(1, std::memory_order_relaxed);
}

// Hung where a signal cannot move it on, as in a driver.
void RunHang() {
  Say("hung\n");
  for (;;) pause();
}

void ReportGl() {
  GLint samples = 0, alphaBits = 0;
  glGetIntegerv(GL_SAMPLES, &samples);
  glGetIntegerv(GL_ALPHA_BITS, &alphaBits);
  Say("gl samples %d alpha %d period %.6f\n", int(samples), int(alphaBits), ScreenObject->Window().FramePeriod());
}

// A pad laid out as the common ones are (the left trigger is axis 2, so a raw reading puts
// it on Z), with its layout made known to SDL, both triggers released; held open for the
// whole run, so that start-up finds it among the controllers.
bool AttachRestingGamepad() {
  SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);
  SDL_VirtualJoystickDesc d;
  memset(&d, 0, sizeof d);
  d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  d.type = SDL_JOYSTICK_TYPE_UNKNOWN;
  d.naxes = 6;
  d.nbuttons = 11;
  d.name = "Scenario Pad";
  const int device = SDL_JoystickAttachVirtualEx(&d);
  if (device < 0) {
    fprintf(stderr, "no virtual pad: %s\n", SDL_GetError());
    return false;
  }
  char guid[33];
  SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(device), guid, sizeof guid);
  // Layouts are looked up without the name check sum the device's GUID carries.
  std::string layoutGuid = guid;
  layoutGuid.replace(4, 4, "0000");
  const std::string mapping = layoutGuid +
                              ",Scenario Pad,a:b0,b:b1,x:b2,y:b3,leftshoulder:b4,rightshoulder:b5,back:b6,"
                              "start:b7,guide:b8,leftstick:b9,rightstick:b10,leftx:a0,lefty:a1,lefttrigger:a2,"
                              "rightx:a3,righty:a4,righttrigger:a5";
  SDL_Joystick* pad = SDL_JoystickOpen(device);
  if (SDL_GameControllerAddMapping(mapping.c_str()) < 0 || !pad) {
    fprintf(stderr, "no layout for the virtual pad: %s\n", SDL_GetError());
    return false;
  }
  SDL_JoystickSetVirtualAxis(pad, 2, -32768);
  SDL_JoystickSetVirtualAxis(pad, 5, -32768);
  return true;
}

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
  if (S.mode == "typed-live") RunTypedLive();
  if (S.mode == "key") {
    Say("waiting-key\n");
    WaitForKey();
    Say("key-done\n");
  }
  if (S.mode == "callbyname") RunCallByName();
  if (S.mode == "modes") RunModes();
  if (S.mode == "idle") RunIdle();
  if (S.mode == "wait-mouse") RunWaitForMouse();
  if (S.mode == "pump-filter") RunPumpFilter();
  if (S.mode == "readline") RunReadLine();
  if (S.mode == "breakpoint") RunBreakpoint();
  if (S.mode == "messages") RunMessageRoutine();
  if (S.mode == "dialog") RunDialog();
  if (S.mode == "open-document") RunOpenDocument();
  if (S.mode == "throw") RunThrow();
  if (S.mode == "busy") RunBusy();
  if (S.mode == "hang") RunHang();
  if (S.mode == "run-and-exit") {
    for (int i = 0; i < 3; ++i) ShowScreen();
    RunProgramAndExit(EngineString(S.text.c_str()));
  }
  EndProgram();
  return 0;
}

// Sorted by name; BDL_ON_QUIT is left out on purpose, BDL_WIN32_MSG is there in one mode.
const CallByNameEntry CallByNameTable[] = {{Alpha, "Alpha"},         {OnPause, "BDL_ON_PAUSE"},
                                           {OnResume, "BDL_ON_RESUME"}, {MessageRoutine, MessageRoutineName},
                                           {Beta, "Beta"},            {nullptr, nullptr}};

}  // namespace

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
    else if (k == "--modes") S.modes = v;
    else if (k == "--text") S.text = v;
    else if (k == "--gamepad") S.gamepad = atoi(v) != 0;
    else if (k == "--init-only") S.initOnly = atoi(v) != 0;
    else {
      fprintf(stderr, "unknown option %s\n", argv[i]);
      return 2;
    }
  }
  if (S.mode == "messages") strcpy(MessageRoutineName, "BDL_WIN32_MSG");
  if (S.gamepad && !AttachRestingGamepad()) return 2;
  const ProgramDescription scenario = {.gameMainProgram = GameMainProgram,
                                       .applyProjectSettings = ApplyProjectSettings,
                                       .callByNameTable = CallByNameTable};
  if (S.initOnly) {
    const int started = ProgramInitOnly(scenario);
    Say("init-only %d window %llu error %d\n", started,
        static_cast<unsigned long long>(started ? platform::WindowSystemId(MainWindow) : 0), int(LastErrorCode));
    for (int i = 0; started && i < 3; ++i) ShowScreen();
    EndProgram();
  }
  return ProgramEntry(scenario, S.show, argc, argv);
}
