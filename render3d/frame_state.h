// The frame state, a part of the 3D renderer (render3d/renderer3d.h): the GL state of a 3D
// frame that the other parts switch: the viewport placed on the screen, face culling and the
// depth test, and the state every frame starts from. Owns the cull mode.
#pragma once
#include <cstdint>

#include "renderer_context.h"

class FrameState {
 public:
  explicit FrameState(const RendererContext& context) : context(context) {}
  FrameState(const FrameState&) = delete;
  FrameState& operator=(const FrameState&) = delete;

  // -1, 0 or 1 (others are stored and switch nothing).
  void SetCullMode(int32_t mode);
  void SetDepthTest(bool on);
  // The GL viewport of the screen object's viewport, placed for the current target and
  // orientation as the screen object places its own.
  void PlaceViewport();

  // The low 8 bits of the mode last given to SetCullMode, sign-extended.
  int8_t CullMode() const { return cullMode; }

  // The GL state every 3D frame starts from, all of it, so that no frame depends on what an
  // earlier one left: back faces culled with counter-clockwise fronts, the depth test and
  // writes, every colour written, smooth shading; fog, lighting, stencil, texturing and the
  // smoothing modes off; materials, texture units and arrays as a new context has them;
  // blending and the alpha test as the program's alpha mode has them.
  void ResetFrameGlState();

 private:
  const RendererContext& context;
  int8_t cullMode = 0;
};
