/*
 * Checks the edge adjacency and the silhouette marks on small handmade meshes and on random ones,
 * without drawing anything. Each test turns a list of positions into a one-frame mesh, lets
 * BuildEdgeAdjacency fill its edges and, for silhouettes, runs ComputeSilhouette afterwards, which
 * reads the neighbours found there. Edge k starts at corner k and belongs to triangle k / 3; its
 * neighbour is a triangle index, or -1 when no other triangle shares the edge.
 */
#include "render3d/shadow_volumes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "render3d/shadow_volumes_testsupport.h"

namespace {

// Every three positions make a triangle, and a remainder is kept as it is. The edges stay empty,
// which BuildEdgeAdjacency needs to do any work.
MeshObjectX MeshOf(const std::vector<Vec3>& corners) {
  MeshObjectX mesh;
  ResizeFrames(mesh.frames, 1);
  for (const Vec3& p : corners) {
    MeshVertex v{};
    v.position = p;
    mesh.frames[0].triangles.Append(v);
  }
  return mesh;
}

// A cube of half-size 1, each face wound clockwise seen from outside.
std::vector<Vec3> CubeCorners() {
  struct Face {
    Vec3 n, u, v;
  };
  const Face faces[6] = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},  {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
                         {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},  {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
                         {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}};
  std::vector<Vec3> out;
  for (const Face& f : faces) {
    auto at = [&](float su, float sv) {
      return Vec3{f.n.x + su * f.u.x + sv * f.v.x, f.n.y + su * f.u.y + sv * f.v.y, f.n.z + su * f.u.z + sv * f.v.z};
    };
    // u x v equals n on each face, so stepping along v first and then u runs clockwise seen from
    // outside. The triangles 0 1 2 and 0 2 3 share the diagonal from q[0] to q[2].
    const Vec3 q[4] = {at(-1, -1), at(-1, 1), at(1, 1), at(1, -1)};
    for (int i : {0, 1, 2, 0, 2, 3}) out.push_back(q[i]);
  }
  return out;
}

TEST(EdgeAdjacency, ClosedCubeHasSymmetricNeighbourForEveryEdge) {
  MeshObjectX mesh = MeshOf(CubeCorners());
  BuildEdgeAdjacency(mesh);
  ASSERT_EQ(mesh.edges.count, 36);
  // A dictionary of undirected edges by exact corner positions, built independently.
  std::map<std::pair<std::vector<float>, std::vector<float>>, std::vector<int>> byEdge;
  const auto& c = mesh.frames[0].triangles;
  for (int k = 0; k < 36; ++k) {
    // The edge's end wraps within its triangle: k = 5 runs from corner 5 back to corner 3.
    const Vec3 a = c[k].position, b = c[(k / 3) * 3 + (k % 3 + 1) % 3].position;
    std::vector<float> pa{a.x, a.y, a.z}, pb{b.x, b.y, b.z};
    // Ordering the ends gives both directions of an edge the same key.
    if (pb < pa) std::swap(pa, pb);
    byEdge[{pa, pb}].push_back(k / 3);
  }
  // 12 sides of the cube and 6 face diagonals.
  EXPECT_EQ(byEdge.size(), 18u);
  for (int k = 0; k < 36; ++k) {
    const int l = mesh.edges[k].neighbour;
    ASSERT_GE(l, 0) << k;
    ASSERT_NE(l, k / 3);
    bool back = false;
    for (int f = 0; f < 3; ++f) back |= mesh.edges[3 * l + f].neighbour == k / 3;
    EXPECT_TRUE(back) << k;
  }
  for (const auto& [edge, tris] : byEdge) {
    ASSERT_EQ(tris.size(), 2u);
    bool found = false;
    for (int f = 0; f < 3; ++f) found |= mesh.edges[3 * tris[0] + f].neighbour == tris[1];
    EXPECT_TRUE(found);
  }
}

TEST(EdgeAdjacency, TolerancePerAxis) {
  const struct {
    float shift;
    bool joined;
  } cases[] = {{0.0f, true}, {0.5e-5f, true}, {2e-5f, false}};
  // The tolerance is 1e-5 on each axis. Even the shift of 2e-5 is only 0.08 of a hash cell, so
  // both copies still land in the same cell and the comparison of positions has to part them.
  for (const auto& c : cases) {
    // Two triangles over the edge (0,0,0)-(1,0,0); the second's copy of it is shifted.
    MeshObjectX mesh = MeshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1 + c.shift, c.shift, 0}, {c.shift, 0, c.shift}, {0, -1, 0}});
    BuildEdgeAdjacency(mesh);
    EXPECT_EQ(mesh.edges[0].neighbour, c.joined ? 1 : -1) << c.shift;
    EXPECT_EQ(mesh.edges[3].neighbour, c.joined ? 0 : -1) << c.shift;
  }
}

