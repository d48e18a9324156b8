// Sprites and 2D drawing on a real GL context: everything is drawn into the back buffer of
// a hidden window and read back with glReadPixels.
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "frame/draw_2d.h"
#include "frame/gl_entry_points.h"
#include "frame/image_files.h"
#include "frame/rgba_image.h"
#include "frame/screen_object.h"
#include "frame/sprites.h"
#include "platform/window.h"
#include "render3d/renderer3d.h"
#include "runtime/program_calls.h"
#include "system/dll_binding.h"
#include "system/platform_info.h"

namespace {

// Checks sprites, text, polygons and flat drawings by comparing pixels with values worked out in
// the tests. GlWindow makes one window that all the tests share, and the Drawing fixture resets
// its state before a test and deletes the sprites named to Use after it. MakeSprite turns a colour
// function into a sprite, and Read gives back a Region addressed in screen coordinates. The later
// tests draw one scene batched, flushed step by step and with plain GL calls and expect equal
// pictures, then count GL calls to hold the batching to its cost.
constexpr int kW = 640, kH = 480;
OpenGLLumivane* Screen = nullptr;

// The extension mask is set before the window is made, so the context is created with it in place.
// Without the variable getenv gives null, and that null is passed on.
class GlWindow : public ::testing::Environment {
 public:
  void SetUp() override {
    // The masked run treats the named extensions as missing.
    SetGlExtensionMask(getenv("BRINDLE_TEST_GL_MASK"));
    Screen = new OpenGLLumivane();
    ASSERT_TRUE(Screen->CreateGlWindow(kW, kH, 0, 60, 0)) << "no GL window (run under Xvfb)";
  }
  void TearDown() override {
    delete Screen;
    Screen = nullptr;
  }
};

struct Rgba {
  uint8_t r, g, b, a;
};
using PixelFn = std::function<Rgba(int32_t, int32_t)>;

// Uses EXPECT because the ASSERT macros return without a value and so cannot stand in a function
// that returns an image. The callers release the image with ReleaseImage.
RgbaImage MakeImage(int32_t w, int32_t h, const PixelFn& fn) {
  RgbaImage image;
  EXPECT_TRUE(ResizeImage(image, w, h));
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      Rgba p = fn(x, y);
      // The four bytes of Rgba lie in the order of the image's pixels and are copied whole. In a
      // picture 32 wide, pixel (1, 2) starts at byte (2 * 32 + 1) * 4 = 260.
      memcpy(image.pixels + (size_t(y) * w + x) * 4, &p, 4);
    }
  return image;
}

// A failed ASSERT here leaves only this helper, and the calling test goes on. Tests also call it
// on a number that already holds a sprite, to replace it.
void MakeSprite(int32_t n, int32_t w, int32_t h, const PixelFn& fn) {
  RgbaImage image = MakeImage(w, h, fn);
  ASSERT_TRUE(Screen->Sprites().SetSpriteFromImage(n, image, -1, false));
  ReleaseImage(image);
}

// Colour values (R | G << 8 | B << 16) of a screen rectangle, rows from the top.
struct Region {
  int32_t x, y, w, h;
  std::vector<uint8_t> px;
  uint32_t At(int32_t sx, int32_t sy) const {
    // glReadPixels delivers the bottom row first, so the row is counted from the end. With y 30
    // and h 11, screen row 30 is stored row 10 and screen row 40 is stored row 0. Nothing checks
    // the range: the point must lie inside the region that was read.
    const uint8_t* p = &px[(size_t(h - 1 - (sy - y)) * w + (sx - x)) * 4];
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
  }
  const uint8_t* Bytes(int32_t sx, int32_t sy) const { return &px[(size_t(h - 1 - (sy - y)) * w + (sx - x)) * 4]; }
};

Region Read(int32_t x, int32_t y, int32_t w, int32_t h) {
  Region r{x, y, w, h, std::vector<uint8_t>(size_t(w) * h * 4)};
  BeginOwnGl();
  glReadBuffer(GL_BACK);
  // Rows must come without padding to fit the buffer. A region 25 wide has rows of 100 bytes,
  // which an alignment of 8 would stretch to 104 and run past the end.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  // GL counts rows from the bottom of the window, so the region's lower edge is what it wants: for
  // y 0 and h 80 that is 480 - 0 - 80 = 400.
  glReadPixels(x, kH - y - h, w, h, GL_RGBA, GL_UNSIGNED_BYTE, r.px.data());
  return r;
}

// Packs in the same byte order as Region::At, without alpha, so the two can be compared directly.
uint32_t Pack(Rgba p) { return uint32_t(p.r) | uint32_t(p.g) << 8 | uint32_t(p.b) << 16; }

// TearDown runs even when an ASSERT has ended the test early, so the sprites in the list are
// deleted and the blend factors put back for the next test.
class Drawing : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(Screen, nullptr);
    Screen->Context().orientation = 0;
    // In the order red, green, blue the key 0x8000FF is 255, 0, 128, the colour that the key test
    // below paints into its picture.
    Screen->Sprites().SetColourKey(0x8000FF);
    Screen->Drawing().Reset2DState();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  void TearDown() override {
    for (int32_t n : used) Screen->Sprites().DeleteSprite(n);
    glBlendFunc(GL_ONE, GL_ZERO);
  }
  // Returns the number, so that a test can register it where it names it. A sprite made without
  // this call stays in the shared table for the tests that follow.
  int32_t Use(int32_t n) {
    used.push_back(n);
    return n;
  }
  std::vector<int32_t> used;
};

// A picture with a different colour at every pixel.
Rgba Pattern(int32_t x, int32_t y) { return {uint8_t(40 + x * 9), uint8_t(30 + y * 11), uint8_t((x * y * 5) & 255), 255}; }

// First of the suite: this program made its window without the program's entry, and the
// platform information still answers "GLEXT:" from the context.
TEST_F(Drawing, GlCommandsAreAnsweredWithoutTheProgramsEntry) {
  EngineString key("GLEXT:glBegin");
  EXPECT_EQ(std::string(PlatformInfo(key).data), "1");
  EngineString missing("GLEXT:glNoSuchFunctionXYZ");
  EXPECT_EQ(std::string(PlatformInfo(missing).data), "0");
}

// A negative size runs back from the given corner, which stays part of the rectangle: y 60 with
// height -6 covers rows 55 to 60. The whole 100 x 80 area is compared, so a pixel too many fails
// just like one too few.
TEST_F(Drawing, FillRectCoversExactlyItsPixels) {
  const struct {
    int32_t x, y, w, h;
    int32_t left, top, right, bottom;  // inclusive
  } cases[] = {
      {20, 30, 15, 7, 20, 30, 34, 36},
      {10, 10, -5, 3, 6, 10, 10, 12},
      {50, 60, 4, -6, 50, 55, 53, 60},
      {70, 20, 1, 1, 70, 20, 70, 20},
  };
  const uint32_t colour = 0x3366CC;
  for (const auto& c : cases) {
    // The cases overlap the same area, so the rectangle before must be gone.
    glClear(GL_COLOR_BUFFER_BIT);
    Screen->Drawing().FillRect(c.x, c.y, c.w, c.h, colour);
    Region r = Read(0, 0, 100, 80);
    for (int32_t y = 0; y < 80; ++y)
      for (int32_t x = 0; x < 100; ++x) {
        bool inside = x >= c.left && x <= c.right && y >= c.top && y <= c.bottom;
        ASSERT_EQ(r.At(x, y), inside ? colour : 0u) << c.x << "," << c.y << " " << c.w << "x" << c.h << " at " << x
                                                    << "," << y;
      }
  }
}

// The same colour must show when a rectangle is filled with it and vanish when a pixel is drawn
// with it. The rectangle therefore has to get round the alpha test and leave it switched on
// afterwards.
TEST_F(Drawing, FillRectWithTheKeyWritesThroughTheAlphaTest) {
  Screen->Drawing().FillRect(5, 5, 4, 4, 0x8000FF);
  EXPECT_EQ(Read(6, 6, 1, 1).At(6, 6), 0x8000FFu);
  EXPECT_TRUE(glIsEnabled(GL_ALPHA_TEST));
  // A pixel of the key colour is dropped by the alpha test.
  Screen->Drawing().DrawPixel(20, 20, 0x8000FF);
  EXPECT_EQ(Read(20, 20, 1, 1).At(20, 20), 0u);
  // A switched-off test is switched on again by the next rectangle, with its old threshold.
  Screen->Drawing().SetAlphaTestThreshold(0.5f);
  // A threshold of 1.0 switches the test off; the 0.5 set just before it must still be the
  // reference value at the end.
  Screen->Drawing().SetAlphaTestThreshold(1.0f);
  EXPECT_FALSE(glIsEnabled(GL_ALPHA_TEST));
  Screen->Drawing().FillRect(30, 30, 2, 2, 0x00FF00);
  EXPECT_TRUE(glIsEnabled(GL_ALPHA_TEST));
  GLfloat ref = 0;
  glGetFloatv(GL_ALPHA_TEST_REF, &ref);
  EXPECT_FLOAT_EQ(ref, 0.5f);
}

TEST_F(Drawing, PointsAndLinesHitExactPixels) {
  const uint32_t c = 0x20C040;
  Screen->Drawing().DrawPixel(3, 4, c);
  Screen->Drawing().DrawPixel(0, 0, c);
  Screen->Drawing().DrawLine(10, 20, 30, 20, c);  // horizontal, both ends
  Screen->Drawing().DrawLine(40, 5, 40, 25, c);   // vertical
  Screen->Drawing().DrawLine(60, 30, 50, 30, c);  // drawn right to left
  Screen->Drawing().DrawLine(70, 10, 70, 10, c);  // one pixel
  Screen->Drawing().DrawLine(80, 40, 90, 50, c);  // diagonal
  // The single pixels come first, then the lines with both ends included, so x 10 to 30 makes 21
  // pixels. The area is compared pixel by pixel against this list, and a stray pixel fails.
  std::vector<std::pair<int, int>> expected = {{3, 4}, {0, 0}, {70, 10}};
  for (int x = 10; x <= 30; ++x) expected.push_back({x, 20});
  for (int y = 5; y <= 25; ++y) expected.push_back({40, y});
  for (int x = 50; x <= 60; ++x) expected.push_back({x, 30});
  for (int i = 0; i <= 10; ++i) expected.push_back({80 + i, 40 + i});
  Region r = Read(0, 0, 100, 60);
  for (int32_t y = 0; y < 60; ++y)
    for (int32_t x = 0; x < 100; ++x) {
      bool on = false;
      for (auto& e : expected) on = on || (e.first == x && e.second == y);
      ASSERT_EQ(r.At(x, y), on ? c : 0u) << x << "," << y;
    }
}

