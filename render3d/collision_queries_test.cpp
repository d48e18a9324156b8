/*
 * Checks the collision queries for boxes, spheres, rays and cones against slower reference
 * geometry worked out in double precision. The parameterised suite builds one random mesh per
 * level matrix, keeps its triangles both in object and in world coordinates, and throws random
 * probes at both. Probes too close to a boundary are skipped, because float and double may fairly
 * disagree there. The second suite uses small hand-made meshes for edge cases: unusable frames,
 * bad slots, singular levels and what the last hit reads afterwards. Both suites write the shared
 * TestLevelMatrix, so their teardown puts the identity back for whichever test runs next.
 */
#include "render3d/collision_queries.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "render3d/geometry_reference_testsupport.h"
#include "render3d/intersections.h"
#include "render3d/objects_testsupport.h"
#include "render3d/object_slots.h"
#include "render3d/transform_stack.h"

namespace {

// Column-major level matrices built in double: a scale, a rotation about an axis, a second
// scale after the turn (which slants the axes when it is not uniform), a translation.
struct Level {
  const char* name;
  double angle;  // degrees about axis
  D3 axis;
  D3 scale;
  D3 move;
  D3 outer;
};

// The upper 3x3 part is outer * rotation * scale, so a point is scaled first, then turned, then
// scaled again along the world axes, then moved. The axis may have any length but zero, since it
// is normalised here.
void LevelMatrix(const Level& l, double m[16]) {
  D3 a = Mul(l.axis, 1.0 / Length(l.axis));
  double c = std::cos(l.angle * M_PI / 180), s = std::sin(l.angle * M_PI / 180), t = 1 - c;
  double r[3][3] = {{t * a.x * a.x + c, t * a.x * a.y - s * a.z, t * a.x * a.z + s * a.y},
                    {t * a.x * a.y + s * a.z, t * a.y * a.y + c, t * a.y * a.z - s * a.x},
                    {t * a.x * a.z - s * a.y, t * a.y * a.z + s * a.x, t * a.z * a.z + c}};
  double sc[3] = {l.scale.x, l.scale.y, l.scale.z}, outer[3] = {l.outer.x, l.outer.y, l.outer.z};
  for (int i = 0; i < 16; ++i) m[i] = 0;
  // The first scale multiplies whole columns and the outer scale whole rows. Swapping the two
  // would apply them on the wrong side of the turn.
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col) m[4 * col + row] = outer[row] * r[row][col] * sc[col];
  m[12] = l.move.x;
  m[13] = l.move.y;
  m[14] = l.move.z;
  m[15] = 1;
}

// The bottom row is taken to be 0, 0, 0, 1, as LevelMatrix leaves it, so there is no divide by w.
D3 Apply(const double m[16], D3 p) {
  return {m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12], m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
          m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]};
}

// The triangle in box coordinates clipped to the slabs |q| <= limit: anything left is a hit.
bool BoxReference(D3 c, D3 a1, D3 a2, D3 a3, const D3 t[3], double limit) {
  // Box coordinates through the inverse of [a1 a2 a3].
  double det = Dot(a1, Cross(a2, a3));
  // These are the rows of the inverse: r1 gives 1 against a1 and 0 against a2 and a3. A dot
  // product with them therefore counts half-axes from the centre, and the box surface lies at 1.
  // The three axes must not be coplanar, or det is zero.
  D3 r1 = Mul(Cross(a2, a3), 1 / det), r2 = Mul(Cross(a3, a1), 1 / det), r3 = Mul(Cross(a1, a2), 1 / det);
  std::vector<D3> poly;
  for (int i = 0; i < 3; ++i) {
    D3 d = Sub(t[i], c);
    poly.push_back({Dot(r1, d), Dot(r2, d), Dot(r3, d)});
  }
  for (int axis = 0; axis < 3; ++axis)
    for (double sign : {1.0, -1.0}) {
      // Signed distance past the slab's plane: positive outside, zero on it, negative inside.
      auto value = [&](D3 p) { return sign * (axis == 0 ? p.x : axis == 1 ? p.y : p.z) - limit; };
      std::vector<D3> out;
      for (size_t i = 0; i < poly.size(); ++i) {
        D3 p = poly[i], q = poly[(i + 1) % poly.size()];
        double vp = value(p), vq = value(q);
        // A corner exactly on the plane is kept, so touching counts as a hit.
        if (vp <= 0) out.push_back(p);
        // Adds the point where the edge crosses the plane. With vp = 0.5 and vq = -1.5 the
        // fraction is 0.5 / 2 = 0.25 of the way from p to q. A corner on the plane may be added
        // twice, which does no harm as only emptiness matters.
        if ((vp < 0) != (vq < 0) && vp != vq) out.push_back(Add(p, Mul(Sub(q, p), vp / (vp - vq))));
      }
      // Each plane cuts what the planes before it left, so an empty polygon can stop the work
      // early.
      poly = out;
      if (poly.empty()) return false;
    }
  return true;
}

