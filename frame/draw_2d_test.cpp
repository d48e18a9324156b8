// The 2D drawing part alone, made over a sprite table and a window part with no window:
// what it works out before anything reaches GL.
#include "frame/draw_2d.h"

#include <gtest/gtest.h>

#include <cmath>

#include "frame/rgba_image.h"

#include "frame/screen_parts_testsupport.h"

namespace {

TEST(Drawing2D, AlphaByteOfADrawingColour) {
  const struct {
    float alpha;
    uint32_t colour;
    uint8_t byte;
  } cases[] = {{1.0f, 0x123456, 255}, {0.5f, 0x123456, 127}, {0.0f, 0x123456, 0},   {-0.5f, 0x123456, 0},
               {2.0f, 0x123456, 255}, {NAN, 0x123456, 0},    {1.0f, 0x8000FF, 0},   {0.25f, 0x8000FF, 0}};
  DrawingAlone d;
  for (const auto& c : cases) {
    d.drawing.SetAlpha(c.alpha);
    EXPECT_EQ(d.drawing.DrawingAlphaFor(c.colour), c.byte) << c.alpha << " " << c.colour;
  }
  // The key is the table's drawing key as it is now.
  d.sprites.SetColourKey(0x123456);
  d.drawing.SetAlpha(1.0f);
  EXPECT_EQ(d.drawing.DrawingAlphaFor(0x123456), 0);
  EXPECT_EQ(d.drawing.DrawingAlphaFor(0x8000FF), 255);
}

TEST(Drawing2D, PolygonVerticesTakeTheSpritesTextureCoordinates) {
  DrawingAlone d;
  d.sprites.SetSpriteSize(7, 100, 50);  // in a 128 x 64 texture
  d.drawing.SetAlpha(1.0f);
  d.drawing.BeginPolygon(7, 0);
  d.drawing.AddPolygonVertex(1, 2, 64, 10, 0xFFFFFF);
  EXPECT_EQ(PolygonColoured, 0);  // white leaves the batch uncoloured
  d.drawing.AddPolygonVertex(3, 4, 0, 50, 0x0000FF);
  EXPECT_EQ(PolygonColoured, 1);
  ASSERT_EQ(PolygonVertices.count, 2);
  // u across the texture, v up from the image's bottom row, which is texel row 0.
  EXPECT_FLOAT_EQ(PolygonVertices[0].u, 0.5f);
  EXPECT_FLOAT_EQ(PolygonVertices[0].v, 40.0f / 64.0f);
  EXPECT_FLOAT_EQ(PolygonVertices[1].v, 0.0f);
  EXPECT_EQ(PolygonVertices[0].r, 255);
  EXPECT_EQ(PolygonVertices[0].b, 255);
  EXPECT_EQ(PolygonVertices[1].r, 255);
  EXPECT_EQ(PolygonVertices[1].g, 0);
  EXPECT_EQ(PolygonVertices[1].b, 0);
  EXPECT_EQ(PolygonVertices[1].a, 255);
  // A number outside the table is an untextured batch: no coordinates at all.
  d.drawing.SetAlpha(0.5f);
  d.drawing.BeginPolygon(kSpriteCount, 0);
  d.drawing.AddPolygonVertex(1, 2, 64, 10, 0x123456);
  ASSERT_EQ(PolygonVertices.count, 1);
  EXPECT_FLOAT_EQ(PolygonVertices[0].u, 0.0f);
  EXPECT_FLOAT_EQ(PolygonVertices[0].v, 0.0f);
  EXPECT_EQ(PolygonVertices[0].a, 127);
}

TEST(Drawing2D, NewStripRepeatsTheVerticesOnEitherSide) {
  DrawingAlone d;
  d.drawing.SetAlpha(1.0f);
  d.drawing.BeginPolygon(-1, 2);
  d.drawing.NewPolygonStrip();  // nothing to repeat yet
  d.drawing.AddPolygonVertex(1, 0, 0, 0, 0xFFFFFF);
  d.drawing.AddPolygonVertex(2, 0, 0, 0, 0xFFFFFF);
  d.drawing.NewPolygonStrip();
  d.drawing.NewPolygonStrip();  // one break, however often it is asked
  d.drawing.AddPolygonVertex(3, 0, 0, 0, 0xFFFFFF);
  d.drawing.AddPolygonVertex(4, 0, 0, 0, 0xFFFFFF);
  const float xs[] = {1, 2, 2, 3, 3, 4};
  ASSERT_EQ(PolygonVertices.count, 6);
  for (int32_t i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(PolygonVertices[i].x, xs[i]) << i;
}


TEST(Drawing2D, ReadPixelCountsRowsFromTheBottomOfWhatItReads) {
  RecordingGlInPlace gl;
  DrawingAlone d;
  d.context.width = 64;
  d.context.height = 48;
  const struct {
    int32_t orientation;
    bool offscreen;
    double gx, gy;
  } cases[] = {{0, false, 3, 42}, {2, false, 60, 5}, {1, false, 63 - 5, 44}, {1, true, 3, 4}};
  d.sprites.SetSpriteSize(9, 20, 10);
  for (const auto& c : cases) {
    d.context.orientation = c.orientation;
    d.context.target = c.offscreen ? DrawTarget{1, 9, 32, 16, &d.sprites.Record(9)} : DrawTarget{};
    ClearRecordedGlCalls();
    d.drawing.ReadPixel(3, 5);
    const std::vector<RecordedGlCall> reads = RecordedCallsNamed("glReadPixels");
    ASSERT_EQ(reads.size(), 1u) << c.orientation;
    EXPECT_EQ(reads[0].args[0], c.gx) << c.orientation << " " << c.offscreen;
    EXPECT_EQ(reads[0].args[1], c.gy) << c.orientation << " " << c.offscreen;
  }
}

TEST(Drawing2D, ASpriteIsDrawnWithItsOwnTexture) {
  RecordingGlInPlace gl;
  DrawingAlone d;
  RgbaImage image;
  ASSERT_TRUE(ResizeImage(image, 8, 8));
  ASSERT_TRUE(d.sprites.SetSpriteFromImage(11, image, -1, false));
  ASSERT_TRUE(d.sprites.SetSpriteFromImage(12, image, -1, false));
  ReleaseImage(image);
  d.drawing.SetAlpha(1.0f);
  ClearRecordedGlCalls();
  d.drawing.DrawSprite(11, 0, 0);
  d.drawing.DrawSprite(12, 10, 0);
  EXPECT_TRUE(RecordedCallsNamed("glDrawArrays").empty());  // held back until the flush
  FlushDrawing();
  std::vector<double> bound;
  for (const RecordedGlCall& c : RecordedGlCalls())
    if (c.name == "glBindTexture") bound.push_back(c.args[1]);
  EXPECT_EQ(bound, (std::vector<double>{double(d.sprites.Record(11).texture), double(d.sprites.Record(12).texture)}));
  EXPECT_EQ(RecordedCallsNamed("glDrawArrays").size(), 2u);
}

}  // namespace