// Edges 0, 3 and 6 form one group: its first triangle, 0, points at the last, 2, and the others
// point back at 0. Direction does not matter, as edge 3 runs against the other two.
TEST(EdgeAdjacency, EdgeOfThreeTrianglesKeepsLastMatch) {
  MeshObjectX mesh = MeshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, 0}, {0, -1, 0}, {0, 0, 0}, {1, 0, 0}, {0, 0, 1}});
  BuildEdgeAdjacency(mesh);
  EXPECT_EQ(mesh.edges[0].neighbour, 2);
  EXPECT_EQ(mesh.edges[3].neighbour, 0);
  EXPECT_EQ(mesh.edges[6].neighbour, 0);
  EXPECT_EQ(mesh.edges[1].neighbour, -1);
}

TEST(EdgeAdjacency, HashedBuildEqualsMatchingEveryEdgeWithEveryLaterOne) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  // Offsets around the tolerance: chains of corners each within it of the next but not of
  // the one before, and pairs just outside it.
  const float nudges[] = {0, 0, 0, 0.4e-5f, -0.4e-5f, 0.8e-5f, 1.2e-5f, -1.6e-5f, 2e-5f};
  // The spacings aim at different paths of the cell lookup. At 2^-13 every second lattice
  // coordinate falls exactly on a cell side, at 2^-15 all positions crowd into one cell, and at
  // 1e20 the cell numbers are clamped. Lattice neighbours 1e-5 apart do not match by themselves,
  // the test being strict, until a nudge brings them closer.
  const struct Style {
    const char* what;
    float step;  // lattice spacing of the shared positions
    int positions;
    float special;  // share of corners with a special coordinate
  } styles[] = {
      {"unit lattice", 1, 12, 0},
      {"lattice on the tolerance", 1e-5f, 20, 0},
      {"lattice of three tolerances", 3e-5f, 27, 0},
      {"lattice of 2^-13", 1.0f / 8192, 27, 0},
      {"lattice of 2^-12", 1.0f / 4096, 27, 0},
      {"lattice of 2^-15", 1.0f / 32768, 20, 0},
      {"far out", 1e20f, 8, 0},
      {"few positions, specials", 0.5f, 5, 0.1f},
  };
  std::mt19937 rng(8110);
  int shared = 0, crowded = 0;
  for (const Style& style : styles) {
    for (int round = 0; round < 12; ++round) {
      std::vector<Vec3> corners;
      const int count = 3 * int(rng() % 300 + 1) + round % 3;  // a partial triangle is ignored
      for (int i = 0; i < count; ++i) {
        const uint32_t at = rng() % uint32_t(style.positions);
        Vec3 p = {style.step * float(at % 3), style.step * float(at / 3 % 3), style.step * float(at / 9)};
        float* axis[3] = {&p.x, &p.y, &p.z};
        for (float* v : axis) {
          if (rng() % 4 == 0) *v += nudges[rng() % 9];
          // Rolled for each axis. NaN and the infinities match nothing, not even themselves, while
          // -0 equals 0.
          if (float(rng() % 1000) < style.special * 1000) {
            const float specials[] = {nan, inf, -inf, -0.0f, 1e30f};
            *v = specials[rng() % 5];
          }
        }
        corners.push_back(p);
      }
      MeshObjectX mesh = MeshOf(corners);
      BuildEdgeAdjacency(mesh);
      const std::vector<int32_t> reference = QuadraticEdgeNeighbours(mesh.frames[0].triangles);
      ASSERT_EQ(size_t(mesh.edges.count), reference.size()) << style.what;
      std::map<int, int> pointedAt;
      for (int k = 0; k < mesh.edges.count; ++k) {
        ASSERT_EQ(mesh.edges[k].neighbour, reference[size_t(k)]) << style.what << " " << round << " " << k;
        if (reference[size_t(k)] >= 0) {
          ++shared;
          ++pointedAt[reference[size_t(k)]];
        }
      }
      // Were each edge shared by just two triangles of three distinct corners, at most three edges
      // would point at any triangle; more means a crowded edge.
      for (const auto& [t, edges] : pointedAt) crowded += edges > 3;
    }
  }
  // The meshes must share edges, many of them among more than two triangles.
  EXPECT_GT(shared, 1000);
  EXPECT_GT(crowded, 100);
}

