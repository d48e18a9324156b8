// The ground of the 3D renderer (render3d/renderer3d.h), its first part: the screen object it
// draws on, and the GL state of a 3D frame that the parts above switch: the viewport placed
// on the screen, face culling and the depth test. Owns the screen pointer (not the screen
// object) and the cull mode.
#pragma once
#include <cstdint>

class OpenGLLumivane;

class FrameState {
 public:
  // -1, 0 or 1 (others are stored and switch nothing).
  void SetCullMode(int32_t mode);
  void SetDepthTest(bool on);
  // The GL viewport of the screen object's viewport, placed for the current target and
  // orientation as the screen object places its own.
  void PlaceViewport();

  // The low 8 bits of the mode last given to SetCullMode, sign-extended.
  int8_t CullMode() const { return cullMode; }

 protected:
  explicit FrameState(OpenGLLumivane* owner) : screen(owner) {}
  ~FrameState() = default;
  FrameState(const FrameState&) = delete;
  FrameState& operator=(const FrameState&) = delete;

  // The GL state every 3D frame starts from, all of it, so that no frame depends on what an
  // earlier one left: back faces culled with counter-clockwise fronts, the depth test and
  // writes, every colour written, smooth shading; fog, lighting, stencil, texturing and the
  // smoothing modes off; materials, texture units and arrays as a new context has them;
  // blending and the alpha test as the program's alpha mode has them.
  void ResetFrameGlState();

  // Every part draws on it; null only for a renderer that never draws (tests, benchmarks).
  OpenGLLumivane* screen;

 private:
  int8_t cullMode = 0;
};