void PrintTo(const Level& l, std::ostream* os) { *os << l.name; }

// The levels go from plain to awkward: the mirrored one has a negative determinant, the
// non-uniform one stretches the axes by different amounts, and the slanted one leaves them no
// longer at right angles. A query that assumed equal scales or square axes would pass the first
// rows and fail the last.
const Level kLevels[] = {
    {"identity", 0, {0, 0, 1}, {1, 1, 1}, {0, 0, 0}, {1, 1, 1}},
    {"moved", 0, {0, 0, 1}, {1, 1, 1}, {10, -3, 2}, {1, 1, 1}},
    {"turned and moved", 37, {1, 2, 3}, {1, 1, 1}, {-4, 1, 6}, {1, 1, 1}},
    {"uniform scale", -70, {0, 1, 0}, {2.5, 2.5, 2.5}, {1, 2, 3}, {1, 1, 1}},
    {"mirrored uniform scale", 120, {1, -1, 2}, {-1.5, 1.5, 1.5}, {0, 1, -2}, {1, 1, 1}},
    {"turned non-uniform scale", 45, {0, 0, 1}, {1, 0.2, 3}, {2, 0, -1}, {1, 1, 1}},
    {"slanted scales", 30, {1, 1, 0}, {1, 0.5, 2}, {-1, 0, 2}, {2, 1, 0.4}},
};

// Holds the same eight triangles twice: in object coordinates inside the mesh, which the queries
// read through TestLevelMatrix, and already transformed in world, which the references read.
class CollisionQueries : public ::testing::TestWithParam<Level> {
 protected:
  void SetUp() override {
    // This local generator hides the member of the same name. Its own seed gives every level the
    // same triangles and leaves the member's sequence, from which the probes come, untouched.
    std::mt19937 random(12345);
    std::uniform_real_distribution<float> u(-2.0f, 2.0f);
    for (int i = 0; i < 3 * 8; ++i) corners.push_back({u(random), u(random), u(random)});
    MeshFromTriangles(mesh, corners.data(), int32_t(corners.size()));
    LevelMatrix(GetParam(), m);
    // The queries get the matrix rounded to float while the references keep the double one. This
    // is one reason why the tests need tolerance bands.
    for (int i = 0; i < 16; ++i) TestLevelMatrix[i] = float(m[i]);
    for (size_t k = 0; k < corners.size() / 3; ++k) {
      std::array<D3, 3> t;
      for (int i = 0; i < 3; ++i) t[i] = Apply(m, ToD(corners[3 * k + i]));
      world.push_back(t);
    }
  }
  void TearDown() override {
    // Indices 0, 5, 10 and 15 are the diagonal of a 4x4 matrix, so this writes the identity.
    for (int i = 0; i < 16; ++i) TestLevelMatrix[i] = (i % 5 == 0) ? 1.0f : 0.0f;
  }
  std::vector<Vec3> corners;
  std::vector<std::array<D3, 3>> world;
  MeshObjectX mesh;
  double m[16];
  std::mt19937 random{777};
  // The point is drawn in object coordinates and sent through the level, so probes gather round
  // the mesh however the level moves or stretches it.
  D3 RandomPoint(double spread) {
    std::uniform_real_distribution<double> u(-spread, spread);
    return Apply(m, {u(random), u(random), u(random)});
  }
};

