#include "render3d/lights.h"

#include <GL/gl.h>

#include <cmath>

#include "frame/screen_object.h"
#include "render3d/mesh_normals.h"

namespace {

bool IsZero(const Vec3& v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }

const GLfloat kNoSpecular[4] = {0.0f, 0.0f, 0.0f, 1.0f};

// A light with neither position nor direction: straight along the view, from the front.
void PlaceFrontLight(GLenum light, const GLfloat diffuse[4]) {
  const GLfloat position[4] = {0.0f, 0.0f, 1.0f, 0.0f};
  glLightfv(light, GL_POSITION, position);
  glLightfv(light, GL_DIFFUSE, diffuse);
  glLightfv(light, GL_SPECULAR, kNoSpecular);
  glLightf(light, GL_SPOT_CUTOFF, 180.0f);
}

// A cutoff of 180 shines along direction from afar, one above 90 from p all round, any other
// from p in a cone about direction (unit or zero).
void PlaceLight(GLenum light, const GLfloat diffuse[4], const Vec3& p, const Vec3& direction, float cutoff) {
  if (cutoff == 180.0f) {
    glLightf(light, GL_SPOT_CUTOFF, 180.0f);
    const GLfloat position[4] = {-direction.x, -direction.y, -direction.z, 0.0f};
    glLightfv(light, GL_POSITION, position);
    glLightfv(light, GL_DIFFUSE, diffuse);
    glLightfv(light, GL_SPECULAR, kNoSpecular);
    return;
  }
  const GLfloat position[4] = {p.x, p.y, p.z, 1.0f};
  if (cutoff > 90.0f) {
    glLightf(light, GL_SPOT_CUTOFF, 180.0f);
    glLightfv(light, GL_POSITION, position);
    glLightfv(light, GL_DIFFUSE, diffuse);
    glLightfv(light, GL_SPECULAR, diffuse);
    return;
  }
  // GL refuses a negative cutoff and keeps the old one: not handing it over keeps the same
  // light without raising a GL error.
  if (cutoff >= 0.0f) glLightf(light, GL_SPOT_CUTOFF, cutoff);
  glLightfv(light, GL_POSITION, position);
  const GLfloat spotDirection[3] = {direction.x, direction.y, direction.z};
  glLightfv(light, GL_SPOT_DIRECTION, spotDirection);
  glLightfv(light, GL_DIFFUSE, diffuse);
  glLightfv(light, GL_SPECULAR, diffuse);
}

// While the pass is on only the stencil buffer is written: each volume face inverts it.
void StartShadowPass() {
  glShadeModel(GL_FLAT);
  glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
  GlSetCached(kCacheStencilTest, true);
  glDepthMask(GL_FALSE);
  glStencilFunc(GL_ALWAYS, 0, 0);
  glStencilOp(GL_KEEP, GL_KEEP, GL_INVERT);
}

}  // namespace

void Lights::SetLight(int32_t id, int32_t colour, float x, float y, float z, float dx, float dy, float dz,
                      float cutoff, bool debugDrawing) {
  const RendererGlScope gl;
  if (id < 0) {
    SetSpecialLight(id, colour, x, y, z, cutoff);
    return;
  }
  const int n = id & 7;
  const GLenum light = GLenum(GL_LIGHT0 + n);
  if (cutoff == 0.0f) {
    glDisable(light);
    context.lightsMask = uint8_t(context.lightsMask & ~(1u << n));
    if (context.lightsMask == 0) GlSetCached(kCacheLighting, false);
    return;
  }
  GlSetCached(kCacheLighting, true);
  glEnable(light);
  context.lightsMask = uint8_t(context.lightsMask | (1u << n));
  glColorMaterial(GL_FRONT_AND_BACK, GL_DIFFUSE);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  const GLfloat diffuse[4] = {ColourChannel(colour, 0), ColourChannel(colour, 8), ColourChannel(colour, 16), 1.0f};
  const Vec3 p = {x, y, z};
  if (IsZero(p) && IsZero({dx, dy, dz})) {
    PlaceFrontLight(light, diffuse);
    glPopMatrix();
    return;
  }
  const Vec3 direction = NormalisedIfLong({dx, dy, dz});
  PlaceLight(light, diffuse, p, direction, cutoff);
  glPopMatrix();
  if (!debugDrawing) return;
  marks.DrawPoint(&p, 255 | 200 << 8 | 128 << 16, 40.0f);
  const bool spot = cutoff != 180.0f && !(cutoff > 90.0f);
  if (spot) {
    const Vec3 q = {x + 500.0f * direction.x, y + 500.0f * direction.y, z + 500.0f * direction.z};
    marks.DrawLine(&p, &q, 225 | 170 << 8 | 108 << 16, 3.0f);
  }
}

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

