// The matrix builders against double-precision references written from the definitions:
// GL's frustum and orthographic matrices, rotation by Rodrigues' formula, look-at by what
// a view must do to eye, target and up, and frustum planes by clip-space containment.
#include "render3d/matrix_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "render3d/camera.h"

namespace {

using D4 = double[4][4];  // [row][column]

// The reference is indexed [row][column] and the matrix column-major, hence the swapped index.
// Scaling the tolerance by 1 + |ref| makes it absolute near zero and relative for large elements:
// at 1e-6, a reference of 0 allows 1e-6 and one of -4 allows 5e-6.
void ExpectMatrixNear(const float m[16], const D4& ref, double tolerance, const char* what) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      EXPECT_NEAR(m[c * 4 + r], ref[r][c], tolerance * (1.0 + std::fabs(ref[r][c]))) << what << " (" << r << "," << c << ")";
}

// m x (x, y, z, w) in double.
void Apply(const float m[16], const double in[4], double out[4]) {
  // Each row reads the whole input after its output element is cleared, so in and out must be
  // different arrays.
  for (int r = 0; r < 4; ++r) {
    out[r] = 0;
    for (int c = 0; c < 4; ++c) out[r] += double(m[c * 4 + r]) * in[c];
  }
}

TEST(MatrixMath, TangentPolynomialFollowsTheTangentUpTo45Degrees) {
  for (int i = 0; i <= 450; ++i) {
    const double x = double(i) / 10.0 * M_PI / 180.0;
    // The allowance grows from 2e-7 at 0 degrees to 4e-7 at 45, and it also has to absorb the
    // rounding of x to float, because the reference uses the unrounded angle.
    EXPECT_NEAR(TangentPolynomial(float(x)), std::tan(x), 2e-7 * (1 + std::tan(x))) << i / 10.0 << " degrees";
  }
  // Beyond 45 degrees it falls short of the tangent, finite at a right angle.
  EXPECT_NEAR(TangentPolynomial(kProjectionPi / 2.0f), 10.6179, 1e-3);
  EXPECT_LT(TangentPolynomial(float(M_PI / 3)), std::tan(M_PI / 3));
}

TEST(MatrixMath, FrustumAndOrthoAreGlsProjections) {
  // Only the first box is symmetric. The others keep the off-centre terms from being zero, which
  // would hide a wrong sign: the second has (r + l) / (r - l) = 1 / 5, and the last lies wholly to
  // one side of the axis with 5 / 3.
  const float cases[][6] = {
      {-1, 1, -1, 1, 1, 100}, {-2, 3, -0.5f, 1.5f, 0.1f, 50}, {-0.3f, 0.3f, -0.2f, 0.25f, 2, 2000}, {1, 4, 2, 3, 5, 6}};
  for (const auto& k : cases) {
    const double l = k[0], r = k[1], b = k[2], t = k[3], n = k[4], f = k[5];
    // The bottom row (0, 0, -1, 0) makes clip w equal to -z, the depth in front of the eye that
    // the perspective division uses.
    const D4 frustum = {{2 * n / (r - l), 0, (r + l) / (r - l), 0},
                        {0, 2 * n / (t - b), (t + b) / (t - b), 0},
                        {0, 0, -(f + n) / (f - n), -2 * f * n / (f - n)},
                        {0, 0, -1, 0}};
    const D4 ortho = {{2 / (r - l), 0, 0, -(r + l) / (r - l)},
                      {0, 2 / (t - b), 0, -(t + b) / (t - b)},
                      {0, 0, -2 / (f - n), -(f + n) / (f - n)},
                      {0, 0, 0, 1}};
    float m[16];
    FrustumMatrix(k[0], k[1], k[2], k[3], k[4], k[5], m);
    ExpectMatrixNear(m, frustum, 1e-6, "frustum");
    OrthoMatrix(k[0], k[1], k[2], k[3], k[4], k[5], m);
    ExpectMatrixNear(m, ortho, 1e-6, "ortho");
  }
  float m[16];
  FrustumMatrix(-1, 1, -1, 1, 1, 100, m);
  // With this box 2n / (r - l) is exactly 1, so equality is demanded. The elements divided by 99
  // have no exact float and get the few-ulp comparison instead.
  EXPECT_EQ(m[0], 1.0f);
  EXPECT_EQ(m[5], 1.0f);
  EXPECT_FLOAT_EQ(m[10], -101.0f / 99.0f);
  EXPECT_EQ(m[11], -1.0f);
  EXPECT_FLOAT_EQ(m[14], -200.0f / 99.0f);
  EXPECT_EQ(m[15], 0.0f);
  OrthoMatrix(-2, 2, -1, 1, 1, 3, m);
  // Every element is exact in float: 2 / 4 = 0.5, 2 / 2 = 1, -2 / (3 - 1) = -1 and, at index 14,
  // -(3 + 1) / (3 - 1) = -2. A zero of either sign compares equal.
  const float expected[16] = {0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, -2, 1};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(m[i], expected[i]) << i;
}

