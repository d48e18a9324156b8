// The batch's layout without a display: each item in the primitive and vertex order GL would
// have made of it, and records that break exactly where the draw state changes.
#include "frame/flat_batch.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// Equality is exact, with no float tolerance, so the expected sums such as 5 + o + kLastPixelRun
// must match the batch's positions to the last bit.
struct Point {
  float x, y;
  bool operator==(const Point&) const = default;
};

// Leaves out depth, texture coordinates and colour, so a mismatch here means a wrong vertex order,
// place or count and nothing else.
std::vector<Point> Positions(const FlatBatch& b) {
  std::vector<Point> out;
  for (int32_t i = 0; i < b.VertexCount(); ++i) out.push_back({b.Vertices()[i].x, b.Vertices()[i].y});
  return out;
}

// The corners run round the unit square and no two texture coordinates are equal, so a vertex that
// carries another corner's data shows up.
const FlatCorner kCorners[4] = {{0, 0, 0.1f, 0.2f}, {1, 0, 0.3f, 0.4f}, {1, 1, 0.5f, 0.6f}, {0, 1, 0.7f, 0.8f}};
const FlatColour kWhite = WhiteWithAlpha(1.0f);

// A polygon batch whose vertex i sits at (i, 0).
std::vector<PolygonVertex> Polygon(int32_t n) {
  std::vector<PolygonVertex> v(static_cast<size_t>(n));
  // Position and first colour byte both follow the index: vertex 2 sits at (2, 0) with 20 in its
  // first byte, which tells the vertices apart after reordering.
  for (int32_t i = 0; i < n; ++i) v[size_t(i)] = {float(i), 0, 0, 0, uint8_t(10 * i), 20, 30, 40};
  return v;
}

