// The start of a 3D frame, the camera and the frustum.
#include <GL/gl.h>

#include <cmath>

#include "frame/screen_object.h"
#include "render3d/matrix_math.h"
#include "render3d/renderer3d.h"

void Lumivane3D::Begin3D(float nearDistance, float farDistance, float fov) {
  const RendererGlScope gl;
  screen->RequestDepthClear();
  SetShadowPass(false);
  const float widened = fov + 5.0f;
  fovTangent = float(std::tan(double((widened <= 89.0f ? widened : 89.0f) * kDegreesToRadians)));
  cameraUp = {0.0f, 1.0f, 0.0f};
  nearClip = nearDistance;
  farClip = farDistance;
  int32_t vx, vy, vw, vh;
  screen->GetViewport(vx, vy, vw, vh);
  const float aspect = float(vw) / float(vh);

  PlaceViewport();
  glMatrixMode(GL_PROJECTION);
  float turn[16];
  OrientationTurn(screen->DrawingOffscreen() ? 0 : screen->Orientation(), turn);
  glLoadMatrixf(turn);

  if (fov > 0.0f) {
    const float t = nearDistance * TangentPolynomial(fov * kProjectionPi / 360.0f);
    BuildFrustumMatrix(-aspect * t, aspect * t, -t, t, nearDistance, farDistance, projection);
  } else {
    const float t = nearDistance * TangentPolynomial(-fov * kProjectionPi / 360.0f) * 100.0f;
    BuildOrthoMatrix(-aspect * t, aspect * t, -t, t, nearDistance, farDistance, projection);
    fovTangent = float(std::tan(double(89.0f * kDegreesToRadians)));
  }
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();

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

  sphereMapping = 0;
  specialLightOn = 0;
  currentLevel = 0;
  ResetLevelZero();
  SetCullMode(0);
  textureOffset[0] = textureOffset[1] = 0.0f;
  screen->BindSpriteTexture(-1, -1, false, nullptr);
  cameraEye = {0.0f, 0.0f, 0.0f};
  cameraTarget = {0.0f, 0.0f, -1.0f};
  BuildLookAtMatrix(cameraEye.x, cameraEye.y, cameraEye.z, cameraTarget.x, cameraTarget.y, cameraTarget.z, cameraUp.x,
                    cameraUp.y, cameraUp.z, view);
  ResetLevelZero();
  ExtractFrustumPlanes();
}

void Lumivane3D::BuildLookAtMatrix(float ex, float ey, float ez, float tx, float ty, float tz, float ux, float uy,
                                   float uz, float out[16]) {
  const RendererGlScope gl;
  LookAtMatrix({ex, ey, ez}, {tx, ty, tz}, {ux, uy, uz}, out);
  glLoadMatrixf(out);
}

void Lumivane3D::SetCameraUp(float x, float y, float z) { cameraUp = {x, y, z}; }

void Lumivane3D::SetCamera(float ex, float ey, float ez, float tx, float ty, float tz) {
  cameraEye = {ex, ey, ez};
  cameraTarget = {tx, ty, tz};
  BuildLookAtMatrix(ex, ey, ez, tx, ty, tz, cameraUp.x, cameraUp.y, cameraUp.z, view);
  currentLevel = 0;
  ResetLevelZero();
  ExtractFrustumPlanes();
}

void Lumivane3D::ExtractFrustumPlanes() { FrustumPlanesOf(projection, view, frustumPlanes); }

bool Lumivane3D::SphereInFrustum(float x, float y, float z, float radius) const {
  for (const FrustumPlane& p : frustumPlanes)
    if (p.a * x + p.b * y + p.c * z + p.d < -radius) return false;
  return true;
}
