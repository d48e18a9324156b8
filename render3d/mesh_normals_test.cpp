/*
 * Checks the normal, tangent, bounds, scaling and palette passes against separate answers:
 * hand-worked triangles, double-precision vector arithmetic, a table read from a data file and a
 * slower second implementation. The usual path is to list stream entries, load them into a
 * one-frame mesh, run a mesh operation and read the stream or the triangle corners back. In the
 * hand-made streams entry 0 is a start code, so vertices count from 1 while triangle corners count
 * from 0. Random tests use fixed seeds, so a failure repeats.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "render3d/geometry_reference_testsupport.h"
#include "render3d/mesh_model.h"
#include "render3d/mesh_normals.h"
#include "render3d/mesh_testsupport.h"

namespace {

D3 Unit(D3 a) {
  double l = std::sqrt(Dot(a, a));
  return {a.x / l, a.y / l, a.z / l};
}
// A tolerance of 0 asks for equality, with 0 and -0 taken as equal.
void ExpectNear(const Vec3& got, D3 want, double tolerance) {
  EXPECT_NEAR(got.x, want.x, tolerance);
  EXPECT_NEAR(got.y, want.y, tolerance);
  EXPECT_NEAR(got.z, want.z, tolerance);
}

MeshVertex Entry(float x, float y, float z, float u = 0, float v = 0, uint32_t colour = 0xFFFFFF) {
  MeshVertex e;
  // Normals and tangents start at zero, which lets tests tell directions that were written from
  // those left alone.
  memset(&e, 0, sizeof e);
  e.position = {x, y, z};
  e.u = u;
  e.v = v;
  SetVertexColour(e, colour);
  return e;
}

// A mesh of one frame from the entries given.
void OneFrame(MeshObjectX& mesh, const std::vector<MeshVertex>& entries) {
  mesh.Clear(true);
  ResizeFrames(mesh.frames, 1);
  for (const MeshVertex& e : entries) mesh.frames[0].stream.Append(e);
  // No triangles are made here: ComputeNormals rebuilds them itself, and tests that need them
  // without it call BuildTriangles.
  mesh.BuildPalette();
}

// The shared-vertex search as first written: linear, from the newest entry back.
void ReferenceNormals(MeshObject& mesh, bool smooth, bool tangents) {
  for (int32_t f = 0; f < mesh.frames.count; ++f) {
    GrowableArray<MeshVertex>& s = mesh.frames[f].stream;
    // keys, n, t and b grow together, so one index names a shared vertex in all four.
    std::vector<uint32_t> keys;
    std::vector<Vec3> n, t, b;
    std::vector<int> shared(size_t(s.count), -1);
    int kind = 0, held = 0, parity = 0;
    struct C {
      Vec3 p;
      float u, v;
      int s;
    } w[3];
    Vec3 lastT{0, 0, 0}, lastB{0, 0, 0};
    auto add = [](Vec3& a, Vec3 d) { a = {a.x + d.x, a.y + d.y, a.z + d.z}; };
    for (int32_t i = 0; i < s.count; ++i) {
      int32_t c = s[i].colour;
      if (c == -1 || c == -2 || c == -3) {
        kind = c == -1 ? 0 : c == -2 ? 1 : 2;
        held = parity = 0;
        continue;
      }
      // The key function is the one the code under test uses, so this reference proves the search
      // and the sums, not the key; the SmoothKey test covers that.
      uint32_t key = smooth ? SmoothNormalKey(s[i].position) : uint32_t(i);
      int found = -1;
      // A key is added just when it was not found, so it occurs once and the direction of the
      // search cannot change the result.
      for (int k = int(keys.size()) - 1; k >= 0; --k)
        if (keys[size_t(k)] == key) {
          found = k;
          break;
        }
      if (found < 0) {
        found = int(keys.size());
        keys.push_back(key);
        n.push_back({0, 0, 0});
        t.push_back({0, 0, 0});
        b.push_back({0, 0, 0});
      }
      shared[size_t(i)] = found;
      w[held++] = {s[i].position, s[i].u, s[i].v, found};
      if (held < 3) continue;
      int before = parity;
      parity ^= 1;
      Vec3 p0 = w[0].p, p1 = w[1].p, p2 = w[2].p;
      Vec3 e21 = {p2.x - p1.x, p2.y - p1.y, p2.z - p1.z}, e10 = {p1.x - p0.x, p1.y - p0.y, p1.z - p0.z};
      // The operations come in the same order as in ComputeFrameNormals, since the results are
      // compared bit by bit and float rounding depends on order.
      Vec3 fn = {e21.y * e10.z - e21.z * e10.y, e21.z * e10.x - e21.x * e10.z, e21.x * e10.y - e21.y * e10.x};
      // Multiplying turns 0 into -0 just as the code under test does; the byte comparison would
      // see a difference.
      if (kind == 1 && before == 1) fn = {fn.x * -1.0f, fn.y * -1.0f, fn.z * -1.0f};
      for (auto& k : w) add(n[size_t(k.s)], fn);
      if (tangents) {
        float du1 = w[1].u - w[0].u, dv1 = w[1].v - w[0].v, du2 = w[2].u - w[0].u, dv2 = w[2].v - w[0].v;
        Vec3 d1 = e10, d2 = {p2.x - p0.x, p2.y - p0.y, p2.z - p0.z};
        float det = du1 * dv2 - dv1 * du2;
        if (std::fabs(det) > 1e-5f) {
          float inv = 1.0f / det;
          lastT = {(d1.x * dv2 - d2.x * dv1) * inv, (d1.y * dv2 - d2.y * dv1) * inv, (d1.z * dv2 - d2.z * dv1) * inv};
          lastB = {(d2.x * du1 - d1.x * du2) * inv, (d2.y * du1 - d1.y * du2) * inv, (d2.z * du1 - d1.z * du2) * inv};
        }
        for (auto& k : w) {
          add(t[size_t(k.s)], lastT);
          add(b[size_t(k.s)], lastB);
        }
      }
      if (kind == 0) {
        held = parity = 0;
      } else if (kind == 1) {
        w[0] = w[1];
        w[1] = w[2];
        held = 2;
      } else {
        w[1] = w[2];
        held = 2;
      }
    }
    for (int32_t i = 0; i < s.count; ++i) {
      if (shared[size_t(i)] < 0) continue;
      s[i].normal = NormalisedIfLong(n[size_t(shared[size_t(i)])]);
      if (tangents) {
        s[i].tangent = NormalisedIfLong(t[size_t(shared[size_t(i)])]);
        s[i].bitangent = NormalisedIfLong(b[size_t(shared[size_t(i)])]);
      }
    }
  }
}

}  // namespace

TEST(VertexNormals, TableIsThePublishedOne) {
  std::string file = __FILE__;
  // The data file is looked for beside this source file, so its path as compiled must still exist
  // when the test runs.
  file = file.substr(0, file.rfind('/')) + "/testdata/vertex_normals_162.csv";
  std::ifstream in(file);
  ASSERT_TRUE(in) << file;
  std::string line;
  std::getline(in, line);  // the comment line
  int i = 0;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    // Stops before a surplus row reads past the table; the final count catches missing rows.
    ASSERT_LT(i, kVertexNormalCount);
    double x, y, z;
    ASSERT_EQ(sscanf(line.c_str(), "%lf,%lf,%lf", &x, &y, &z), 3);
    EXPECT_NEAR(kVertexNormals[i].x, x, 1e-7) << i;
    EXPECT_NEAR(kVertexNormals[i].y, y, 1e-7) << i;
    EXPECT_NEAR(kVertexNormals[i].z, z, 1e-7) << i;
    EXPECT_NEAR(x * x + y * y + z * z, 1.0, 1e-5) << i;
    ++i;
  }
  EXPECT_EQ(i, kVertexNormalCount);
}

TEST(VertexNormals, NearestIndexPicksTheClosestDirection) {
  for (int i = 0; i < kVertexNormalCount; ++i) EXPECT_EQ(NearestNormalIndex(kVertexNormals[i]), i);
  EXPECT_EQ(NearestNormalIndex({0, 0, 0}), 0);
  // Length 2 is normalised first, so just the direction counts.
  EXPECT_EQ(NearestNormalIndex({0, 0, 2}), 5);
  std::mt19937 rng(7);
  std::normal_distribution<double> g;
  for (int n = 0; n < 2000; ++n) {
    // Three normally distributed components give directions spread evenly over the sphere.
    D3 v = Unit({g(rng), g(rng), g(rng)});
    double best = -2, second = -2;
    int bestIndex = -1;
    for (int i = 0; i < kVertexNormalCount; ++i) {
      // The largest dot product means the smallest angle, found here without the function's own
      // distance measure.
      double d = Dot(v, ToD(kVertexNormals[i]));
      if (d > best) {
        second = best;
        best = d;
        bestIndex = i;
      } else if (d > second) {
        second = d;
      }
    }
    if (best - second < 1e-5) continue;  // a near tie: either answer is right
    EXPECT_EQ(NearestNormalIndex({float(v.x), float(v.y), float(v.z)}), bestIndex);
  }
}

// Worked cases: 1.01 * 256 is 258.56, cut to 258; -1 gives -256, which wraps to 0xFFFFFF00; 1e30
// and NaN have no 64-bit value and give 0.
TEST(SmoothKey, TruncatesAndKeepsTheLowBits) {
  struct Case {
    Vec3 p;
    uint32_t key;
  } cases[] = {
      {{1, 0, 0}, 256},
      {{0, 1, 0}, 65536},
      {{0, 0, 1}, 16777216},
      {{1.01f, 0, 0}, 258},
      {{-1, 0, 0}, uint32_t(-256)},
      {{0, 0, 256}, 0},  // 2^32: the low bits are zero
      {{0, 0, 1e30f}, 0},
      {{NAN, 0, 0}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(SmoothNormalKey(c.p), c.key) << c.p.x << " " << c.p.z;
}

TEST(Normals, FlatListNormalsAreTheFaceNormals) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> u(-5, 5);
  std::vector<MeshVertex> entries{PrimitiveStartEntry(kStartList)};
  for (int i = 0; i < 60; ++i) entries.push_back(Entry(u(rng), u(rng), u(rng)));
  MeshObjectX mesh;
  OneFrame(mesh, entries);
  mesh.ComputeNormals(true, false, false);
  const GrowableArray<MeshVertex>& s = mesh.frames[0].stream;
  // 60 vertices make 20 triangles; triangle t has the entries 3t + 1 to 3t + 3.
  for (int t = 0; t < 20; ++t) {
    D3 a = ToD(s[1 + 3 * t].position), b = ToD(s[2 + 3 * t].position), c = ToD(s[3 + 3 * t].position);
    D3 want = Unit(Cross(Sub(c, b), Sub(b, a)));
    for (int k = 1; k <= 3; ++k) ExpectNear(s[3 * t + k].normal, want, 1e-4);
  }
  EXPECT_EQ(mesh.frames[0].triangles.count, 60);
  // Corner 0 comes from stream entry 1. Equality shows that the corners were rebuilt after the
  // normals were written.
  ExpectNear(mesh.frames[0].triangles[0].normal, ToD(s[1].normal), 0);
}

TEST(Normals, StripAndFanCornersShareTheirFaces) {
  for (bool smooth : {false, true}) {
    MeshObjectX mesh;
    OneFrame(mesh, {PrimitiveStartEntry(kStartStrip), Entry(0, 0, 0), Entry(1, 0, 0), Entry(0, 1, 0), Entry(1, 1, 0)});
    mesh.ComputeNormals(true, smooth, false);
    const GrowableArray<MeshVertex>& s = mesh.frames[0].stream;
    // The second triangle is wound the other way: its raw normal is (0, 0, 1). Without the strip's
    // sign change, corners 2 and 3 would sum to zero and corner 4 would point to +z. The four
    // positions differ, so smooth and flat agree.
    for (int k = 1; k <= 4; ++k) ExpectNear(s[k].normal, {0, 0, -1}, 1e-6);
  }
  // A bent fan: B only in (A, B, C), D only in (A, C, D).
  Vec3 A{0, 0, 0}, B{1, 0, 0}, C{0, 1, 0}, D{-1, 0, 1};
  MeshObjectX mesh;
  OneFrame(mesh, {PrimitiveStartEntry(kStartFan), Entry(A.x, A.y, A.z), Entry(B.x, B.y, B.z), Entry(C.x, C.y, C.z),
                  Entry(D.x, D.y, D.z)});
  mesh.ComputeNormals(true, false, false);
  const GrowableArray<MeshVertex>& s = mesh.frames[0].stream;
  D3 n1 = Cross(Sub(ToD(C), ToD(B)), Sub(ToD(B), ToD(A)));
  D3 n2 = Cross(Sub(ToD(D), ToD(C)), Sub(ToD(C), ToD(A)));
  // n1 is (0, 0, -1) and n2 is (-1, 0, -1), so A and C, which lie in both faces, get the direction
  // of (-1, 0, -2).
  D3 sum = {n1.x + n2.x, n1.y + n2.y, n1.z + n2.z};
  ExpectNear(s[2].normal, Unit(n1), 1e-6);
  ExpectNear(s[4].normal, Unit(n2), 1e-6);
  ExpectNear(s[1].normal, Unit(sum), 1e-6);
  ExpectNear(s[3].normal, Unit(sum), 1e-6);
}

TEST(Normals, HashedSearchEqualsTheLinearOne) {
  std::mt19937 rng(11);
  // Seven values per axis give 343 positions for about 280 vertices a round, so many keys repeat.
  // The steps also keep the key's parts apart: x adds at most 768, y steps by 16384 and z by
  // 16777216.
  std::uniform_int_distribution<int> grid(0, 6), kind(0, 9);
  for (int round = 0; round < 20; ++round) {
    std::vector<MeshVertex> entries;
    for (int i = 0; i < 400; ++i) {
      // About three entries in ten are start codes, so many primitives end with one or two corners
      // held, which must not leak into the next.
      int k = kind(rng);
      if (k == 0) entries.push_back(PrimitiveStartEntry(kStartStrip));
      else if (k == 1) entries.push_back(PrimitiveStartEntry(kStartFan));
      else if (k == 2) entries.push_back(PrimitiveStartEntry(kStartList));
      else entries.push_back(Entry(grid(rng) * 0.5f, grid(rng) * 0.25f, float(grid(rng)), float(grid(rng)), float(grid(rng))));
    }
    for (bool smooth : {false, true}) {
      MeshObjectX mesh, reference;
      OneFrame(mesh, entries);
      OneFrame(reference, entries);
      mesh.ComputeNormals(true, smooth, true);
      ReferenceNormals(reference, smooth, true);
      for (int32_t i = 0; i < mesh.frames[0].stream.count; ++i) {
        const MeshVertex& a = mesh.frames[0].stream[i];
        const MeshVertex& b = reference.frames[0].stream[i];
        // Bytes are compared, so even the sign of a zero has to match.
        ASSERT_EQ(memcmp(&a.normal, &b.normal, sizeof a.normal), 0) << round << " " << i;
        ASSERT_EQ(memcmp(&a.tangent, &b.tangent, sizeof a.tangent), 0) << round << " " << i;
        ASSERT_EQ(memcmp(&a.bitangent, &b.bitangent, sizeof a.bitangent), 0) << round << " " << i;
      }
    }
  }
}

// Directions kept apart are those computing them in the mesh would give its triangle corners,
// frame by frame, while the mesh stays as it was: a special light's draw shades a mesh without
// normals as it did when it stored them, and leaves it for every later draw.
TEST(Normals, KeptApartTheyAreWhatTheMeshWouldGetAndTheMeshKeepsItsOwn) {
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> grid(0, 6), kind(0, 9);
  std::vector<MeshVertex> entries;
  for (int i = 0; i < 300; ++i) {
    const int k = kind(rng);
    if (k == 0) entries.push_back(PrimitiveStartEntry(kStartStrip));
    else if (k == 1) entries.push_back(PrimitiveStartEntry(kStartFan));
    else if (k == 2) entries.push_back(PrimitiveStartEntry(kStartList));
    else entries.push_back(Entry(grid(rng) * 0.5f, grid(rng) * 0.25f, float(grid(rng)), float(grid(rng)), float(grid(rng))));
  }
  // Frame 1 is frame 0 bent; frame 2 has triangles but no stream of its own.
  auto build = [&](MeshObjectX& mesh) {
    OneFrame(mesh, entries);
    ResizeFrames(mesh.frames, 3);
    mesh.frames[1].stream = mesh.frames[0].stream;
    for (int32_t i = 0; i < mesh.frames[1].stream.count; ++i) {
      // Bending changes the shape but not the number of entries, so frame 1 has frame 0's corner
      // count and other directions; mixed-up frames would show.
      Vec3& p = mesh.frames[1].stream[i].position;
      p.y += 0.3f * p.x * p.x;
    }
    mesh.BuildTriangles();
    mesh.frames[2].triangles = mesh.frames[0].triangles;
    // (0, 1, 0) marks frame 2's own normals, so the test can tell that they were kept.
    for (int32_t i = 0; i < mesh.frames[2].triangles.count; ++i) mesh.frames[2].triangles[i].normal = {0, 1, 0};
  };
  const struct {
    bool normals, smooth, tangents;
  } asked[] = {{true, false, false}, {true, true, true}, {false, true, true}, {true, false, true}};
  for (const auto& a : asked) {
    SCOPED_TRACE(testing::Message() << a.normals << a.smooth << a.tangents);
    MeshObjectX drawn, computed;
    build(drawn);
    build(computed);
    CornerDirections kept;
    ComputeCornerDirections(drawn.frames, a.normals, a.smooth, a.tangents, kept);
    EXPECT_TRUE(kept.Fit(drawn.frames, a.normals, a.smooth, a.tangents));
    EXPECT_FALSE(kept.Fit(drawn.frames, a.normals, !a.smooth, a.tangents));
    // With normals marked done, the next call leaves them out and computes tangents alone.
    if (!a.normals) computed.normalsDone = 1;
    computed.ComputeNormals(true, a.smooth, a.tangents);
    for (int32_t f = 0; f < 3; ++f) {
      const GrowableArray<MeshVertex>& own = drawn.frames[f].triangles;
      const GrowableArray<MeshVertex>& want = computed.frames[f].triangles;
      ASSERT_EQ(own.count, want.count);
      ASSERT_EQ(kept.firstCorner[f + 1] - kept.firstCorner[f], want.count);
      for (int32_t i = 0; i < want.count; ++i) {
        const int32_t k = kept.firstCorner[f] + i;
        // The drawn mesh's own corners have no normals: they are all zero or frame 2's.
        ASSERT_TRUE(SameVec(own[i].normal, f == 2 ? Vec3{0, 1, 0} : Vec3{0, 0, 0})) << f << " " << i;
        ASSERT_TRUE(SameVec(own[i].tangent, {0, 0, 0})) << f << " " << i;
        if (a.normals) {
          ASSERT_TRUE(SameVec(kept.normals[k], want[i].normal)) << f << " " << i;
        }
        if (a.tangents) {
          ASSERT_TRUE(SameVec(kept.tangents[k], want[i].tangent)) << f << " " << i;
          ASSERT_TRUE(SameVec(kept.bitangents[k], want[i].bitangent)) << f << " " << i;
        }
      }
    }
    // firstCorner[3] is the total of the three frames; an array that was not asked for stays
    // empty.
    EXPECT_EQ(kept.normals.count, a.normals ? kept.firstCorner[3] : 0);
    EXPECT_EQ(kept.tangents.count, a.tangents ? kept.firstCorner[3] : 0);
    EXPECT_EQ(drawn.normalsDone, 0);
    EXPECT_EQ(drawn.tangentsDone, 0);
    // Triangles with other corners than those the directions were made for do not fit them.
    drawn.frames[1].triangles.count -= 3;
    EXPECT_FALSE(kept.Fit(drawn.frames, a.normals, a.smooth, a.tangents));
  }
}

TEST(Normals, SmoothSphereNormalsPointOutwards) {
  // A latitude-longitude sphere as a triangle list; shared corners come out of one formula.
  const int rings = 12, segments = 16;
  auto at = [&](int i, int j) {
    // j % segments makes the closing column 16 reuse the angle of column 0, so the seam's
    // positions are bit-equal and share a key.
    double th = M_PI * i / rings, ph = 2 * M_PI * (j % segments) / segments;
    return Entry(float(std::sin(th) * std::cos(ph)), float(std::sin(th) * std::sin(ph)), float(std::cos(th)));
  };
  std::vector<MeshVertex> entries{PrimitiveStartEntry(kStartList)};
  for (int i = 0; i < rings; ++i)
    for (int j = 0; j < segments; ++j) {
      // Outward faces: corners run clockwise seen from outside, as face normals need.
      entries.push_back(at(i, j));
      entries.push_back(at(i + 1, j));
      entries.push_back(at(i + 1, j + 1));
      entries.push_back(at(i, j));
      entries.push_back(at(i + 1, j + 1));
      entries.push_back(at(i, j + 1));
    }
  MeshObjectX mesh;
  OneFrame(mesh, entries);
  mesh.ComputeNormals(true, true, false);
  const GrowableArray<MeshVertex>& s = mesh.frames[0].stream;
  int checked = 0;
  for (int32_t i = 1; i < s.count; ++i) {
    D3 p = ToD(s[i].position);
    // Drops the corners at z = 1 and -1; the next rings, at cos 15 degrees = 0.966, stay.
    if (std::fabs(p.z) > 0.99) continue;  // poles: degenerate corners
    double d = Dot(ToD(s[i].normal), Unit(p));
    // 0.98 allows about 11 degrees between the normal and the line from the centre.
    EXPECT_GT(std::fabs(d), 0.98) << i;
    ++checked;
  }
  // 12 * 16 * 6 = 1152 corners, of which 96 lie on the poles, leave 1056 to check.
  EXPECT_GT(checked, 1000);
}

TEST(Normals, TangentsFollowUAndReuseTheLastUsableTriangle) {
  MeshObjectX mesh;
  // (A, B, C) maps u along x and v along y; (D, E, F) has equal texture coordinates.
  OneFrame(mesh, {PrimitiveStartEntry(kStartList), Entry(0, 0, 0, 0, 0), Entry(0, 2, 0, 0, 1), Entry(2, 0, 0, 1, 0),
                  Entry(5, 0, 0, 3, 3), Entry(5, 0, 1, 3, 3), Entry(5, 1, 0, 3, 3)});
  mesh.ComputeNormals(false, false, true);
  const GrowableArray<MeshVertex>& s = mesh.frames[0].stream;
  for (int k = 1; k <= 6; ++k) {
    // First triangle: du1 = 0, dv1 = 1, du2 = 1, dv2 = 0, so the determinant is -1 and the
    // directions are (2, 0, 0) and (0, 2, 0) before normalising. The second has determinant 0 and
    // takes them over.
    ExpectNear(s[k].tangent, {1, 0, 0}, 1e-6);
    ExpectNear(s[k].bitangent, {0, 1, 0}, 1e-6);
    ExpectNear(s[k].normal, {0, 0, 0}, 0);  // normals were not asked for
  }
  EXPECT_EQ(mesh.tangentsDone, 1);
  // The flag is set although normals were left out, so the later request for them is passed over.
  EXPECT_EQ(mesh.normalsDone, 1);
  // Done flags hold: a second request changes nothing and rebuilds nothing.
  mesh.frames[0].triangles[0].normal = {9, 9, 9};
  mesh.ComputeNormals(true, true, true);
  // A rebuild would have replaced the 9 with the stream's normal.
  EXPECT_EQ(mesh.frames[0].triangles[0].normal.x, 9.0f);
}

TEST(Normals, ZeroAreaFacesLeaveZeroNormals) {
  MeshObjectX mesh;
  OneFrame(mesh, {PrimitiveStartEntry(kStartList), Entry(1, 1, 1), Entry(1, 1, 1), Entry(1, 1, 1)});
  mesh.ComputeNormals(true, false, false);
  // The face's cross product is zero, and a sum that short is left as it is rather than divided by
  // its length, which would give NaN.
  ExpectNear(mesh.frames[0].stream[2].normal, {0, 0, 0}, 0);
}

TEST(Bounds, CentreIsTheCornerMeanAndRadiusTheFarthest) {
  MeshObjectX mesh;
  OneFrame(mesh, {PrimitiveStartEntry(kStartList), Entry(0, 0, 0), Entry(2, 0, 0), Entry(0, 2, 0)});
  ResizeFrames(mesh.frames, 2);  // frame 1 has no triangles
  // Bounds are measured on triangle corners, so these must exist first.
  mesh.BuildTriangles();
  mesh.ComputeBounds();
  EXPECT_NEAR(mesh.frames[0].centre.x, 2.0 / 3, 1e-6);
  EXPECT_NEAR(mesh.frames[0].centre.y, 2.0 / 3, 1e-6);
  EXPECT_EQ(mesh.frames[0].centre.z, 0.0f);
  // The farthest corner (2, 0, 0) is (4/3, -2/3, 0) from the centre: 16/9 + 4/9 = 20/9.
  EXPECT_NEAR(mesh.frames[0].radius, std::sqrt(20.0 / 9), 1e-6);
  EXPECT_EQ(mesh.frames[1].radius, 0.0f);
}

TEST(Scale, DirectionsFollowTheInverseTranspose) {
  struct Case {
    float x, y, z;
  } cases[] = {{2, 2, 2}, {2, 1, 0.5f}, {-1, 1, 1}, {3, -2, 1}, {0, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << " " << c.y << " " << c.z);
    MeshObjectX mesh;
    OneFrame(mesh, {PrimitiveStartEntry(kStartList), Entry(0, 0, 0, 0, 0), Entry(1, 2, 0, 0, 1), Entry(3, 0, 1, 1, 0)});
    mesh.ComputeNormals(true, false, true);
    MeshVertex before = mesh.frames[0].stream[1];
    mesh.Scale(c.x, c.y, c.z);
    D3 n = ToD(before.normal), t = ToD(before.tangent);
    // The face normal runs along (-2, 1, 6). Scale (2, 1, 0.5) turns it into (-1, 1, 12), which is
    // perpendicular to the scaled edge (2, 2, 0): -2 + 2 = 0.
    D3 wantN = {n.x * double(c.y) * c.z, n.y * double(c.x) * c.z, n.z * double(c.x) * c.y};
    if (double(c.x) * c.y * c.z < 0) wantN = {-wantN.x, -wantN.y, -wantN.z};
    D3 wantT = {t.x * c.x, t.y * c.y, t.z * c.z};
    for (const GrowableArray<MeshVertex>* a : {&mesh.frames[0].stream, &mesh.frames[0].triangles}) {
      // Entry 1 of the stream and corner 0 are the same vertex, as the start code makes no corner.
      const MeshVertex& e = (*a)[a == &mesh.frames[0].stream ? 1 : 0];
      ExpectNear(e.normal, Unit(wantN), 1e-5);
      ExpectNear(e.tangent, Unit(wantT), 1e-5);
      ExpectNear(e.position, {0, 0, 0}, 0);
    }
    const MeshVertex& far = mesh.frames[0].stream[3];
    ExpectNear(far.position, {3.0 * c.x, 0, 1.0 * c.z}, 1e-6);
    // The scaled normal stays perpendicular to the scaled face (unless it was flattened).
    if (c.x != 0) {
      D3 e1 = Sub(ToD(mesh.frames[0].stream[2].position), ToD(mesh.frames[0].stream[1].position));
      EXPECT_NEAR(Dot(ToD(mesh.frames[0].stream[1].normal), e1), 0, 1e-5);
    }
  }
}

TEST(Palette, FirstAppearanceOrderAndByteIndices) {
  MeshObjectX mesh;
  std::vector<MeshVertex> entries{PrimitiveStartEntry(kStartList)};
  for (int i = 0; i < 300; ++i) entries.push_back(Entry(0, 0, 0, 0, 0, uint32_t(1000 + i)));
  entries.push_back(Entry(0, 0, 0, 0, 0, 1000));
  OneFrame(mesh, entries);
  // 300 colours and the start word, which takes place 0; the repeated 1000 adds nothing.
  ASSERT_EQ(mesh.palette.count, 301);
  EXPECT_EQ(mesh.palette[0], 0xFFFFFFFFu);
  EXPECT_EQ(mesh.palette[1], 1000u);
  EXPECT_EQ(mesh.frames[0].stream[256].paletteIndex, 0);  // the 257th colour
  EXPECT_EQ(mesh.frames[0].stream[301].paletteIndex, 1);
}