TEST_P(CollisionQueries, BoxesAgreeWithSlabClipping) {
  std::uniform_real_distribution<double> size(0.05, 1.0), angle(0, 6.28);
  int hits = 0, checked = 0;
  for (int n = 0; n < 300; ++n) {
    D3 c = RandomPoint(3.0);
    double ang = angle(random);
    // The box is turned about z at random: a1 lies in the xy plane, a2 is perpendicular to it with
    // a length drawn separately, and a3 runs along z.
    D3 a1 = {std::cos(ang) * size(random), std::sin(ang) * size(random), 0};
    D3 a2 = Mul(Cross({0, 0, 1}, a1), size(random) / Length(a1));
    D3 a3 = {0, 0, size(random)};
    bool inner = false, outer = false;
    // The reference runs with a box shrunk and a box grown by a thousandth. When the two answers
    // agree, the true box is clear of the boundary and its answer is certain.
    for (auto& t : world) {
      inner = inner || BoxReference(c, a1, a2, a3, t.data(), 0.999);
      outer = outer || BoxReference(c, a1, a2, a3, t.data(), 1.001);
    }
    if (inner != outer) continue;  // too close to touching to call
    ++checked;
    bool got = MeshHitsBoxAt(TestLevelMatrix, mesh, 0, ToF(c), ToF(a1), ToF(a2), ToF(a3));
    EXPECT_EQ(got, inner) << GetParam().name << " case " << n;
    if (got) {
      ++hits;
      ASSERT_GE(LastHitVertex, 0);
      // Vertices come in threes in the order the mesh was built, so the vertex number divided by 3
      // is the index into world. The triangle named must itself touch the box, though it need not
      // be the nearest.
      EXPECT_TRUE(BoxReference(c, a1, a2, a3, world[LastHitVertex / 3].data(), 1.001));
    } else {
      EXPECT_EQ(LastHitVertex, -1);
    }
  }
  // Both answers must turn up often enough, or a query that always gave the same one could pass.
  EXPECT_GT(hits, 20);
  EXPECT_LT(hits, checked - 20);
}

TEST_P(CollisionQueries, SpheresAgreeWithClosestPoints) {
  std::uniform_real_distribution<double> radius(0.05, 1.5);
  int hits = 0;
  for (int n = 0; n < 300; ++n) {
    D3 c = RandomPoint(3.0);
    double r = radius(random);
    double nearest = 1e30;
    for (auto& t : world) nearest = std::fmin(nearest, Length(Sub(c, ClosestOnTriangle(c, t[0], t[1], t[2]))));
    // The band grows with the radius: for r = 1, cases within 0.002 of touching are skipped.
    if (std::fabs(nearest - r) < 1e-3 * (1 + r)) continue;
    bool got = MeshHitsSphereAt(TestLevelMatrix, mesh, 0, float(r), float(c.x), float(c.y), float(c.z));
    EXPECT_EQ(got, nearest < r) << GetParam().name << " case " << n;
    hits += got;
    // The face named is one the sphere touches; none only when the sphere holds the first corner.
    if (got && LastHitVertex < 0) {
      EXPECT_LT(Length(Sub(c, world[0][0])), r * (1 + 1e-6)) << GetParam().name << " case " << n;
    } else if (got) {
      const std::array<D3, 3>& t = world[size_t(LastHitVertex / 3)];
      EXPECT_LT(Length(Sub(c, ClosestOnTriangle(c, t[0], t[1], t[2]))), r + 1e-3 * (1 + r))
          << GetParam().name << " case " << n;
    } else {
      EXPECT_EQ(LastHitVertex, -1);
    }
  }
  EXPECT_GT(hits, 20);
}