TEST(MatrixMath, LookAtMovesTheEyeToTheOriginFacingTheTarget) {
  // The fixed seed repeats the same picks on each run with the same library, so a failure can be
  // reproduced.
  std::mt19937 random(7);
  std::uniform_real_distribution<double> u(-50, 50);
  for (int i = 0; i < 500; ++i) {
    const double e[3] = {u(random), u(random), u(random)}, t[3] = {u(random), u(random), u(random)};
    double up[3] = {u(random), u(random), u(random)};
    float m[16];
    LookAtMatrix({float(e[0]), float(e[1]), float(e[2])}, {float(t[0]), float(t[1]), float(t[2])},
                 {float(up[0]), float(up[1]), float(up[2])}, m);
    const double d[3] = {t[0] - e[0], t[1] - e[1], t[2] - e[2]};
    const double distance = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // Skip near-degenerate picks: up almost along the view.
    const double cross[3] = {up[1] * d[2] - up[2] * d[1], up[2] * d[0] - up[0] * d[2], up[0] * d[1] - up[1] * d[0]};
    const double upLength = std::sqrt(up[0] * up[0] + up[1] * up[1] + up[2] * up[2]);
    // The cross product's length over the product of both lengths is the sine of the angle between
    // them, so 0.1 drops up vectors within about 5.7 degrees of the line of sight, in either
    // direction.
    if (std::sqrt(cross[0] * cross[0] + cross[1] * cross[1] + cross[2] * cross[2]) < 0.1 * upLength * distance) continue;
    double out[4];
    // A w of 1 makes this a point, so the translation takes part; the up vector below has w = 0
    // and is only rotated.
    const double eye4[4] = {e[0], e[1], e[2], 1};
    Apply(m, eye4, out);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(out[k], 0, 1e-4 * (1 + distance));
    const double target4[4] = {t[0], t[1], t[2], 1};
    Apply(m, target4, out);
    EXPECT_NEAR(out[0], 0, 1e-4 * distance);
    EXPECT_NEAR(out[1], 0, 1e-4 * distance);
    // The view looks down negative z, so the target lies straight ahead at minus its distance from
    // the eye.
    EXPECT_NEAR(out[2], -distance, 1e-4 * distance);
    // Up lands in the upper half of the screen's vertical plane.
    const double up4[4] = {up[0], up[1], up[2], 0};
    Apply(m, up4, out);
    EXPECT_NEAR(out[0], 0, 1e-4 * upLength);
    EXPECT_GT(out[1], 0);
    // The rotation part is orthonormal and keeps handedness.
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b < 3; ++b) {
        // This is the dot product of rows a and b of the upper 3 x 3: 1 for a row with itself, 0
        // for two different rows.
        double dot = 0;
        for (int k = 0; k < 3; ++k) dot += double(m[k * 4 + a]) * double(m[k * 4 + b]);
        EXPECT_NEAR(dot, a == b ? 1.0 : 0.0, 1e-5);
      }
    // A mirrored basis would pass the dot products above as well; only the determinant tells them
    // apart, being -1 for a mirror and +1 for a rotation.
    const double det = m[0] * (double(m[5]) * m[10] - double(m[9]) * m[6]) -
                       m[4] * (double(m[1]) * m[10] - double(m[9]) * m[2]) +
                       m[8] * (double(m[1]) * m[6] - double(m[5]) * m[2]);
    EXPECT_NEAR(det, 1.0, 1e-5);
    // Elements 3, 7, 11 and 15 are the bottom row. It must be exactly (0, 0, 0, 1) so that the
    // view leaves w alone.
    EXPECT_EQ(m[3], 0.0f);
    EXPECT_EQ(m[7], 0.0f);
    EXPECT_EQ(m[11], 0.0f);
    EXPECT_EQ(m[15], 1.0f);
  }
}

