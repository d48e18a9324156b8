/*
 * Checks the intersection and projection functions against independent references in double
 * precision: a second ray formula, polygon clipping, the closest point of a triangle, clamping and
 * dense sampling. The randomised comparisons draw shapes from a fixed seed and skip those so near
 * a boundary that the two precisions could disagree. Where hits and misses are counted, minimum
 * counts at the end show that both outcomes were really exercised. Hand-picked cases cover ties,
 * degenerate shapes and empty input.
 */
#include "render3d/intersections.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "render3d/geometry_reference_testsupport.h"

namespace {

// The vector must not be zero, as its length is a divisor.
D3 Unit(D3 a) { return Mul(a, 1.0 / Length(a)); }

// Moller-Trumbore: t and the barycentric pair; false when parallel.
bool MollerTrumbore(const D3 t[3], D3 p, D3 dir, double& dist, double& u, double& v) {
  // The distance comes out in lengths of dir, the same unit as RayTriangleDistance when dir is Q -
  // P. u weighs the second corner and v the third; the caller does the range check. When the ray
  // is parallel the three outputs stay unset.
  D3 e1 = Sub(t[1], t[0]), e2 = Sub(t[2], t[0]);
  D3 h = Cross(dir, e2);
  double det = Dot(e1, h);
  if (std::fabs(det) < 1e-9) return false;
  D3 s = Sub(p, t[0]);
  u = Dot(s, h) / det;
  D3 q = Cross(s, e1);
  v = Dot(dir, q) / det;
  dist = Dot(e2, q) / det;
  return true;
}

// Clips the triangle, in box coordinates, to the six slabs |x|, |y|, |z| <= limit.
bool TriangleMeetsBox(const D3 local[3], double limit) {
  // Cuts the polygon by one half-space at a time, so the output of one pass is the input of the
  // next. A triangle can gain corners on the way, hence the vector.
  std::vector<D3> poly(local, local + 3);
  for (int axis = 0; axis < 3; ++axis)
    for (int side : {-1, 1}) {
      std::vector<D3> out;
      auto inside = [&](D3 p) { return side * (axis == 0 ? p.x : axis == 1 ? p.y : p.z) <= limit; };
      auto coordinate = [&](D3 p) { return axis == 0 ? p.x : axis == 1 ? p.y : p.z; };
      for (size_t i = 0; i < poly.size(); ++i) {
        D3 a = poly[i], b = poly[(i + 1) % poly.size()];
        bool ia = inside(a), ib = inside(b);
        if (ia) out.push_back(a);
        if (ia != ib) {
          // The ends lie on different sides of the limit, so their coordinates differ and the
          // divisor is not 0. With limit 1 and coordinates 0 and 4, s is 0.25 and the new corner
          // sits at 1.
          double s = (side * limit - coordinate(a)) / (coordinate(b) - coordinate(a));
          out.push_back(Add(a, Mul(Sub(b, a), s)));
        }
      }
      poly.swap(out);
      if (poly.empty()) return false;
    }
  return true;
}

// A random rotation from three orthonormalised random vectors.
void RandomFrame(std::mt19937& rng, D3 axes[3]) {
  // Three independent normal values point in a uniformly distributed direction, which uniform
  // values in a cube would not.
  std::normal_distribution<double> g;
  D3 a = Unit({g(rng), g(rng), g(rng)});
  D3 b = {g(rng), g(rng), g(rng)};
  // Takes away the part along a, leaving b perpendicular to it; the cross product then completes a
  // right-handed frame.
  b = Unit(Sub(b, Mul(a, Dot(a, b))));
  axes[0] = a;
  axes[1] = b;
  axes[2] = Cross(a, b);
}

// A point given in the frame's coordinates about origin.
D3 InFrame(D3 origin, const D3 frame[3], D3 local) {
  return Add(origin, Add(Mul(frame[0], local.x), Add(Mul(frame[1], local.y), Mul(frame[2], local.z))));
}

}  // namespace

