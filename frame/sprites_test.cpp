#include "frame/sprites.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "frame/render_targets.h"
#include "frame/rgba_image.h"
#include "frame/screen_parts_testsupport.h"
#include "frame/sprite_table.h"

namespace {

TEST(PowerOfTwoTextureSize, AtLeastSixteenThenNextPowerOfTwo) {
  const struct {
    int32_t n, size;
  } cases[] = {{0, 16}, {1, 16}, {15, 16}, {16, 16}, {17, 32}, {32, 32}, {33, 64}, {100, 128}, {1024, 1024}, {1025, 2048}};
  for (const auto& c : cases) EXPECT_EQ(PowerOfTwoTextureSize(c.n), c.size) << c.n;
}

// Pixel (c, r) of a side x side buffer holds four different functions of c and r, so a
// sample taken from the wrong row or column shows.
std::vector<uint8_t> Gradient(int32_t w, int32_t h) {
  std::vector<uint8_t> px(size_t(w) * h * 4);
  for (int32_t r = 0; r < h; ++r)
    for (int32_t c = 0; c < w; ++c) {
      uint8_t* p = &px[(size_t(r) * w + c) * 4];
      p[0] = uint8_t(c * 7 + r * 3);
      p[1] = uint8_t(r * 29);
      p[2] = uint8_t(c * 31);
      p[3] = uint8_t(255 - r * 11 - c);
    }
  return px;
}

TEST(Mipmaps, EachLevelIsTheRoundedMeanOfItsTwoByTwoBlock) {
  for (int32_t side : {2, 4, 8}) {
    std::vector<uint8_t> src = Gradient(side, side);
    const int32_t t = side / 2;
    std::vector<uint8_t> dst(size_t(t) * t * 4, 0xEE);
    DownsampleMipmapLevel(src.data(), side, dst.data());
    for (int32_t r = 0; r < t; ++r)
      for (int32_t c = 0; c < t; ++c)
        for (int k = 0; k < 4; ++k) {
          auto at = [&](int32_t cc, int32_t rr) { return int(src[(size_t(rr) * side + cc) * 4 + k]); };
          int sum = at(2 * c, 2 * r) + at(2 * c + 1, 2 * r) + at(2 * c, 2 * r + 1) + at(2 * c + 1, 2 * r + 1);
          EXPECT_EQ(dst[(size_t(r) * t + c) * 4 + k], (sum + 2) / 4) << side << " " << c << "," << r << " " << k;
        }
  }
}

TEST(Mipmaps, BlackOverWhiteGivesMidGreyNotOneRow) {
  // Top row black, bottom row white: a sampler that reads only one row gives 0 or 255.
  uint8_t src[2 * 2 * 4] = {0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255};
  uint8_t dst[4] = {};
  DownsampleMipmapLevel(src, 2, dst);
  for (uint8_t v : dst) EXPECT_EQ(v, 128);
}

TEST(Mipmaps, NonSquareBuffersHalveToTheShorterSide) {
  {
    std::vector<uint8_t> px = Gradient(8, 2);
    const std::vector<uint8_t> in = px;
    ASSERT_EQ(SquareForMipmaps(px.data(), 8, 2), 2);
    // 8 -> 4 -> 2 columns: each output is the pair mean of pair means.
    for (int32_t r = 0; r < 2; ++r)
      for (int32_t c = 0; c < 2; ++c)
        for (int k = 0; k < 4; ++k) {
          auto at = [&](int32_t cc) { return int(in[(size_t(r) * 8 + cc) * 4 + k]); };
          int a = (at(4 * c) + at(4 * c + 1)) >> 1, b = (at(4 * c + 2) + at(4 * c + 3)) >> 1;
          EXPECT_EQ(px[(size_t(r) * 2 + c) * 4 + k], (a + b) >> 1);
        }
  }
  {
    std::vector<uint8_t> px = Gradient(2, 4);
    const std::vector<uint8_t> in = px;
    ASSERT_EQ(SquareForMipmaps(px.data(), 2, 4), 2);
    for (int32_t r = 0; r < 2; ++r)
      for (int32_t i = 0; i < 8; ++i)
        EXPECT_EQ(px[size_t(r) * 8 + i], (in[size_t(2 * r) * 8 + i] + in[size_t(2 * r + 1) * 8 + i]) >> 1);
  }
}

// The sprite table alone, with hand-made records and masks; no GL is touched while every
// sprite used has its mask.
class SpriteCollision : public ::testing::Test {
 protected:
  SpriteTable sprites;

