/*
 * Checks the arithmetic behind drawing a mesh, then the GL calls that a draw makes. The value
 * tests give small inputs to frame picking, matrix inversion, the light helpers and vertex
 * preparation, and compare the results with hand-worked numbers or with a second path bit for bit.
 * Corners supplies the three-corner frames of the vertex tests. The MeshDrawingGl fixture builds
 * one triangle in slot 1 against the recording GL; its tests clear the record, draw, and read the
 * calls back, so a missing clear would mix in calls from building or from an earlier draw.
 */
#include "render3d/mesh_drawing.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "frame/recording_gl.h"
#include "frame/screen_object.h"
#include "render3d/matrix_math.h"
#include "render3d/renderer_parts_testsupport.h"

namespace {

// In a loop the frame to draw is a + w * (b - a). From 0 to 4 at 0.6 that is 2.4, returned as the
// pair (3, 2), since 3 + 0.6 * (2 - 3) = 2.4; from 4 to 0 it is 1.6, as the pair (1, 2). Targets
// beyond the ends come back inside: 7 draws frame 3 and -1 draws frame 1. Without a loop the
// weight is kept and the frame numbers are clamped, so 7 and 9 of 3 frames both become 2.
TEST(FramePick, TableOfCases) {
  const struct {
    int32_t a, b;
    float w;
    bool loop;
    int32_t frames;
    int32_t wantA, wantB;
    float wantWeight, drawn;
  } cases[] = {
      {2, 5, 0.25f, false, 10, 2, 5, 0.25f, 2.75f},
      {2, 5, 0.0f, false, 10, 2, 5, 0.0f, 2.0f},
      {2, 5, 1.0f, false, 10, 2, 5, 1.0f, 5.0f},
      {2, 5, 1.5f, false, 10, 2, 5, 1.5f, 6.5f},  // extrapolates without loop
      {0, 4, 0.6f, true, 5, 3, 2, 0.6f, 2.4f},
      {4, 0, 0.6f, true, 5, 1, 2, 0.6f, 1.6f},
      {4, 0, 0.0f, true, 5, 4, 4, 0.0f, 4.0f},
      {0, 4, 1.75f, true, 5, 4, 3, 1.0f, 3.0f},
      {0, 4, -0.25f, true, 5, 2, 1, 1.0f, 1.0f},
      {3, 3, 0.5f, true, 5, 3, 3, 0.0f, 3.0f},
      {-3, -1, 0.0f, false, 3, 0, 0, 0.0f, 0.0f},
      {7, 9, 0.0f, false, 3, 2, 2, 0.0f, 2.0f},
  };
  for (const auto& c : cases) {
    const FramePick p = PickFrames(c.a, c.b, c.w, c.loop, c.frames);
    EXPECT_EQ(p.a, c.wantA) << c.a << " " << c.b << " " << c.w;
    EXPECT_EQ(p.b, c.wantB) << c.a << " " << c.b << " " << c.w;
    EXPECT_NEAR(p.weight, c.wantWeight, 1e-6f) << c.a << " " << c.b << " " << c.w;
    // The frame number that the pair and weight stand for together, worked out as a tween would;
    // it ties the three results to one position.
    EXPECT_NEAR(float(p.a) + p.weight * float(p.b - p.a), c.drawn, 1e-5f) << c.a << " " << c.b << " " << c.w;
  }
}

TEST(FramePick, ExtremeFrameNumbersStayInside) {
  // The target lies far past the last frame, 2, so both ends of the pair must settle there.
  const FramePick p = PickFrames(0, INT32_MAX, 1.0f, true, 3);
  EXPECT_EQ(p.a, 2);
  EXPECT_EQ(p.b, 2);
  // Here b - a is 4294967295, which does not fit in an int32_t. Only the range of the result is
  // checked, not which frame is chosen.
  const FramePick q = PickFrames(INT32_MIN, INT32_MAX, 0.5f, true, 4);
  EXPECT_GE(q.a, 0);
  EXPECT_LE(q.a, 3);
  const FramePick n = PickFrames(0, 4, std::nanf(""), true, 5);
  EXPECT_EQ(n.a, 1);  // f falls back to frame a: k = 0, pair (1, 0)
  EXPECT_EQ(n.b, 0);
}

void ExpectIdentity(const float m[16], float tolerance) {
  // In a 4 x 4 matrix stored flat, the multiples of 5 (0, 5, 10, 15) are the diagonal.
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(m[i], i % 5 == 0 ? 1.0f : 0.0f, tolerance) << i;
}

TEST(LevelInverse, ProductWithMatrixIsIdentity) {
  float rotation[16], scale[16], m[16], inv[16], product[16];
  ASSERT_TRUE(RotationMatrix(37.0f, 0.3f, -0.8f, 0.5f, rotation));
  IdentityMatrix(scale);
  // Uneven scales with one mirrored axis: the determinant is 2 * 0.5 * -3 = -3, far from zero, so
  // the inverse exists, but it is not just the transpose as it would be for a pure rotation.
  scale[0] = 2.0f, scale[5] = 0.5f, scale[10] = -3.0f;
  scale[12] = 4.0f, scale[13] = -7.0f, scale[14] = 1.5f;
  MultiplyMatrices(scale, rotation, m);
  ASSERT_TRUE(InvertLevelMatrix(m, inv));
  MultiplyMatrices(m, inv, product);
  ExpectIdentity(product, 1e-5f);
  // The product is taken in the other order too, so the inverse must hold from both sides.
  MultiplyMatrices(inv, m, product);
  ExpectIdentity(product, 1e-5f);
  // A point and its image.
  const Vec3 p = {1.0f, 2.0f, 3.0f};
  const Vec3 back = TransformPoint(inv, TransformPoint(m, p));
  EXPECT_NEAR(back.x, 1.0f, 1e-5f);
  EXPECT_NEAR(back.y, 2.0f, 1e-5f);
  EXPECT_NEAR(back.z, 3.0f, 1e-5f);
}

TEST(LevelInverse, ZeroDiagonalNeedsRowSwaps) {
  // A permutation with a translation: every diagonal entry of the 3 x 3 part is zero.
  const float m[16] = {0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 5, 6, 7, 1};
  float inv[16], product[16];
  // With zeros at 0, 5 and 10, an elimination that took its pivots from the diagonal as it stands
  // would divide by zero at the first step.
  ASSERT_TRUE(InvertLevelMatrix(m, inv));
  MultiplyMatrices(m, inv, product);
  ExpectIdentity(product, 1e-6f);
}

TEST(LevelInverse, SingularMatrixIsRefused) {
  float m[16];
  IdentityMatrix(m);
  m[5] = 0.0f;  // a zero scale on y
  // The 42 is a marker: a refused inversion must leave it in place, so a caller's earlier contents
  // are not half overwritten.
  float out[16] = {42.0f};
  EXPECT_FALSE(InvertLevelMatrix(m, out));
  EXPECT_EQ(out[0], 42.0f);
}

TEST(EffectLightValues, BumpAndCel) {
  // With unit axes along x, y and z, the light direction has components 0, 0 and 1. Each component
  // d is stored as 0.5 + 0.5 * d, which brings -1 to 1 into the colour range 0 to 1 and gives 0.5,
  // 0.5, 1.
  const Vec3 b = BumpColour({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 1});
  EXPECT_FLOAT_EQ(b.x, 0.5f);
  EXPECT_FLOAT_EQ(b.y, 0.5f);
  EXPECT_FLOAT_EQ(b.z, 1.0f);
  const struct {
    Vec3 normal, toLight;
    float u;
  } cel[] = {{{0, 0, 1}, {0, 0, 1}, 0.95f}, {{0, 0, 1}, {0, 0, -1}, 0.05f}, {{0, 0, 1}, {1, 0, 0}, 0.05f},
             {{0, 0, 3}, {0, 0.6f, 0.8f}, 0.8f},  // the normal is normalised first
             {{0, 0, 0}, {0, 0, 1}, 0.05f}};
  // u is the cosine between normal and light held within 0.05 to 0.95: 1 becomes 0.95, 0 and -1
  // become 0.05, and 0.8 passes unchanged. A zero normal gives 0.05 too, not NaN. v is the middle
  // of the palette row: (2 + 0.5) * 0.25 = 0.625.
  for (const auto& c : cel) {
    float u = -1, v = -1;
    CelCoordinates(c.normal, c.toLight, 2, 0.25f, u, v);
    EXPECT_FLOAT_EQ(u, c.u);
    EXPECT_FLOAT_EQ(v, 0.625f);
  }
}

// Three corners one unit apart along x, starting at the given x, with z as the normal and x and y
// as the tangent directions. What is not set here stays zero through the braces.
GrowableArray<MeshVertex> Corners(float x, float u) {
  GrowableArray<MeshVertex> out;
  for (int i = 0; i < 3; ++i) {
    MeshVertex v{};
    v.position = {x + float(i), 0.0f, 0.0f};
    v.normal = {0.0f, 0.0f, 1.0f};
    v.tangent = {1, 0, 0};
    v.bitangent = {0, 1, 0};
    v.u = u;
    // A different index for each corner, so that cel shading gives each its own texture row.
    v.paletteIndex = uint8_t(i);
    out.Append(v);
  }
  return out;
}

TEST(DrawnVertices, TweenOffsetAndNoDrift) {
  // The drawn array starts with values that no frame holds, so a field left unwritten shows up.
  GrowableArray<MeshVertex> a = Corners(0.0f, 0.25f), b = Corners(4.0f, 0.75f), drawn = Corners(99.0f, 9.0f);
  const float offset[2] = {0.5f, -0.125f};
  // Each round must start from the frames again. If the offset were added to what the last round
  // left, u would be 0.75 and then 1.25.
  for (int round = 0; round < 3; ++round) {
    PrepareDrawnVertices(drawn, a, b, 0.25f, offset, SpecialLightMode::kNone, {0, 0, 0}, 0.0f);
    for (int i = 0; i < 3; ++i) {
      // Corner i lies at i in one frame and 4 + i in the other, so a quarter of the way is i + 1.
      EXPECT_FLOAT_EQ(drawn[i].position.x, float(i) + 1.0f);
      EXPECT_FLOAT_EQ(drawn[i].u, 0.75f);  // the frame's u, not tweened, plus the offset
      EXPECT_FLOAT_EQ(drawn[i].v, -0.125f);
    }
  }
}

TEST(DrawnVertices, LightValuesFromObjectSpaceLight) {
  GrowableArray<MeshVertex> a = Corners(0.0f, 0.0f), drawn = Corners(0.0f, 0.0f);
  const float none[2] = {0, 0};
  // Straight above corner 1, far away.
  PrepareDrawnVertices(drawn, a, a, 0.0f, none, SpecialLightMode::kBumpMapping, {1.0f, 0.0f, 1000.0f}, 0.0f);
  // From corner 1 at (1, 0, 0) the light is straight along the normal, so its x component is 0 and
  // is stored as 0.5.
  EXPECT_NEAR(drawn[1].bumpColour.x, 0.5f, 1e-6f);
  EXPECT_NEAR(drawn[1].bumpColour.z, 1.0f, 1e-6f);
  EXPECT_GT(drawn[0].bumpColour.x, 0.5f);  // the light lies towards +x of corner 0
  PrepareDrawnVertices(drawn, a, a, 0.0f, none, SpecialLightMode::kCelShading, {1.0f, 0.0f, -1000.0f}, 0.25f);
  // Cel shading keeps its texture coordinates in bitangent x and y. The light is now behind the
  // normal, which gives the lowest u, 0.05; corner 2 has palette index 2, hence v = 2.5 * 0.25.
  EXPECT_FLOAT_EQ(drawn[1].bitangent.x, 0.05f);
  EXPECT_FLOAT_EQ(drawn[2].bitangent.y, 0.625f);
}

// Directions kept apart from the frames draw as the frames' records would if they held them,
// whole records and compact ones, tweened or not, and the frames keep their own.
TEST(DrawnVertices, DirectionsKeptApartDrawAsTheRecordsHoldingThem) {
  GrowableArray<MeshVertex> a = Corners(0.0f, 0.25f), b = Corners(4.0f, 0.75f);
  // Copied before the loop clears the directions, so these keep the same positions and texture
  // coordinates as a and b.
  GrowableArray<MeshVertex> holding = a, holdingB = b;
  Vec3 normalsA[3], normalsB[3], tangents[3], bitangents[3];
  for (int i = 0; i < 3; ++i) {
    // Zeroed so that a draw reading the frames' own normals instead of the separate ones would
    // differ.
    a[i].normal = b[i].normal = a[i].tangent = a[i].bitangent = {0, 0, 0};
    normalsA[i] = holding[i].normal = {0.3f * float(i), -0.5f, 0.8f};
    normalsB[i] = holdingB[i].normal = {-0.2f, 0.4f * float(i), 0.9f};
    tangents[i] = holding[i].tangent = {0.6f, 0.8f * float(i), 0.0f};
    bitangents[i] = holding[i].bitangent = {0.0f, 0.6f, -0.8f * float(i)};
  }
  DrawnDirections kept;
  kept.normalsA = normalsA, kept.normalsB = normalsB, kept.tangentsA = tangents, kept.bitangentsA = bitangents;
  const float offset[2] = {0.5f, -0.125f};
  const Vec3 light = {1.0f, 2.0f, 30.0f};
  for (const float weight : {0.0f, 0.25f})
    for (const SpecialLightMode mode :
         {SpecialLightMode::kNone, SpecialLightMode::kBumpMapping, SpecialLightMode::kCelShading}) {
      SCOPED_TRACE(testing::Message() << "weight " << weight << ", mode " << int(mode));
      GrowableArray<MeshVertex> got = Corners(99.0f, 9.0f), want = Corners(99.0f, 9.0f);
      PrepareDrawnVertices(got, a, b, weight, offset, mode, light, 0.25f, kept);
      PrepareDrawnVertices(want, holding, holdingB, weight, offset, mode, light, 0.25f);
      for (int i = 0; i < 3; ++i) {
        // Compared as bytes: both paths must do the same arithmetic, not merely come close.
        EXPECT_EQ(memcmp(&got[i].normal, &want[i].normal, sizeof(Vec3)), 0) << i;
        EXPECT_EQ(memcmp(&got[i].bumpColour, &want[i].bumpColour, sizeof(Vec3)), 0) << i;
        if (mode == SpecialLightMode::kCelShading) {
          EXPECT_EQ(got[i].bitangent.x, want[i].bitangent.x) << i;
        }
      }
      const bool cel = mode == SpecialLightMode::kCelShading;
      const int32_t stride = CompactStride(false, cel);
      // The two buffers start with different fillers, so a float that neither call writes makes
      // the comparison fail.
      std::vector<float> compact(size_t(3 * stride), -1.0f), compactWant(size_t(3 * stride), -2.0f);
      PrepareCompactVertices(compact.data(), a, b, 3, weight, offset, false, cel, light, 0.25f, kept);
      PrepareCompactVertices(compactWant.data(), holding, holdingB, 3, weight, offset, false, cel, light, 0.25f);
      EXPECT_EQ(memcmp(compact.data(), compactWant.data(), compact.size() * sizeof(float)), 0);
    }
  // The kept directions must not have been written back into the frames.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(a[i].normal.x == 0 && a[i].normal.y == 0 && a[i].normal.z == 0) << i;
}

// The compact records hand GL the very floats of the whole records, for every kind of draw
// that uses them.
TEST(DrawnVertices, CompactRecordsHoldTheValuesOfTheWholeRecords) {
  GrowableArray<MeshVertex> a = Corners(0.0f, 0.25f), b = Corners(4.0f, 0.75f);
  for (int i = 0; i < 3; ++i) {
    a[i].normal = {0.3f * float(i), -0.5f, 0.8f};
    b[i].normal = {-0.2f, 0.4f * float(i), 0.9f};
    // Gives the corners the words 0x102030, 0x204060 and 0x306090, so a colour taken from the
    // wrong corner is noticed.
    SetVertexColour(a[i], 0x102030u * uint32_t(i + 1));
    SetVertexColour(b[i], 0xFFFFFFu);
  }
  const float none[2] = {0, 0}, shifted[2] = {0.5f, -0.125f};
  const Vec3 light = {1.0f, 2.0f, 30.0f};
  // Covers no tween, a tween between the frames and 1.5, which goes past the second frame.
  for (const float weight : {0.0f, 0.25f, 1.5f})
    for (const float* offset : {none, shifted})
      for (const bool cel : {false, true})
        for (const bool colours : {false, true}) {
          if (cel && colours) continue;  // a cel draw has no colour array
          SCOPED_TRACE(testing::Message() << "weight " << weight << (offset == none ? "" : ", offset")
                                          << (cel ? ", cel" : "") << (colours ? ", colours" : ""));
          GrowableArray<MeshVertex> whole = Corners(99.0f, 9.0f);
          PrepareDrawnVertices(whole, a, b, weight, offset,
                               cel ? SpecialLightMode::kCelShading : SpecialLightMode::kNone, light, 0.25f);
          const int32_t stride = CompactStride(colours, cel);
          std::vector<float> compact(size_t(3 * stride), -1.0f);
          PrepareCompactVertices(compact.data(), a, b, 3, weight, offset, colours, cel, light, 0.25f);
          for (int i = 0; i < 3; ++i) {
            // A compact record begins with eight floats: position, normal, u and v. Colours or cel
            // coordinates follow from index 8, which is why the two are never asked for together.
            const float* c = &compact[size_t(i * stride)];
            const MeshVertex& w = whole[i];
            const float want[] = {w.position.x, w.position.y, w.position.z, w.normal.x,
                                  w.normal.y,   w.normal.z,   w.u,          w.v};
            EXPECT_EQ(memcmp(c, want, sizeof want), 0) << i;
            if (colours) {
              const float rgba[] = {w.red, w.green, w.blue, w.alpha};
              EXPECT_EQ(memcmp(c + 8, rgba, sizeof rgba), 0) << i;
            }
            if (cel) {
              EXPECT_EQ(c[8], w.bitangent.x) << i;
              EXPECT_EQ(c[9], w.bitangent.y) << i;
            }
          }
        }
  // Frame 0's blocks: every position, every normal, every u and v, every colour.
  for (const bool colours : {false, true}) {
    std::vector<float> blocks(size_t(StaticBlockFloats(3, colours)), -1.0f);
    PackStaticBlocks(a, colours, blocks.data());
    // Three vertices of 8 floats make 24, and four colour floats each add 12 for 36. The blocks
    // start at 0 for positions, 9 for normals, 18 for u and v, and 24 for colours.
    ASSERT_EQ(blocks.size(), colours ? 36u : 24u);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(memcmp(&blocks[size_t(3 * i)], &a[i].position, 12), 0) << i;
      EXPECT_EQ(memcmp(&blocks[size_t(9 + 3 * i)], &a[i].normal, 12), 0) << i;
      EXPECT_EQ(blocks[size_t(18 + 2 * i)], a[i].u);
      EXPECT_EQ(blocks[size_t(19 + 2 * i)], a[i].v);
      if (colours) {
        EXPECT_EQ(memcmp(&blocks[size_t(24 + 4 * i)], &a[i].red, 16), 0) << i;
      }
    }
  }
}

