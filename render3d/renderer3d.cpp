#include "render3d/renderer3d.h"

#include <GL/gl.h>

#include <cmath>
#include <cstring>

#include "frame/gl_entry_points.h"
#include "frame/screen_object.h"
#include "render3d/matrix_math.h"

// Nothing here touches GL: the renderer may be made before any drawing, and every field has
// the value a first Begin3D would give it, so operations called before one act sanely.
Lumivane3D::Lumivane3D(OpenGLLumivane* owner) : screen(owner) {
  memset(frustumPlanes, 0, sizeof frustumPlanes);
  memset(shaderSlots, 0, sizeof shaderSlots);
  memset(levels, 0, sizeof levels);
  IdentityMatrix(projection);
  IdentityMatrix(view);
  ResetLevelZero();
  FrustumPlanesOf(projection, view, frustumPlanes);
  fovTangent = float(std::tan(89.0 * double(kDegreesToRadians)));
  // Every slot exists from the start, so object numbers index the array directly.
  slots.growBy = 128;
  slots.minCapacity = 512;
  slots.Reserve(kObjectSlotCount);
  slots.count = kObjectSlotCount;
  if (screen) screen->AttachRenderer(this, view, projection);
}

Lumivane3D::~Lumivane3D() {
  const RendererGlScope gl;
  // Every slot from the last to the first releases its meshes and their GL objects.
  for (int32_t i = slots.count - 1; i >= 0; --i) {
    slots[i].Clear(true);
    slots[i].meshes.Clear(true);
  }
  slots.Clear(true);
  if (GlExt::glDeleteObjectARB)
    for (int32_t i = 0; i < kShaderSlotCount; ++i) DeleteShaderSlot(uint32_t(i));
  if (screen) screen->DetachRenderer(this);
}

void Lumivane3D::PlaceViewport() {
  const RendererGlScope gl;
  const OpenGLLumivane& s = *screen;
  int32_t vx, vy, vw, vh;
  s.GetViewport(vx, vy, vw, vh);
  int32_t placed[4];
  PlacedViewport(vx, vy, vw, vh, s.DrawingOffscreen(), s.OffscreenImageHeight(), s.Orientation(), s.Width(),
                 s.Height(), placed);
  glViewport(placed[0], placed[1], placed[2], placed[3]);
}

void Lumivane3D::SetShadowPass(bool on) {
  if (uint8_t(on) == shadowPass) return;
  const RendererGlScope gl;
  shadowPass = on ? 1 : 0;
  if (on) {
    glShadeModel(GL_FLAT);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    GlSetCached(kCacheStencilTest, true);
    glDepthMask(GL_FALSE);
    glStencilFunc(GL_ALWAYS, 0, 0);
    glStencilOp(GL_KEEP, GL_KEEP, GL_INVERT);
    return;
  }
  glCullFace(GL_BACK);
  glDepthMask(GL_TRUE);
  glDepthFunc(GL_LEQUAL);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  // The pass may end in the middle of a 3D frame: what the 2D reset changes is put back.
  int32_t vx, vy, vw, vh;
  screen->GetViewport(vx, vy, vw, vh);
  const bool fogOn = glIsEnabled(GL_FOG) == GL_TRUE;
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  screen->Reset2DState();
  GlSetCached(kCacheBlend, true);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  screen->SetAlpha(0.5f);
  glColor4f(1.0f, 1.0f, 1.0f, 0.5f);
  GlSetCached(kCacheStencilTest, true);
  glStencilFunc(GL_NOTEQUAL, 0, ~0u);
  glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
  // Without a stencil buffer the test passes everywhere: nothing is known to be in shadow.
  GLint stencilBits = 0;
  glGetIntegerv(GL_STENCIL_BITS, &stencilBits);
  if (stencilBits > 0) {
    int32_t rx, ry, rw, rh;
    screen->GetViewport(rx, ry, rw, rh);
    screen->FillRect(0, 0, rw, rh, uint32_t(specialLightColour));
  }
  GlSetCached(kCacheBlend, false);
  screen->SetAlpha(1.0f);
  glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  glShadeModel(GL_SMOOTH);
  GlSetCached(kCacheDepthTest, true);
  glDepthFunc(GL_LESS);
  GlSetCached(kCacheStencilTest, false);
  glClear(GL_STENCIL_BUFFER_BIT);
  GlSetCached(kCacheCullFace, true);
  glCullFace(GL_BACK);
  SetCullMode(cullMode);
  screen->RestoreViewportRecord(vx, vy, vw, vh);
  PlaceViewport();
  if (lightsMask != 0) GlSetCached(kCacheLighting, true);
  if (fogOn) GlSetCached(kCacheFog, true);
}

