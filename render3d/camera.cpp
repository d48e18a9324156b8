/*
 * Keeps the projection and view matrices and the frustum planes made from them, which the sphere
 * test reads. A frame calls StartProjection, then SetCamera. The first resets the up vector, so
 * SetCameraUp counts only when called between the two. StartProjection leaves the planes as they
 * were; they follow the new projection once SetCamera or SetMatrices runs.
 */
#include "render3d/camera.h"

#include <cmath>

#include "frame/drawing_layer.h"
#include "frame/screen_object.h"

namespace {

float TangentOfDegrees(float degrees) { return float(std::tan(double(degrees * kDegreesToRadians))); }

}  // namespace

// Nothing here touches GL: every field has the value a first Begin3D would give it, so
// operations called before one act sanely.
Camera::Camera(const RendererContext& context, FrameState& frame, TransformStack& transforms)
    : context(context), frame(frame), transforms(transforms) {
  IdentityMatrix(projection);
  IdentityMatrix(view);
  FrustumPlanesOf(projection, view, frustumPlanes);
  fovTangent = float(std::tan(89.0 * double(kDegreesToRadians)));
}

void Camera::StartProjection(float nearDistance, float farDistance, float fov) {
  const RendererGlScope gl;
  const float widened = fov + 5.0f;
  // Five degrees wider than asked, but held at 89 because the tangent grows without limit towards
  // 90: 60 gives 65, and 86 gives 89.
  fovTangent = TangentOfDegrees(widened <= 89.0f ? widened : 89.0f);
  cameraUp = {0.0f, 1.0f, 0.0f};
  nearClip = nearDistance;
  farClip = farDistance;
  int32_t vx, vy, vw, vh;
  context.screen->Window().GetViewport(vx, vy, vw, vh);
  const float aspect = float(vw) / float(vh);

  frame.PlaceViewport();
  SelectMatrixStack(kMatrixProjection);
  float turn[16];
  OrientationTurn(context.screen->Window().DrawingOffscreen() ? 0 : context.screen->Window().Orientation(), turn);
  LoadMatrix(turn);

  if (fov > 0.0f) {
    // Half the angle in radians: a fov of 60 gives 30 degrees, and t is half the height of the
    // near plane.
    const float t = nearDistance * TangentPolynomial(fov * kProjectionPi / 360.0f);
    BuildFrustumMatrix(-aspect * t, aspect * t, -t, t, nearDistance, farDistance, projection);
  } else {
    // A negative fov sets the size of the box by its magnitude.
    const float t = nearDistance * TangentPolynomial(-fov * kProjectionPi / 360.0f) * 100.0f;
    BuildOrthoMatrix(-aspect * t, aspect * t, -t, t, nearDistance, farDistance, projection);
    fovTangent = TangentOfDegrees(89.0f);
  }
  SelectMatrixStack(kMatrixModelview);
  LoadIdentityMatrix();
}

void Camera::SetCameraUp(float x, float y, float z) { cameraUp = {x, y, z}; }

void Camera::SetCamera(float ex, float ey, float ez, float tx, float ty, float tz) {
  const RendererGlScope gl;
  cameraEye = {ex, ey, ez};
  cameraTarget = {tx, ty, tz};
  LookAtMatrix(cameraEye, cameraTarget, cameraUp, view);
  LoadMatrix(view);
  transforms.ResetTransformStack();
  ExtractFrustumPlanes();
}

void Camera::SetMatrices(const float projectionMatrix[16], const float viewMatrix[16]) {
  // Either may be the camera's own matrix.
  float p[16], v[16];
  // Both are copied out first, since writing projection could otherwise change the source of the
  // view.
  CopyMatrix(projectionMatrix, p);
  CopyMatrix(viewMatrix, v);
  CopyMatrix(p, projection);
  CopyMatrix(v, view);
  ExtractFrustumPlanes();
}

void Camera::ExtractFrustumPlanes() { FrustumPlanesOf(projection, view, frustumPlanes); }

bool Camera::SphereInFrustum(float x, float y, float z, float radius) const {
  return SphereInPlanes(frustumPlanes, x, y, z, radius);
}