TEST_P(CollisionQueries, RaysAgreeWithMollerTrumbore) {
  std::uniform_real_distribution<double> u(-1, 1);
  int ahead = 0, behind = 0;
  for (int n = 0; n < 300; ++n) {
    D3 s = RandomPoint(3.0);
    D3 target = RandomPoint(1.5);
    D3 d = Sub(target, s);
    // Every third ray is reversed so that the backward case is exercised; the count of hits behind
    // the start is checked at the end.
    if (n % 3 == 0) d = Mul(d, -1);  // pointing away: hits behind the start
    d = Mul(d, 0.5 + std::fabs(u(random)) * 3);  // the length of the direction must not matter
    D3 unit = Mul(d, 1 / Length(d));
    double best = 0, back = 0;
    bool edgy = false;
    for (auto& t : world) {
      D3 e1 = Sub(t[1], t[0]), e2 = Sub(t[2], t[0]), h = Cross(unit, e2);
      double det = Dot(e1, h);
      // The ray runs almost parallel to the triangle's plane, and dividing by det would give
      // noise.
      if (std::fabs(det) < 1e-9) continue;
      D3 q0 = Sub(s, t[0]);
      double bu = Dot(q0, h) / det;
      D3 q = Cross(q0, e1);
      double bv = Dot(unit, q) / det, dist = Dot(e2, q) / det;
      // The smallest of the three barycentric weights: negative means the line passes outside the
      // triangle, near zero means it passes close to an edge, where float rounding could decide
      // either way.
      double w = std::fmin(bu, std::fmin(bv, 1 - bu - bv));
      if (std::fabs(w) < 1e-4) edgy = true;
      if (w < 0) continue;
      // Zero stands for nothing found yet, both here and for hits behind the start.
      if (dist > 0 && (best == 0 || dist < best)) best = dist;
      if (dist < 0 && (back == 0 || dist > back)) back = dist;
    }
    if (edgy) continue;
    // The nearest hit ahead wins, and one behind counts only when there is none ahead. Hits at -3
    // and -1 alone give -1, but with another at 4 the answer is 4.
    double want = best != 0 ? best : back;
    float got = MeshRayDistanceAt(TestLevelMatrix, mesh, 0, float(s.x), float(s.y), float(s.z), float(d.x), float(d.y),
                                         float(d.z));
    EXPECT_NEAR(got, want, 1e-3 * (1 + std::fabs(want))) << GetParam().name << " case " << n;
    if (want != 0) {
      ASSERT_GE(LastHitVertex, 0);
      ahead += want > 0;
      behind += want < 0;
    } else {
      EXPECT_EQ(LastHitVertex, -1);
    }
  }
  EXPECT_GT(ahead, 20);
  EXPECT_GT(behind, 20);
}

TEST_P(CollisionQueries, ConesAgreeWithSampling) {
  std::uniform_real_distribution<double> half(5, 60);
  int hits = 0, checked = 0;
  for (int n = 0; n < 120; ++n) {
    D3 apex = RandomPoint(4.0);
    std::uniform_real_distribution<double> u(-1, 1);
    D3 axis = {u(random), u(random), u(random)};
    // A very short axis is passed over, since it is normalised below.
    if (Length(axis) < 0.1) continue;
    // Near the apex the samples spread too thin in angle to decide.
    bool close = false;
    for (auto& t : world) close = close || Length(Sub(apex, ClosestOnTriangle(apex, t[0], t[1], t[2]))) < 0.7;
    if (close) continue;
    double a = half(random);
    D3 unit = Mul(axis, 1 / Length(axis));
    // The smallest angle from the axis over each triangle: a grid, then finer grids around
    // the best sample.
    double least = 180;
    for (auto& t : world) {
      auto degrees = [&](double bu, double bv) {
        // Clamping keeps the sample inside the triangle, so the finer grids may step past an edge
        // without harm.
        bu = std::fmin(std::fmax(bu, 0.0), 1.0);
        bv = std::fmin(std::fmax(bv, 0.0), 1.0 - bu);
        D3 p = Add(t[0], Add(Mul(Sub(t[1], t[0]), bu), Mul(Sub(t[2], t[0]), bv)));
        D3 w = Sub(p, apex);
        // Rounding can push the cosine just past 1 or -1, where acos would return NaN.
        return std::acos(std::fmax(-1.0, std::fmin(1.0, Dot(w, unit) / Length(w)))) * 180 / M_PI;
      };
      double bu = 0, bv = 0, best = 180, step = 1.0 / 40;
      for (int i = 0; i <= 40; ++i)
        for (int j = 0; i + j <= 40; ++j)
          if (degrees(i * step, j * step) < best) best = degrees(i * step, j * step), bu = i * step, bv = j * step;
      // Each round searches two old steps either way at a fifth of the spacing. Six rounds bring
      // the step from 0.025 down to 0.0000016.
      for (int round = 0; round < 6; ++round) {
        double cu = bu, cv = bv;
        for (int i = -10; i <= 10; ++i)
          for (int j = -10; j <= 10; ++j) {
            double d = degrees(cu + i * step / 5, cv + j * step / 5);
            if (d < best) best = d, bu = std::fmin(std::fmax(cu + i * step / 5, 0.0), 1.0), bv = cv + j * step / 5;
          }
        step /= 5;
      }
      least = std::fmin(least, best);
    }
    // One degree of margin on each side: with a half-angle of 30, a least angle of 29.5 is neither
    // clearly in nor clearly out and is skipped.
    bool inner = least < a - 1, outer = least < a + 1;
    if (inner != outer) continue;
    ++checked;
    // The query takes the axis at its raw length and the half-angle in degrees, while the triangle
    // test below wants a unit axis and the cosine.
    int32_t got = MeshHitsConeAt(TestLevelMatrix, mesh, 0, float(apex.x), float(apex.y), float(apex.z), float(axis.x),
                                        float(axis.y), float(axis.z), float(a));
    int worldHit = 0;
    for (auto& t : world) {
      Vec3 tf[3] = {ToF(t[0]), ToF(t[1]), ToF(t[2])};
      worldHit |= ConeHitsTriangle(ToF(unit), ToF(apex), float(std::cos(a * M_PI / 180)), tf);
    }
    // The query must answer as the triangle test does on the world triangles, and as the angles say.
    EXPECT_EQ(got, worldHit) << GetParam().name << " case " << n;
    EXPECT_EQ(got != 0, inner) << GetParam().name << " case " << n << " least angle " << least << " half-angle " << a;
    hits += got;
  }
  EXPECT_GT(hits, 10);
  EXPECT_LT(hits, checked - 10);
}