TEST_F(Drawing, UnscaledSpriteAtAnIntegerPositionIsExact) {
  const int32_t s = Use(10);
  MakeSprite(s, 21, 13, Pattern);
  // Texture sides go up to a power of two: 21 becomes 32 and 13 becomes 16. The drawing must
  // therefore use only part of the texture.
  EXPECT_EQ(Screen->Sprites().Record(s).textureWidth, 32);
  EXPECT_EQ(Screen->Sprites().Record(s).textureHeight, 16);
  // At a whole position and natural size the pixel centres fall on texel centres, so linear
  // filtering must give exactly the picture that nearest gives.
  for (bool smooth : {true, false}) {
    glClear(GL_COLOR_BUFFER_BIT);
    Screen->Drawing().SetSmoothFiltering(smooth);
    Screen->Drawing().DrawSprite(s, 37, 21);
    // The region leaves a margin of two pixels around the sprite, which shows a drawing that is
    // shifted or too large.
    Region r = Read(35, 19, 25, 17);
    for (int32_t y = 19; y < 36; ++y)
      for (int32_t x = 35; x < 60; ++x) {
        bool inside = x >= 37 && x < 37 + 21 && y >= 21 && y < 21 + 13;
        ASSERT_EQ(r.At(x, y), inside ? Pack(Pattern(x - 37, y - 21)) : 0u) << smooth << " " << x << "," << y;
      }
  }
}

TEST_F(Drawing, StretchedAndFrameDrawingsMapTexelsToPixels) {
  const int32_t s = Use(11);
  MakeSprite(s, 12, 8, Pattern);
  // With nearest filtering each texel of the 12 x 8 picture fills 2 x 2 pixels, so pixel x shows
  // texel x / 2. Linear filtering would mix neighbours and spoil the exact comparison.
  Screen->Drawing().SetSmoothFiltering(false);
  Screen->Drawing().DrawSpriteStretched(s, 100, 100, 24, 16);
  Region r = Read(100, 100, 24, 16);
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 24; ++x) ASSERT_EQ(r.At(100 + x, 100 + y), Pack(Pattern(x / 2, y / 2))) << x << "," << y;

  // Frames of 4 x 4, three a row: frame 4 is row 1, column 1.
  Screen->Sprites().SetSpriteFrameSize(s, 4, 4);
  glClear(GL_COLOR_BUFFER_BIT);
  Screen->Drawing().DrawSpriteFrame(s, 4, 200, 50);
  Region f = Read(199, 49, 6, 6);
  for (int32_t y = 49; y < 55; ++y)
    for (int32_t x = 199; x < 205; ++x) {
      bool inside = x >= 200 && x < 204 && y >= 50 && y < 54;
      ASSERT_EQ(f.At(x, y), inside ? Pack(Pattern(4 + x - 200, 4 + y - 50)) : 0u) << x << "," << y;
    }
  // No frame size: nothing is drawn.
  Screen->Sprites().SetSpriteFrameSize(s, 0, 4);
  glClear(GL_COLOR_BUFFER_BIT);
  Screen->Drawing().DrawSpriteFrame(s, 0, 200, 50);
  EXPECT_EQ(Read(201, 51, 1, 1).At(201, 51), 0u);
}

TEST_F(Drawing, ColourKeyedSpriteFileIsTransparentWhereKeyed) {
  const int32_t s = Use(12);
  // A BMP (no alpha of its own) with a keyed cross through the middle.
  auto keyed = [](int32_t x, int32_t y) { return x == 7 || y == 5; };
  // The keyed pixels are painted in the key colour and opaque, so it is the loading that has to
  // make them transparent.
  RgbaImage image = MakeImage(16, 11, [&](int32_t x, int32_t y) {
    return keyed(x, y) ? Rgba{255, 0, 128, 255} : Pattern(x, y);
  });
  char dir[] = "/tmp/sprites_gl_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string bmp = std::string(dir) + "/keyed.bmp";
  ASSERT_TRUE(SaveImageFile(bmp.c_str(), image));
  ReleaseImage(image);
  ASSERT_TRUE(Screen->Sprites().LoadSprite(s, bmp.c_str(), int32_t(Screen->Sprites().DrawingColourKey()), false));
  // The file goes as soon as it is loaded, so a failure further down leaves nothing behind in
  // /tmp.
  unlink(bmp.c_str());
  rmdir(dir);
  EXPECT_EQ(Screen->Sprites().Record(s).width, 16);
  EXPECT_EQ(Screen->Sprites().Record(s).height, 11);

  // A grey ground tells a transparent pixel from a black one: the keyed cross has to show
  // 0x505050.
  Screen->Drawing().FillRect(0, 0, 100, 100, 0x505050);
  Screen->Drawing().DrawSprite(s, 20, 30);
  Region r = Read(20, 30, 16, 11);
  for (int32_t y = 0; y < 11; ++y)
    for (int32_t x = 0; x < 16; ++x)
      ASSERT_EQ(r.At(20 + x, 30 + y), keyed(x, y) ? 0x505050u : Pack(Pattern(x, y))) << x << "," << y;
}

// A failed load does not keep the earlier sprite. The number held a 4 x 4 picture and must have
// width 0 and no texture afterwards.
TEST_F(Drawing, MissingAndUnreadableFilesLeaveTheNumberEmpty) {
  const int32_t s = Use(13);
  MakeSprite(s, 4, 4, Pattern);
  EXPECT_FALSE(Screen->Sprites().LoadSprite(s, "/nonexistent/none.png", -1, false));
  EXPECT_EQ(Screen->Sprites().Record(s).width, 0);
  EXPECT_EQ(Screen->Sprites().Record(s).texture, 0u);
  EXPECT_FALSE(Screen->Sprites().LoadSprite(s, "", -1, false));
}

// Where a rotated, scaled sprite lands: pixel centres inside the turned rectangle, skipping
// those within a pixel of its edge.
enum class Cover { Inside, Outside, Edge };
// Turns the pixel's centre back into the sprite's own axes, where the test is against an upright
// rectangle with half sizes hw and hh. At 90 degrees a point 10 above the centre (dy -10) gets lx
// 10, so the sprite's right side points up.
Cover Coverage(double px, double py, double cx, double cy, double hw, double hh, double degrees, double* localX) {
  const double a = degrees * M_PI / 180.0, dx = px + 0.5 - cx, dy = py + 0.5 - cy;
  // Positive angles turn counter-clockwise on a y-down screen.
  const double lx = dx * std::cos(a) - dy * std::sin(a), ly = dx * std::sin(a) + dy * std::cos(a);
  if (localX) *localX = lx;
  // The distance beyond each side, negative inside. With hw 24 a point counts as inside below 23
  // and outside above 25, and the band between is left unjudged because rounding decides it.
  const double ex = std::fabs(lx) - hw, ey = std::fabs(ly) - hh;
  if (ex < -1 && ey < -1) return Cover::Inside;
  if (ex > 1 || ey > 1) return Cover::Outside;
  return Cover::Edge;
}

// Needs a black ground and a sprite made with Halves. Pixels outside must be black, and those
// inside must have the colour of their half, told by the sign of the local x.
void ExpectRotated(const Region& r, double cx, double cy, double hw, double hh, double degrees) {
  int inside = 0;
  for (int32_t y = r.y; y < r.y + r.h; ++y)
    for (int32_t x = r.x; x < r.x + r.w; ++x) {
      double lx = 0;
      Cover c = Coverage(x, y, cx, cy, hw, hh, degrees, &lx);
      if (c == Cover::Edge) continue;
      const uint8_t* p = r.Bytes(x, y);
      if (c == Cover::Outside) {
        ASSERT_EQ(p[0] + p[1] + p[2], 0) << x << "," << y;
        continue;
      }
      if (std::fabs(lx) < 1.5) continue;  // the seam between the halves blends
      ++inside;
      const Rgba want = lx < 0 ? Rgba{220, 40, 30, 255} : Rgba{20, 60, 230, 255};
      ASSERT_NEAR(p[0], want.r, 3) << x << "," << y;
      ASSERT_NEAR(p[1], want.g, 3) << x << "," << y;
      ASSERT_NEAR(p[2], want.b, 3) << x << "," << y;
    }
  // Guards against a check that skipped nearly everything. The smallest case, zoom 0.75, has half
  // sizes 12 and 7.5 and leaves about 19 x 13 = 247 pixels to judge.
  EXPECT_GT(inside, 100);
}

// In a sprite 32 wide the colours meet in the middle, so a turn by the wrong sign or a mirrored
// picture shows up as swapped colours.
Rgba Halves(int32_t x, int32_t) { return x < 16 ? Rgba{220, 40, 30, 255} : Rgba{20, 60, 230, 255}; }

