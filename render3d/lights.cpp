/*
 * Turns light, special-light and fog settings into GL state and runs the stencil shadow pass from
 * start to end. SetLight sends negative ids to SetSpecialLight, which records values for mesh
 * drawing and opens or closes the pass for -3; other ids become GL lights, tracked in
 * context.lightsMask, which also decides when lighting goes off. Shadow volumes are to be drawn
 * between the start and end of the pass. Ending it darkens the marked pixels through a 2D fill, so
 * 3D state is read before the fill and put back after it.
 */
#include "render3d/lights.h"

#include <cmath>

#include "frame/drawing_layer.h"
#include "frame/screen_object.h"
#include "render3d/mesh_normals.h"

namespace {

bool IsZero(const Vec3& v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }

// A GL light keeps its specular colour until told otherwise, so black is handed over explicitly; a
// slot that last held a spot would otherwise go on making highlights.
const float kNoSpecular[4] = {0.0f, 0.0f, 0.0f, 1.0f};

// A light with neither position nor direction: straight along the view, from the front.
void PlaceFrontLight(int light, const float diffuse[4]) {
  const float position[4] = {0.0f, 0.0f, 1.0f, 0.0f};
  SetLightVector(light, kLightPosition, position);
  SetLightVector(light, kLightDiffuse, diffuse);
  SetLightVector(light, kLightSpecular, kNoSpecular);
  // 180 is GL's value for no cone; without it a slot reused after a spot would keep the old cone.
  SetLightValue(light, kLightSpotCutoff, 180.0f);
}

// A cutoff of 180 shines along direction from afar, one above 90 from p all round, any other
// from p in a cone about direction (unit or zero).
void PlaceLight(int light, const float diffuse[4], const Vec3& p, const Vec3& direction, float cutoff) {
  if (cutoff == 180.0f) {
    SetLightValue(light, kLightSpotCutoff, 180.0f);
    // With w at 0 GL takes the vector towards the light, hence the minus signs: light shining down
    // along (0, -1, 0) is handed over as (0, 1, 0, 0).
    const float position[4] = {-direction.x, -direction.y, -direction.z, 0.0f};
    SetLightVector(light, kLightPosition, position);
    SetLightVector(light, kLightDiffuse, diffuse);
    SetLightVector(light, kLightSpecular, kNoSpecular);
    return;
  }
  const float position[4] = {p.x, p.y, p.z, 1.0f};
  // GL accepts cutoffs from 0 to 90, or exactly 180, so 120 becomes 180 here, while w at 1 keeps
  // the light at p.
  if (cutoff > 90.0f) {
    SetLightValue(light, kLightSpotCutoff, 180.0f);
    SetLightVector(light, kLightPosition, position);
    SetLightVector(light, kLightDiffuse, diffuse);
    SetLightVector(light, kLightSpecular, diffuse);
    return;
  }
  // GL refuses a negative cutoff and keeps the old one: not handing it over keeps the same
  // light without raising a GL error.
  if (cutoff >= 0.0f) SetLightValue(light, kLightSpotCutoff, cutoff);
  SetLightVector(light, kLightPosition, position);
  const float spotDirection[3] = {direction.x, direction.y, direction.z};
  SetLightVector(light, kLightSpotDirection, spotDirection);
  SetLightVector(light, kLightDiffuse, diffuse);
  SetLightVector(light, kLightSpecular, diffuse);
}

// While the pass is on only the stencil buffer is written: each volume face inverts it.
void StartShadowPass() {
  SetShadeModel(kShadeFlat);
  SetColourWrites(false);
  GlSetCached(kCacheStencilTest, true);
  // A volume face that wrote depth could hide the faces behind it and upset the count of
  // inversions.
  SetDepthWrites(false);
  SetStencilTest(kTestAlways, 0, 0);
  // Two inversions cancel out: with 8 stencil bits a pixel goes 0, 255, 0. Only pixels crossed by
  // an odd number of visible volume faces end up different from 0.
  SetStencilActions(kStencilKeep, kStencilKeep, kStencilInvert);
}

}  // namespace