TEST_P(CollisionQueries, SphereAgainstLevelBoxAgreesWithClamping) {
  std::uniform_real_distribution<double> radius(0.05, 1.0);
  const double h[3] = {0.7, 1.2, 0.4};
  int hits = 0;
  for (int n = 0; n < 300; ++n) {
    D3 c = RandomPoint(2.5);
    double r = radius(random);
    // Distance in world space to the box's image, a parallelepiped: 0 inside, else the nearest
    // of the twelve triangles of its faces.
    D3 e[3] = {Sub(Apply(m, {1, 0, 0}), Apply(m, {0, 0, 0})), Sub(Apply(m, {0, 1, 0}), Apply(m, {0, 0, 0})),
               Sub(Apply(m, {0, 0, 1}), Apply(m, {0, 0, 0}))};
    D3 w = Sub(c, Apply(m, {0, 0, 0}));
    double det = Dot(e[0], Cross(e[1], e[2]));
    // Solves for the centre in the box's own coordinates, using the level's image of the three
    // unit axes. Comparing with the half sizes then tells inside from outside even when the image
    // is slanted.
    double q[3] = {Dot(Cross(e[1], e[2]), w) / det, Dot(Cross(e[2], e[0]), w) / det, Dot(Cross(e[0], e[1]), w) / det};
    double dist = 0;
    if (std::fabs(q[0]) > h[0] || std::fabs(q[1]) > h[1] || std::fabs(q[2]) > h[2]) {
      dist = 1e30;
      for (int axis = 0; axis < 3; ++axis)
        for (double side : {-1.0, 1.0}) {
          D3 corner[4];
          for (int k = 0; k < 4; ++k) {
            double p[3];
            p[axis] = side * h[axis];
            // The corners go round the face as (-,-), (+,-), (+,+), (-,+), so 0 and 2 are
            // opposite. The loop below relies on that to split the face along this diagonal into
            // triangles 0-1-2 and 0-3-2.
            p[(axis + 1) % 3] = (k == 0 || k == 3 ? -1 : 1) * h[(axis + 1) % 3];
            p[(axis + 2) % 3] = (k < 2 ? -1 : 1) * h[(axis + 2) % 3];
            corner[k] = Apply(m, {p[0], p[1], p[2]});
          }
          for (int k : {1, 3})
            dist = std::fmin(dist, Length(Sub(c, ClosestOnTriangle(c, corner[0], corner[k], corner[2]))));
        }
    }
    if (std::fabs(dist - r) < 1e-3) continue;
    bool got = SphereHitsBoxAt(TestLevelMatrix, float(c.x), float(c.y), float(c.z), float(r), float(h[0]), float(h[1]),
                                      float(h[2]));
    EXPECT_EQ(got, dist < r) << GetParam().name << " case " << n;
    hits += got;
  }
  EXPECT_GT(hits, 20);
}

