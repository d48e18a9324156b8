// Single-precision 4 x 4 matrices stored column-major as GL takes them: element (r, c) is
// c * 4 + r and elements 12, 13, 14 hold the translation. The pure builders here are what
// the renderer's GL-facing builders and the transform stack are made of.
#pragma once
#include <cstdint>

#include "mesh_model.h"

constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kProjectionPi = 3.1415927f;

void IdentityMatrix(float out[16]);
void CopyMatrix(const float in[16], float out[16]);
// out = a x b; out may be a or b.
void MultiplyMatrices(const float a[16], const float b[16], float out[16]);

// The odd polynomial that stands for the tangent of a half-angle in radians.
float TangentPolynomial(float x);

// GL's frustum and orthographic projections.
void FrustumMatrix(float l, float r, float b, float t, float n, float f, float out[16]);
void OrthoMatrix(float l, float r, float b, float t, float n, float f, float out[16]);
// The same, and multiplied onto the current GL matrix.
void BuildFrustumMatrix(float l, float r, float b, float t, float n, float f, float out[16]);
void BuildOrthoMatrix(float l, float r, float b, float t, float n, float f, float out[16]);

// The view from eye towards target with up as the screen's up.
void LookAtMatrix(const Vec3& eye, const Vec3& target, const Vec3& up, float out[16]);

// GL's rotation by angle degrees about the axis; false (out untouched) when the axis is too
// short to turn about. An axis along one coordinate axis turns about it whatever its size.
bool RotationMatrix(float angle, float x, float y, float z, float out[16]);

// A plane with its unit normal pointing into the visible volume: a x + b y + c z + d is a
// point's distance from it, not negative on the inner side.
struct FrustumPlane {
  float a;
  float b;
  float c;
  float d;
};

// The six planes (right, left, bottom, top, far, near) of what projection x view shows.
void FrustumPlanesOf(const float projection[16], const float view[16], FrustumPlane out[6]);
// False when the sphere lies wholly outside one of the six planes; touching from outside
// counts as inside.
bool SphereInPlanes(const FrustumPlane planes[6], float x, float y, float z, float radius);

// The GL viewport rectangle (x, y, w, h) of a viewport given top-down in the drawing's
// coordinates. Into the window: W x H window, orientation 0..3 (others as 0); into an
// off-screen screen: its image height, the orientation playing no part.
void PlacedViewport(int32_t x, int32_t y, int32_t w, int32_t h, bool offscreen, int32_t offscreenHeight,
                    int32_t orientation, int32_t windowWidth, int32_t windowHeight, int32_t out[4]);
// The projection matrix's turn for a screen orientation (identity for 0 and others).
void OrientationTurn(int32_t orientation, float out[16]);