void Lights::SetLight(int32_t id, int32_t colour, float x, float y, float z, float dx, float dy, float dz,
                      float cutoff, bool debugDrawing) {
  const RendererGlScope gl;
  if (id < 0) {
    SetSpecialLight(id, colour, x, y, z, cutoff);
    return;
  }
  // Ids wrap round the eight lights, so 10 and 2 name the same light and either can switch it off.
  const int n = id & 7;
  const int light = n;
  // Only an exact 0 switches a GL light off; a negative cutoff leaves it on, and the special light
  // has a tolerance instead.
  if (cutoff == 0.0f) {
    SwitchLight(light, false);
    context.lightsMask = uint8_t(context.lightsMask & ~(1u << n));
    if (context.lightsMask == 0) GlSetCached(kCacheLighting, false);
    return;
  }
  GlSetCached(kCacheLighting, true);
  SwitchLight(light, true);
  context.lightsMask = uint8_t(context.lightsMask | (1u << n));
  SetColourMaterialDiffuse();
  // GL transforms a light's position and spot direction by the modelview matrix current at the
  // call, so that matrix decides where the light ends up; later matrix changes do not move it.
  SelectMatrixStack(kMatrixModelview);
  PushMatrix();
  const float diffuse[4] = {ColourChannel(colour, 0), ColourChannel(colour, 8), ColourChannel(colour, 16), 1.0f};
  const Vec3 p = {x, y, z};
  if (IsZero(p) && IsZero({dx, dy, dz})) {
    PlaceFrontLight(light, diffuse);
    PopMatrix();
    return;
  }
  const Vec3 direction = NormalisedIfLong({dx, dy, dz});
  PlaceLight(light, diffuse, p, direction, cutoff);
  PopMatrix();
  if (!debugDrawing) return;
  marks.DrawPoint(&p, 255 | 200 << 8 | 128 << 16, 40.0f);
  // Matches the last branch of PlaceLight, so only lights with a cone get a line; a negative
  // cutoff counts as one.
  const bool spot = cutoff != 180.0f && !(cutoff > 90.0f);
  if (spot) {
    const Vec3 q = {x + 500.0f * direction.x, y + 500.0f * direction.y, z + 500.0f * direction.z};
    marks.DrawLine(&p, &q, 225 | 170 << 8 | 108 << 16, 3.0f);
  }
}

// Switching off keeps the old colour and position and ignores the ones passed in, but still sets
// the mode. For -3 this matters: closing the pass darkens with the colour stored earlier.
void Lights::SetSpecialLight(int32_t id, int32_t colour, float x, float y, float z, float cutoff) {
  const bool on = std::fabs(cutoff) >= 0.00001f;
  specialLightOn = on ? 1 : 0;
  if (on) {
    specialLightColour = colour;
    specialLightPosition = {x, y, z};
  }
  if (id == -3) {
    specialLightMode = SpecialLightMode::kStencilShadows;
    SetShadowPass(on);
  } else {
    specialLightMode = id == -1 ? SpecialLightMode::kBumpMapping : SpecialLightMode::kCelShading;
  }
}

// The light shines from the eye towards the world origin, not along the camera's view. An eye at
// (0, 0, 10) gives GL the direction (0, 0, 1); an eye at the origin leaves everything zero and
// falls to the front light.
void Lights::SetCameraLight(int32_t id, int32_t colour) {
  const RendererGlScope gl;
  const Vec3& eye = camera.CameraEye();
  SetLight(id, colour, eye.x, eye.y, eye.z, -eye.x, -eye.y, -eye.z, 180.0f, false);
}

void Lights::SwitchOffLights() {
  const RendererGlScope gl;
  // GL lighting itself is not switched here, and an open shadow pass stays open.
  for (int n = 0; n < 8; ++n)
    if (context.lightsMask & (1u << n)) SwitchLight(n, false);
  context.lightsMask = 0;
  specialLightOn = 0;
}

