// The engine with the input commands read every frame, for the input harness: it prints
// what the key and mouse commands report whenever that changes.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "devices/input_commands.h"
#include "devices/input_devices.h"
#include "frame/call_by_name.h"
#include "frame/frame_end.h"
#include "frame/screen_object.h"
#include "platform/window.h"
#include "program/program.h"

namespace {

std::string Mode = "keys";
int Orientation = 0;

void Say(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void Say(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vprintf(fmt, ap);
  va_end(ap);
  fflush(stdout);
}

// The harness's go-ahead on standard input; false when it closed the pipe.
bool WaitForHarness() {
  char line[64];
  return fgets(line, sizeof line, stdin) != nullptr;
}

void RunKeys() {
  std::string last = "-";
  for (int frame = 0;; ++frame) {
    ShowScreen();
    // A tick now and then shows the harness that frames go on while nothing changes.
    if (frame % 20 == 0) Say("frame %d\n", frame);
    std::string down;
    for (int32_t k = 0; k < 256; ++k)
      if (KeyState(k)) down += " " + std::to_string(k);
    if (down != last) {
      Say("keys%s\n", down.c_str());
      last = down;
    }
  }
}

void RunKeyPoll() {
  // Frames until the frame end's snapshot holds A, then the key command alone.
  while (!InputObject->IsKeyDown(30)) ShowScreen();
  Say("held %d\n", KeyPollCounter);
  if (!WaitForHarness()) return;
  std::string seen;
  for (int i = 0; i < 129; ++i) seen += KeyState(30) ? '1' : '0';
  Say("poll %s %d\n", seen.c_str(), KeyPollCounter);
}

void RunMouse(bool hidden) {
  if (hidden) {
    SetPointerVisible(0);
    SetMousePosition(100, 100);
  }
  std::string last;
  for (;;) {
    ShowScreen();
    // The reads that keep the wheel steps come first, the wheel read last of them: a step
    // that reaches a consuming read (ReadMouseInt's, the frame end's) is gone.
    int32_t middle = MouseAxisValue(5);
    int32_t wheel = MouseAxisValue(2);
    int32_t x, y, b1, b2;
    ReadMouseInt(x, y, b1, b2);
    char line[96];
    snprintf(line, sizeof line, "mouse %d %d %d %d %d", x, y, b1, b2, middle);
    if (line != last) {
      Say("%s\n", line);
      last = line;
    }
    if (wheel) Say("wheel %d\n", wheel);
  }
}

void RunKeyChar() {
  std::string out;
  for (int32_t k : {16, 21, 44, 12, 30, 2, 57, 14, 28, 1}) out += " " + std::to_string(InputObject->ScanCodeToAscii(k));
  Say("keychar%s\n", out.c_str());
  // Then every key number, each time the harness has set Shift and Caps Lock up.
  while (WaitForHarness()) {
    std::string all;
    for (int32_t k = 0; k < 256; ++k) all += " " + std::to_string(InputObject->ScanCodeToAscii(k));
    Say("chars%s\n", all.c_str());
  }
}

// Windowed, the mouse shared and no multisampling, as every program starts.
void ApplyProjectSettings() {
  ProjectSettings.width = 640;
  ProjectSettings.height = 480;
  ProjectSettings.frameRate = 60;
  ProjectCaption().AssignCString("K9TR42_Quarnelix");
}

int GameMainProgram() {
  Say("window %llu\n", static_cast<unsigned long long>(platform::WindowSystemId(MainWindow)));
  // ESC is one of the keys under test; a focus change must not stop the frames.
  SetEscapeEndsProgram(0);
  SetAutoPause(0);
  if (ScreenObject) ScreenObject->Context().orientation = Orientation;
  if (Mode == "keys") RunKeys();
  if (Mode == "keypoll") RunKeyPoll();
  if (Mode == "mouse") RunMouse(false);
  if (Mode == "relative") RunMouse(true);
  if (Mode == "keychar") RunKeyChar();
  EndProgram();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string k = argv[i];
    if (k == "--mode") {
      Mode = argv[i + 1];
    } else if (k == "--orientation") {
      Orientation = atoi(argv[i + 1]);
    } else {
      fprintf(stderr, "unknown option %s\n", argv[i]);
      return 2;
    }
  }
  return ProgramEntry({.gameMainProgram = GameMainProgram, .applyProjectSettings = ApplyProjectSettings}, 1, argc,
                      argv);
}
