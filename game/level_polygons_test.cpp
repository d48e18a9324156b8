#include "game/level_polygons.h"

#include <cmath>

#include "game/game_state.h"
#include "game/game_testsupport.h"

namespace {

TEST(FastSine, KnownValues) {
  struct Case {
    double angle, sine;
  };
  const Case cases[] = {
      {0, 0},
      {90, 0.9998778151205111},
      {-90, -0.9998777957219124},
      {270, -0.9998778151205111},
      {180, -1.0646654558447466e-4},
      {360, 1.0646654558447466e-4},
      // Past the 32-bit product the conversion's low 16 bits are 0.
      {11796481, 0},
      {-2e9, 0},
      {NAN, 0},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(FastSinDegrees(c.angle), c.sine) << c.angle;
}

TEST(FastSine, StaysCloseToTheSineOverManyTurns) {
  double worst = 0;
  for (double a = -3600; a <= 3600; a += 0.037) {
    worst = std::max(worst, std::fabs(FastSinDegrees(a) - std::sin(a * M_PI / 180)));
    EXPECT_DOUBLE_EQ(FastCosDegrees(a), FastSinDegrees(a + 90));
  }
  EXPECT_LT(worst, 0.0015);
  EXPECT_GT(worst, 0.001);  // the curve is an approximation, not the library's sine
}

TEST(CirclesOverlap, TouchingAndNaN) {
  EXPECT_EQ(CirclesOverlap(0, 0, 1, 2, 0, 1), 0);
  EXPECT_EQ(CirclesOverlap(0, 0, 1, 1.9, 0, 1), 1);
  EXPECT_EQ(CirclesOverlap(5, 5, 3, 5, 10, 3), 1);
  EXPECT_EQ(CirclesOverlap(0, 0, NAN, 1, 0, 1), 0);
  EXPECT_EQ(CirclesOverlap(0, 0, 1, NAN, 0, 1), 0);
  EXPECT_EQ(ReturnZero(), 0);
}

class LevelPolygonTest : public GameTest {};

TEST_F(LevelPolygonTest, VertexCountsPerLevel) {
  for (int level = 0; level <= 15; ++level) {
    Level = level;
    RotationAngle = 0;
    fake.ClearRecords();
    DrawLevelPolygon(100, 100, 10, 10, 0x123456);
    ASSERT_EQ(fake.batches.size(), 1u);
    const RecordedBatch& b = fake.batches[0];
    EXPECT_EQ(b.sprite, -1);
    EXPECT_EQ(b.mode, 0);
    // Centre, the corners and the closing vertex; at 9 and 15 the summed angle ends a hair
    // below 360 and the first corner comes once more.
    size_t want = size_t(level + 6 + (level == 9 || level == 15 ? 1 : 0));
    EXPECT_EQ(b.vertices.size(), want) << "level " << level;
    for (const RecordedVertex& v : b.vertices) EXPECT_EQ(v.colour, 0x123456);
    EXPECT_NEAR(b.vertices.back().x, b.vertices[1].x, 0.02);
    EXPECT_NEAR(b.vertices.back().y, b.vertices[1].y, 0.02);
  }
}

TEST_F(LevelPolygonTest, SquareCornersAndRotation) {
  Level = 0;
  RotationAngle = 0;
  DrawLevelPolygon(100, 100, 10, 10, 0xFF);
  ASSERT_EQ(fake.batches.size(), 1u);
  const double want[6][2] = {{100, 100}, {110, 100}, {100, 90}, {90, 100}, {100, 110}, {110, 100}};
  const auto& v = fake.batches[0].vertices;
  ASSERT_EQ(v.size(), 6u);
  for (int i = 0; i < 6; ++i) {
    EXPECT_NEAR(v[i].x, want[i][0], 1e-2) << i;
    EXPECT_NEAR(v[i].y, want[i][1], 1e-2) << i;
  }
  // The first corner sits at the rotation angle; y grows downwards.
  fake.ClearRecords();
  RotationAngle = 90;
  DrawLevelPolygon(100, 100, 10, 20, 0xFF);
  EXPECT_NEAR(fake.batches[0].vertices[1].x, 100, 1e-2);
  EXPECT_NEAR(fake.batches[0].vertices[1].y, 80, 2e-2);
}

}  // namespace