TEST_F(Drawing, RotatedZoomedSpriteCoversTheTurnedRectangle) {
  const int32_t s = Use(14);
  MakeSprite(s, 32, 20, Halves);
  const struct {
    float angle, zoom;
  } cases[] = {{30.0f, 1.5f}, {-75.0f, 1.0f}, {180.0f, 0.75f}, {90.0f, 2.0f}};
  for (const auto& c : cases) {
    glClear(GL_COLOR_BUFFER_BIT);
    Screen->Drawing().DrawSpriteRotoZoom(s, 200, 150, c.angle, c.zoom);
    SCOPED_TRACE(testing::Message() << "angle " << c.angle << " zoom " << c.zoom);
    // The sprite turns and grows about its centre, which stays where the plain drawing would have
    // it: 200 + 32 / 2 = 216 and 150 + 20 / 2 = 160. Zoom only scales the half sizes.
    ExpectRotated(Read(150, 100, 132, 120), 216, 160, 16 * c.zoom, 10 * c.zoom, c.angle);
  }
  // The frame form computes its corners itself and must land on the same place.
  Screen->Sprites().SetSpriteFrameSize(s, 32, 20);
  glClear(GL_COLOR_BUFFER_BIT);
  Screen->Drawing().DrawSpriteFrameRotoZoom(s, 0, 200, 150, 30.0f, 1.5f);
  ExpectRotated(Read(150, 100, 132, 120), 216, 160, 24, 15, 30.0);
}

TEST_F(Drawing, AdditiveAndTranslucentModesBlendAsTheFormula) {
  const int32_t s = Use(15);
  const Rgba src{200, 120, 40, 255};
  MakeSprite(s, 16, 16, [&](int32_t, int32_t) { return src; });
  const Rgba dst{60, 180, 90, 255};
  const uint32_t srcColour = Pack(src);
  for (bool additive : {true, false})
    for (float a : {0.25f, 0.5f, 0.8f}) {
      // The round before left blending and alpha changed, and the ground must go down as a solid
      // colour.
      Screen->Drawing().Reset2DState();
      Screen->Drawing().FillRect(0, 0, 64, 32, Pack(dst));
      GlSetCached(kCacheBlend, true);
      glBlendFunc(GL_SRC_ALPHA, additive ? GL_ONE : GL_ONE_MINUS_SRC_ALPHA);
      Screen->Drawing().SetAlpha(a);
      glColor4f(1, 1, 1, a);
      Screen->Drawing().FillRect(0, 0, 16, 16, srcColour);
      Screen->Drawing().DrawSprite(s, 32, 0);
      // The rectangle's alpha passes through a byte, the sprite's stays a float. For 0.25 the
      // rectangle gets 63 / 255, about 0.247, and the expected value has to use that.
      const double rectAlpha = double(uint8_t(a * 255.0f)) / 255.0;
      Region r = Read(0, 0, 64, 32);
      // One point inside the rectangle at 0 to 15 and one inside the sprite at 32 to 47, each with
      // its own alpha.
      for (auto [x, y, al] : {std::tuple{8, 8, rectAlpha}, std::tuple{40, 8, double(a)}}) {
        const uint8_t* p = r.Bytes(x, y);
        const uint8_t s3[3] = {src.r, src.g, src.b}, d3[3] = {dst.r, dst.g, dst.b};
        for (int k = 0; k < 3; ++k) {
          // At alpha 0.5 translucent red is 60 * 0.5 + 200 * 0.5 = 130. Additive green at 0.8 is
          // 180 + 120 * 0.8 = 276, which stops at 255.
          double want = additive ? std::min(255.0, d3[k] + s3[k] * al) : d3[k] * (1 - al) + s3[k] * al;
          ASSERT_NEAR(p[k], want, 1.0) << (additive ? "additive " : "translucent ") << a << " x " << x << " k " << k;
        }
      }
      // Outside the drawings the background stays.
      EXPECT_EQ(r.At(20, 20), Pack(dst));
    }
}

TEST_F(Drawing, PolygonBatchesFillStripAndTexture) {
  // A white fan square: no vertex colours, no dithering.
  Screen->Drawing().BeginPolygon(-1, 0);
  Screen->Drawing().AddPolygonVertex(10, 10, 0, 0, 0xFFFFFF);
  Screen->Drawing().AddPolygonVertex(20, 10, 0, 0, 0xFFFFFF);
  Screen->Drawing().AddPolygonVertex(20, 20, 0, 0, 0xFFFFFF);
  Screen->Drawing().AddPolygonVertex(10, 20, 0, 0, 0xFFFFFF);
  Screen->Drawing().EndPolygon();
  // A batch of white vertices stays uncoloured and can be drawn with the current colour alone; the
  // red strips below set the mark to 1.
  EXPECT_EQ(PolygonColoured, 0);
  EXPECT_FALSE(glIsEnabled(GL_DITHER));
  {
    Region r = Read(8, 8, 14, 14);
    for (int32_t y = 8; y < 22; ++y)
      for (int32_t x = 8; x < 22; ++x)
        ASSERT_EQ(r.At(x, y), (x >= 10 && x < 20 && y >= 10 && y < 20) ? 0xFFFFFFu : 0u) << x << "," << y;
  }

  // Two strips joined by degenerate triangles; the gap between them stays empty.
  Screen->Drawing().BeginPolygon(-1, 2);
  const float a[3][2] = {{30, 10}, {30, 20}, {40, 10}};
  const float b[3][2] = {{50, 10}, {50, 20}, {60, 10}};
  for (auto& v : a) Screen->Drawing().AddPolygonVertex(v[0], v[1], 0, 0, 0x0000FF);
  Screen->Drawing().NewPolygonStrip();
  Screen->Drawing().NewPolygonStrip();
  for (auto& v : b) Screen->Drawing().AddPolygonVertex(v[0], v[1], 0, 0, 0x0000FF);
  // The join repeats the last vertex of the first strip and doubles the first vertex of the next,
  // so the triangles between them have no area: 3 + 1 + 1 + 3 = 8 vertices. The second call of
  // NewPolygonStrip must add no further join.
  const float order[8][2] = {{30, 10}, {30, 20}, {40, 10}, {40, 10}, {50, 10}, {50, 10}, {50, 20}, {60, 10}};
  ASSERT_EQ(PolygonVertices.count, 8);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(PolygonVertices[i].x, order[i][0]) << i;
    EXPECT_EQ(PolygonVertices[i].y, order[i][1]) << i;
  }
  Screen->Drawing().EndPolygon();
  EXPECT_EQ(PolygonColoured, 1);
  EXPECT_FALSE(glIsEnabled(GL_DITHER));
  Screen->Drawing().EndPolygon();  // the batch is kept: drawing it again is harmless
  EXPECT_EQ(PolygonVertices.count, 8);
  {
    Region r = Read(30, 10, 31, 10);
    EXPECT_EQ(r.At(31, 12), 0x0000FFu);
    EXPECT_EQ(r.At(51, 12), 0x0000FFu);
    EXPECT_EQ(r.At(45, 12), 0u);
  }

  // Texel coordinates from the image's top-left corner map like a plain sprite.
  const int32_t s = Use(16);
  MakeSprite(s, 12, 9, Pattern);
  glClear(GL_COLOR_BUFFER_BIT);
  Screen->Drawing().BeginPolygon(s, 1);
  // Two triangles sharing a diagonal, each vertex as x, y, u, v. The texture coordinates are whole
  // texels counted from the top, so the 12 x 9 picture must come out pixel for pixel.
  const float quad[6][4] = {{100, 50, 0, 0}, {112, 50, 12, 0}, {112, 59, 12, 9},
                            {100, 50, 0, 0}, {112, 59, 12, 9}, {100, 59, 0, 9}};
  for (auto& v : quad) Screen->Drawing().AddPolygonVertex(v[0], v[1], v[2], v[3], 0xFFFFFF);
  Screen->Drawing().EndPolygon();
  Region r = Read(100, 50, 12, 9);
  for (int32_t y = 0; y < 9; ++y)
    for (int32_t x = 0; x < 12; ++x) ASSERT_EQ(r.At(100 + x, 50 + y), Pack(Pattern(x, y))) << x << "," << y;
}

TEST_F(Drawing, ReadPixelReturnsTheDrawnColourInEveryOrientation) {
  // Both ways of reading back are forced in turn, so the context's own choice is kept here and
  // restored at the end.
  const uint8_t bgra = Screen->Context().bgraReadback;
  for (uint8_t readBgra : {uint8_t(0), uint8_t(1)})
    for (int32_t o = 0; o < 4; ++o) {
      Screen->Context().orientation = o;
      // The viewport is set again after the orientation changes, so that the pixel is drawn and
      // read under the new one.
      Screen->Window().SetViewport(0, 0, 0, 0);
      glClear(GL_COLOR_BUFFER_BIT);
      Screen->Context().bgraReadback = readBgra;
      // The three bytes differ, so swapped channels are noticed: 0x123456 for orientation 0,
      // 0x133557 for 1.
      const uint32_t c = 0x123456 + uint32_t(o) * 0x10101;
      Screen->Drawing().DrawPixel(17, 301, c);
      EXPECT_EQ(Screen->Drawing().ReadPixel(17, 301), c) << "orientation " << o << " bgra " << int(readBgra);
      EXPECT_EQ(Screen->Drawing().ReadPixel(18, 301), 0u);
    }
  Screen->Context().bgraReadback = bgra;
  Screen->Context().orientation = 0;
  Screen->Window().SetViewport(0, 0, 0, 0);
}

TEST_F(Drawing, SetClearColourClearsAtOnceOrStopsClearing) {
  Screen->Drawing().SetClearColour(0x0080FF);
  EXPECT_EQ(Screen->Drawing().AutoClear(), 1);
  EXPECT_EQ(Read(300, 200, 1, 1).At(300, 200), 0x0080FFu);
  // -1 stops the automatic clearing and must leave the picture alone. 0 is a real colour, black,
  // and switches the clearing on again.
  Screen->Drawing().SetClearColour(-1);
  EXPECT_EQ(Screen->Drawing().AutoClear(), 0);
  EXPECT_EQ(Read(300, 200, 1, 1).At(300, 200), 0x0080FFu);
  Screen->Drawing().SetClearColour(0);
  EXPECT_EQ(Screen->Drawing().AutoClear(), 1);
}