TEST(Geometry, RayTriangleAgainstMollerTrumbore) {
  // A fixed seed repeats the same cases from run to run, so the case number in a failure message
  // can be found again.
  std::mt19937 rng(1);
  std::uniform_real_distribution<double> u(-5, 5);
  int hits = 0, misses = 0;
  for (int n = 0; n < 20000; ++n) {
    Vec3 tri[3];
    D3 td[3];
    for (int k = 0; k < 3; ++k) {
      tri[k] = {float(u(rng)), float(u(rng)), float(u(rng))};
      td[k] = ToD(tri[k]);
    }
    Vec3 p = {float(u(rng)), float(u(rng)), float(u(rng))};
    Vec3 q = {float(u(rng)), float(u(rng)), float(u(rng))};
    double t, bu, bv;
    if (!MollerTrumbore(td, ToD(p), Sub(ToD(q), ToD(p)), t, bu, bv)) continue;
    // The smallest of the three barycentric weights: positive inside the triangle, negative
    // outside, and near 0 close to an edge.
    double margin = std::min({bu, bv, 1 - bu - bv});
    // Near an edge rounding may decide the answer. A t near 0 is dropped as well because the
    // function uses 0 for a miss, so such a hit could not be told from one.
    if (std::fabs(margin) < 1e-3 || std::fabs(t) < 1e-3) continue;
    float got = RayTriangleDistance(tri, p, q);
    if (margin > 0) {
      // The tolerance grows with t, since nearly parallel rays give large parameters with a
      // matching rounding error.
      EXPECT_NEAR(got, t, 1e-3 * std::max(1.0, std::fabs(t))) << n;
      ++hits;
    } else {
      EXPECT_EQ(got, 0.0f) << n;
      ++misses;
    }
    // Reversed corners and a common shift give the same answer.
    Vec3 reversed[3] = {tri[2], tri[1], tri[0]};
    EXPECT_NEAR(RayTriangleDistance(reversed, p, q), got, 1e-3 * std::max(1.0, std::fabs(t)));
  }
  // Without these minimums the test could pass while skipping nearly everything.
  EXPECT_GT(hits, 1000);
  EXPECT_GT(misses, 1000);
}

TEST(Geometry, RayTriangleTies) {
  Vec3 tri[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  EXPECT_EQ(RayTriangleDistance(tri, {0.2f, 0.2f, 1}, {0.2f, 0.2f, 0}), 1.0f);
  // The normal is (0, 0, 1) and Q - P is (0, 0, 2), so t is -1 / 2.
  EXPECT_EQ(RayTriangleDistance(tri, {0.2f, 0.2f, 1}, {0.2f, 0.2f, 3}), -0.5f);  // behind the start
  EXPECT_EQ(RayTriangleDistance(tri, {0.2f, 0.2f, 1}, {1.2f, 0.2f, 1}), 0.0f);   // parallel
  EXPECT_EQ(RayTriangleDistance(tri, {0.2f, 0.2f, 0}, {0.2f, 0.2f, 1}), 0.0f);   // a hit at P reads 0
  // Three corners on one line give a zero normal, which reads as a miss.
  Vec3 flat[3] = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}};
  EXPECT_EQ(RayTriangleDistance(flat, {0, 0, 1}, {0, 0, 0}), 0.0f);
}

TEST(Geometry, BoxTriangleAgainstSlabClipping) {
  std::mt19937 rng(2);
  std::uniform_real_distribution<double> u(-3, 3), size(0.2, 2);
  int hits = 0, misses = 0;
  for (int n = 0; n < 20000; ++n) {
    D3 axes[3];
    RandomFrame(rng, axes);
    double half[3] = {size(rng), size(rng), size(rng)};
    D3 centre = {u(rng), u(rng), u(rng)};
    Vec3 a[3], tri[3];
    // The box is passed as half axes whose lengths are its half sizes, so unit directions are
    // scaled here.
    for (int k = 0; k < 3; ++k) a[k] = ToF(Mul(axes[k], half[k]));
    D3 local[3];
    for (int k = 0; k < 3; ++k) {
      tri[k] = {float(u(rng)), float(u(rng)), float(u(rng))};
      D3 rel = Sub(ToD(tri[k]), centre);
      D3 fa[3] = {ToD(a[0]), ToD(a[1]), ToD(a[2])};
      // Dividing by the squared length turns the box into the cube from -1 to 1. For a half axis
      // of length 2 and a corner 1 along it, the dot product is 2 and the coordinate 2 / 4 = 0.5.
      local[k] = {Dot(rel, fa[0]) / Dot(fa[0], fa[0]), Dot(rel, fa[1]) / Dot(fa[1], fa[1]),
                  Dot(rel, fa[2]) / Dot(fa[2], fa[2])};
    }
    // Clips against a slightly smaller and a slightly larger box. If both agree, the answer does
    // not hang on rounding, and either one can serve as the expected result.
    bool shrunk = TriangleMeetsBox(local, 1 - 1e-3), grown = TriangleMeetsBox(local, 1 + 1e-3);
    if (shrunk != grown) continue;  // too close to touching to call
    Vec3 c = ToF(centre);
    EXPECT_EQ(BoxHitsTriangle(c, a[0], a[1], a[2], tri[0], tri[1], tri[2]), shrunk) << n;
    EXPECT_EQ(BoxHitsTriangle(c, a[0], a[1], a[2], tri[2], tri[1], tri[0]), shrunk) << n;
    (shrunk ? hits : misses)++;
  }
  EXPECT_GT(hits, 1000);
  EXPECT_GT(misses, 1000);
}

