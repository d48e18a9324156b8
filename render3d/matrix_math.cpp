/*
 * Builds and combines the 4x4 matrices of the 3D renderer, and derives culling planes and viewport
 * rectangles from them or from plain numbers. Matrices are 16 floats in column order, so element
 * (row r, column c) is at c * 4 + r and the translation sits in 12 to 14. Most functions only fill
 * the caller's array; the two Build functions also pass the result to MultiplyMatrix. For culling,
 * FrustumPlanesOf must run first, and its normalised planes are what SphereInPlanes expects.
 */
#include "render3d/matrix_math.h"

#include <cmath>
#include <cstring>
#include "frame/drawing_layer.h"

void IdentityMatrix(float out[16]) {
  for (int i = 0; i < 16; ++i) out[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

void CopyMatrix(const float in[16], float out[16]) { memcpy(out, in, 16 * sizeof(float)); }

// The product a * b, which applies b to a point first and then a. It is gathered in a local array,
// so out may be the same array as a or b.
void MultiplyMatrices(const float a[16], const float b[16], float out[16]) {
  float m[16];
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) {
      float s = 0.0f;
      for (int k = 0; k < 4; ++k) s += a[k * 4 + r] * b[c * 4 + k];
      m[c * 4 + r] = s;
    }
  CopyMatrix(m, out);
}

// An odd polynomial in nested form, starting x + x³/3 like the tangent's series, so it takes
// radians and only approximates well for small angles.
float TangentPolynomial(float x) {
  const float c0 = 0.0095168091f, c1 = 0.002900525f, c2 = 0.024565089f, c3 = 0.05337406f, c4 = 0.13339239f,
              c5 = 0.3333314f;
  const float x2 = x * x;
  return x * (1.0f + x2 * (c5 + x2 * (c4 + x2 * (c3 + x2 * (c2 + x2 * (c1 + x2 * c0))))));
}

// Needs l and r, b and t, n and f to differ, as each pair is a divisor. The -1 in out[11] makes w
// the distance in front of the eye. With n = 1 and f = 3, out[10] is -2 and out[14] is -3: z = -1
// gives -1 / 1 = -1 and z = -3 gives 3 / 3 = 1.
void FrustumMatrix(float l, float r, float b, float t, float n, float f, float out[16]) {
  for (int i = 0; i < 16; ++i) out[i] = 0.0f;
  out[0] = 2.0f * n / (r - l);
  out[5] = 2.0f * n / (t - b);
  out[8] = (r + l) / (r - l);
  out[9] = (t + b) / (t - b);
  out[10] = -(f + n) / (f - n);
  out[11] = -1.0f;
  out[14] = -2.0f * f * n / (f - n);
}

// Swapping b and t flips the y axis: b = 480, t = 0 sends y = 0 to 1 and y = 480 to -1. The pairs
// must differ here too.
void OrthoMatrix(float l, float r, float b, float t, float n, float f, float out[16]) {
  for (int i = 0; i < 16; ++i) out[i] = 0.0f;
  out[0] = 2.0f / (r - l);
  out[5] = 2.0f / (t - b);
  out[10] = -2.0f / (f - n);
  out[12] = -(r + l) / (r - l);
  out[13] = -(t + b) / (t - b);
  out[14] = -(f + n) / (f - n);
  out[15] = 1.0f;
}

void BuildFrustumMatrix(float l, float r, float b, float t, float n, float f, float out[16]) {
  FrustumMatrix(l, r, b, t, n, f, out);
  MultiplyMatrix(out);
}

void BuildOrthoMatrix(float l, float r, float b, float t, float n, float f, float out[16]) {
  OrthoMatrix(l, r, b, t, n, f, out);
  MultiplyMatrix(out);
}

namespace {

Vec3 Cross(const Vec3& a, const Vec3& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Degenerate input stays zero rather than becoming NaN.
Vec3 NormalisedUnlessZero(const Vec3& v) {
  const float length = std::sqrt(Dot(v, v));
  if (length == 0.0f) return v;
  return {v.x / length, v.y / length, v.z / length};
}

}  // namespace

// f points from the target back to the eye, so the view looks along negative z. Eye (0, 0, 5),
// target at the origin and up (0, 1, 0) give unit axes and out[14] = -5, which puts the eye at the
// origin. If eye and target coincide, or up is parallel to f, the axes that cannot be formed stay
// zero.
void LookAtMatrix(const Vec3& eye, const Vec3& target, const Vec3& up, float out[16]) {
  const Vec3 f = NormalisedUnlessZero({eye.x - target.x, eye.y - target.y, eye.z - target.z});
  const Vec3 s = NormalisedUnlessZero(Cross(up, f));
  const Vec3 u = NormalisedUnlessZero(Cross(f, s));
  out[0] = s.x, out[4] = s.y, out[8] = s.z, out[12] = -Dot(s, eye);
  out[1] = u.x, out[5] = u.y, out[9] = u.z, out[13] = -Dot(u, eye);
  out[2] = f.x, out[6] = f.y, out[10] = f.z, out[14] = -Dot(f, eye);
  out[3] = out[7] = out[11] = 0.0f;
  out[15] = 1.0f;
}

// Returns false and leaves out untouched when the axis is zero, too short or NaN, so the caller
// must check before using it. The angle is in degrees; 90 about positive z turns x into y.
bool RotationMatrix(float angle, float x, float y, float z, float out[16]) {
  const int nonZero = (x != 0.0f) + (y != 0.0f) + (z != 0.0f);
  if (nonZero == 1) {
    // Only the sign matters for a coordinate axis.
    x = x > 0.0f ? 1.0f : x < 0.0f ? -1.0f : 0.0f;
    y = y > 0.0f ? 1.0f : y < 0.0f ? -1.0f : 0.0f;
    z = z > 0.0f ? 1.0f : z < 0.0f ? -1.0f : 0.0f;
    if (x == 0.0f && y == 0.0f && z == 0.0f) return false;  // the one component was NaN
  } else {
    const float s = std::sqrt(x * x + y * y + z * z);
    // Written as a negation so that a NaN length is refused as well. A lone component never gets
    // here, however small it is.
    if (!(s > 0.0001f)) return false;
    x /= s, y /= s, z /= s;
  }
  const double radians = double(angle * kDegreesToRadians);
  const float c = float(std::cos(radians)), sn = float(std::sin(radians)), k = 1.0f - c;
  IdentityMatrix(out);
  out[0] = x * x * k + c;
  out[1] = y * x * k + z * sn;
  out[2] = x * z * k - y * sn;
  out[4] = x * y * k - z * sn;
  out[5] = y * y * k + c;
  out[6] = y * z * k + x * sn;
  out[8] = x * z * k + y * sn;
  out[9] = y * z * k - x * sn;
  out[10] = z * z * k + c;
  return true;
}

void FrustumPlanesOf(const float projection[16], const float view[16], FrustumPlane out[6]) {
  float c[16];
  MultiplyMatrices(projection, view, c);
  // Reads row k of the column-ordered product, as the planes are sums and differences of rows.
  auto row = [&](int k, int i) { return c[i * 4 + k]; };
  // right, left, bottom, top, far, near: R3 - R0, R3 + R0, R3 + R1, R3 - R1, R3 - R2, R3 + R2
  const int rows[6] = {0, 0, 1, 1, 2, 2};
  const float signs[6] = {-1.0f, 1.0f, 1.0f, -1.0f, -1.0f, 1.0f};
  for (int p = 0; p < 6; ++p) {
    float v[4];
    for (int i = 0; i < 4; ++i) v[i] = row(3, i) + signs[p] * row(rows[p], i);
    // Dividing all four values, d included, makes the plane equation yield a true distance,
    // positive on the inner side, that can be compared with a radius.
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    out[p] = {v[0] / length, v[1] / length, v[2] / length, v[3] / length};
  }
}

// A sphere is rejected only when it lies wholly behind one plane: at distance -3 a radius of 2
// fails and a radius of 3 passes. Near the frustum's corners a sphere that is outside may still
// pass.
bool SphereInPlanes(const FrustumPlane planes[6], float x, float y, float z, float radius) {
  for (int i = 0; i < 6; ++i) {
    const FrustumPlane& p = planes[i];
    if (p.a * x + p.b * y + p.c * z + p.d < -radius) return false;
  }
  return true;
}

// Turns a rectangle measured from the top left into GL's, measured from the bottom left. Rectangle
// (10, 20, 100, 50) in an 800 by 480 window becomes (10, 410, 100, 50) unturned and (730, 370, 50,
// 100) for orientation 1. Offscreen drawing ignores the orientation and the window's size.
void PlacedViewport(int32_t x, int32_t y, int32_t w, int32_t h, bool offscreen, int32_t offscreenHeight,
                    int32_t orientation, int32_t windowWidth, int32_t windowHeight, int32_t out[4]) {
  const int32_t W = windowWidth, H = windowHeight;
  int32_t placed[4];
  if (offscreen) {
    placed[0] = x, placed[1] = offscreenHeight - y - h, placed[2] = w, placed[3] = h;
  } else {
    switch (orientation) {
      case 1: placed[0] = W - y - h, placed[1] = H - x - w, placed[2] = h, placed[3] = w; break;
      case 2: placed[0] = W - x - w, placed[1] = y, placed[2] = w, placed[3] = h; break;
      case 3: placed[0] = y, placed[1] = x, placed[2] = h, placed[3] = w; break;
      default: placed[0] = x, placed[1] = H - y - h, placed[2] = w, placed[3] = h; break;
    }
  }
  for (int i = 0; i < 4; ++i) out[i] = placed[i];
}

// Turns about z that go with PlacedViewport's cases: 1 sends x to negative y, 2 is a half turn, 3
// sends x to y, and other values leave the identity.
void OrientationTurn(int32_t orientation, float out[16]) {
  IdentityMatrix(out);
  switch (orientation) {
    case 1: out[0] = 0.0f, out[1] = -1.0f, out[4] = 1.0f, out[5] = 0.0f; break;
    case 2: out[0] = -1.0f, out[5] = -1.0f; break;
    case 3: out[0] = 0.0f, out[1] = 1.0f, out[4] = -1.0f, out[5] = 0.0f; break;
    default: break;
  }
}