void Lights::SetCameraLight(int32_t id, int32_t colour) {
  const RendererGlScope gl;
  const Vec3& eye = camera.CameraEye();
  SetLight(id, colour, eye.x, eye.y, eye.z, -eye.x, -eye.y, -eye.z, 180.0f, false);
}

void Lights::SwitchOffLights() {
  const RendererGlScope gl;
  for (int n = 0; n < 8; ++n)
    if (context.lightsMask & (1u << n)) glDisable(GLenum(GL_LIGHT0 + n));
  context.lightsMask = 0;
  specialLightOn = 0;
}

void Lights::SetFog(int32_t colour, int32_t mode, float startOrDensity, float end) {
  const RendererGlScope gl;
  if (colour == -1) {
    GlSetCached(kCacheFog, false);
    return;
  }
  GlSetCached(kCacheFog, true);
  if (mode != 0) {
    glFogi(GL_FOG_MODE, GL_EXP);
    glFogf(GL_FOG_DENSITY, startOrDensity);
  } else {
    glFogi(GL_FOG_MODE, GL_LINEAR);
    if (startOrDensity == 0.0f && end == 0.0f) {
      startOrDensity = camera.NearClip();
      end = camera.FarClip();
    }
    glFogf(GL_FOG_START, startOrDensity);
    glFogf(GL_FOG_END, end);
  }
  const GLfloat fogColour[4] = {ColourChannel(colour, 0), ColourChannel(colour, 8), ColourChannel(colour, 16), 0.0f};
  glFogfv(GL_FOG_COLOR, fogColour);
}

void Lights::SetShadowPass(bool on) {
  if (uint8_t(on) == shadowPass) return;
  const RendererGlScope gl;
  shadowPass = on ? 1 : 0;
  if (on)
    StartShadowPass();
  else
    EndShadowPass();
}

void Lights::EndShadowPass() {
  glCullFace(GL_BACK);
  glDepthMask(GL_TRUE);
  glDepthFunc(GL_LEQUAL);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  // The pass may end in the middle of a 3D frame: what the 2D reset changes is put back.
  int32_t vx, vy, vw, vh;
  context.screen->GetViewport(vx, vy, vw, vh);
  const bool fogOn = glIsEnabled(GL_FOG) == GL_TRUE;
  DarkenShadowedPixels();
  glShadeModel(GL_SMOOTH);
  GlSetCached(kCacheDepthTest, true);
  glDepthFunc(GL_LESS);
  GlSetCached(kCacheStencilTest, false);
  glClear(GL_STENCIL_BUFFER_BIT);
  GlSetCached(kCacheCullFace, true);
  glCullFace(GL_BACK);
  frame.SetCullMode(frame.CullMode());
  context.screen->RestoreViewportRecord(vx, vy, vw, vh);
  frame.PlaceViewport();
  if (context.lightsMask != 0) GlSetCached(kCacheLighting, true);
  if (fogOn) GlSetCached(kCacheFog, true);
}

void Lights::DarkenShadowedPixels() {
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  context.screen->Reset2DState();
  GlSetCached(kCacheBlend, true);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  context.screen->SetAlpha(0.5f);
  glColor4f(1.0f, 1.0f, 1.0f, 0.5f);
  GlSetCached(kCacheStencilTest, true);
  glStencilFunc(GL_NOTEQUAL, 0, ~0u);
  glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
  // Without a stencil buffer the test passes everywhere: nothing is known to be in shadow.
  GLint stencilBits = 0;
  glGetIntegerv(GL_STENCIL_BITS, &stencilBits);
  if (stencilBits > 0) {
    int32_t rx, ry, rw, rh;
    context.screen->GetViewport(rx, ry, rw, rh);
    context.screen->FillRect(0, 0, rw, rh, uint32_t(specialLightColour));
  }
  GlSetCached(kCacheBlend, false);
  context.screen->SetAlpha(1.0f);
  glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
}
