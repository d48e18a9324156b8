// What several parts of the 3D renderer (render3d/renderer3d.h) read, in one record that the
// renderer holds and hands to each part when it is made: the screen object drawn on, whose
// size, orientation, viewport and current target (the window or an off-screen screen) place
// every 3D frame, and the GL lights that are on, which the lights switch and whatever draws
// unlit switches lighting off around.
#pragma once
#include <cstdint>

class OpenGLLumivane;

struct RendererContext {
  // Null only for a renderer that never draws (tests, benchmarks); not owned.
  OpenGLLumivane* screen = nullptr;
  // Bit i: GL light i is on. Written by the lights alone.
  uint8_t lightsMask = 0;
};