TEST_F(Drawing, SpriteNumbersOutsideTheTableAreIgnored) {
  // One below the table, the first number past its end, and one so large that an offset computed
  // from it would land far outside.
  for (int32_t n : {-1, kSpriteCount, 1 << 30}) {
    Screen->Drawing().DrawSprite(n, 0, 0);
    Screen->Drawing().DrawSpriteStretched(n, 0, 0, 5, 5);
    Screen->Drawing().DrawSpriteRotoZoom(n, 0, 0, 10, 2);
    Screen->Drawing().DrawSpriteFrame(n, 0, 0, 0);
    Screen->Drawing().DrawSpriteFrameStretched(n, 0, 0, 0, 5, 5);
    Screen->Drawing().DrawSpriteFrameRotoZoom(n, 0, 0, 0, 5, 1);
    Screen->Drawing().DrawSpriteBillboard(n, 0, 0, 0, 1);
    Screen->Sprites().DeleteSprite(n);
    EXPECT_FALSE(Screen->Sprites().SetSpriteFromImage(n, RgbaImage{}, -1, false));
  }
  Screen->Drawing().BeginPolygon(kSpriteCount + 5, 0);
  // A polygon that asks for a sprite outside the table becomes an untextured one and does not keep
  // the number.
  EXPECT_EQ(CurrentTextureSprite, -1);
  EXPECT_EQ(Read(0, 0, 1, 1).At(0, 0), 0u);
}

TEST_F(Drawing, TextureSizesNamesAndTheSizeLimit) {
  const int32_t s = Use(17);
  MakeSprite(s, 1, 1, Pattern);
  // 16 is the smallest side. The 1 x 1 picture then uses a sixteenth of the texture each way,
  // which is what uMax and vMax say.
  EXPECT_EQ(Screen->Sprites().Record(s).textureWidth, 16);
  EXPECT_EQ(Screen->Sprites().Record(s).textureHeight, 16);
  EXPECT_FLOAT_EQ(Screen->Sprites().Record(s).uMax, 1.0f / 16);
  EXPECT_FLOAT_EQ(Screen->Sprites().Record(s).vMax, 1.0f / 16);
  // One pixel over 16 doubles the width only; the two sides are rounded separately.
  MakeSprite(s, 17, 16, Pattern);
  EXPECT_EQ(Screen->Sprites().Record(s).textureWidth, 32);
  EXPECT_EQ(Screen->Sprites().Record(s).textureHeight, 16);
  EXPECT_NE(Screen->Sprites().Record(s).mipmappedTexture, 0u);

  // An upload into a named texture keeps the name.
  RgbaImage image = MakeImage(5, 5, Pattern);
  // Name 0 asks for a new texture. From then on the later uploads must reuse the name, and a
  // refused one must not change it either.
  GLuint name = 0;
  ASSERT_TRUE(CreateTextureFromImage(image, 0, 0, 0, 0, name, nullptr, false, true));
  const GLuint first = name;
  ASSERT_TRUE(CreateTextureFromImage(image, 1, 1, 3, 2, name, nullptr, false, true));
  EXPECT_EQ(name, first);
  // An empty region touches nothing.
  EXPECT_FALSE(CreateTextureFromImage(image, 5, 0, 0, 0, name, nullptr, false, true));
  EXPECT_EQ(name, first);
  // This texture belongs to no sprite number, so TearDown would not delete it.
  glDeleteTextures(1, &name);
  ReleaseImage(image);

  // Never-used numbers delete into the empty form.
  const int32_t fresh = Use(18);
  Screen->Sprites().DeleteSprite(fresh);
  EXPECT_EQ(Screen->Sprites().Record(fresh).textureWidth, -1);
  EXPECT_EQ(Screen->Sprites().Record(fresh).textureHeight, -1);
  EXPECT_FLOAT_EQ(Screen->Sprites().Record(fresh).uMax, 1.0f);

  // Wider than the texture limit: refused, not cut.
  GLint limit = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limit);
  ASSERT_GT(limit, 0);
  // One row is enough to pass the limit and keeps the image small. The number held a good sprite
  // before, and the refusal must empty it.
  RgbaImage wide = MakeImage(limit + 1, 1, Pattern);
  EXPECT_FALSE(Screen->Sprites().SetSpriteFromImage(s, wide, -1, false));
  ReleaseImage(wide);
  EXPECT_EQ(Screen->Sprites().Record(s).width, 0);
  EXPECT_EQ(Screen->Sprites().Record(s).texture, 0u);
}

TEST_F(Drawing, MipmapLevelsAverageTheLevelAbove) {
  const int32_t s = Use(19);
  MakeSprite(s, 32, 16, Pattern);
  // The sprite has a second texture for its mipmaps, separate from the one that plain drawing
  // uses.
  glBindTexture(GL_TEXTURE_2D, Screen->Sprites().Record(s).mipmappedTexture);
  GLint w0 = 0, h0 = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w0);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h0);
  EXPECT_EQ(w0, 16);  // the chain starts from the square of the shorter side
  EXPECT_EQ(h0, 16);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  std::vector<uint8_t> above(16 * 16 * 4);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, above.data());
  // The sides run 8, 4, 2, 1 for levels 1 to 4; halving 1 gives 0 and ends the loop.
  for (int level = 1, side = 8; side >= 1; ++level, side /= 2) {
    GLint w = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &w);
    ASSERT_EQ(w, side) << level;
    std::vector<uint8_t> got(size_t(side) * side * 4), want(got.size());
    glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, got.data());
    // Halves the level read back before it, whose side is twice this one. Since the next round
    // starts from what GL holds, a wrong level is reported where it first occurs.
    DownsampleMipmapLevel(above.data(), side * 2, want.data());
    ASSERT_EQ(got, want) << level;
    above = got;
  }
}

TEST_F(Drawing, AlphaMasksComeFromTheTextureAndDecideCollisions) {
  // With the ring at 100, its hole covers 105 to 114. A block at 109 covers 109 and 110 and
  // touches nothing solid, one at 103, 109 lies on the ring, one at 99 shares just pixel (100,
  // 100), and one at 98 ends at 99.
  const int32_t a = Use(20), b = Use(21);
  // a: a ring (hole in the middle); b: a 2 x 2 solid block.
  MakeSprite(a, 20, 20, [](int32_t x, int32_t y) {
    bool hole = x >= 5 && x < 15 && y >= 5 && y < 15;
    return Rgba{255, 255, 255, uint8_t(hole ? 0 : 255)};
  });
  MakeSprite(b, 2, 2, [](int32_t, int32_t) { return Rgba{9, 9, 9, 255}; });
  EXPECT_FALSE(Screen->Sprites().SpritesCollide(a, b, 100, 100, 109, 109));  // inside the hole
  EXPECT_TRUE(Screen->Sprites().SpritesCollide(a, b, 100, 100, 103, 109));   // on the ring
  EXPECT_TRUE(Screen->Sprites().SpritesCollide(a, b, 100, 100, 99, 99));     // one shared pixel
  EXPECT_FALSE(Screen->Sprites().SpritesCollide(a, b, 100, 100, 98, 98));    // corners touch
  ASSERT_TRUE(Screen->Sprites().HasAlphaMask(a));
  // Deleting frees the mask.
  Screen->Sprites().DeleteSprite(b);
  EXPECT_FALSE(Screen->Sprites().HasAlphaMask(b));
}

TEST_F(Drawing, SpriteBillboardFacesTheCamera) {
  const int32_t s = Use(22);
  MakeSprite(s, 32, 32, [](int32_t, int32_t) { return Rgba{250, 200, 10, 255}; });
  // Identity model-view over the 2D projection: right is +x, up is +y (down the screen).
  Screen->Drawing().DrawSpriteBillboard(s, 100, 100, 0, 2.0f);
  Region r = Read(70, 90, 60, 50);
  EXPECT_EQ(r.At(90, 110), 0x0AC8FAu);
  EXPECT_EQ(r.At(114, 130), 0x0AC8FAu);
  EXPECT_EQ(r.At(80, 110), 0u);   // half-width 16 x ... from x 84
  EXPECT_EQ(r.At(120, 110), 0u);  // ... to x 116
  EXPECT_EQ(r.At(100, 96), 0u);   // stands on P
  EXPECT_EQ(r.At(100, 134), 0u);  // 64 high
}

TEST_F(Drawing, TextBillboardsUseTheRendererMatrices) {
  // The sprite number from which font 3 takes its picture. The sheet has 16 cells across and 8
  // down, so 128 x 64 makes cells of 8 x 8.
  const int32_t font = 65504 + 3;
  Use(font);
  MakeSprite(font, 128, 64, [](int32_t, int32_t) { return Rgba{255, 255, 255, 255}; });
  Lumivane3D renderer(Screen);
  // Flat text at the projected point: identity matrices put (0, 0, 0) at the viewport centre.
  GlSetCached(kCacheCullFace, true);
  Screen->Text().PrintTextBillboard(3, "AB", 0, 0, 0, 0);
  EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));  // put back
  // Two cells are 16 pixels wide and are centred on x 320, so they run from 312 to 327: 313 and
  // 326 are lit, 310 and 330 are not.
  Region r = Read(300, 225, 40, 20);
  EXPECT_EQ(r.At(313, 234), 0xFFFFFFu);
  EXPECT_EQ(r.At(326, 239), 0xFFFFFFu);
  EXPECT_EQ(r.At(310, 236), 0u);
  EXPECT_EQ(r.At(330, 236), 0u);
  EXPECT_EQ(r.At(320, 242), 0u);

  // A point whose w is 0 draws nothing and leaves culling as it was.
  glClear(GL_COLOR_BUFFER_BIT);
  float flat[16];
  for (int i = 0; i < 16; ++i) flat[i] = renderer.Viewer().Projection()[i];
  // For the point (0, 0, 0) with an identity view, w is the last element of the projection.
  // Setting it to 0 makes the division by w impossible, so the text has to be given up.
  flat[15] = 0.0f;
  renderer.Viewer().SetMatrices(flat, renderer.Viewer().View());
  Screen->Text().PrintTextBillboard(3, "AB", 0, 0, 0, 0);
  EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
  EXPECT_EQ(Read(313, 234, 1, 1).At(313, 234), 0u);
  // Switched off through the cache, so that the engine's record of the state and GL stay in step
  // for the tests that follow.
  GlSetCached(kCacheCullFace, false);

  // Camera-facing quads: 8 units a cell with size 1, centred on P.
  Screen->Text().PrintTextBillboard(3, "AB", 100, 100, 0, 1.0f);
  // Here the text is part of the scene: two cells of 8 units around x 100 reach from 92 to 108 and
  // downwards from y 100 to 108.
  Region q = Read(80, 90, 40, 30);
  EXPECT_EQ(q.At(93, 101), 0xFFFFFFu);
  EXPECT_EQ(q.At(106, 107), 0xFFFFFFu);
  EXPECT_EQ(q.At(90, 104), 0u);
  EXPECT_EQ(q.At(109, 104), 0u);
  EXPECT_EQ(q.At(100, 109), 0u);
  EXPECT_EQ(Screen->Context().cameraView, renderer.Viewer().View());
}