void Lumivane3D::SetCullMode(int32_t mode) {
  const RendererGlScope gl;
  cullMode = int8_t(uint8_t(mode & 0xFF));
  switch (mode) {
    case 0: GlSetCached(kCacheCullFace, false); break;
    case 1:
      glFrontFace(GL_CW);
      GlSetCached(kCacheCullFace, true);
      break;
    case -1:
      GlSetCached(kCacheCullFace, true);
      glFrontFace(GL_CCW);
      break;
    default: break;
  }
}

void Lumivane3D::SetDepthTest(bool on) {
  const RendererGlScope gl;
  if (on) {
    GlSetCached(kCacheDepthTest, true);
    glDepthFunc(GL_LESS);
  } else {
    GlSetCached(kCacheDepthTest, false);
  }
}

void Lumivane3D::ClearDepth() {
  const RendererGlScope gl;
  SetShadowPass(false);
  glClear(GL_DEPTH_BUFFER_BIT);
}

void Lumivane3D::SetTextureOffset(float u, float v) {
  textureOffset[0] = u;
  textureOffset[1] = v;
}

void Lumivane3D::DrawAxes(float x, float y, float z) {
  const RendererGlScope gl;
  static const float kArrows[3][8][3] = {
      {{0, 0, 0}, {1, 0, 0}, {0.75f, 0.25f, 0}, {0.75f, -0.25f, 0}, {1, 0, 0}, {0.75f, 0, 0.25f}, {0.75f, 0, -0.25f}, {1, 0, 0}},
      {{0, 0, 0}, {0, 1, 0}, {0, 0.75f, 0.25f}, {0, 0.75f, -0.25f}, {0, 1, 0}, {0.25f, 0.75f, 0}, {-0.25f, 0.75f, 0}, {0, 1, 0}},
      {{0, 0, 0}, {0, 0, 1}, {0.25f, 0, 0.75f}, {-0.25f, 0, 0.75f}, {0, 0, 1}, {0, 0.25f, 0.75f}, {0, -0.25f, 0.75f}, {0, 0, 1}},
  };
  const bool textured = screen->BoundSprite() >= 0;
  glPushMatrix();
  glLoadMatrixf(view);
  GlSetCached(kCacheLineSmooth, true);
  if (textured) glDisable(GL_TEXTURE_2D);
  if (lightsMask != 0) GlSetCached(kCacheLighting, false);
  glTranslatef(x, y, z);
  glScalef(20.0f, 20.0f, 20.0f);
  for (int axis = 0; axis < 3; ++axis) {
    glColor3f(axis == 0 ? 1.0f : 0.0f, axis == 1 ? 1.0f : 0.0f, axis == 2 ? 1.0f : 0.0f);
    glBegin(GL_LINE_STRIP);
    for (const auto& p : kArrows[axis]) glVertex3f(p[0], p[1], p[2]);
    glEnd();
  }
  if (lightsMask != 0) GlSetCached(kCacheLighting, true);
  GlSetCached(kCacheLineSmooth, false);
  GlSetCached(kCacheColorMaterial, false);
  if (textured) glEnable(GL_TEXTURE_2D);
  glColor4f(1.0f, 1.0f, 1.0f, screen->Alpha());
  glPopMatrix();
}

Lumivane3D* Renderer3D = nullptr;
