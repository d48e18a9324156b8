#include "frame/screen_grabs.h"

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cstring>
#include <vector>

#include "frame/gl_entry_points.h"
#include "frame/rgba_image.h"
#include "frame/screen_parts_testsupport.h"

namespace {

// The window point that shows screen point (x, y): the orientation table, written out
// here on its own so that the grab's rectangles are checked against it.
void WindowPointOf(int32_t o, int32_t W, int32_t H, int32_t x, int32_t y, int32_t& a, int32_t& b) {
  switch (o) {
    case 1: a = W - 1 - y, b = x; break;
    case 2: a = W - 1 - x, b = H - 1 - y; break;
    case 3: a = y, b = H - 1 - x; break;
    default: a = x, b = y; break;
  }
}

uint32_t Tag(int32_t x, int32_t y) { return uint32_t(x) << 16 | uint32_t(y); }

TEST(ScreenGrabs, QuarterTurnMovesEveryPixel) {
  // 3 x 2: pixel (x, y) goes to (1 - y, x) of a 2 x 3 buffer.
  std::vector<uint32_t> src(6), dst(6, 0xFFFFFFFF);
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 3; ++x) src[y * 3 + x] = Tag(x, y);
  QuarterTurnPixels(reinterpret_cast<const uint8_t*>(src.data()), 3, 2, reinterpret_cast<uint8_t*>(dst.data()));
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 3; ++x) EXPECT_EQ(dst[x * 2 + (1 - y)], Tag(x, y)) << x << "," << y;
  // Four turns give the buffer back.
  std::vector<uint32_t> a = src, b(6);
  int32_t w = 3, h = 2;
  for (int i = 0; i < 4; ++i) {
    QuarterTurnPixels(reinterpret_cast<const uint8_t*>(a.data()), w, h, reinterpret_cast<uint8_t*>(b.data()));
    std::swap(w, h);
    a.swap(b);
  }
  EXPECT_EQ(a, src);
}

// Reading the rectangle GrabWindowRect gives (bottom row first) and turning it orientation
// times must give the screen rectangle with its bottom row first, for every orientation.
TEST(ScreenGrabs, WindowRectangleAndTurnsGiveTheScreenRectangle) {
  constexpr int32_t W = 40, H = 24;
  const struct {
    int32_t x, y, w, h;
  } rects[] = {{0, 0, 5, 3}, {3, 7, 9, 4}, {10, 2, 1, 6}};
  for (int32_t o = 0; o < 4; ++o) {
    const int32_t SW = (o & 1) ? H : W, SH = (o & 1) ? W : H;  // the screen as the program sees it
    for (const auto& r : rects) {
      ASSERT_LE(r.x + r.w, SW);
      ASSERT_LE(r.y + r.h, SH);
      int32_t gx, gy, gw, gh;
      GrabWindowRect(o, W, H, r.x, r.y, r.w, r.h, gx, gy, gw, gh);
      ASSERT_GE(gx, 0);
      ASSERT_GE(gy, 0);
      ASSERT_LE(gx + gw, W);
      ASSERT_LE(gy + gh, H);
      // Each window pixel tagged with its GL position, read as glReadPixels would.
      std::vector<uint32_t> buffer(size_t(gw) * gh), other(buffer.size());
      for (int32_t j = 0; j < gh; ++j)
        for (int32_t i = 0; i < gw; ++i) buffer[size_t(j) * gw + i] = Tag(gx + i, gy + j);
      int32_t cw = gw, ch = gh;
      for (int32_t t = 0; t < o; ++t) {
        QuarterTurnPixels(reinterpret_cast<const uint8_t*>(buffer.data()), cw, ch,
                          reinterpret_cast<uint8_t*>(other.data()));
        std::swap(cw, ch);
        buffer.swap(other);
      }
      ASSERT_EQ(cw, r.w);
      ASSERT_EQ(ch, r.h);
      for (int32_t row = 0; row < r.h; ++row)
        for (int32_t u = 0; u < r.w; ++u) {
          int32_t a, b;
          WindowPointOf(o, W, H, r.x + u, r.y + r.h - 1 - row, a, b);
          ASSERT_EQ(buffer[size_t(row) * r.w + u], Tag(a, H - 1 - b)) << o << " " << u << "," << row;
        }
    }
  }
}

