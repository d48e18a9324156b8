// The calls that the frame layer makes into the layers above it: the input devices, the
// music, the 3D renderer and the program's life. The program's life registers them when it
// starts; a call nobody registered is skipped, so the frame layer also runs on its own.
#pragma once
#include <cstdint>
#include <utility>

struct ProgramCallTable {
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
  // The main window's events.
  void (*queueTypedChar)(int32_t code) = nullptr;
  void (*endProgram)() = nullptr;
  void (*shutdownEngine)() = nullptr;
  // The screen object made a new window: the input and sound devices follow it.
  void (*followWindow)() = nullptr;
};
extern ProgramCallTable ProgramCalls;

template <typename... Parameters, typename... Arguments>
void CallUp(void (*call)(Parameters...), Arguments&&... arguments) {
  if (call) call(std::forward<Arguments>(arguments)...);
}