INSTANTIATE_TEST_SUITE_P(Levels, CollisionQueries, ::testing::ValuesIn(kLevels));

// Fixture for hand-worked cases. The free functions take TestLevelMatrix, while the member queries
// read the transform stack and object slots below; the two matrices are independent.
class CollisionCases : public ::testing::Test {
 protected:
  void TearDown() override {
    for (int i = 0; i < 16; ++i) TestLevelMatrix[i] = (i % 5 == 0) ? 1.0f : 0.0f;
  }
  // Members are built in this order, and the later ones are given references to the earlier ones,
  // so the order matters.
  RendererContext context;
  TransformStack transforms;
  ObjectSlots objects{context};
  ::CollisionQueries queries{transforms, objects};  // the part, not the test suite of that name
};

// Two triangles in the plane z = 0 around the origin, and one at z = 5.
const Vec3 kQuad[] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, -1, 0}, {1, 1, 0}, {-1, 1, 0}, {-1, -1, 5}, {1, -1, 5},
                      {0, 1, 5}};

TEST_F(CollisionCases, SphereHoldingTheFirstCornerHitsWithoutATriangle) {
  MeshObjectX mesh;
  MeshFromTriangles(mesh, kQuad, 9);
  // A stale value is planted so that the -1 below proves the query wrote it. The centre is about
  // 0.22 from the first corner, well within the radius of 0.5.
  LastHitVertex = 6;
  EXPECT_TRUE(MeshHitsSphereAt(TestLevelMatrix, mesh, 0, 0.5f, -1.2f, -1.0f, 0.1f));
  EXPECT_EQ(LastHitVertex, -1);
  EXPECT_EQ(LastHitFace(), 0);
  EXPECT_TRUE(MeshHitsSphereAt(TestLevelMatrix, mesh, 0, 0.5f, 0.0f, 0.0f, 5.2f));
  EXPECT_EQ(LastHitFace(), 2);
}

TEST_F(CollisionCases, UnusableFramesGiveNoHitAndRaysLeaveTheLastFace) {
  MeshObjectX mesh;
  MeshFromTriangles(mesh, kQuad, 9);
  // At y = 0 the upper triangle spans x from -0.5 to 0.5, so this ray goes exactly through its
  // edge. The edge must count, giving distance 5 and face 2.
  EXPECT_GT(MeshRayDistanceAt(TestLevelMatrix, mesh, 0, 0.5f, 0.0f, 10.0f, 0.0f, 0.0f, -1.0f), 4.9f);
  EXPECT_EQ(LastHitFace(), 2);
  for (uint32_t frame : {1u, uint32_t(-1)}) {
    // The good ray is cast again in each round because the sphere query of the round before has
    // set the last vertex to -1. Without it the check for face 2 would fail on the second frame.
    MeshRayDistanceAt(TestLevelMatrix, mesh, 0, 0.5f, 0.0f, 10.0f, 0.0f, 0.0f, -1.0f);
    EXPECT_EQ(MeshRayDistanceAt(TestLevelMatrix, mesh, frame, 0.5f, 0.0f, 10.0f, 0.0f, 0.0f, -1.0f), 0.0f);
    EXPECT_EQ(LastHitFace(), 2);
    EXPECT_FALSE(MeshHitsSphereAt(TestLevelMatrix, mesh, frame, 100.0f, 0, 0, 0));
    EXPECT_EQ(LastHitVertex, -1);
    EXPECT_FALSE(MeshHitsBoxAt(TestLevelMatrix, mesh, frame, {0, 0, 0}, {9, 0, 0}, {0, 9, 0}, {0, 0, 9}));
    EXPECT_EQ(MeshHitsConeAt(TestLevelMatrix, mesh, frame, 0, 0, 10, 0, 0, -1, 30), 0);
  }
  // A zero direction reads every triangle as a miss.
  EXPECT_EQ(MeshRayDistanceAt(TestLevelMatrix, mesh, 0, 0.5f, 0.0f, 10.0f, 0.0f, 0.0f, 0.0f), 0.0f);
}

