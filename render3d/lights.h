// The lights, a part of the 3D renderer (render3d/renderer3d.h): the eight GL lights; the
// special light that mesh drawing uses for bump mapping, cel shading or stencil shadows, with
// the shadow pass its stencil-shadow mode starts and the darkening that ends the pass; and
// fog. Owns the special light's state and the shadow-pass flag, and writes the lights mask of
// the renderer's context. A light set with debug drawing is marked with the world shapes.
#pragma once
#include <cstdint>

#include "camera.h"
#include "frame_state.h"
#include "renderer_context.h"
#include "world_shapes.h"

// What the special light does to the meshes drawn while it is on. The numbers are the modes'
// own: commands and tests pass them through.
enum class SpecialLightMode : uint8_t {
  kNone = 0,  // no special light chosen yet; what a draw sees while the light is off
  kBumpMapping = 1,
  kCelShading = 2,
  kStencilShadows = 3,
};

class Lights {
 public:
  Lights(RendererContext& context, FrameState& frame, const Camera& camera, WorldShapes& marks)
      : context(context), frame(frame), camera(camera), marks(marks) {}
  Lights(const Lights&) = delete;
  Lights& operator=(const Lights&) = delete;

  // A negative id sets the special light: -3 stencil shadows, -1 bump mapping, any other cel
  // shading; a cutoff of (nearly) 0 switches it off.
  void SetLight(int32_t id, int32_t colour, float x, float y, float z, float dx, float dy, float dz, float cutoff,
                bool debugDrawing);
  void SetCameraLight(int32_t id, int32_t colour);
  // Every GL light off, in GL as well as in the mask, so a later lighting-on cannot bring
  // them back; the special light goes out with them.
  void SwitchOffLights();
  void SetFog(int32_t colour, int32_t mode, float startOrDensity, float end);
  // Ending the pass darkens the pixels whose stencil value is not 0 in the special light's
  // colour and puts back what the 2D fill changed.
  void SetShadowPass(bool on);
  // The special light goes out; a shadow pass is the caller's to end.
  void EndSpecialLight() { specialLightOn = 0; }

  uint8_t LightsMask() const { return context.lightsMask; }  // bit i: GL light i is on
  uint8_t SpecialLightOn() const { return specialLightOn; }
  SpecialLightMode SpecialMode() const { return specialLightMode; }
  // The mode meshes are drawn in: the special light's while it is on, kNone while it is off.
  // Stencil shadows only while their pass is open: once it has ended (a depth clear, a
  // viewport or orientation change, the frame end) meshes are drawn plain until the light is
  // set to stencil shadows again, which opens a new pass.
  SpecialLightMode ActiveSpecialLight() const {
    if (!specialLightOn) return SpecialLightMode::kNone;
    if (specialLightMode == SpecialLightMode::kStencilShadows && !shadowPass) return SpecialLightMode::kNone;
    return specialLightMode;
  }
  const Vec3& SpecialLightPosition() const { return specialLightPosition; }
  int32_t SpecialLightColour() const { return specialLightColour; }
  uint8_t ShadowPass() const { return shadowPass; }

 private:
  void SetSpecialLight(int32_t id, int32_t colour, float x, float y, float z, float cutoff);
  void EndShadowPass();
  // Half-way towards the special light's colour wherever the stencil value is not 0, drawn
  // as a 2D fill over the viewport.
  void DarkenShadowedPixels();

  RendererContext& context;
  FrameState& frame;
  const Camera& camera;
  WorldShapes& marks;
  uint8_t shadowPass = 0;
  uint8_t specialLightOn = 0;
  SpecialLightMode specialLightMode = SpecialLightMode::kNone;
  Vec3 specialLightPosition = {0.0f, 0.0f, 0.0f};
  int32_t specialLightColour = 0;  // in stencil-shadow mode the colour that darkens shadowed pixels
};