TEST(ScreenGrabs, KeyOutTouchesOnlyTheAlphaOfMatchingPixels) {
  uint8_t px[] = {1, 2, 3, 200, 1, 2, 4, 200, 1, 2, 3, 9, 0, 2, 3, 255};
  const uint8_t key[3] = {1, 2, 3};
  KeyOutPixels(px, 4, key);
  const uint8_t want[] = {1, 2, 3, 0, 1, 2, 4, 200, 1, 2, 3, 0, 0, 2, 3, 255};
  EXPECT_EQ(memcmp(px, want, sizeof px), 0);
}

TEST(GlExtensionMask, NamesAreWholeWords) {
  SetGlExtensionMask("GL_EXT_framebuffer_object,GL_EXT_bgra");
  EXPECT_TRUE(GlExtensionMasked("GL_EXT_bgra"));
  EXPECT_TRUE(GlExtensionMasked("GL_EXT_framebuffer_object"));
  EXPECT_FALSE(GlExtensionMasked("GL_EXT_framebuffer"));
  EXPECT_FALSE(GlExtensionMasked("GL_ARB_multitexture"));
  const char* text = "GL_ARB_multitexture GL_EXT_bgra GL_EXT_foo";
  EXPECT_FALSE(BgraReadbackListed(text));
  SetGlExtensionMask(nullptr);
  EXPECT_FALSE(GlExtensionMasked("GL_EXT_bgra"));
  EXPECT_TRUE(BgraReadbackListed(text));
  EXPECT_TRUE(BgraReadbackListed("GL_EXT_bgra_extended"));  // anywhere in the text
  EXPECT_FALSE(BgraReadbackListed("GL_ARB_multitexture"));
  EXPECT_FALSE(BgraReadbackListed(nullptr));
}

TEST(ScreenGrabs, ReadBackRefusesASpriteWithoutAPicture) {
  GrabsAlone g;
  g.sprites.SetSpriteSize(9, 8, 8);  // sized, but no texture holds its pixels
  RgbaImage image;
  for (int32_t n : {9, 10, -1, kSpriteCount}) {
    EXPECT_FALSE(g.grabs.ReadSpritePixels(n, image)) << n;
    EXPECT_EQ(image.pixels, nullptr) << n;  // never a blank image passed off as the sprite
  }
  EXPECT_FALSE(g.grabs.GrabSpriteArea(kSpriteCount, 0, 0, 8, 8, true));
  EXPECT_FALSE(g.grabs.GrabSpriteArea(-1, 0, 0, 8, 8, true));
  ReleaseImage(image);
}


TEST(ScreenGrabs, AGrabIsCutToTheSurfaceAndReadFromTheTargetsRows) {
  RecordingGlInPlace gl;
  GrabsAlone g;
  g.context.width = 64;
  g.context.height = 48;
  // Cut to what the window shows: 20 x 8 from (0, 40), which GL counts from the bottom.
  ClearRecordedGlCalls();
  ASSERT_TRUE(g.grabs.GrabSpriteArea(3, -10, 40, 30, 20, true));
  EXPECT_EQ(g.sprites.Record(3).width, 20);
  EXPECT_EQ(g.sprites.Record(3).height, 8);
  std::vector<RecordedGlCall> copies = RecordedCallsNamed("glCopyTexSubImage2D");
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(copies[0].args, (std::vector<double>{GL_TEXTURE_2D, 0, 0, 0, 0, 0, 20, 8}));
  // Drawing into an off-screen screen: its sprite's picture is the surface, rows counted
  // from the picture's bottom.
  g.sprites.SetSpriteSize(9, 20, 10);
  g.context.target = DrawTarget{1, 9, 32, 16, &g.sprites.Record(9)};
  ClearRecordedGlCalls();
  ASSERT_TRUE(g.grabs.GrabSpriteArea(4, 5, 2, 40, 3, true));
  EXPECT_EQ(g.sprites.Record(4).width, 15);
  copies = RecordedCallsNamed("glCopyTexSubImage2D");
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(copies[0].args, (std::vector<double>{GL_TEXTURE_2D, 0, 0, 0, 5, 5, 15, 3}));
  // Nothing of it shows: the sprite goes.
  ASSERT_TRUE(g.grabs.GrabSpriteArea(4, 30, 0, 8, 8, true));
  EXPECT_EQ(g.sprites.Record(4).width, 0);
  EXPECT_EQ(g.sprites.Record(4).texture, 0u);
}

}  // namespace
