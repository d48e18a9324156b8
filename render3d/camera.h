// The camera, a part of the 3D renderer (render3d/renderer3d.h): the projection a 3D frame
// starts with, the view from the camera's eye towards its target, and the six frustum planes
// the two make. Owns the frustum planes, the projection and view matrices, the camera's up,
// eye and target, the widened field-of-view tangent and the clip distances. A new camera
// takes the transform stack back to level 0.
#pragma once
#include <cstdint>

#include "frame_state.h"
#include "matrix_math.h"
#include "renderer_context.h"
#include "transform_stack.h"

class Camera {
 public:
  Camera(const RendererContext& context, FrameState& frame, TransformStack& transforms);
  Camera(const Camera&) = delete;
  Camera& operator=(const Camera&) = delete;

  void SetCameraUp(float x, float y, float z);
  // The view from the eye towards the target under the up vector, loaded into GL's modelview
  // matrix; the transform stack back at level 0 and the planes made anew.
  void SetCamera(float ex, float ey, float ez, float tx, float ty, float tz);
  bool SphereInFrustum(float x, float y, float z, float radius) const;
  // Projection and view as given, for a scene placed by hand; the planes follow them.
  void SetMatrices(const float projectionMatrix[16], const float viewMatrix[16]);

  const float* Projection() const { return projection; }  // without the screen-orientation turn
  const float* View() const { return view; }
  const FrustumPlane* FrustumPlanes() const { return frustumPlanes; }  // right, left, bottom, top, far, near
  const Vec3& CameraEye() const { return cameraEye; }
  float FovTangent() const { return fovTangent; }
  float NearClip() const { return nearClip; }
  float FarClip() const { return farClip; }

  // The projection half of the start of a 3D frame: the tangent, the clip distances and the
  // up vector; the GL viewport placed; the orientation turn, then the perspective (fov > 0)
  // or orthographic projection, on the GL projection matrix; the modelview matrix selected
  // and loaded with the identity.
  void StartProjection(float nearDistance, float farDistance, float fov);

 private:
  void ExtractFrustumPlanes();

  const RendererContext& context;
  FrameState& frame;
  TransformStack& transforms;

  FrustumPlane frustumPlanes[6];
  float projection[16];
  float view[16];
  Vec3 cameraUp = {0.0f, 1.0f, 0.0f};
  Vec3 cameraEye = {0.0f, 0.0f, 0.0f};
  Vec3 cameraTarget = {0.0f, 0.0f, -1.0f};
  float fovTangent = 0.0f;
  float nearClip = -1.0f;  // the identity projection's clip distances until Begin3D
  float farClip = 1.0f;
};