// The part of a texture that one frame takes. The picture's bottom row lies at v 0, so vLow
// belongs to the frame's lower edge on the screen.
struct FrameCoords {
  float uLow, uHigh, vLow, vHigh;
};

// What the sprite drawings put on the screen, drawn the plain way: each sprite its own
// immediate quad or triangle fan with the texture bound and filtered for it.
struct PlainSpriteDrawing {
  // Frames count from the top left, v from the bottom. A 48 x 48 picture in a 64 x 64 texture with
  // 8 x 8 frames has 6 a row, so frame 7 is row 1, column 1: uLow 8 / 64 = 0.125 and vLow (48 -
  // 16) / 64 = 0.5. The frame width must not be 0. A frame wider than the picture gives perRow 0
  // and is taken as row 0, which avoids a second division by zero.
  static FrameCoords Frame(const SpriteRecord& r, int32_t n) {
    const int32_t fw = r.frameWidth, fh = r.frameHeight, perRow = r.width / fw;
    const int32_t row = perRow ? n / perRow : 0, column = perRow ? n % perRow : n;
    const float tw = float(r.textureWidth), th = float(r.textureHeight);
    FrameCoords f;
    f.uLow = float(column) * float(fw) / tw;
    f.uHigh = f.uLow + float(fw) / tw;
    f.vLow = (float(r.height) - float(fh) * float(row + 1)) / th;
    f.vHigh = f.vLow + float(fh) / th;
    return f;
  }
  // The filter is a property of the texture that is bound, so the binding has to come first.
  static void Bind(int32_t s) {
    Screen->Sprites().BindSpriteTexture(s, -1, false, nullptr);
    Screen->Drawing().ApplySmoothFiltering();
  }
  // Takes the colour that is current, which is why the flat drawings put white with the drawing
  // alpha back when they are done. The upper screen edge gets v1, the top of the picture.
  static void Quad(int32_t x, int32_t y, int32_t w, int32_t h, float u0, float u1, float v0, float v1) {
    glBegin(GL_QUADS);
    glTexCoord2f(u1, v1);
    glVertex2i(x + w, y);
    glTexCoord2f(u0, v1);
    glVertex2i(x, y);
    glTexCoord2f(u0, v0);
    glVertex2i(x, y + h);
    glTexCoord2f(u1, v0);
    glVertex2i(x + w, y + h);
    glEnd();
  }
  static void Sprite(int32_t s, int32_t x, int32_t y) {
    const SpriteRecord& r = Screen->Sprites().Record(s);
    Bind(s);
    Quad(x, y, r.width, r.height, 0.0f, r.uMax, 0.0f, r.vMax);
  }
  static void Stretched(int32_t s, int32_t x, int32_t y, int32_t w, int32_t h) {
    const SpriteRecord& r = Screen->Sprites().Record(s);
    Bind(s);
    const float fx = float(x), fy = float(y), fw = float(w), fh = float(h);
    // Four vertices of x, y, u, v. The order of the corners fixes how the quad is cut into
    // triangles, and with it the interpolated coordinates.
    const float quad[16] = {fx, fy + fh, 0, 0, fx + fw, fy + fh, r.uMax, 0, fx + fw, fy, r.uMax, r.vMax, fx, fy, 0, r.vMax};
    Screen->Drawing().DrawQuadArray(quad);
  }
  static void Frame(int32_t s, int32_t n, int32_t x, int32_t y) {
    const SpriteRecord& r = Screen->Sprites().Record(s);
    const FrameCoords f = Frame(r, n);
    Bind(s);
    Quad(x, y, r.frameWidth, r.frameHeight, f.uLow, f.uHigh, f.vLow, f.vHigh);
  }
  static void FrameStretched(int32_t s, int32_t n, int32_t x, int32_t y, int32_t w, int32_t h) {
    const SpriteRecord& r = Screen->Sprites().Record(s);
    const FrameCoords f = Frame(r, n);
    Bind(s);
    // The far edges reach 0.1 further. With x 10 and w 20 the edge is at 30.1, still short of the
    // centre of pixel 30 at 30.5, so no pixel is added, but the texels shift slightly and the
    // pictures would differ without it.
    const float fx = float(x), fy = float(y), far = float(x) + float(w) + 0.1f, low = float(y) + float(h) + 0.1f;
    const float quad[16] = {fx, fy, f.uLow, f.vHigh, fx, low, f.uLow, f.vLow, far, low, f.uHigh, f.vLow, far, fy, f.uHigh, f.vHigh};
    Screen->Drawing().DrawQuadArray(quad);
  }
  static void FrameRotoZoom(int32_t s, int32_t n, int32_t x, int32_t y, float angle, float zoom) {
    const SpriteRecord& r = Screen->Sprites().Record(s);
    const FrameCoords f = Frame(r, n);
    Bind(s);
    const int32_t fw = r.frameWidth, fh = r.frameHeight;
    const float tw = float(r.textureWidth), th = float(r.textureHeight);
    // The coordinates start and end half a texel inside the frame, 0.5 to 7.5 for a frame 8 wide,
    // so that linear filtering does not reach into the neighbouring frame.
    const float uLeft = f.uLow + 0.5f / tw, uRight = uLeft + float(fw) / tw - 1.0f / tw;
    const float vBottom = f.vLow + 0.5f / th, vTop = vBottom + float(fh) / th - 1.0f / th;
    const float hw = float(fw) * zoom * 0.5f, hh = float(fh) * zoom * 0.5f;
    // The halves are whole numbers, so a frame 21 wide turns about x + 10 and not x + 10.5.
    const float cx = float(x + fw / 2), cy = float(y + fh / 2);
    const float S = std::sin(angle * 0.017453292f), C = std::cos(angle * 0.017453292f);
    const float quad[16] = {cx - C * hw - S * hh, cy - C * hh + S * hw, uLeft,  vTop,
                            cx - C * hw + S * hh, cy + C * hh + S * hw, uLeft,  vBottom,
                            cx + C * hw + S * hh, cy + C * hh - S * hw, uRight, vBottom,
                            cx + C * hw - S * hh, cy - C * hh - S * hw, uRight, vTop};
    Screen->Drawing().DrawQuadArray(quad);
  }
};