TEST(Geometry, BoxTriangleTies) {
  Vec3 x{1, 0, 0}, y{0, 1, 0}, z{0, 0, 1};
  // Touching a vertex exactly counts.
  EXPECT_TRUE(BoxHitsTriangle({0, 0, 0}, x, y, z, {1, 1, 1}, {3, 1, 1}, {1, 3, 1}));
  // A turned box above a large triangle's interior: the face normal separates.
  Vec3 r1{0.7071068f, 0.7071068f, 0}, r2{-0.7071068f, 0.7071068f, 0}, r3{0, 0, 0.5f};
  // Along r3 the box covers 1.25 to 1.75 while the triangle stays at 0, so the gap shows on that
  // axis, which is parallel to the triangle's normal.
  EXPECT_FALSE(BoxHitsTriangle({0, 0, 3}, r1, r2, r3, {-100, -100, 0}, {100, -100, 0}, {0, 100, 0}));
  // Lowered to 0.5, the box rests its bottom face on the triangle's plane, and exact contact
  // counts.
  EXPECT_TRUE(BoxHitsTriangle({0, 0, 0.5f}, r1, r2, r3, {-100, -100, 0}, {100, -100, 0}, {0, 100, 0}));
}

TEST(Geometry, SphereTriangleAgainstTheClosestPoint) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(-3, 3), radius(0.1, 2);
  int hits = 0, misses = 0;
  for (int n = 0; n < 20000; ++n) {
    Vec3 tri[3];
    for (Vec3& v : tri) v = {float(u(rng)), float(u(rng)), float(u(rng))};
    // Leaves out slivers, whose normal is too poorly determined in single precision to compare.
    if (Length(Cross(Sub(ToD(tri[1]), ToD(tri[0])), Sub(ToD(tri[2]), ToD(tri[0])))) < 1e-2) continue;
    Vec3 c = {float(u(rng)), float(u(rng)), float(u(rng))};
    float r = float(radius(rng));
    // The sphere meets the triangle exactly when its centre is nearer than r to the closest point,
    // so one distance settles the face, edge and corner cases together.
    double d = Length(Sub(ToD(c), ClosestOnTriangle(ToD(c), ToD(tri[0]), ToD(tri[1]), ToD(tri[2]))));
    if (std::fabs(d - r) < 1e-3) continue;
    bool want = d < r;
    EXPECT_EQ(SphereHitsTriangle(tri, c, 3, r), want) << n;
    Vec3 reversed[3] = {tri[2], tri[1], tri[0]};
    EXPECT_EQ(SphereHitsTriangle(reversed, c, 3, r), want) << n;
    (want ? hits : misses)++;
  }
  EXPECT_GT(hits, 1000);
  EXPECT_GT(misses, 1000);
}

TEST(Geometry, SphereTriangleTies) {
  Vec3 tri[3] = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}};
  EXPECT_FALSE(SphereHitsTriangle(tri, {0.5f, 0.5f, 1}, 3, 1));  // |dist| = r exactly
  EXPECT_TRUE(SphereHitsTriangle(tri, {0.5f, 0.5f, 0.99f}, 3, 1));
  EXPECT_TRUE(SphereHitsTriangle(tri, {1, -0.5f, 0}, 3, 0.6f));  // only the edge's middle
  EXPECT_FALSE(SphereHitsTriangle(tri, {1, -0.5f, 0}, 3, 0.4f));
  float d = 0;
  // The centre is exactly r in front of the plane, so neither the cutting nor the in-front
  // condition holds.
  EXPECT_EQ(ClassifySpherePlane({0, 0, 2}, {0, 0, 1}, {5, 5, 0}, 2, d), 0);
  EXPECT_EQ(d, 2.0f);
  EXPECT_EQ(ClassifySpherePlane({0, 0, 3}, {0, 0, 1}, {5, 5, 0}, 2, d), 2);
  // A centre behind the plane still cuts it while the distance, here -1, is smaller in size than
  // r.
  EXPECT_EQ(ClassifySpherePlane({0, 0, -1}, {0, 0, 1}, {5, 5, 0}, 2, d), 1);
  EXPECT_EQ(ClassifySpherePlane({0, 0, -3}, {0, 0, 1}, {5, 5, 0}, 2, d), 0);
  // With no corners there is no edge to test, whatever the radius.
  EXPECT_FALSE(SphereTouchesPolygonEdges({0, 0, 0}, tri, 0, 5));
}