  // Sprite n of w x h pixels, solid where solid(lx, ly) holds (0, 0 = top left).
  void Make(int32_t n, int32_t w, int32_t h, const std::function<bool(int32_t, int32_t)>& solid) {
    sprites.SetSpriteSize(n, w, h);
    sprites.SetSpriteFrameSize(n, 0, 0);
    const SpriteRecord& r = sprites.Record(n);
    const size_t bytes = size_t(r.textureWidth) * size_t(r.textureHeight);
    uint8_t* mask = static_cast<uint8_t*>(calloc(bytes < 64 ? 64 : bytes, 1));
    for (int32_t ly = 0; ly < h; ++ly)
      for (int32_t lx = 0; lx < w; ++lx)
        if (solid(lx, ly)) mask[size_t(h - 1 - ly) * size_t(r.textureWidth) + size_t(lx)] = 255;
    sprites.AdoptAlphaMask(n, mask);
  }
  static bool Solid(int32_t, int32_t) { return true; }
  static bool Clear(int32_t, int32_t) { return false; }
};

TEST_F(SpriteCollision, RectangleAndPixelCases) {
  Make(1, 8, 8, Solid);
  Make(2, 8, 8, Solid);
  Make(3, 8, 8, Clear);
  Make(4, 8, 8, [](int32_t x, int32_t y) { return x == 7 && y == 7; });
  Make(5, 8, 8, [](int32_t x, int32_t y) { return x == 0 && y == 0; });
  const struct {
    int32_t a, ax, ay, b, bx, by;
    bool hit;
  } cases[] = {
      {1, 0, 0, 2, 8, 0, false},    // edges touch on the right
      {1, 0, 0, 2, 0, 8, false},    // edges touch below
      {1, 0, 0, 2, 7, 7, true},     // one pixel of overlap
      {1, 0, 0, 2, -7, 3, true},    // overlap on the left
      {1, 0, 0, 3, 2, 2, false},    // transparent sprite
      {4, 10, 10, 5, 17, 17, true},  // the one solid texel of each meets
      {4, 10, 10, 5, 16, 17, false},
      {4, 10, 10, 5, 17, 16, false},
      {1, 0, 0, 2, 100, 100, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sprites.SpritesCollide(c.a, c.b, c.ax, c.ay, c.bx, c.by), c.hit)
        << c.a << "@" << c.ax << "," << c.ay << " " << c.b << "@" << c.bx << "," << c.by;
    // Without frames the frame test is the same test.
    EXPECT_EQ(sprites.SpriteFramesCollide(c.a, 0, c.ax, c.ay, c.b, 0, c.bx, c.by), c.hit);
  }
}

TEST_F(SpriteCollision, SparsePixelsAreFoundAnywhereInTheOverlap) {
  // Only odd columns of odd rows are solid on one side and every pixel on the other: each
  // interleaved pass must be able to find a hit.
  for (int parity = 0; parity < 4; ++parity) {
    const int px = parity & 1, py = parity >> 1;
    Make(1, 16, 16, [&](int32_t x, int32_t y) { return x == 10 + px && y == 12 + py; });
    Make(2, 16, 16, Solid);
    EXPECT_TRUE(sprites.SpritesCollide(1, 2, 0, 0, 3, 3)) << parity;
    EXPECT_FALSE(sprites.SpritesCollide(1, 2, 0, 0, 12 + px, 3)) << parity;
  }
}

TEST_F(SpriteCollision, FramesPickTheirOwnPixels) {
  // A sheet of two 16 x 16 frames side by side: frame 0 solid, frame 1 clear.
  Make(1, 32, 16, [](int32_t x, int32_t) { return x < 16; });
  sprites.SetSpriteFrameSize(1, 16, 16);
  Make(2, 16, 16, Solid);
  EXPECT_TRUE(sprites.SpriteFramesCollide(1, 0, 50, 50, 2, 0, 60, 60));
  EXPECT_FALSE(sprites.SpriteFramesCollide(1, 1, 50, 50, 2, 0, 60, 60));
  // The frame rectangle, not the sheet, decides the overlap: at x 66 the sheet's second
  // frame would still reach b, the frame only touches it.
  EXPECT_FALSE(sprites.SpriteFramesCollide(1, 0, 50, 50, 2, 0, 66, 50));
  // frame 2 wraps to the next row, which does not exist in a one-row sheet
  EXPECT_FALSE(sprites.SpriteFramesCollide(1, 2, 50, 50, 2, 0, 50, 50));
}

TEST_F(SpriteCollision, FramesLargerThanTheSheetStayInsideTheMask) {
  // Frames wider and higher than the 8 x 8 sheet: one frame per row, frame f starting at
  // row f x 20, far below the image. Every probe must stay inside the mask (the sanitizer
  // run checks the reads) and only real pixels may count.
  Make(1, 8, 8, Solid);
  sprites.SetSpriteFrameSize(1, 40, 20);
  Make(2, 16, 16, Solid);
  EXPECT_TRUE(sprites.SpriteFramesCollide(1, 0, 0, 0, 2, 0, 4, 4));
  EXPECT_FALSE(sprites.SpriteFramesCollide(1, 0, 0, 0, 2, 0, 8, 0));   // right of the image
  EXPECT_FALSE(sprites.SpriteFramesCollide(1, 0, 0, 0, 2, 0, 0, 10));  // below the image
  for (int32_t f : {1, 2, 7, -1, 1000000})
    for (int32_t bx : {-8, 0, 20})
      for (int32_t by : {-8, 0, 12}) EXPECT_FALSE(sprites.SpriteFramesCollide(1, f, 0, 0, 2, 0, bx, by)) << f;
}

TEST(SpriteFrameRect, FramesRunRowByRow) {
  SpriteRecord r{};
  r.width = 100;
  r.height = 64;
  r.frameWidth = 32;
  r.frameHeight = 16;
  int32_t fx, fy, fw, fh;
  SpriteFrameRect(r, 4, fx, fy, fw, fh);  // three a row: frame 4 is row 1, column 1
  EXPECT_EQ(fx, 32);
  EXPECT_EQ(fy, 16);
  EXPECT_EQ(fw, 32);
  EXPECT_EQ(fh, 16);
  r.frameWidth = 0;
  SpriteFrameRect(r, 4, fx, fy, fw, fh);
  EXPECT_EQ(fx, 0);
  EXPECT_EQ(fy, 0);
  EXPECT_EQ(fw, 100);
  EXPECT_EQ(fh, 64);
}

TEST(SpriteTable, FindFreeSpriteNeverHandsOutFontNumbers) {
  SpriteTable sprites;
  EXPECT_EQ(sprites.FindFreeSprite(), 65503);
  for (int32_t n = 0; n < 65504; ++n) sprites.SetSpriteSize(n, 1, 1);
  EXPECT_EQ(sprites.FindFreeSprite(), -1);
  sprites.SetSpriteSize(100, 0, 0);
  sprites.SetSpriteSize(65503, 1, 1);
  EXPECT_EQ(sprites.FindFreeSprite(), 100);
}

TEST(SpriteTable, NumbersOutsideTheTableAreRefused) {
  SpriteTable sprites;
  int32_t w = 5, h = 5;
  sprites.GetSpriteSize(kSpriteCount, w, h);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  EXPECT_FALSE(sprites.SpritesCollide(-1, 0, 0, 0, 0, 0));
  EXPECT_FALSE(sprites.SpriteFramesCollide(0, 0, 0, 0, kSpriteCount, 0, 0, 0));
  EXPECT_FALSE(sprites.LoadSprite(kSpriteCount, "x.png", -1, false));
  sprites.SetSpriteFrameSize(-3, 8, 8);  // must not write outside the table
}

// The sprite table against the recording GL: the records it fills and what it frees.
class SpriteTableGl : public ::testing::Test {
 protected:
  RecordingGlInPlace gl;
  SpriteTable sprites;
  RgbaImage image;
  void SetUp() override { ASSERT_TRUE(ResizeImage(image, 20, 10)); }
  void TearDown() override { ReleaseImage(image); }
};

TEST_F(SpriteTableGl, ASpritesRecordDescribesTheTextureMadeForIt) {
  for (int32_t n : {0, kFirstFontSprite, kOffscreenSaveSprite}) {
    ASSERT_TRUE(sprites.SetSpriteFromImage(n, image, -1, false)) << n;
    const SpriteRecord& r = sprites.Record(n);
    EXPECT_EQ(r.width, 20) << n;
    EXPECT_EQ(r.height, 10) << n;
    EXPECT_EQ(r.textureWidth, 32) << n;
    EXPECT_EQ(r.textureHeight, 16) << n;
    EXPECT_FLOAT_EQ(r.uMax, 20.0f / 32.0f) << n;
    EXPECT_FLOAT_EQ(r.vMax, 10.0f / 16.0f) << n;
    EXPECT_NE(r.texture, 0u) << n;
    int32_t tw = 0, th = 0;
    TextureLevelSize(r.texture, tw, th);
    EXPECT_EQ(tw, 32) << n;
    EXPECT_EQ(th, 16) << n;
    // Program sprites get a mipmapped copy; fonts and the save sprite do not.
    EXPECT_EQ(r.mipmappedTexture != 0, n < kFirstFontSprite) << n;
  }
}

TEST_F(SpriteTableGl, FreeAllSpritesLeavesTheOffscreenSaveSprite) {
  for (int32_t n : {0, 500, kFirstFontSprite - 1, kSpriteCount - 2, kOffscreenSaveSprite})
    ASSERT_TRUE(sprites.SetSpriteFromImage(n, image, -1, false)) << n;
  const uint32_t kept = sprites.Record(kOffscreenSaveSprite).texture;
  ClearRecordedGlCalls();
  sprites.FreeAllSprites();
  for (int32_t n : {0, 500, kFirstFontSprite - 1, kSpriteCount - 2}) {
    EXPECT_EQ(sprites.Record(n).width, 0) << n;
    EXPECT_EQ(sprites.Record(n).texture, 0u) << n;
    EXPECT_EQ(sprites.Record(n).mipmappedTexture, 0u) << n;
  }
  EXPECT_EQ(sprites.Record(kOffscreenSaveSprite).width, 20);
  EXPECT_EQ(sprites.Record(kOffscreenSaveSprite).texture, kept);
  // Three sprites with a mipmapped copy and one without: seven textures went.
  EXPECT_EQ(RecordedCallsNamed("glDeleteTextures").size(), 7u);
}

TEST_F(SpriteTableGl, ACopyKeepsItsTextureWhileTheSizesFit) {
  const uint32_t first = sprites.PrepareSpriteForCopy(5, 20, 10, kPixelsRgba);
  ASSERT_NE(first, 0u);
  EXPECT_EQ(first, sprites.Record(5).texture);
  EXPECT_EQ(sprites.Record(5).textureWidth, 32);
  ClearRecordedGlCalls();
  // 30 x 12 fits the same 32 x 16 texture: nothing is made or deleted.
  EXPECT_EQ(sprites.PrepareSpriteForCopy(5, 30, 12, kPixelsRgba), first);
  EXPECT_TRUE(RecordedCallsNamed("glDeleteTextures").empty());
  EXPECT_TRUE(RecordedCallsNamed("glGenTextures").empty());
  EXPECT_TRUE(RecordedCallsNamed("glTexImage2D").empty());
  EXPECT_EQ(sprites.Record(5).width, 30);
  EXPECT_EQ(sprites.Record(5).height, 12);
  EXPECT_FLOAT_EQ(sprites.Record(5).uMax, 30.0f / 32.0f);
  // 40 x 10 needs 64 x 16.
  const uint32_t second = sprites.PrepareSpriteForCopy(5, 40, 10, kPixelsRgba);
  EXPECT_NE(second, 0u);
  EXPECT_EQ(sprites.Record(5).textureWidth, 64);
  int32_t tw = 0, th = 0;
  TextureLevelSize(second, tw, th);
  EXPECT_EQ(tw, 64);
  EXPECT_EQ(th, 16);
  // A loaded sprite's mipmapped copy goes with a texture of other sizes.
  ASSERT_TRUE(sprites.SetSpriteFromImage(6, image, -1, false));
  ASSERT_NE(sprites.Record(6).mipmappedTexture, 0u);
  sprites.PrepareSpriteForCopy(6, 40, 10, kPixelsRgba);
  EXPECT_EQ(sprites.Record(6).mipmappedTexture, 0u);
}

}  // namespace