TEST_F(CollisionCases, MemberQueriesReadTheTransformStack) {
  MeshObjectX mesh;
  MeshFromTriangles(mesh, kQuad, 6);
  // TestLevelMatrix is still the identity here, so a hit near x = 10 can come only from the level
  // set on the stack.
  transforms.SetLevelTranslation(10.0f, 0.0f, 0.0f);
  EXPECT_TRUE(queries.MeshHitsSphere(mesh, 0, 0.2f, 10.0f, 0.0f, 0.1f));
  EXPECT_FALSE(queries.MeshHitsSphere(mesh, 0, 0.2f, 0.0f, 0.0f, 0.1f));
  EXPECT_TRUE(queries.SphereHitsBox(10.5f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f));
}

TEST_F(CollisionCases, TranslatedLevelMovesTheObject) {
  MeshObjectX mesh;
  MeshFromTriangles(mesh, kQuad, 6);
  TestLevelMatrix[12] = 10.0f;
  EXPECT_TRUE(MeshHitsSphereAt(TestLevelMatrix, mesh, 0, 0.2f, 10.0f, 0.0f, 0.1f));
  EXPECT_FALSE(MeshHitsSphereAt(TestLevelMatrix, mesh, 0, 0.2f, 0.0f, 0.0f, 0.1f));
  EXPECT_TRUE(SphereHitsBoxAt(TestLevelMatrix, 10.5f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f));
  EXPECT_TRUE(SphereHitsBoxAt(TestLevelMatrix, 12.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f));  // exactly r from a face
  EXPECT_FALSE(SphereHitsBoxAt(TestLevelMatrix, 12.01f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f));
}

TEST_F(CollisionCases, SphereUnderTurnedThinScaleReachesAlongTheShortAxis) {
  // Level: a 45 degree turn about z of a scale (1, 0.1, 1); the object's plane y = 5 lies 0.5
  // from the world origin. Taking A's largest column (about 7.1) as the stretch would miss.
  const Vec3 wall[] = {{-50, 5, -50}, {50, 5, -50}, {0, 5, 50}};
  MeshObjectX mesh;
  MeshFromTriangles(mesh, wall, 3);
  Level l = {"", 45, {0, 0, 1}, {1, 0.1, 1}, {0, 0, 0}, {1, 1, 1}};
  double m[16];
  LevelMatrix(l, m);
  for (int i = 0; i < 16; ++i) TestLevelMatrix[i] = float(m[i]);
  // The radii bracket the true distance of 5 * 0.1 = 0.5. The ray direction below is the wall's
  // turned normal with length about 1.41, and the distance must still read 0.5.
  EXPECT_TRUE(MeshHitsSphereAt(TestLevelMatrix, mesh, 0, 0.55f, 0, 0, 0));
  EXPECT_FALSE(MeshHitsSphereAt(TestLevelMatrix, mesh, 0, 0.45f, 0, 0, 0));
  // Ray distances stay in world units.
  EXPECT_NEAR(MeshRayDistanceAt(TestLevelMatrix, mesh, 0, 0, 0, 0, -1, 1, 0), 0.5f, 1e-4);
}