TEST(Geometry, PointInPolygonAgainstBarycentricSigns) {
  std::mt19937 rng(4);
  std::uniform_real_distribution<double> u(-3, 3), w(-0.5, 1.5);
  int inside = 0, outside = 0;
  for (int n = 0; n < 20000; ++n) {
    Vec3 tri[3];
    for (Vec3& v : tri) v = {float(u(rng)), float(u(rng)), float(u(rng))};
    if (Length(Cross(Sub(ToD(tri[1]), ToD(tri[0])), Sub(ToD(tri[2]), ToD(tri[0])))) < 0.5) continue;
    // Weights from -0.5 to 1.5 put the point in the triangle's plane, sometimes inside and
    // sometimes outside. The plane matters, because the angle sum is only a full turn within it.
    double b1 = w(rng), b2 = w(rng), b0 = 1 - b1 - b2;
    if (std::min({std::fabs(b0), std::fabs(b1), std::fabs(b2)}) < 1e-2) continue;
    D3 p = Add(ToD(tri[0]), Add(Mul(Sub(ToD(tri[1]), ToD(tri[0])), b1), Mul(Sub(ToD(tri[2]), ToD(tri[0])), b2)));
    bool want = b0 > 0 && b1 > 0 && b2 > 0;
    if (!want) {
      // The test allows 1% short of a full turn, so points just outside an edge pass too:
      // outside, only those clearly below that sum must fail.
      double sum = 0;
      for (int k = 0; k < 3; ++k) {
        D3 a = Sub(ToD(tri[k]), p), b = Sub(ToD(tri[(k + 1) % 3]), p);
        sum += std::acos(std::clamp(Dot(a, b) / (Length(a) * Length(b)), -1.0, 1.0));
      }
      // Recomputes the sum in double precision and keeps an outside point only when it is at least
      // 1e-3 below the threshold, leaving room for single-precision error.
      if (sum > 0.99 * 2 * M_PI - 1e-3) continue;
    }
    EXPECT_EQ(PointInPolygon(ToF(p), tri, 3), want) << n;
    (want ? inside : outside)++;
  }
  EXPECT_GT(inside, 1000);
  EXPECT_GT(outside, 1000);
  Vec3 tri[3] = {{0, 0, 0}, {3, 0, 0}, {0, 3, 0}};
  EXPECT_TRUE(PointInPolygon({1, 1, 0}, tri, 3));
  EXPECT_FALSE(PointInPolygon({50, 50, 0}, tri, 3));
  // Two of the three edges end at p and add nothing; the third is seen under 45 degrees, far below
  // a full turn.
  EXPECT_FALSE(PointInPolygon({3, 0, 0}, tri, 3));  // on a corner
  EXPECT_TRUE(PointInPolygon({1.5f, 0, 0}, tri, 3));  // on an edge: a half turn plus the rest
  EXPECT_FALSE(PointInPolygon({1, 1, 0}, tri, 0));
  Vec3 square[4] = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}};
  EXPECT_TRUE(PointInPolygon({1.9f, 0.1f, 0}, square, 4));
  // From 0.1 outside the right edge, that edge spans about 168.6 degrees and the other three
  // together span as much. The total of about 337 degrees stays under the needed 356.4.
  EXPECT_FALSE(PointInPolygon({2.1f, 1, 0}, square, 4));
}