// The part alone, with the parts it is handed and a screen object without a window, against
// the recording GL.
class MeshDrawingGl : public ::testing::Test {
 protected:
  void SetUp() override {
    // Installed before the object is built, so any GL call made by building goes to the recorder.
    InstallRecordingGl();
    objects.StartObject(1, 0);
    for (const Vec3& c : {Vec3{0, 0, 0}, Vec3{0.5f, 0, 0}, Vec3{0, 0.5f, 0}})
      objects.AddVertex(c.x, c.y, c.z, 0, 0, 0xFFFFFF);
    objects.FinishObject();
  }
  void TearDown() override { RemoveRecordingGl(); }
  // The (first, count) of each triangle-list glDrawArrays since the last clear.
  static std::vector<std::pair<double, double>> TriangleDraws() {
    std::vector<std::pair<double, double>> out;
    for (const RecordedGlCall& c : RecordedGlCalls())
      if (c.name == "glDrawArrays" && c.args[0] == 4 /* GL_TRIANGLES */) out.push_back({c.args[1], c.args[2]});
    return out;
  }
  // Members are constructed in this order, and it matters: parts takes the address of the screen,
  // the references bind into parts, and meshes is handed all of them.
  OpenGLLumivane screen;
  RendererParts parts{&screen};
  TransformStack& transforms = parts.transforms;
  Lights& lights = parts.lights;
  ObjectSlots objects{parts.context};
  MeshDrawing meshes{parts.context, parts.frame, transforms, parts.camera, lights, objects};
};