TEST(MatrixMath, LookAtKnownAndDegenerateCases) {
  float m[16];
  LookAtMatrix({0, 0, 10}, {0, 0, 0}, {0, 1, 0}, m);
  // Looking down -z with y up, the view's axes coincide with the world's, so only the translation
  // by -10 differs from the identity. Multiples of 5 are the diagonal.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(m[i], i == 14 ? -10.0f : (i % 5 == 0 ? 1.0f : 0.0f)) << i;
  // Eye on the target, and up along the view: zeros, never NaN.
  LookAtMatrix({1, 2, 3}, {1, 2, 3}, {0, 1, 0}, m);
  for (float v : m) EXPECT_FALSE(std::isnan(v));
  // Elements 2, 6 and 10 are the third row, the viewing direction, which has no length when eye
  // and target coincide.
  EXPECT_EQ(m[2], 0.0f);
  EXPECT_EQ(m[6], 0.0f);
  EXPECT_EQ(m[10], 0.0f);
  LookAtMatrix({0, 0, 0}, {0, 5, 0}, {0, 1, 0}, m);
  for (float v : m) EXPECT_FALSE(std::isnan(v));
  // With up parallel to the view there is no sideways direction, so the x column of the first two
  // rows is zero, while the third row still holds the direction from target to eye.
  EXPECT_EQ(m[0], 0.0f);
  EXPECT_EQ(m[1], 0.0f);
  EXPECT_EQ(m[6], -1.0f);  // f = (0, -1, 0)
}

// Rodrigues' rotation of v about the unit axis k by a radians.
void Rodrigues(const double k[3], double a, const double v[3], double out[3]) {
  // The axis k must have unit length. For k = (0, 0, 1), a quarter turn and v = (1, 0, 0), the
  // cosine term vanishes, k x v is (0, 1, 0) and k.v is 0, which gives (0, 1, 0).
  const double c = std::cos(a), s = std::sin(a);
  const double kv = k[0] * v[0] + k[1] * v[1] + k[2] * v[2];
  const double kxv[3] = {k[1] * v[2] - k[2] * v[1], k[2] * v[0] - k[0] * v[2], k[0] * v[1] - k[1] * v[0]};
  for (int i = 0; i < 3; ++i) out[i] = v[i] * c + kxv[i] * s + k[i] * kv * (1 - c);
}