TEST(Geometry, SegmentsAgainstPlanesAndTriangles) {
  Vec3 out;
  // The distance of A from the plane is 4 and the direction runs straight down, so the point moves
  // from z = 5 to z = 1.
  SegmentPlaneIntersection(out, {0, 0, 1}, {1, 2, 5}, {1, 2, -5}, -1);  // the plane z = 1
  EXPECT_EQ(out.z, 1.0f);
  EXPECT_EQ(out.x, 1.0f);
  SegmentPlaneIntersection(out, {0, 0, 1}, {1, 2, 5}, {3, 2, 5}, -1);  // parallel: A
  EXPECT_EQ(out.x, 1.0f);
  EXPECT_EQ(out.z, 5.0f);
  Vec3 tri[3] = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}};
  EXPECT_TRUE(SegmentHitsTriangle(tri, {0.5f, 0.5f, 1}, {0.5f, 0.5f, -1}, 3));
  // The segment does cross the plane, but at (1.5, 1.5), beyond the slanted edge where x + y = 2.
  EXPECT_FALSE(SegmentHitsTriangle(tri, {1.5f, 1.5f, 1}, {1.5f, 1.5f, -1}, 3));
  EXPECT_FALSE(SegmentHitsTriangle(tri, {0.5f, 0.5f, 1}, {0.5f, 0.5f, 0.5f}, 3));  // one side only
  EXPECT_FALSE(SegmentHitsTriangle(tri, {0.5f, 0.5f, 0}, {0.5f, 0.5f, -1}, 3));    // an end on the plane
}

TEST(Geometry, SphereAgainstAlignedBoxByClamping) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(-4, 4), h(0.1, 2), rr(0, 4);
  for (int n = 0; n < 20000; ++n) {
    Vec3 p = {float(u(rng)), float(u(rng)), float(u(rng))};
    float hx = float(h(rng)), hy = float(h(rng)), hz = float(h(rng)), r2 = float(rr(rng));
    // Clamping the centre to the box gives the box's nearest point, so s is the squared distance
    // that the function sums up axis by axis.
    double dx = std::clamp(double(p.x), -double(hx), double(hx)) - p.x;
    double dy = std::clamp(double(p.y), -double(hy), double(hy)) - p.y;
    double dz = std::clamp(double(p.z), -double(hz), double(hz)) - p.z;
    double s = dx * dx + dy * dy + dz * dz;
    if (std::fabs(s - r2) < 1e-4) continue;
    EXPECT_EQ(SphereHitsAlignedBox(p, r2, hx, hy, hz), s <= r2) << n;
  }
  // A centre inside the box is at distance 0, so even a radius of 0 hits.
  EXPECT_TRUE(SphereHitsAlignedBox({0.5f, -0.5f, 0}, 0, 1, 1, 1));
  EXPECT_TRUE(SphereHitsAlignedBox({2, 0, 0}, 1, 1, 1, 1));  // touching
  // The squared distance is 1 + 1 = 2, just over 1.9, although either axis alone would be within
  // reach.
  EXPECT_FALSE(SphereHitsAlignedBox({2, 2, 0}, 1.9f, 1, 1, 1));
}

TEST(Geometry, ConeAgainstDenseSampling) {
  std::mt19937 rng(6);
  std::uniform_real_distribution<double> u(-4, 4), depth(3, 8), angle(8, 60);
  const double degree = M_PI / 180;
  int hits = 0, misses = 0;
  for (int n = 0; n < 300; ++n) {
    D3 frame[3];
    RandomFrame(rng, frame);
    D3 apex = {u(rng), u(rng), u(rng)};
    double a = angle(rng) * degree;
    // Corners in front of the apex, in the cone's own frame, then placed in the world.
    Vec3 tri[3];
    D3 td[3];
    for (int k = 0; k < 3; ++k) {
      // Depths from 3 to 8 keep the three corners ahead of the apex, so this test leaves the part
      // of the cone behind the apex to later cases.
      D3 local = {u(rng) * 1.5, u(rng) * 1.5, depth(rng)};
      tri[k] = ToF(InFrame(apex, frame, local));
      td[k] = ToD(tri[k]);
    }
    D3 axis = frame[2];
    const int steps = 300;
    // One cone is a degree narrower than the tested one and the other a degree wider. A sample in
    // the narrow cone is a sure hit, and no sample even in the wide cone is taken as a miss.
    bool inNarrow = false, inWide = false;
    for (int i = 0; i <= steps && !inNarrow; ++i)
      for (int j = 0; i + j <= steps; ++j) {
        D3 p = Add(td[0], Add(Mul(Sub(td[1], td[0]), double(i) / steps), Mul(Sub(td[2], td[0]), double(j) / steps)));
        D3 d = Sub(p, apex);
        double c = Dot(d, axis) / Length(d);
        // A larger cosine means a smaller angle, so being inside is a test for at least the cosine
        // of the limit.
        if (c >= std::cos(a - degree)) {
          inNarrow = true;
          break;
        }
        if (c >= std::cos(a + degree)) inWide = true;
      }
    // Only the wide cone was reached, so the true answer is too close to call. When the narrow one
    // was reached the scan stopped early, and inWide no longer matters.
    if (!inNarrow && inWide) continue;
    Vec3 fa = ToF(axis), fv = ToF(apex);
    EXPECT_EQ(ConeHitsTriangle(fa, fv, float(std::cos(a)), tri), inNarrow) << n;
    Vec3 reversed[3] = {tri[2], tri[1], tri[0]};
    EXPECT_EQ(ConeHitsTriangle(fa, fv, float(std::cos(a)), reversed), inNarrow) << n;
    (inNarrow ? hits : misses)++;
  }
  // The minimum is low because only 300 triangles are drawn, a full sampling grid for each being
  // slow.
  EXPECT_GT(hits, 40);
  EXPECT_GT(misses, 40);
  // Behind the apex nothing is hit.
  Vec3 behind[3] = {{-1, -1, -5}, {1, -1, -5}, {0, 1, -5}};
  // The corners are at -5 along the axis, so none is inside or marked as ahead, and the edge and
  // face stages find nothing to test.
  EXPECT_FALSE(ConeHitsTriangle({0, 0, 1}, {0, 0, 0}, 0.5f, behind));
}