TEST_F(CollisionCases, ObjectQueriesVisitEveryMeshAndRejectBadSlots) {
  ObjectSlot& slot = objects.Slot(7);
  slot.meshes.Reserve(2);
  slot.meshes.count = 2;
  MeshFromTriangles(slot.meshes[0], kQuad, 6);
  // The triangle at z = 5 becomes a mesh of its own, so a correct answer has to combine results
  // from both meshes.
  MeshFromTriangles(slot.meshes[1], kQuad + 6, 3);
  // The three rays test the choice between meshes: from z = 10 down, 5 beats 10; from z = 2 up, 3
  // ahead beats 2 behind; at (0.9, 0.9) the upper triangle is missed and the plane z = 0 answers
  // with 2.
  EXPECT_NEAR(queries.ObjectRayDistance(7, 0, 0.5f, 0.0f, 10.0f, 0, 0, -1), 5.0f, 1e-5);
  EXPECT_NEAR(queries.ObjectRayDistance(7, 0, 0.5f, 0.0f, 2.0f, 0, 0, 1), 3.0f, 1e-5);
  EXPECT_NEAR(queries.ObjectRayDistance(7, 0, 0.9f, 0.9f, 2.0f, 0, 0, -1), 2.0f, 1e-5);
  // The last mesh has a usable frame and nothing on this line: the face reads 0.
  EXPECT_EQ(LastHitFace(), 0);
  EXPECT_EQ(LastHitVertex, -1);
  EXPECT_TRUE(MeshHitsSphereAt(TestLevelMatrix, slot.meshes[1], 0, 0.3f, 0, 0.2f, 5.1f));
  EXPECT_TRUE(queries.ObjectHitsSphere(7, 0, 0.3f, 0, 0.2f, 5.1f));
  // This box spans z from -0.1 to 0.3 and cuts the first mesh. The next spans 2.3 to 2.7 and lies
  // in the gap between the two.
  EXPECT_TRUE(queries.ObjectHitsBox(7, 0, {0, 0, 0.1f}, {0.2f, 0, 0}, {0, 0.2f, 0}, {0, 0, 0.2f}));
  EXPECT_FALSE(queries.ObjectHitsBox(7, 0, {0, 0, 2.5f}, {0.2f, 0, 0}, {0, 0.2f, 0}, {0, 0, 0.2f}));
  EXPECT_EQ(queries.ObjectHitsCone(7, 0, 0, 0, 10, 0, 0, -1, 10), 1);
  EXPECT_EQ(queries.ObjectHitsCone(7, 0, 0, 0, 10, 0, 0, 1, 10), 0);
  for (int32_t bad : {-1, 4096, 1 << 30}) {
    EXPECT_FALSE(queries.ObjectHitsSphere(bad, 0, 100, 0, 0, 0));
    EXPECT_FALSE(queries.ObjectHitsBox(bad, 0, {0, 0, 0}, {9, 0, 0}, {0, 9, 0}, {0, 0, 9}));
    EXPECT_EQ(queries.ObjectRayDistance(bad, 0, 0, 0, 10, 0, 0, -1), 0.0f);
    EXPECT_EQ(queries.ObjectHitsCone(bad, 0, 0, 0, 10, 0, 0, -1, 30), 0);
  }
  EXPECT_FALSE(queries.ObjectHitsSphere(8, 0, 100, 0, 0, 0));  // empty slot
}

TEST_F(CollisionCases, ConeEarlyExitKeepsHitsTheOldBoundsRejected) {
  // The bounding sphere's centre lies behind the apex, which lies outside it, yet the cone
  // reaches the triangle's first corner.
  const Vec3 tilted[] = {{0, 0, 1}, {20, 0, -3}, {20, 1, -3}};
  MeshObjectX mesh;
  MeshFromTriangles(mesh, tilted, 3);
  // From the apex the first corner lies 1 sideways and 0.5 along the axis, an angle of about 63.4
  // degrees. A half-angle of 70 reaches it and 55 does not.
  EXPECT_EQ(MeshHitsConeAt(TestLevelMatrix, mesh, 0, -1.0f, 0.0f, 0.5f, 0.0f, 0.0f, 1.0f, 70.0f), 1);
  EXPECT_EQ(MeshHitsConeAt(TestLevelMatrix, mesh, 0, -1.0f, 0.0f, 0.5f, 0.0f, 0.0f, 1.0f, 55.0f), 0);
  EXPECT_EQ(MeshHitsConeAt(TestLevelMatrix, mesh, 0, -1.0f, 0.0f, 0.5f, 0.0f, 0.0f, 1.0f, 120.0f), 0);  // no wide cones
}

TEST_F(CollisionCases, SingularLevelHitsNothing) {
  MeshObjectX mesh;
  MeshFromTriangles(mesh, kQuad, 6);
  // Zeroing the x scale flattens the level, so it has no inverse to carry a probe into object
  // coordinates.
  TestLevelMatrix[0] = 0.0f;
  LastHitVertex = 3;
  EXPECT_FALSE(MeshHitsSphereAt(TestLevelMatrix, mesh, 0, 5, 0, 0, 0));
  EXPECT_EQ(MeshRayDistanceAt(TestLevelMatrix, mesh, 0, 0.5f, 0, 10, 0, 0, -1), 0.0f);
  EXPECT_EQ(LastHitVertex, -1);
  EXPECT_FALSE(SphereHitsBoxAt(TestLevelMatrix, 0, 0, 0, 1, 1, 1, 1));
}

}  // namespace