TEST(MatrixMath, RotationTurnsAsRodriguesSays) {
  std::mt19937 random(11);
  std::uniform_real_distribution<double> u(-1, 1), angle(-720, 720);
  for (int i = 0; i < 500; ++i) {
    const double axis[3] = {u(random), u(random), u(random)};
    const double length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    // Very short axes may be refused by the builder, which would end the test at the assertion;
    // the rules for them are tested separately below.
    if (length < 0.01) continue;
    const double k[3] = {axis[0] / length, axis[1] / length, axis[2] / length};
    const double degrees = angle(random);
    float m[16];
    // The axis is passed at its random length while the reference uses the unit one, so the
    // builder's own normalising is tested too.
    ASSERT_TRUE(RotationMatrix(float(degrees), float(axis[0]), float(axis[1]), float(axis[2]), m));
    // The image of a basis vector is the matching matrix column, so three vectors cover the whole
    // rotation part.
    for (int basis = 0; basis < 3; ++basis) {
      const double v[3] = {basis == 0 ? 1.0 : 0.0, basis == 1 ? 1.0 : 0.0, basis == 2 ? 1.0 : 0.0};
      double ref[3];
      Rodrigues(k, degrees * M_PI / 180.0, v, ref);
      // Two full turns are about 12.6 radians, where neighbouring floats are about 1e-6 apart; the
      // tolerance leaves room for that.
      for (int r = 0; r < 3; ++r) EXPECT_NEAR(m[basis * 4 + r], ref[r], 2e-5) << degrees;
    }
    for (int j : {3, 7, 11, 12, 13, 14}) EXPECT_EQ(m[j], 0.0f);
    EXPECT_EQ(m[15], 1.0f);
  }
}

TEST(MatrixMath, RotationAxisRules) {
  // Size matters only for axes off the coordinate axes: 1e-9 along z alone turns, 0.00001 along
  // both x and y does not. For (0, 3, 4) the unit axis is (0, 0.6, 0.8), and its cross product
  // with x is (0, 0.8, -0.6), the expected image.
  struct Case {
    float x, y, z;
    bool turns;
    float xImage[3];  // where 90 degrees take the x axis
  } cases[] = {
      {0, 0, 1, true, {0, 1, 0}},         {0, 0, -5, true, {0, -1, 0}},     {0, 0, 1e-9f, true, {0, 1, 0}},
      {0.00001f, 0, 0, true, {1, 0, 0}},  {0.00001f, 0.00001f, 0, false, {}}, {0, 0, 0, false, {}},
      {NAN, 0, 0, false, {}},             {NAN, 1, 0, false, {}},           {0, 3, 4, true, {0, 0.8f, -0.6f}},
  };
  for (const Case& c : cases) {
    float m[16] = {};
    const bool turned = RotationMatrix(90, c.x, c.y, c.z, m);
    EXPECT_EQ(turned, c.turns) << c.x << " " << c.y << " " << c.z;
    if (!turned || !c.turns) continue;
    for (int r = 0; r < 3; ++r) EXPECT_NEAR(m[r], c.xImage[r], 1e-6) << c.x << " " << c.y << " " << c.z;
  }
  // About (0, 0.00001, 0) it is a full turn about +y: z goes to x.
  float m[16];
  ASSERT_TRUE(RotationMatrix(90, 0, 0.00001f, 0, m));
  // Element 8 is the x component of the z axis's image.
  EXPECT_NEAR(m[8], 1.0f, 1e-6);
}

TEST(MatrixMath, ProductsMatchDoublePrecision) {
  std::mt19937 random(3);
  std::uniform_real_distribution<float> u(-10, 10);
  for (int i = 0; i < 200; ++i) {
    float a[16], b[16], p[16];
    for (int k = 0; k < 16; ++k) a[k] = u(random), b[k] = u(random);
    MultiplyMatrices(a, b, p);
    D4 ref;
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) {
        ref[r][c] = 0;
        // Row r of a meets column c of b. Sums can reach 400, where neighbouring floats are about
        // 3e-5 apart, hence the absolute 1e-4 below.
        for (int k = 0; k < 4; ++k) ref[r][c] += double(a[k * 4 + r]) * double(b[c * 4 + k]);
      }
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) EXPECT_NEAR(p[c * 4 + r], ref[r][c], 1e-4);
    // In place on either side.
    float q[16];
    // A product written straight into its output would read elements it had already replaced. The
    // in-place results must equal the separate one exactly, not just nearly.
    CopyMatrix(a, q);
    MultiplyMatrices(q, b, q);
    for (int k = 0; k < 16; ++k) EXPECT_EQ(q[k], p[k]);
    CopyMatrix(b, q);
    MultiplyMatrices(a, q, q);
    for (int k = 0; k < 16; ++k) EXPECT_EQ(q[k], p[k]);
  }
}

