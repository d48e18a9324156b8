// The calls that lower layers make into the layers above them, in one table: the program's
// life fills it once at start-up (program/program.h). An entry nobody filled is
// skipped, or its caller does what it does without the layers above, so every layer also
// runs on its own.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct PlatformWindow;

struct ProgramCallTable {
  // ---- asked by runtime/ ----
  // The fatal path: the program's END with code 1, which first tells FatalFailureCause()
  // (runtime/error_codes.h). Unfilled: that line on standard error, "exit" and code 1.
  void (*fatalFailure)() = nullptr;

  // ---- asked by system/ ----
  // The current GL context, for the platform information's "GLEXT:" key: its version as
  // major x 10 + minor (0 for anything but a desktop GL) and its extensions. Unfilled, no
  // GL command counts as provided.
  int32_t (*glContextVersion)() = nullptr;
  std::vector<std::string> (*glContextExtensions)(int32_t version) = nullptr;

  // ---- asked by frame/ ----
  // The message pump of the screen object's window, which the flip runs while it waits and
  // hiding the window runs once. Unfilled, the screen object waits without pumping.
  int (*pumpMessages)(PlatformWindow* window, void (*callback)()) = nullptr;
  // The frame end: reads the keyboard and the mice once a frame.
  void (*pollInput)() = nullptr;
  // ESC while it ends the program, or Alt+F4, is held.
  bool (*endKeysHeld)() = nullptr;
  // One step of the wait while the program is paused.
  void (*idleWaitStep)() = nullptr;
  void (*leaveShadowPass)() = nullptr;
  void (*serviceMusic)() = nullptr;
  // After the flip: mipmapped textures off, the fixed pipeline back.
  void (*resetRenderer)() = nullptr;
  // The main window's typed characters.
  void (*queueTypedChar)(int32_t code) = nullptr;
  // END, and the shutdown alone; the input waits of devices/ ask for END too.
  void (*endProgram)() = nullptr;
  void (*shutdownEngine)() = nullptr;
  // The screen object made a new window: the input and sound devices follow it.
  void (*followWindow)() = nullptr;
};
extern ProgramCallTable ProgramCalls;

template <typename Result, typename... Parameters, typename... Arguments>
void CallUp(Result (*call)(Parameters...), Arguments&&... arguments) {
  if (call) call(std::forward<Arguments>(arguments)...);
}