namespace {

// The smallest angle (radians) between the axis and a point of the triangle seen from the apex,
// by sampling in double precision; it may stop early once below enough. Along an edge, and over
// the face near its best sample, the points within any angle below 90 degrees form one convex
// piece, so refining around the best sample finds the minimum wherever it matters. Samples are
// compared by the angle's cosine, largest first.
double LeastAngleBySampling(const D3 t[3], D3 apex, D3 axis, double enough) {
  auto cosine = [&](D3 p) {
    D3 w = Sub(p, apex);
    // Rounding may carry the quotient past 1 or -1, where acos in the return statements would give
    // no number. The point must not coincide with the apex, as the length is a divisor.
    return std::fmax(-1.0, std::fmin(1.0, Dot(w, axis) / Length(w)));
  };
  auto at = [&](double bu, double bv) {
    // Limits bu first and then bv to what is left, so refinement steps that overshoot an edge
    // still give a point of the triangle.
    bu = std::fmin(std::fmax(bu, 0.0), 1.0);
    bv = std::fmin(std::fmax(bv, 0.0), 1.0 - bu);
    return Add(t[0], Add(Mul(Sub(t[1], t[0]), bu), Mul(Sub(t[2], t[0]), bv)));
  };
  const double stop = std::cos(enough);
  double most = -1.0;
  for (int e = 0; e < 3; ++e) {
    D3 a = t[e], b = t[(e + 1) % 3];
    auto along = [&](double s) { return cosine(Add(a, Mul(Sub(b, a), std::fmin(std::fmax(s, 0.0), 1.0)))); };
    const int steps = 64;
    double bestS = 0, best = along(0);
    for (int i = 1; i <= steps; ++i) {
      double c = along(double(i) / steps);
      if (c > best) best = c, bestS = double(i) / steps;
    }
    // The best of the 65 samples has the true peak within one step on either side. The bounds may
    // run past the edge's ends, which along clamps.
    double lo = bestS - 1.0 / steps, hi = bestS + 1.0 / steps;
    // Each round keeps two thirds of the interval, so 60 rounds shrink it by a factor of about
    // 3e-11.
    for (int round = 0; round < 60; ++round) {
      double m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
      if (along(m1) > along(m2)) {
        hi = m2;
      } else {
        lo = m1;
      }
    }
    most = std::fmax(most, std::fmax(best, along((lo + hi) / 2)));
  }
  // An edge point already lies below enough, so the face search is skipped. The angle returned may
  // then exceed the true minimum, which does not matter to a caller comparing it with enough.
  if (most > stop) return std::acos(most);
  const int grid = 24;
  double bu = 0, bv = 0, best = -1.0, step = 1.0 / grid;
  for (int i = 0; i <= grid; ++i)
    for (int j = 0; i + j <= grid; ++j) {
      double c = cosine(at(i * step, j * step));
      if (c > best) best = c, bu = i * step, bv = j * step;
    }
  for (int round = 0; round < 8 && best <= stop; ++round) {
    // The centre of the search is fixed for the whole round while bu and bv follow the best
    // sample; without the copies the grid would drift as it is scanned.
    double cu = bu, cv = bv;
    for (int i = -6; i <= 6; ++i)
      for (int j = -6; j <= 6; ++j) {
        // Offsets of -6 to 6 thirds reach two old steps each way, so the neighbourhood of the last
        // best sample is covered before the pitch shrinks to a third.
        double u = cu + i * step / 3, v = cv + j * step / 3, c = cosine(at(u, v));
        if (c > best) best = c, bu = u, bv = v;
      }
    step /= 3;
  }
  return std::acos(std::fmax(most, best));
}

}  // namespace