TEST(FlatBatch, ItemsTakeThePrimitiveAndVertexOrderGlWouldHaveMade) {
  const float o = kPixelOffset;
  // Spells expected positions as indices into kCorners: a fan's 0 1 2 0 2 3 shares the diagonal
  // from corner 0 to corner 2, a glyph's 0 1 2 2 1 3 shares the edge from 1 to 2, with its second
  // triangle turned.
  auto corners = [](std::initializer_list<int> order) {
    std::vector<Point> out;
    for (int i : order) out.push_back({kCorners[i].x, kCorners[i].y});
    return out;
  };
  auto polygonAt = [](std::initializer_list<int> order) {
    std::vector<Point> out;
    for (int i : order) out.push_back({float(i), 0});
    return out;
  };
  // Each row adds one item to a fresh batch. Polygon(n) makes a temporary vector that is gone once
  // the add returns, so reading the positions afterwards needs the batch to hold its own copies.
  // The second argument of AddPolygon is the mode: 0 a fan, 1 separate triangles, 2 a strip.
  const struct {
    const char* name;
    std::function<void(FlatBatch&)> add;
    FlatPrimitive primitive;
    std::vector<Point> positions;  // empty: nothing is added
  } cases[] = {
      {"quad", [](FlatBatch& b) { b.AddQuad({}, kCorners, kWhite); }, FlatPrimitive::kQuads, corners({0, 1, 2, 3})},
      {"fan", [](FlatBatch& b) { b.AddFan({}, kCorners, kWhite); }, FlatPrimitive::kTriangles,
       corners({0, 1, 2, 0, 2, 3})},
      {"glyph of a strip", [](FlatBatch& b) { b.AddGlyph({}, kCorners, 0.5f, kWhite); }, FlatPrimitive::kTriangles,
       corners({0, 1, 2, 2, 1, 3})},
      {"rectangle with the pixel offset", [](FlatBatch& b) { b.AddRectangle({}, 10, 20, 3, 2, kWhite); },
       FlatPrimitive::kTriangles,
       {{10 + o, 22 + o}, {13 + o, 22 + o}, {13 + o, 20 + o}, {10 + o, 22 + o}, {13 + o, 20 + o}, {10 + o, 20 + o}}},
      {"line with the pixel offset and the run that sets its last pixel",
       [](FlatBatch& b) { b.AddLine({FlatPrimitive::kLines}, 1, 2, 5, 7, kWhite); }, FlatPrimitive::kLines,
       {{1 + o, 2 + o}, {5 + o, 7 + o}, {5 + o, 7 + o}, {5 + o + kLastPixelRun, 7 + o}}},
      {"polygon fan", [](FlatBatch& b) { b.AddPolygon({}, 0, Polygon(5).data(), 5, true); }, FlatPrimitive::kTriangles,
       polygonAt({0, 1, 2, 0, 2, 3, 0, 3, 4})},
      {"polygon triangles, the incomplete one left out",
       [](FlatBatch& b) { b.AddPolygon({}, 1, Polygon(7).data(), 7, true); }, FlatPrimitive::kTriangles,
       polygonAt({0, 1, 2, 3, 4, 5})},
      {"polygon strip, every second triangle turned", [](FlatBatch& b) { b.AddPolygon({}, 2, Polygon(5).data(), 5, true); },
       FlatPrimitive::kTriangles, polygonAt({0, 1, 2, 2, 1, 3, 2, 3, 4})},
      {"polygon of an unknown mode", [](FlatBatch& b) { b.AddPolygon({}, 3, Polygon(5).data(), 5, true); },
       FlatPrimitive::kTriangles, {}},
      {"polygon of two vertices", [](FlatBatch& b) { b.AddPolygon({}, 0, Polygon(2).data(), 2, true); },
       FlatPrimitive::kTriangles, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FlatBatch b;
    c.add(b);
    EXPECT_EQ(Positions(b), c.positions);
    // Cases that add nothing have no record to look at, so they end with the position check.
    if (c.positions.empty()) continue;
    ASSERT_EQ(b.RecordCount(), 1);
    EXPECT_EQ(b.Record(0).state.primitive, c.primitive);
    // Counts are of emitted vertices, not of those passed in: a fan of 5 polygon vertices makes 3
    // triangles, so its record counts 9.
    EXPECT_EQ(b.Record(0).count, int32_t(c.positions.size()));
  }
}

TEST(FlatBatch, CornersKeepTheirTextureCoordinatesDepthAndColour) {
  FlatBatch b;
  const FlatColour half = WhiteWithAlpha(0.3f);
  b.AddGlyph({}, kCorners, -0.25f, half);
  const FlatVertex& v = b.Vertices()[5];  // the strip's fourth corner
  EXPECT_EQ(v.u, 0.7f);
  EXPECT_EQ(v.v, 0.8f);
  EXPECT_EQ(v.z, -0.25f);
  EXPECT_EQ(v.a, 0.3f);
  EXPECT_EQ(v.r, 1.0f);
  // Bytes as GL keeps them; a polygon keeps its bytes too, or is white without its colours.
  const FlatColour c = ColourOfBytes(255, 0, 128, 77);
  EXPECT_EQ(c.r, 1.0f);
  EXPECT_EQ(c.g, 0.0f);
  EXPECT_EQ(c.b, 128.0f / 255.0f);
  EXPECT_EQ(c.a, 77.0f / 255.0f);
  // Mode 1 keeps the vertex order, so Vertices()[2] below is p[2], whose first colour byte is 10 *
  // 2 = 20.
  const std::vector<PolygonVertex> p = Polygon(3);
  FlatBatch coloured, white;
  coloured.AddPolygon({}, 1, p.data(), 3, true);
  white.AddPolygon({}, 1, p.data(), 3, false);
  EXPECT_EQ(coloured.Vertices()[2].bytes[0], 20);
  EXPECT_EQ(coloured.Vertices()[2].r, 20.0f / 255.0f);
  EXPECT_EQ(coloured.Vertices()[2].a, 40.0f / 255.0f);
  EXPECT_EQ(white.Vertices()[2].r, 1.0f);
  EXPECT_EQ(white.Vertices()[2].a, 1.0f);
}

TEST(FlatBatch, RecordsBreakWhereTheDrawStateChanges) {
  FlatState a, b, keyed, lines, shaded;
  a.texture = 7, a.filter = 0x2601, a.wrap = 0x2901;
  b = a;
  // Only the texture sets b apart from a, and only alphaTestOff sets keyed apart from the default
  // state, so one differing field has to be enough for a break.
  b.texture = 8;
  keyed.alphaTestOff = true;
  lines.primitive = FlatPrimitive::kLines;
  shaded.shaded = true;
  FlatBatch batch;
  batch.AddFan(a, kCorners, kWhite);
  batch.AddFan(a, kCorners, kWhite);  // joins
  batch.AddFan(b, kCorners, kWhite);
  // The state equals that of the first record, but joining it would draw this fan ahead of b's, so
  // a new record begins.
  batch.AddFan(a, kCorners, kWhite);
  batch.AddRectangle({}, 0, 0, 1, 1, kWhite);
  batch.AddRectangle({}, 2, 0, 1, 1, kWhite);  // joins
  batch.AddRectangle(keyed, 0, 0, 1, 1, kWhite);
  batch.AddLine(lines, 0, 0, 1, 1, kWhite);
  batch.AddLine(lines, 0, 0, 2, 2, kWhite);  // joins
  batch.AddPolygon(shaded, 1, Polygon(3).data(), 3, true);
  batch.AddRectangle({}, 0, 0, 1, 1, kWhite);
  const struct {
    int32_t first, count;
  } expected[] = {{0, 12}, {12, 6}, {18, 6}, {24, 12}, {36, 6}, {42, 8}, {50, 3}, {53, 6}};
  // Stops the test on a wrong count, since the loop indexes expected by record number.
  ASSERT_EQ(batch.RecordCount(), int32_t(std::size(expected)));
  for (int32_t i = 0; i < batch.RecordCount(); ++i) {
    EXPECT_EQ(batch.Record(i).first, expected[i].first) << i;
    EXPECT_EQ(batch.Record(i).count, expected[i].count) << i;
  }
  batch.Clear();
  EXPECT_TRUE(batch.Empty());
  EXPECT_EQ(batch.RecordCount(), 0);
}

}  // namespace