TEST_F(MeshDrawingGl, AMeshOutsideTheFrustumIsNotDrawnButItsShadowVolumeIs) {
  // The identity camera sees the cube of side 2 about the origin.
  ClearRecordedGlCalls();
  meshes.DrawObject(1, 0, 0, 0.0f, false);
  EXPECT_EQ(TriangleDraws(), (std::vector<std::pair<double, double>>{{0, 3}}));
  // Moves the triangle to x from 10 to 10.5, well beyond the cube's edge at 1.
  transforms.SetLevelTranslation(10, 0, 0);
  ClearRecordedGlCalls();
  meshes.DrawObject(1, 0, 0, 0.0f, false);
  // The message after << is evaluated only when the check fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(RecordedGlCalls().empty()) << RecordedGlCalls().front().name;
  // The triangle's corners run clockwise seen from -z: there it faces the light.
  lights.SetLight(-3, 0x202020, 10, 0, -5, 0, 0, 0, 1.0f, false);
  ClearRecordedGlCalls();
  meshes.DrawObject(1, 0, 0, 0.0f, false);
  // In both stencil passes: a quad for each of its three silhouette edges, then its caps (the
  // triangle where it is and at infinity).
  int quads = 0;
  for (const RecordedGlCall& c : RecordedGlCalls())
    quads += c.name == "glDrawArrays" && c.args == std::vector<double>{7 /* GL_QUADS */, 0, 12};
  EXPECT_EQ(quads, 2);
  // There is no (0, 3) entry: the mesh itself stays undrawn. Its caps start at 12, after the 3 * 4
  // corners of the quads, and take 6 vertices in each pass.
  EXPECT_EQ(TriangleDraws(), (std::vector<std::pair<double, double>>{{12, 6}, {12, 6}}));
}

TEST_F(MeshDrawingGl, SlotsOutsideTheTableOrEmptyDrawNothing) {
  // The fixture fills slot 1 only, so none of these numbers reaches its triangle.
  for (const int32_t slot : {-1, 0, 4096}) {
    ClearRecordedGlCalls();
    meshes.DrawObject(slot, 0, 0, 0.0f, false);
    EXPECT_TRUE(RecordedGlCalls().empty()) << slot;
  }
}

}  // namespace