TEST(MatrixMath, PlanesHoldWhatClipSpaceHolds) {
  std::mt19937 random(5);
  std::uniform_real_distribution<double> u(-60, 60);
  float projection[16], view[16];
  // The off-centre frustum makes exchanged left and right or bottom and top planes show up.
  FrustumMatrix(-1.2f, 0.8f, -0.6f, 0.7f, 1.5f, 80.0f, projection);
  LookAtMatrix({3, 4, 20}, {-2, 1, -5}, {0.2f, 1, 0.1f}, view);
  FrustumPlane planes[6];
  FrustumPlanesOf(projection, view, planes);
  // Without unit normals the plane equation would not give a true distance, and comparing it with
  // a sphere's radius would be wrong.
  for (const FrustumPlane& p : planes) EXPECT_NEAR(p.a * p.a + p.b * p.b + p.c * p.c, 1.0, 1e-6);
  float pv[16];
  MultiplyMatrices(projection, view, pv);
  int inside = 0;
  for (int i = 0; i < 20000; ++i) {
    const double w4[4] = {u(random), u(random), u(random) - 20, 1};
    double clip[4];
    Apply(pv, w4, clip);
    const double margin = 1e-3 * std::fabs(clip[3]);
    // A point is visible when x, y and z all lie between -w and w, so the smallest of these three
    // margins is positive exactly inside. Points behind the eye have negative w and fail all
    // three.
    const double worst =
        std::min({clip[3] - std::fabs(clip[0]), clip[3] - std::fabs(clip[1]), clip[3] - std::fabs(clip[2])});
    if (std::fabs(worst) < margin) continue;  // too close to a boundary to tell
    bool inPlanes = true;
    for (const FrustumPlane& p : planes)
      if (p.a * w4[0] + p.b * w4[1] + p.c * w4[2] + p.d < 0) inPlanes = false;
    EXPECT_EQ(inPlanes, worst > 0) << w4[0] << " " << w4[1] << " " << w4[2];
    inside += inPlanes;
  }
  EXPECT_GT(inside, 100);  // the sample reached the inside
}

TEST(MatrixMath, SphereTestAgainstTheFrustum) {
  RendererContext context;
  FrameState frame(context);
  TransformStack transforms;
  Camera camera(context, frame, transforms);
  float projection[16], view[16];
  // With an identity view the eye is at the origin looking down -z, and the visible depths run
  // from z = -1 to z = -100.
  FrustumMatrix(-1, 1, -0.75f, 0.75f, 1, 100, projection);
  IdentityMatrix(view);
  camera.SetMatrices(projection, view);
  EXPECT_TRUE(camera.SphereInFrustum(0, 0, -10, 1));
  EXPECT_FALSE(camera.SphereInFrustum(0, 0, 10, 1));
  // This sphere reaches only to z = -101, one unit short of the far plane.
  EXPECT_FALSE(camera.SphereInFrustum(0, 0, -102, 1));
  EXPECT_TRUE(camera.SphereInFrustum(0, 0, -100.5f, 1));  // straddles the far plane
  EXPECT_TRUE(camera.SphereInFrustum(0, 0, -0.5f, 1));    // reaches past the near plane
  EXPECT_FALSE(camera.SphereInFrustum(0, 0, 0.5f, 1));
  // Beside the right plane at depth 10: the plane x = z (normal (-1, 0, -1) / sqrt 2).
  const float d = 0.5f * std::sqrt(2.0f);
  // At depth 10 the right plane is at x = 10, so the centre is 1 beyond it horizontally. The plane
  // leans at 45 degrees, which makes the perpendicular distance 1 / sqrt 2, the value of d; the
  // radii lie 0.01 either side of it.
  EXPECT_TRUE(camera.SphereInFrustum(10 + 1.0f, 0, -10, d + 0.01f));
  EXPECT_FALSE(camera.SphereInFrustum(10 + 1.0f, 0, -10, d - 0.01f));
}