// What the flat drawings put on the screen, drawn the plain way: each its own draw, with the
// pixel offset in the projection, the line's last pixel a point, a polygon from the batch's
// own vertices.
struct PlainFlatDrawing {
  // Alpha comes from the engine and not from the colour value, because it depends on the colour:
  // the key colour has to be one that the alpha test drops.
  static void Colour(uint32_t c) {
    glColor4ub(uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), Screen->Drawing().DrawingAlphaFor(c));
  }
  // Calls come in pairs, since true pushes the projection and false pops it, and that stack is
  // shallow. Whole coordinates lie on the corner between pixels; the shift moves them off it, so
  // rounding cannot pick the wrong pixel. The model-view matrix is left as the current one.
  static void Offset(bool on) {
    glMatrixMode(GL_PROJECTION);
    if (on) {
      glPushMatrix();
      glTranslatef(0.375f, 0.375f, 0.0f);
    } else {
      glPopMatrix();
    }
    glMatrixMode(GL_MODELVIEW);
  }
  static void Untextured() {
    Screen->Sprites().BindSpriteTexture(-1, -1, false, nullptr);
    BeginOwnGl();
  }
  static void Pixel(int32_t x, int32_t y, uint32_t c) {
    Untextured();
    Colour(c);
    Offset(true);
    glBegin(GL_POINTS);
    glVertex2i(x, y);
    glEnd();
    Offset(false);
    glColor4f(1, 1, 1, Screen->Drawing().Alpha());
  }
  static void Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t c) {
    Untextured();
    Colour(c);
    Offset(true);
    glBegin(GL_LINES);
    glVertex2i(x1, y1);
    glVertex2i(x2, y2);
    glEnd();
    // GL leaves out the last pixel of a line: from 10 to 30 it fills 10 to 29. A line whose ends
    // are equal draws nothing by itself, and the point is then its only pixel.
    glBegin(GL_POINTS);
    glVertex2i(x2, y2);
    glEnd();
    Offset(false);
    glColor4f(1, 1, 1, Screen->Drawing().Alpha());
  }
  static void Rect(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t c) {
    float fx = float(x), fy = float(y), fw = float(w), fh = float(h);
    // For x 10 and w -5 the left edge becomes 10 - 5 + 1 = 6 and the width 5, so the columns are 6
    // to 10 and the given corner is kept.
    if (w < 0) fx = float(x + w + 1), fw = -fw;
    if (h < 0) fy = float(y + h + 1), fh = -fh;
    // With the test on, a rectangle in the key colour would be dropped. Setting the threshold to
    // its own value at the end puts the test back as it was.
    if (c == Screen->Sprites().DrawingColourKey()) GlSetCached(kCacheAlphaTest, false);
    Untextured();
    Colour(c);
    Offset(true);
    const float quad[8] = {fx, fy + fh, fx + fw, fy + fh, fx + fw, fy, fx, fy};
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(2, GL_FLOAT, 8, quad);
    glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
    // The pointer refers to a local array. It must be switched off before the function returns, or
    // a later array drawing would read memory that is gone.
    glDisableClientState(GL_VERTEX_ARRAY);
    Offset(false);
    glColor4f(1, 1, 1, Screen->Drawing().Alpha());
    Screen->Drawing().SetAlphaTestThreshold(Screen->Drawing().AlphaTestThreshold());
  }
  // The whole text as one triangle strip, as the text drawing lays it out.
  static void Text(int32_t f, const char* text, float x, float y, bool proportional) {
    const int32_t n = kFirstFontSprite + f;
    const SpriteRecord& r = Screen->Sprites().Record(n);
    Screen->Sprites().BindSpriteTexture(n, -1, false, nullptr);
    BeginOwnGl();
    // The sheet is cut into 8 rows of cells, and the position is rounded up to a whole pixel, so
    // 10.2 starts at 11.
    const float H = float(r.height >> 3), dv = r.vMax / 8.0f, Y = std::ceil(y);
    float X = std::ceil(x);
    glBegin(GL_TRIANGLE_STRIP);
    for (const char* p = text; *p; ++p) {
      // Codes wrap into the 128 cells: 200 becomes 72. Code 128 becomes 0 and ends the text just
      // as the terminator does.
      const int32_t c = uint8_t(*p) % 128;
      if (c == 0) break;
      const GlyphMetrics& g = Screen->Text().Glyph(f, c);
      // For "A", code 65, the cell is column 1 of row 4. Rows count from the top of the sheet and
      // v from the bottom, so its lower edge is at (7 - 4) = 3 cell heights.
      const float u0 = proportional ? g.u0 : float(c % 16) * r.uMax / 16.0f;
      const float u1 = proportional ? g.u1 : u0 + r.uMax / 16.0f;
      const float a = proportional ? float(g.width) : float(r.width >> 4);
      const float vBottom = dv * float(7 - c / 16), vTop = vBottom + dv;
      // A glyph ends with the two points at its right edge, and the next one starts with the same
      // two places. The triangles between them have no width, so one strip carries the whole text
      // although the texture coordinates jump.
      glTexCoord2f(u0, vBottom), glVertex2f(X, Y + H);
      glTexCoord2f(u0, vTop), glVertex2f(X, Y);
      glTexCoord2f(u1, vBottom), glVertex2f(X + a, Y + H);
      glTexCoord2f(u1, vTop), glVertex2f(X + a, Y);
      X += a;
    }
    glEnd();
  }
  // The polygon batch the engine built, drawn from its own vertex records.
  static void Polygon() {
    const bool textured = CurrentTextureSprite >= 0;
    Screen->Sprites().BindSpriteTexture(CurrentTextureSprite, -1, false, nullptr);
    if (textured) Screen->Drawing().ApplySmoothFiltering();
    // An alpha other than 1 also needs the vertex colours, because they carry it. A white, opaque
    // batch is drawn with the current colour.
    const bool coloured = PolygonColoured || Screen->Drawing().Alpha() != 1.0f;
    if (coloured) GlSetCached(kCacheDither, true);
    BeginOwnGl();
    const PolygonVertex* v = PolygonVertices.data;
    glEnableClientState(GL_VERTEX_ARRAY);
    // Position, texture coordinates and colour lie together in one record, so the three pointers
    // share the stride and differ only in where they start.
    glVertexPointer(2, GL_FLOAT, sizeof(PolygonVertex), &v->x);
    if (textured) {
      glEnableClientState(GL_TEXTURE_COORD_ARRAY);
      glTexCoordPointer(2, GL_FLOAT, sizeof(PolygonVertex), &v->u);
    }
    if (coloured) {
      glShadeModel(GL_SMOOTH);
      glEnableClientState(GL_COLOR_ARRAY);
      glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(PolygonVertex), &v->r);
    }
    // PolygonMode is the index: 0 fan, 1 separate triangles, 2 strip. Nothing checks it here, so
    // it must be one of these.
    static const GLenum kModes[3] = {GL_TRIANGLE_FAN, GL_TRIANGLES, GL_TRIANGLE_STRIP};
    glDrawArrays(kModes[PolygonMode], 0, PolygonVertices.count);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    if (coloured) {
      // GL does not define the current colour after a drawing with a colour array, so it is set
      // again for what comes next.
      glColor4f(1, 1, 1, Screen->Drawing().Alpha());
      glDisableClientState(GL_COLOR_ARRAY);
      glShadeModel(GL_FLAT);
      GlSetCached(kCacheDither, false);
    }
  }
};

// How a scene's drawings reach GL: as the engine batches them, each one drawn at once, or the
// plain ways above.
enum class SpritePath { Batched, FlushedEach, Plain };