TEST(EdgeAdjacency, BuiltOnlyOnce) {
  MeshObjectX mesh = MeshOf({{0, 0, 0}, {0, 1, 0}, {1, 1, 0}});
  BuildEdgeAdjacency(mesh);
  mesh.edges[0].neighbour = 7;  // a second call must not rebuild
  BuildEdgeAdjacency(mesh);
  EXPECT_EQ(mesh.edges[0].neighbour, 7);
}

TEST(Silhouette, SingleTriangleTowardsAndAwayFromLight) {
  // Clockwise seen from +z: it faces +z.
  MeshObjectX mesh = MeshOf({{0, 0, 0}, {0, 1, 0}, {1, 1, 0}});
  BuildEdgeAdjacency(mesh);
  const struct {
    Vec3 light;
    int lit;
  } cases[] = {{{0.3f, 0.6f, 5}, 1}, {{0.3f, 0.6f, -5}, 0}, {{9, -4, 0}, 1}};  // the last on its plane
  // No edge has a neighbour here, so all three follow the lit flag. The normal is (0, 0, 1),
  // giving 5, -5 and 0 against the lights; 0 counts as lit.
  for (const auto& c : cases) {
    ComputeSilhouette(mesh, mesh.frames[0].triangles, c.light);
    ASSERT_EQ(mesh.litTriangles.count, 1);
    EXPECT_EQ(mesh.litTriangles[0], c.lit);
    for (int e = 0; e < 3; ++e) EXPECT_EQ(mesh.edges[e].silhouette, c.lit) << e;
  }
}

TEST(Silhouette, CubeLitFromFrontHasItsFrontFaceOutline) {
  MeshObjectX mesh = MeshOf(CubeCorners());
  BuildEdgeAdjacency(mesh);
  // Only +z faces this light: its plane lies 9 below it, whereas the light's x of 0.2 and y of 0.1
  // stay inside the +x and +y planes at 1.
  ComputeSilhouette(mesh, mesh.frames[0].triangles, {0.2f, 0.1f, 10});
  int lit = 0, outline = 0;
  for (int t = 0; t < 12; ++t) lit += mesh.litTriangles[t];
  EXPECT_EQ(lit, 2);
  EXPECT_EQ(mesh.litTriangles[8], 1);  // the +z face is the fifth
  EXPECT_EQ(mesh.litTriangles[9], 1);
  for (int k = 0; k < 36; ++k) {
    if (!mesh.edges[k].silhouette) continue;
    ++outline;
    const auto& c = mesh.frames[0].triangles;
    EXPECT_EQ(c[k].position.z, 1.0f);
    EXPECT_EQ(c[(k / 3) * 3 + (k % 3 + 1) % 3].position.z, 1.0f);
    // The face's diagonal is shared by two lit triangles: never an outline edge.
    EXPECT_NE(std::abs(c[k].position.x - c[(k / 3) * 3 + (k % 3 + 1) % 3].position.x) +
                  std::abs(c[k].position.y - c[(k / 3) * 3 + (k % 3 + 1) % 3].position.y),
              4.0f);
  }
  // Six edges of two lit triangles, less both copies of the diagonal. The side faces' copies of
  // the outline are unmarked because their triangles are unlit.
  EXPECT_EQ(outline, 4);
}

}  // namespace