TEST(MatrixMath, ASphereTouchingAPlaneFromOutsideIsInside) {
  FrustumPlane planes[6];
  for (FrustumPlane& p : planes) p = {0, 1, 0, 10};  // y >= -10
  planes[4] = {0, 0, -1, -1};                        // z <= -1
  EXPECT_TRUE(SphereInPlanes(planes, 0, 0, 1, 2));   // distance -2 = -radius
  EXPECT_FALSE(SphereInPlanes(planes, 0, 0, 1, 1.99f));
  // Here the y planes decide: -12 + 10 = -2 just touches with radius 2, while the z plane is
  // comfortably met at distance 4.
  EXPECT_TRUE(SphereInPlanes(planes, 0, -12, -5, 2));
  EXPECT_FALSE(SphereInPlanes(planes, 0, -12.5f, -5, 2));
}

TEST(MatrixMath, ViewportsArePlacedForOrientationAndTarget) {
  // Orientation 0 only flips y: 480 - 20 - 50 = 410. Orientation 2 mirrors x instead: 640 - 10 -
  // 100 = 530. Orientations 1 and 3 swap width and height, and 1 also counts from the far edges:
  // 640 - 20 - 50 = 570 and 480 - 10 - 100 = 370. Off-screen, the flip uses the image height: 100
  // - 6 - 30 = 64.
  struct Case {
    int32_t x, y, w, h;
    bool offscreen;
    int32_t imageHeight, orientation, W, H;
    int32_t expected[4];
  } cases[] = {
      {0, 0, 480, 640, false, 0, 1, 640, 480, {0, 0, 640, 480}},
      {10, 20, 100, 50, false, 0, 0, 640, 480, {10, 410, 100, 50}},
      {10, 20, 100, 50, false, 0, 2, 640, 480, {530, 20, 100, 50}},
      {10, 20, 100, 50, false, 0, 1, 640, 480, {570, 370, 50, 100}},
      {10, 20, 100, 50, false, 0, 3, 640, 480, {20, 10, 50, 100}},
      {10, 20, 100, 50, false, 0, 7, 640, 480, {10, 410, 100, 50}},
      {0, 0, 256, 256, true, 256, 1, 640, 480, {0, 0, 256, 256}},
      {5, 6, 20, 30, true, 100, 2, 640, 480, {5, 64, 20, 30}},
  };
  for (const Case& c : cases) {
    int32_t out[4];
    PlacedViewport(c.x, c.y, c.w, c.h, c.offscreen, c.imageHeight, c.orientation, c.W, c.H, out);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], c.expected[i]) << c.orientation << " " << i;
  }
}

TEST(MatrixMath, OrientationTurnsMapClipSpace) {
  // clip (x, y) goes to: 1 (y, -x); 2 (-x, -y); 3 (-y, x).
  const float expected[4][2] = {{3, 5}, {5, -3}, {-3, -5}, {-5, 3}};
  for (int o = 0; o < 4; ++o) {
    float m[16];
    OrientationTurn(o, m);
    // Unequal x and y let a swap be told from a sign change.
    const double in[4] = {3, 5, 7, 1};
    double out[4];
    Apply(m, in, out);
    // Equality is exact, so the turns must hold true zeros and ones; a cosine of 90 degrees
    // rounded to a tiny residue would fail. Depth and w must pass through unchanged.
    EXPECT_EQ(out[0], expected[o][0]) << o;
    EXPECT_EQ(out[1], expected[o][1]) << o;
    EXPECT_EQ(out[2], 7);
    EXPECT_EQ(out[3], 1);
  }
}

}  // namespace