// Draws one fixed scene by the path asked for and returns the pixels of the whole window. The
// scene comes from a seed that starts at the same value in each call, so the paths differ only in
// how the drawings reach GL.
std::vector<uint8_t> MixedScene(SpritePath path, const int32_t sheets[4], int32_t font) {
  uint32_t seed = 99;
  // A small generator that wraps at 32 bits. It drops the lowest 8 bits, which repeat soonest in
  // such a generator. The number of calls per step must not depend on the path, or the scenes
  // would drift apart.
  auto next = [&seed](uint32_t n) { return ((seed = seed * 1664525u + 1013904223u) >> 8) % n; };
  Screen->Drawing().Reset2DState();
  glClearColor(0.1f, 0.2f, 0.3f, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  const bool plain = path == SpritePath::Plain;
  auto after = [&] {
    if (path == SpritePath::FlushedEach) Screen->Drawing().FlushSprites();
  };
  auto fillRect = [&](int32_t x, int32_t y, int32_t w, int32_t h, uint32_t c) {
    plain ? PlainFlatDrawing::Rect(x, y, w, h, c) : Screen->Drawing().FillRect(x, y, w, h, c);
  };
  auto line = [&](int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t c) {
    plain ? PlainFlatDrawing::Line(x1, y1, x2, y2, c) : Screen->Drawing().DrawLine(x1, y1, x2, y2, c);
  };
  auto text = [&](const char* t, int32_t x, int32_t y, bool proportional) {
    plain ? PlainFlatDrawing::Text(font, t, float(x), float(y), proportional)
          : Screen->Text().PrintText(font, t, float(x), float(y), 0, proportional);
  };
  // The engine gathers the vertices in every path and only the drawing differs. As separate
  // triangles the six vertices make two; as a strip they are split after the third.
  auto polygon = [&](int32_t s, int32_t mode, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t c) {
    Screen->Drawing().BeginPolygon(s, mode);
    Screen->Drawing().AddPolygonVertex(float(x), float(y), 0, 0, 0xFFFFFF);
    Screen->Drawing().AddPolygonVertex(float(x + w), float(y), 8, 0, c);
    Screen->Drawing().AddPolygonVertex(float(x + w), float(y + h), 8, 8, 0xFFFFFF);
    if (mode == 2) Screen->Drawing().NewPolygonStrip();
    Screen->Drawing().AddPolygonVertex(float(x), float(y + h), 0, 8, c ^ 0x404040);
    Screen->Drawing().AddPolygonVertex(float(x - w / 2), float(y + h / 2), 4, 4, 0xFFFFFF);
    Screen->Drawing().AddPolygonVertex(float(x + w / 3), float(y - h / 3), 2, 6, c);
    plain ? PlainFlatDrawing::Polygon() : Screen->Drawing().EndPolygon();
  };
  // The kind changes after 7 steps and comes round again after 77. The extra action goes by i %
  // 53, which shares no factor with 77, so from round to round it falls on other kinds.
  for (int i = 0; i < 600; ++i) {
    const int32_t s = sheets[next(4)];
    // Converted to signed before 20 is taken off, because an unsigned difference would wrap.
    // Positions from -20 also cover sprites cut by the window's edge.
    const int32_t x = int32_t(next(600)) - 20, y = int32_t(next(440)) - 20;
    const float angle = float(next(7200)) / 10.0f - 360.0f, zoom = 0.25f + float(next(300)) / 100.0f;
    const int32_t w = 1 + int32_t(next(70)), h = 1 + int32_t(next(50)), frame = int32_t(next(20));
    // About one colour in five is the key, so that the rule for the key colour is also met in the
    // middle of a batch.
    const uint32_t colour = next(5) == 0 ? 0x8000FFu : next(0x1000000);
    // Runs of the same kind, so that the batch both grows and breaks.
    switch ((i / 7) % 11) {
      case 0: plain ? PlainSpriteDrawing::Sprite(s, x, y) : Screen->Drawing().DrawSprite(s, x, y); break;
      case 1:
        plain ? PlainSpriteDrawing::Stretched(s, x, y, w, h) : Screen->Drawing().DrawSpriteStretched(s, x, y, w, h);
        break;
      case 2:
        // Turned by the engine in every path: its corners are the engine's own.
        Screen->Drawing().DrawSpriteRotoZoom(s, x, y, angle, zoom);
        // The plain drawings go to GL at once. A sprite still held back would land on top of those
        // that come after it.
        if (plain) Screen->Drawing().FlushSprites();
        break;
      case 3:
        plain ? PlainSpriteDrawing::Frame(s, frame, x, y) : Screen->Drawing().DrawSpriteFrame(s, frame, x, y);
        break;
      case 4:
        plain ? PlainSpriteDrawing::FrameStretched(s, frame, x, y, w, h)
              : Screen->Drawing().DrawSpriteFrameStretched(s, frame, x, y, w, h);
        break;
      case 5:
        plain ? PlainSpriteDrawing::FrameRotoZoom(s, frame, x, y, angle, zoom)
              : Screen->Drawing().DrawSpriteFrameRotoZoom(s, frame, x, y, angle, zoom);
        break;
      case 6: fillRect(x, y, i % 2 ? w : -w, i % 3 ? h : -h, colour); break;
      case 7: line(x, y, x + w - 35, y + h - 25, colour); break;
      case 8: plain ? PlainFlatDrawing::Pixel(x, y, colour) : Screen->Drawing().DrawPixel(x, y, colour); break;
      case 9: text(i % 2 ? "Batch 42" : "{flat} ~ j", x, y, i % 4 < 2); break;
      default: polygon(i % 3 ? s : -1, i % 3, x, y, w, h, colour); break;
    }
    after();
    // Now and then something else that draws or changes the state the sprites use.
    switch (i % 53) {
      case 5: fillRect(x, y, w, h, 0x204080); break;
      case 11: line(x, y, x + w, y + h, 0x30F040); break;
      case 17: text("Batch 42", x, y, i % 2 == 0); break;
      case 23: Screen->Drawing().SetSmoothFiltering(!Screen->Drawing().SmoothFiltering()); break;
      case 29:
        // The factors, the alpha and the current colour change while earlier drawings may still be
        // held back. Those must come out with the values they were drawn under.
        GlSetCached(kCacheBlend, true);
        glBlendFunc(GL_SRC_ALPHA, i % 2 ? GL_ONE : GL_ONE_MINUS_SRC_ALPHA);
        Screen->Drawing().SetAlpha(0.6f);
        glColor4f(1, 1, 1, 0.6f);
        break;
      case 37:
        GlSetCached(kCacheBlend, false);
        Screen->Drawing().SetAlpha(1.0f);
        glColor4f(1, 1, 1, 1);
        break;
      case 41: Screen->Drawing().SetAlphaTestThreshold(i % 2 ? 0.5f : 1.0f); break;
      case 43: polygon(s, 0, x, y, w, h, 0x80FF80); break;
      case 47: Screen->Drawing().SetAlphaTestThreshold(0.05f); break;
      default: break;
    }
    after();
  }
  // The rest of the batch must be on the screen before the state is put back and the window is
  // read.
  Screen->Drawing().FlushSprites();
  GlSetCached(kCacheBlend, false);
  glBlendFunc(GL_ONE, GL_ZERO);
  Region r = Read(0, 0, kW, kH);
  return r.px;
}

TEST_F(Drawing, BatchedSpritesLeaveTheSamePictureAsSpritesDrawnOneByOne) {
  const int32_t sheets[4] = {Use(30), Use(31), Use(32), Use(33)};
  MakeSprite(sheets[0], 32, 32, Pattern);
  MakeSprite(sheets[1], 21, 13, Pattern);
  MakeSprite(sheets[2], 48, 48, [](int32_t x, int32_t y) {
    return Rgba{uint8_t(x * 5), uint8_t(255 - y * 5), uint8_t((x ^ y) * 4), uint8_t((x + y) % 9 ? 255 : 0)};
  });
  MakeSprite(sheets[3], 40, 24, Halves);
  // Frames of 8 x 8 do not fit the 21 x 13 and 40 x 24 sheets alike, and frame numbers go up to
  // 19, so frames past a sheet's end are compared too.
  for (int32_t s : sheets) Screen->Sprites().SetSpriteFrameSize(s, 8, 8);
  const int32_t font = 6;
  Use(kFirstFontSprite + font);
  Screen->Text().MakeBuiltinFont(font);
  const std::vector<uint8_t> batched = MixedScene(SpritePath::Batched, sheets, font);
  const std::vector<uint8_t> each = MixedScene(SpritePath::FlushedEach, sheets, font);
  const std::vector<uint8_t> plain = MixedScene(SpritePath::Plain, sheets, font);
  size_t lit = 0, differ = 0, differPlain = 0;
  // Steps by whole pixels and compares three bytes, leaving alpha out.
  for (size_t i = 0; i < batched.size(); i += 4) {
    // 25, 51 and 76 are the bytes of the clear colour 0.1, 0.2, 0.3. More than half of the window
    // must differ from them, since three empty pictures would also be equal.
    lit += batched[i] != 25 || batched[i + 1] != 51 || batched[i + 2] != 76;
    differ += memcmp(&batched[i], &each[i], 3) != 0;
    differPlain += memcmp(&batched[i], &plain[i], 3) != 0;
  }
  EXPECT_GT(lit, size_t(kW * kH / 2));
  EXPECT_EQ(differ, 0u);
  EXPECT_EQ(differPlain, 0u);
}

// Everything that reads the screen or changes what held-back drawings are drawn with finds
// them drawn first: each action below gives the same screen and the same answers whether
// the drawings were drawn out just before it or left to it.
TEST_F(Drawing, HeldBackSpritesAreDrawnBeforeWhatComesNext) {
  const int32_t s = Use(40), other = Use(41), grabbed = Use(42), target = Use(43), font = 7;
  Use(kFirstFontSprite + font);
  Screen->Text().MakeBuiltinFont(font);
  MakeSprite(s, 24, 20, Pattern);
  MakeSprite(other, 8, 8, [](int32_t, int32_t) { return Rgba{250, 250, 20, 255}; });
  // Off-screen screen 3 draws into the sprite number held in target, so what was drawn there can
  // be read back as a sprite.
  Screen->Targets().CreateOffscreen(3, target, 64, 64);
  Lumivane3D renderer(Screen);
  using Observed = std::vector<uint8_t>;
  auto bytesOf = [](uint32_t c) { return Observed{uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16)}; };
  // Copies the pixels out before the image is released, so the result stays valid for the
  // comparison later.
  auto spriteBytes = [](int32_t n) {
    RgbaImage image;
    EXPECT_TRUE(Screen->Grabs().ReadSpritePixels(n, image));
    Observed out(image.pixels, image.pixels + size_t(image.width) * image.height * 4);
    ReleaseImage(image);
    return out;
  };
  using GetPixels = void(APIENTRY*)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*);
  GetPixels bound = nullptr;
  // Two ways for a program to get hold of glReadPixels without the drawing layer: from the library
  // and by looking the name up. Through either one the held-back drawings must be seen.
  ResolveDllEntry("libOpenGL.so.0", "glReadPixels", reinterpret_cast<void**>(&bound));
  ASSERT_NE(bound, nullptr);
  auto lookedUp = reinterpret_cast<GetPixels>(platform::GlProcAddress("glReadPixels"));
  ASSERT_NE(lookedUp, nullptr);
  auto readWith = [](GetPixels read) {
    Observed p(4);
    // Screen pixel (44, 44), counted from the bottom as 480 - 44 - 1 = 435. It lies inside the
    // sprites that are held back.
    read(44, kH - 44 - 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
    return p;
  };
  const struct {
    const char* name;
    bool inTarget;  // the sprites are drawn inside off-screen screen 3
    // Returns what the action itself read, or nothing when it only draws or changes state; then
    // the screen alone is compared.
    std::function<Observed()> action;
  } cases[] = {
      {"pixel read", false, [&] { return bytesOf(Screen->Drawing().ReadPixel(44, 44)); }},
      {"grab", false, [&] {
         Screen->Grabs().GrabSprite(grabbed, 36, 36, 24, 20);
         return spriteBytes(grabbed);
       }},
      {"read through a bound library function", false, [&] { return readWith(bound); }},
      {"read through a looked-up function", false, [&] { return readWith(lookedUp); }},
      {"line", false, [&] { Screen->Drawing().DrawLine(30, 44, 80, 48, 0x30F040); return Observed(); }},
      {"rectangle", false, [&] { Screen->Drawing().FillRect(50, 40, 20, 10, 0x204080); return Observed(); }},
      {"text", false, [&] { Screen->Text().PrintText(font, "ab", 38, 42, 0, false); return Observed(); }},
      {"polygon", false, [&] {
         Screen->Drawing().BeginPolygon(-1, 0);
         Screen->Drawing().AddPolygonVertex(30, 30, 0, 0, 0xFF00FF);
         Screen->Drawing().AddPolygonVertex(70, 35, 0, 0, 0xFF00FF);
         Screen->Drawing().AddPolygonVertex(50, 60, 0, 0, 0xFF00FF);
         Screen->Drawing().EndPolygon();
         return Observed();
       }},
      {"blending", false, [&] {
         GlSetCached(kCacheBlend, true);
         glBlendFunc(GL_SRC_ALPHA, GL_ONE);
         return Observed();
       }},
      {"filtering and another sprite", false, [&] {
         Screen->Drawing().SetSmoothFiltering(false);
         Screen->Drawing().DrawSpriteStretched(s, 100, 100, 61, 37);
         return Observed();
       }},
      {"viewport", false, [&] { Screen->Window().SetViewport(10, 5, 200, 150); return Observed(); }},
      {"orientation", false, [&] {
         Screen->Context().orientation = 2;
         Screen->Window().SetViewport(0, 0, 0, 0);
         return Observed();
       }},
      {"off-screen screen begun", false, [&] {
         Screen->Targets().UseOffscreen(3);
         Screen->Targets().EndOffscreen();
         return spriteBytes(target);
       }},
      {"off-screen screen ended", true, [&] {
         Screen->Targets().EndOffscreen();
         return spriteBytes(target);
       }},
      {"sprite deleted", false, [&] { Screen->Sprites().DeleteSprite(s); return Observed(); }},
      {"3D pass begun", false, [&] {
         renderer.Begin3D(1.0f, 100.0f, 60.0f);
         Screen->Drawing().Reset2DState();
         return Observed();
       }},
      {"culling", false, [&] {
         glFrontFace(GL_CW);
         GlSetCached(kCacheCullFace, true);
         return Observed();
       }},
  };
  // Held back: the sprites alone, then with a drawing of every flat kind among them.
  auto holdBack = [&](bool flat) {
    // The drawings overlap on purpose, so that one drawn too late or in the wrong order changes
    // the picture.
    Screen->Drawing().DrawSpriteStretched(s, 36, 36, 24, 20);
    if (flat) {
      Screen->Drawing().FillRect(50, 52, 9, 7, 0x3050A0);
      Screen->Drawing().DrawLine(28, 62, 75, 41, 0xF0A020);
      Screen->Drawing().DrawPixel(45, 58, 0x10E0E0);
    }
    Screen->Drawing().DrawSpriteStretched(s, 40, 30, 61, 37);
    if (flat) {
      Screen->Text().PrintText(font, "Hq", 52, 33, 0, true);
      Screen->Drawing().BeginPolygon(-1, 0);
      Screen->Drawing().AddPolygonVertex(22, 40, 0, 0, 0x2080FF);
      Screen->Drawing().AddPolygonVertex(34, 44, 0, 0, 0xFF8020);
      Screen->Drawing().AddPolygonVertex(26, 58, 0, 0, 0x20FF80);
      Screen->Drawing().EndPolygon();
    }
    Screen->Drawing().DrawSpriteRotoZoom(s, 20, 50, 33.0f, 1.7f);
  };
  const size_t kinds = std::size(cases);
  // The list is run through twice: first with sprites alone, then, from run number kinds on, with
  // flat drawings mixed in.
  for (size_t run = 0; run < 2 * kinds; ++run) {
    const bool flat = run >= kinds;
    const auto& c = cases[run % kinds];
    SCOPED_TRACE(flat ? "sprites and flat drawings held back" : "sprites held back");
    Observed seen[2];
    std::vector<uint8_t> screen[2];
    // Round 0 leaves the held-back drawings to the action, round 1 draws them out just before it.
    // The two must agree in what was read and in what is on the screen.
    for (int drawnFirst = 0; drawnFirst < 2; ++drawnFirst) {
      // Made anew in each round, because one of the actions deletes it.
      MakeSprite(s, 24, 20, Pattern);
      Screen->Drawing().SetSmoothFiltering(true);
      glClearColor(0.3f, 0.3f, 0.3f, 1);
      glClear(GL_COLOR_BUFFER_BIT);
      if (c.inTarget) {
        Screen->Targets().UseOffscreen(3);
        glClear(GL_COLOR_BUFFER_BIT);
      } else {
        // Each case starts from an empty off-screen screen too.
        Screen->Targets().UseOffscreen(3);
        glClear(GL_COLOR_BUFFER_BIT);
        Screen->Targets().EndOffscreen();
      }
      holdBack(flat);
      if (drawnFirst) Screen->Drawing().FlushSprites();
      seen[drawnFirst] = c.action();
      Screen->Targets().EndOffscreen();
      screen[drawnFirst] = Read(0, 0, 200, 160).px;
      // From here to the end of the round, whatever the actions may have switched is put back, so
      // that the next round starts from the same state.
      GlSetCached(kCacheBlend, false);
      GlSetCached(kCacheCullFace, false);
      glFrontFace(GL_CCW);
      glBlendFunc(GL_ONE, GL_ZERO);
      Screen->Context().orientation = 0;
      Screen->Window().SetViewport(0, 0, 0, 0);
    }
    EXPECT_TRUE(seen[0] == seen[1]) << c.name;
    EXPECT_TRUE(screen[0] == screen[1]) << c.name;
    // The sprites are there to be seen: column 5 of the pattern, on the screen or in what
    // the action read.
    size_t lit = 0;
    // Red is 40 + 9 * 5 = 85 in column 5. The bound in the loop passes over a result of three
    // bytes, such as the pixel read, and the screen then has to show the column.
    for (const std::vector<uint8_t>* where : {&seen[1], &screen[1]})
      for (size_t i = 0; i + 3 < where->size(); i += 4) lit += (*where)[i] == 40 + 9 * 5 ? 1 : 0;
    EXPECT_GT(lit, 0u) << c.name;
  }
  // The flip shows them: the swap goes through the window system, not through a GL call.
  MakeSprite(s, 24, 20, Pattern);
  Screen->Drawing().DrawSprite(s, 10, 10);
  ASSERT_TRUE(DrawingHeldBack());
  Screen->FlipAndPace();
  EXPECT_FALSE(DrawingHeldBack());
  Screen->Sprites().DeleteSprite(target);
}