TEST(Geometry, ConeAgainstSamplingAcrossTheApexPlane) {
  // Corners in front of and behind the apex: most triangles straddle the plane through the apex
  // square to the axis, and the axis line, extended backwards, pierces many of them.
  std::mt19937 rng(61);
  std::uniform_real_distribution<double> side(-6, 6), depth(-6, 6), angle(8, 60);
  const double degree = M_PI / 180;
  int cases = 0, hits = 0, misses = 0, straddling = 0, falseHits = 0, falseMisses = 0;
  for (int n = 0; n < 20000; ++n) {
    D3 frame[3];
    RandomFrame(rng, frame);
    D3 apex = {side(rng), side(rng), side(rng)};
    double a = angle(rng) * degree;
    Vec3 tri[3];
    D3 td[3];
    int ahead = 0;
    for (int k = 0; k < 3; ++k) {
      D3 local = {side(rng), side(rng), depth(rng)};
      // Counts the corners ahead of the apex: 1 or 2 of them means the triangle straddles the
      // plane through it.
      ahead += local.z > 0;
      tri[k] = ToF(InFrame(apex, frame, local));
      td[k] = ToD(tri[k]);
    }
    // Right at the apex the angles turn too fast to sample.
    if (Length(Sub(apex, ClosestOnTriangle(apex, td[0], td[1], td[2]))) < 0.2) continue;
    // Stopping below a - degree is enough, because such a triangle is a sure hit whatever its
    // exact least angle.
    double least = LeastAngleBySampling(td, apex, frame[2], a - degree);
    bool inner = least < a - degree, outer = least < a + degree;
    // The least angle is within a degree of the half-angle, where the sampling should not decide
    // the answer.
    if (inner != outer) continue;
    ++cases;
    straddling += ahead == 1 || ahead == 2;
    Vec3 fa = ToF(frame[2]), fv = ToF(apex), reversed[3] = {tri[2], tri[1], tri[0]};
    // Both corner orders must give the reference's answer.
    bool got = ConeHitsTriangle(fa, fv, float(std::cos(a)), tri);
    bool gotReversed = ConeHitsTriangle(fa, fv, float(std::cos(a)), reversed);
    // A wrong answer in either corner order counts, once per case.
    falseHits += !inner && (got || gotReversed);
    falseMisses += inner && !(got && gotReversed);
    // The counters were raised just above, so this reports the first five wrong cases in detail
    // and the totals below cover the rest.
    if ((got != inner || gotReversed != inner) && falseHits + falseMisses <= 5)
      ADD_FAILURE() << "case " << n << ": least angle " << least / degree << ", half-angle " << a / degree;
    (inner ? hits : misses)++;
  }
  EXPECT_EQ(falseHits, 0) << "of " << cases << " cases";
  EXPECT_EQ(falseMisses, 0) << "of " << cases << " cases";
  // Makes sure the drawn cases mostly have corners on both sides of the apex, which is the
  // situation this test is for.
  EXPECT_GT(straddling, cases / 2);
  EXPECT_GT(hits, 2000);
  EXPECT_GT(misses, 2000);
}

namespace {

// glFrustum's matrix, column-major.
void Frustum(double l, double r, double b, double t, double n, double f, float m[16]) {
  for (int i = 0; i < 16; ++i) m[i] = 0;
  m[0] = float(2 * n / (r - l));
  m[5] = float(2 * n / (t - b));
  m[8] = float((r + l) / (r - l));
  m[9] = float((t + b) / (t - b));
  m[10] = float(-(f + n) / (f - n));
  // This entry makes clip w equal to minus the eye-space z, so points in front of the eye get a
  // positive w.
  m[11] = -1;
  m[14] = float(-2 * f * n / (f - n));
}

// Multiplies in double precision but by the same single-precision matrix the tested functions
// receive, so the matrix's own rounding does not show up as a difference.
void Apply(const float m[16], const double in[4], double out[4]) {
  for (int r = 0; r < 4; ++r) out[r] = m[r] * in[0] + m[4 + r] * in[1] + m[8 + r] * in[2] + m[12 + r] * in[3];
}

}  // namespace

