#include "render3d/frame_state.h"

#include <GL/gl.h>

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
  const OpenGLLumivane& s = *screen;
  int32_t vx, vy, vw, vh;
  s.GetViewport(vx, vy, vw, vh);
  int32_t placed[4];
  PlacedViewport(vx, vy, vw, vh, s.DrawingOffscreen(), s.OffscreenImageHeight(), s.Orientation(), s.Width(),
                 s.Height(), placed);
  glViewport(placed[0], placed[1], placed[2], placed[3]);
}

void FrameState::ResetFrameGlState() {
  const RendererGlScope gl;
  GlSetCached(kCacheCullFace, true);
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
  GlSetCached(kCacheNormalize, false);
  GlSetCached(kCacheLighting, false);
  glShadeModel(GL_SMOOTH);
  GlSetCached(kCacheDither, true);
  glLightModelf(GL_LIGHT_MODEL_TWO_SIDE, 0.0f);
  GlSetCached(kCacheDepthTest, true);
  glDepthFunc(GL_LESS);
}