void Lights::SetFog(int32_t colour, int32_t mode, float startOrDensity, float end) {
  const RendererGlScope gl;
  // -1 is taken as the off switch, so white fog needs another value with the same low three bytes,
  // such as 0xFFFFFF.
  if (colour == -1) {
    GlSetCached(kCacheFog, false);
    return;
  }
  GlSetCached(kCacheFog, true);
  if (mode != 0) {
    SetExponentialFog(startOrDensity);
  } else {
    // Linear fog with both distances 0 spans the camera's whole clip range.
    if (startOrDensity == 0.0f && end == 0.0f) {
      startOrDensity = camera.NearClip();
      end = camera.FarClip();
    }
    SetLinearFog(startOrDensity, end);
  }
  const float fogColour[4] = {ColourChannel(colour, 0), ColourChannel(colour, 8), ColourChannel(colour, 16), 0.0f};
  SetFogColour(fogColour);
}

void Lights::SetShadowPass(bool on) {
  // Repeated calls must do nothing: a second end would darken the picture again.
  if (uint8_t(on) == shadowPass) return;
  const RendererGlScope gl;
  shadowPass = on ? 1 : 0;
  if (on)
    StartShadowPass();
  else
    EndShadowPass();
}

void Lights::EndShadowPass() {
  SetCulledFace(kFaceBack);
  SetDepthWrites(true);
  SetDepthTestFunction(kTestLessOrEqual);
  // The fill that darkens needs colour writes, so they come back before it.
  SetColourWrites(true);
  // The pass may end in the middle of a 3D frame: what the 2D reset changes is put back.
  int32_t vx, vy, vw, vh;
  context.screen->Window().GetViewport(vx, vy, vw, vh);
  // Read before the 2D reset, as is the viewport, since afterwards the old values could no longer
  // be asked for.
  const bool fogOn = FogOn();
  DarkenShadowedPixels();
  SetShadeModel(kShadeSmooth);
  GlSetCached(kCacheDepthTest, true);
  SetDepthTestFunction(kTestLess);
  GlSetCached(kCacheStencilTest, false);
  // Cleared only after the fill has used it; the next pass counts its inversions from 0.
  ClearBuffers(kClearStencil);
  GlSetCached(kCacheCullFace, true);
  SetCulledFace(kFaceBack);
  // Setting the recorded mode again replaces the plain back-face culling of the lines above with
  // the one the frame had chosen.
  frame.SetCullMode(frame.CullMode());
  context.screen->Window().RestoreViewportRecord(vx, vy, vw, vh);
  frame.PlaceViewport();
  // The mask tells whether lighting belongs on, so no copy of the flag is needed.
  if (context.lightsMask != 0) GlSetCached(kCacheLighting, true);
  if (fogOn) GlSetCached(kCacheFog, true);
}

void Lights::DarkenShadowedPixels() {
  SelectMatrixStack(kMatrixProjection);
  PushMatrix();
  SelectMatrixStack(kMatrixModelview);
  PushMatrix();
  context.screen->Drawing().Reset2DState();
  GlSetCached(kCacheBlend, true);
  SetBlendFunc(kBlendSourceAlpha, kBlendOneMinusSourceAlpha);
  // Half alpha gives the average of pixel and colour: a channel of 200 under a shadow colour of 32
  // becomes 116.
  context.screen->Drawing().SetAlpha(0.5f);
  SetColour(1.0f, 1.0f, 1.0f, 0.5f);
  GlSetCached(kCacheStencilTest, true);
  SetStencilTest(kTestNotEqual, 0, ~0u);
  SetStencilActions(kStencilKeep, kStencilKeep, kStencilKeep);
  // Without a stencil buffer the test passes everywhere: nothing is known to be in shadow.
  if (StencilBits() > 0) {
    int32_t rx, ry, rw, rh;
    context.screen->Window().GetViewport(rx, ry, rw, rh);
    context.screen->Drawing().FillRect(0, 0, rw, rh, uint32_t(specialLightColour));
  }
  GlSetCached(kCacheBlend, false);
  context.screen->Drawing().SetAlpha(1.0f);
  SetColour(1.0f, 1.0f, 1.0f, 1.0f);
  // Each stack is popped on its own, and the modelview stack is left selected.
  SelectMatrixStack(kMatrixProjection);
  PopMatrix();
  SelectMatrixStack(kMatrixModelview);
  PopMatrix();
}