TEST(Geometry, ProjectionToTheWindowAndBack) {
  float projection[16], modelView[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.5f, -1, -10, 1};
  Frustum(-1, 1, -0.75, 0.75, 1, 100, projection);
  const int32_t full[4] = {0, 0, 640, 480};
  float wx, wy, wz;
  // On the view axis: the middle of the window.
  ASSERT_TRUE(ProjectToWindow(-0.5f, 1, 0, wx, wy, wz, full, projection, modelView));
  // The model-view shift takes the point to (0, 0, -10), so both normalised coordinates are 0 and
  // the result is half of 640 and half of 480.
  EXPECT_NEAR(wx, 320, 1e-3);
  EXPECT_NEAR(wy, 240, 1e-3);
  // The offset viewports reveal a mistake in the origin that one starting at (0, 0) would hide.
  const int32_t boxes[][4] = {{0, 0, 640, 480}, {20, 30, 200, 100}, {100, 0, 320, 240}};
  std::mt19937 rng(8);
  // The shift of -10 puts these points 12 to 30 in front of the eye, well between the near and far
  // planes.
  std::uniform_real_distribution<double> u(-3, 3), z(-20, -2);
  for (const auto& vp : boxes) {
    for (int n = 0; n < 200; ++n) {
      double p[4] = {u(rng), u(rng), z(rng), 1}, e[4], c[4];
      Apply(modelView, p, e);
      Apply(projection, e, c);
      double nx = c[0] / c[3], ny = c[1] / c[3], nz = c[2] / c[3];
      // Counted from the top, the viewport's y from the top as well.
      double wantX = vp[0] + vp[2] * (nx + 1) / 2, wantY = vp[1] + vp[3] * (1 - ny) / 2, wantZ = (nz + 1) / 2;
      ASSERT_TRUE(ProjectToWindow(float(p[0]), float(p[1]), float(p[2]), wx, wy, wz, vp, projection, modelView));
      EXPECT_NEAR(wx, wantX, 1e-3);
      EXPECT_NEAR(wy, wantY, 1e-3);
      EXPECT_NEAR(wz, wantZ, 1e-5);
      // Back from the window, y counted upwards in the viewport.
      float x, y, zz;
      // The y from the projection counts downwards, so it is mirrored within the viewport first.
      // For y 30 and height 100 the mirrored value is 160 - wy, which swaps 30 and 130.
      ASSERT_TRUE(UnprojectFromWindow(wx, float(2 * vp[1] + vp[3]) - wy, wz, x, y, zz, vp, projection, modelView));
      EXPECT_NEAR(x, p[0], 2e-3 * std::fabs(p[2]));
      EXPECT_NEAR(y, p[1], 2e-3 * std::fabs(p[2]));
      // Depth gets the widest tolerance: perspective squeezes far distances into a small range of
      // window depth, so a tiny error there grows on the way back.
      EXPECT_NEAR(zz, p[2], 2e-2 * std::fabs(p[2]));
    }
  }
  // Depth: normalised 0 is window 0.5.
  float ortho[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  ASSERT_TRUE(ProjectToWindow(0, 0, 0, wx, wy, wz, full, ortho, ortho));
  EXPECT_EQ(wz, 0.5f);
  // A zero projection gives clip w of 0, which the forward mapping refuses; its product with any
  // matrix is also singular, which the last check uses.
  float flat[16] = {0};
  EXPECT_FALSE(ProjectToWindow(1, 2, 3, wx, wy, wz, full, flat, ortho));
  // A singular matrix leaves the normalised device coordinates.
  float x, y, zz;
  ASSERT_TRUE(UnprojectFromWindow(480, 120, 0.75f, x, y, zz, full, flat, ortho));
  // The inputs map to 2 * 480 / 640 - 1 = 0.5, 2 * 120 / 480 - 1 = -0.5 and 2 * 0.75 - 1 = 0.5,
  // and the identity used in place of the inverse passes them through.
  EXPECT_FLOAT_EQ(x, 0.5f);
  EXPECT_FLOAT_EQ(y, -0.5f);
  EXPECT_FLOAT_EQ(zz, 0.5f);
}