// A run of sprites sharing a texture costs no GL call per sprite, and a change of texture
// costs its binding only: the texture's filters and wrap modes are remembered.
TEST_F(Drawing, SpritesSharingATextureMakeNoGlCalls) {
  const int32_t a = Use(44), b = Use(45);
  MakeSprite(a, 32, 32, Pattern);
  MakeSprite(b, 16, 16, Pattern);
  Screen->Sprites().SetSpriteFrameSize(a, 8, 8);
  Screen->Sprites().SetSpriteFrameSize(b, 8, 8);
  const std::function<void(int32_t, int)> kinds[] = {
      [](int32_t n, int i) { Screen->Drawing().DrawSprite(n, i, 2 * i); },
      [](int32_t n, int i) { Screen->Drawing().DrawSpriteFrame(n, i % 16, i, 2 * i); },
      [](int32_t n, int i) { Screen->Drawing().DrawSpriteRotoZoom(n, 3 * i, i, float(i * 7), 0.5f + float(i % 5)); },
      [](int32_t n, int i) { Screen->Drawing().DrawSpriteStretched(n, i, 3 * i, 10 + i, 20); },
  };
  for (const auto& draw : kinds) {
    // Both textures set up for this kind of drawing, b bound last.
    draw(a, 0);
    draw(b, 0);
    Screen->Drawing().FlushSprites();
    // Counting starts after one flush with both textures, so their first setting-up is not charged
    // to the batch.
    uint64_t before = LayerGlCallCount();
    for (int i = 1; i <= 200; ++i) draw(a, i);
    EXPECT_EQ(LayerGlCallCount() - before, 0u);
    before = LayerGlCallCount();
    Screen->Drawing().FlushSprites();
    const uint64_t oneRecord = LayerGlCallCount() - before;
    EXPECT_GT(oneRecord, 0u);
    // 200 sprites of one texture may cost no more than this small fixed number of calls. The count
    // includes one binding, because b was bound last.
    EXPECT_LE(oneRecord, 16u);
    // Alternating: nothing while queued; each record after the first costs its binding and
    // its draw, nothing more.
    before = LayerGlCallCount();
    // Starts with b, since the flush before left a bound. The first record thus costs the same as
    // the one measured above, and the other 49 cost 2 calls each, 98 in all.
    for (int i = 1; i <= 50; ++i) draw(i % 2 ? b : a, i);
    EXPECT_EQ(LayerGlCallCount() - before, 0u);
    before = LayerGlCallCount();
    Screen->Drawing().FlushSprites();
    EXPECT_EQ(LayerGlCallCount() - before, oneRecord + 49 * 2);
  }
}

// Flat drawings of one kind cost no GL call while they are held back, and drawing them costs
// the same whether there is one or two hundred of them: one record, one draw.
TEST_F(Drawing, FlatDrawingsOfOneKindAreDrawnByOneCall) {
  const int32_t font = 8;
  Use(kFirstFontSprite + font);
  Screen->Text().MakeBuiltinFont(font);
  auto polygon = [](int i, uint32_t colour) {
    Screen->Drawing().BeginPolygon(-1, 1);
    // The squares in y, 0, 1 and 4, keep the three points off one line, so each triangle has an
    // area.
    for (int v = 0; v < 3; ++v) Screen->Drawing().AddPolygonVertex(float(i + 7 * v), float(i + v * v), 0, 0, colour);
    Screen->Drawing().EndPolygon();
  };
  const struct {
    const char* name;
    std::function<void(int)> draw;
  } kinds[] = {
      {"rectangles", [](int i) { Screen->Drawing().FillRect(i, 2 * i, 5, 4, 0x102030u + uint32_t(i)); }},
      {"rectangles in the key", [](int i) { Screen->Drawing().FillRect(i, 2 * i, 5, 4, 0x8000FF); }},
      {"lines", [](int i) { Screen->Drawing().DrawLine(i, 0, 2 * i, 40, 0x30F040u + uint32_t(i)); }},
      {"pixels", [](int i) { Screen->Drawing().DrawPixel(i, i / 2, 0x20C040u ^ uint32_t(i)); }},
      {"pixels among rectangles", [](int i) {
         if (i % 2)
           Screen->Drawing().DrawPixel(i, i / 2, 0x20C040);
         else
           Screen->Drawing().FillRect(i, i, 3, 3, 0x405060);
       }},
      {"text", [&](int i) { Screen->Text().PrintText(font, "held back", float(i), float(3 * i), 0, i % 2 == 0); }},
      {"white polygons", [&](int i) { polygon(i, 0xFFFFFF); }},
      {"coloured polygons", [&](int i) { polygon(i, 0x3366CC + uint32_t(i)); }},
  };
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.name);
    // A first drawing and flush set up the state for this kind, so the two measurements below
    // start alike.
    k.draw(0);
    Screen->Drawing().FlushSprites();
    uint64_t before = LayerGlCallCount();
    k.draw(1);
    EXPECT_EQ(LayerGlCallCount() - before, 0u);
    before = LayerGlCallCount();
    Screen->Drawing().FlushSprites();
    const uint64_t one = LayerGlCallCount() - before;
    EXPECT_GT(one, 0u);
    before = LayerGlCallCount();
    for (int i = 1; i <= 200; ++i) k.draw(i);
    EXPECT_EQ(LayerGlCallCount() - before, 0u);
    before = LayerGlCallCount();
    Screen->Drawing().FlushSprites();
    // For the mixed kind the single drawing was a pixel, and the 200 alternate with rectangles.
    // The equal cost means that both go into one record.
    EXPECT_EQ(LayerGlCallCount() - before, one);
  }
}

// The platform information asks its GL questions of the drawing layer, through the calls the
// program's life hands it at start-up.
TEST_F(Drawing, GlCommandsAreAnsweredThroughTheDrawingLayer) {
  // Sets the two calls that the first test of the suite had to do without. They are cleared at the
  // end so that the shared table is left empty.
  ProgramCalls.glContextVersion = QueriedContextVersion;
  ProgramCalls.glContextExtensions = QueriedContextExtensions;
  EXPECT_TRUE(GlCommandProvided("glBegin"));
  // Compared with the extension list and not with a fixed answer, so it holds on drivers with and
  // without the extension and under the mask.
  EXPECT_EQ(GlCommandProvided("glGenFramebuffersEXT"), GlExtensionListed("GL_EXT_framebuffer_object"));
  EXPECT_FALSE(GlCommandProvided("glNoSuchFunctionXYZ"));
  ProgramCalls.glContextVersion = nullptr;
  ProgramCalls.glContextExtensions = nullptr;
}
}  // namespace

// The environment's SetUp runs before the first test and its TearDown after the last, so the tests
// can rely on the shared window. googletest deletes the object itself.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new GlWindow);
  return RUN_ALL_TESTS();
}
