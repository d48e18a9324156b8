#include "render3d/frame_state.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include "frame/gl_entry_points.h"
#include "frame/screen_object.h"
#include "render3d/matrix_math.h"

void FrameState::SetCullMode(int32_t mode) {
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

void FrameState::SetDepthTest(bool on) {
  const RendererGlScope gl;
  if (on) {
    GlSetCached(kCacheDepthTest, true);
    glDepthFunc(GL_LESS);
  } else {
    GlSetCached(kCacheDepthTest, false);
  }
}

void FrameState::PlaceViewport() {
  const RendererGlScope gl;
  const ScreenWindow& s = screen->Window();
  int32_t vx, vy, vw, vh;
  s.GetViewport(vx, vy, vw, vh);
  int32_t placed[4];
  PlacedViewport(vx, vy, vw, vh, s.DrawingOffscreen(), s.OffscreenImageHeight(), s.Orientation(), s.Width(),
                 s.Height(), placed);
  glViewport(placed[0], placed[1], placed[2], placed[3]);
}

namespace {

// Both texture units as a new context has them: nothing enabled or generated, modulating,
// identity texture matrices, no texture-coordinate array; unit 0 selected.
void ResetTextureUnits() {
  const bool multitexture =
      GlExtensionListed("GL_ARB_multitexture") && GlExt::glActiveTextureARB && GlExt::glClientActiveTextureARB;
  GlSetCached(kCacheTextureGenS, false);
  GlSetCached(kCacheTextureGenT, false);
  for (int unit = multitexture ? 1 : 0; unit >= 0; --unit) {
    if (multitexture) {
      GlExt::glActiveTextureARB(GLenum(GL_TEXTURE0_ARB + unit));
      GlExt::glClientActiveTextureARB(GLenum(GL_TEXTURE0_ARB + unit));
    }
    glDisable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
  }
  glMatrixMode(GL_MODELVIEW);
}

// Materials as a mesh draw leaves them (colour material driving the diffuse colour alone, as
// the lights set it, from white) and the rest as a new context has them: whatever an earlier
// frame's colours left in them would light this one.
void ResetMaterials() {
  GlSetCached(kCacheColorMaterial, false);
  glColorMaterial(GL_FRONT_AND_BACK, GL_DIFFUSE);
  const GLfloat ambient[4] = {0.2f, 0.2f, 0.2f, 1.0f}, diffuse[4] = {1.0f, 1.0f, 1.0f, 1.0f},
                none[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, ambient);
  glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, diffuse);
  glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, none);
  glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, none);
  glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 0.0f);
  // A spot cutoff GL refuses keeps the one before: never one of an earlier frame.
  for (int n = 0; n < 8; ++n) glLightf(GLenum(GL_LIGHT0 + n), GL_SPOT_CUTOFF, 180.0f);
}

}  // namespace

void FrameState::ResetFrameGlState() {
  const RendererGlScope gl;
  // Culling, the depth buffer, the stencil and the colour writes: a shadow volume leaves the
  // front faces culled, a shadow pass masks and stencil operations of its own.
  GlSetCached(kCacheCullFace, true);
  glCullFace(GL_BACK);
  glFrontFace(GL_CCW);
  GlSetCached(kCacheFog, false);
  GlSetCached(kCacheLineSmooth, false);
  GlSetCached(kCachePointSmooth, false);
  GlSetCached(kCachePolygonSmooth, false);
  GlSetCached(kCachePolygonOffsetPoint, false);
  GlSetCached(kCacheAutoNormal, false);
  glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
  glHint(GL_POLYGON_SMOOTH_HINT, GL_NICEST);
  GlSetCached(kCacheStencilTest, false);
  glStencilMask(~0u);
  glStencilFunc(GL_ALWAYS, 0, ~0u);
  glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  GlSetCached(kCacheNormalize, false);
  GlSetCached(kCacheLighting, false);
  glShadeModel(GL_SMOOTH);
  GlSetCached(kCacheDither, true);
  glLightModelf(GL_LIGHT_MODEL_TWO_SIDE, 0.0f);
  GlSetCached(kCacheDepthTest, true);
  glDepthFunc(GL_LESS);
  glDepthMask(GL_TRUE);
  ResetMaterials();
  ResetTextureUnits();
  // No array left on, none read from a buffer object.
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_NORMAL_ARRAY);
  glDisableClientState(GL_COLOR_ARRAY);
  if (GlExtensionListed("GL_ARB_vertex_buffer_object") && GlExt::glBindBufferARB)
    GlExt::glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
  glLineWidth(1.0f);
  glPointSize(1.0f);
  glNormal3f(0.0f, 0.0f, 1.0f);
  // Blending and the alpha test as the program's alpha mode and threshold have them, and
  // the current colour of the drawing alpha.
  screen->Drawing().ApplyAlphaMode();
}
