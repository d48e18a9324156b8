/*
 * Checks the window's arithmetic: which sizes fit, how points, vectors and rectangles turn with
 * the orientation, the frame period, the size that drawing sees and where the viewport lands. The
 * orientation, surface and viewport tests set width, height, orientation or target straight in the
 * context, then call the window's methods, which work from that same context. The viewport test
 * also records the GL calls, so what is stored and what is handed to GL are compared separately.
 */
#include "frame/screen_window.h"

#include <gtest/gtest.h>

#include <climits>

#include "frame/screen_parts_testsupport.h"

namespace {

// The desktop's bounds are met exactly and then passed by one, as with 1024 and 1025 on a desktop
// 1024 wide, so an off-by-one in either comparison shows.
TEST(ScreenSizeFits, PositiveAndWithinTheDesktopAndTheViewportLimit) {
  struct Case {
    int32_t w, h, desktopW, desktopH, maxW, maxH;
    bool fits;
  } cases[] = {
      {640, 480, 1024, 768, 16384, 16384, true},
      {1024, 768, 1024, 768, 16384, 16384, true},  // the whole desktop
      {1, 1, 1024, 768, 16384, 16384, true},
      {1025, 768, 1024, 768, 16384, 16384, false},
      {1024, 769, 1024, 768, 16384, 16384, false},
      {0, 480, 1024, 768, 16384, 16384, false},
      {640, 0, 1024, 768, 16384, 16384, false},
      {-5, 480, 1024, 768, 16384, 16384, false},
      {640, INT_MIN, 1024, 768, 16384, 16384, false},
      {32767, 32767, 1024, 768, 16384, 16384, false},
      {40000, 40000, 1024, 768, 16384, 16384, false},
      // A desktop larger than GL can draw into: the viewport limit holds.
      {9000, 4000, 20000, 20000, 8192, 8192, false},
      {8192, 8192, 20000, 20000, 8192, 8192, true},
      {8192, 4000, 20000, 20000, 8192, 2048, false},
      // A limit GL did not tell is not applied.
      {3000, 2000, 4000, 4000, 0, 0, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ScreenSizeFits(c.w, c.h, c.desktopW, c.desktopH, c.maxW, c.maxH), c.fits)
        << c.w << "x" << c.h << " on " << c.desktopW << "x" << c.desktopH << ", limit " << c.maxW << "x" << c.maxH;
}

// On a 640 x 480 window, orientation 1 takes (x, y) to (y, 639 - x), so (10, 20) becomes (20,
// 629); orientation 3 takes it to (479 - y, x), giving (459, 10). An orientation outside 0 to 3,
// here 7, leaves the point alone.
TEST(Orientation, Transforms) {
  WindowAlone screen;
  screen.context.width = 640;
  screen.context.height = 480;
  struct Case {
    int orientation;
    int x, y, ox, oy;  // window point and its screen point
  } cases[] = {
      {0, 5, 7, 5, 7}, {1, 0, 0, 0, 639}, {2, 0, 0, 639, 479}, {3, 0, 0, 479, 0},
      {1, 10, 20, 20, 629}, {3, 10, 20, 459, 10}, {7, 3, 4, 3, 4},
  };
  for (const Case& c : cases) {
    screen.context.orientation = c.orientation;
    int32_t x = c.x, y = c.y;
    screen.window.OrientPoint(x, y);
    EXPECT_EQ(x, c.ox) << c.orientation;
    EXPECT_EQ(y, c.oy) << c.orientation;
    // Turned back in the same variables, so the two transforms must be exact inverses.
    screen.window.UnorientPoint(x, y);
    EXPECT_EQ(x, c.x) << c.orientation;
    EXPECT_EQ(y, c.y) << c.orientation;
  }
  // A vector has no origin, so no 639 or 479 enters. The quarter turns go the way of
  // UnorientPoint, not OrientPoint: orientation 1 makes (3, 4) into (-4, 3).
  struct VectorCase {
    int orientation, dx, dy, odx, ody;
  } vectors[] = {{0, 3, 4, 3, 4}, {1, 3, 4, -4, 3}, {2, 3, 4, -3, -4}, {3, 3, 4, 4, -3}};
  for (const VectorCase& c : vectors) {
    screen.context.orientation = c.orientation;
    int32_t dx = c.dx, dy = c.dy;
    screen.window.OrientVector(dx, dy);
    EXPECT_EQ(dx, c.odx);
    EXPECT_EQ(dy, c.ody);
  }
  // The corner also moves as UnorientPoint moves it. A negative size means that the rectangle runs
  // left or up from that corner.
  struct RectCase {
    int orientation, x, y, w, h, ox, oy, ow, oh;
  } rects[] = {
      {1, 0, 0, 480, 640, 639, 0, -640, 480},
      {2, 10, 20, 100, 50, 629, 459, -100, -50},
      {3, 10, 20, 100, 50, 20, 469, 50, -100},
  };
  for (const RectCase& c : rects) {
    screen.context.orientation = c.orientation;
    int32_t x = c.x, y = c.y, w = c.w, h = c.h;
    screen.window.OrientRect(x, y, w, h);
    EXPECT_EQ(x, c.ox) << c.orientation;
    EXPECT_EQ(y, c.oy) << c.orientation;
    EXPECT_EQ(w, c.ow) << c.orientation;
    EXPECT_EQ(h, c.oh) << c.orientation;
  }
}

// The period is in milliseconds: 30 frames a second give 33.3, while zero and negative rates give
// a fixed 2.
TEST(FrameRate, Period) {
  WindowAlone screen;
  screen.window.SetFrameRate(30);
  EXPECT_DOUBLE_EQ(screen.window.FramePeriod(), 1000.0 / 30);
  screen.window.SetFrameRate(0);
  EXPECT_DOUBLE_EQ(screen.window.FramePeriod(), 2.0);
  screen.window.SetFrameRate(-1);
  EXPECT_DOUBLE_EQ(screen.window.FramePeriod(), 2.0);
}

TEST(DrawingSurface, TheTargetsPictureOrTheTurnedWindow) {
  WindowAlone screen;
  screen.context.width = 640;
  screen.context.height = 480;
  const struct {
    int32_t orientation, w, h;
  } turns[] = {{0, 640, 480}, {1, 480, 640}, {2, 640, 480}, {3, 480, 640}};
  for (const auto& c : turns) {
    screen.context.orientation = c.orientation;
    int32_t w = 0, h = 0;
    screen.window.DrawingSurfaceSize(w, h);
    EXPECT_EQ(w, c.w) << c.orientation;
    EXPECT_EQ(h, c.h) << c.orientation;
    EXPECT_EQ(screen.window.OffscreenImageHeight(), 0);
  }
  // An off-screen screen is its sprite's picture, never turned, whatever its texture's size.
  screen.sprites.SetSpriteSize(12, 100, 50);
  // The 100 x 50 picture lies in a 128 x 64 texture. The expected size is the picture's, and
  // orientation 1 must not swap it to 50 x 100.
  screen.context.target = DrawTarget{4, 12, 128, 64, &screen.sprites.Record(12)};
  screen.context.orientation = 1;
  int32_t w = 0, h = 0;
  screen.window.DrawingSurfaceSize(w, h);
  EXPECT_EQ(w, 100);
  EXPECT_EQ(h, 50);
  EXPECT_EQ(screen.window.OffscreenImageHeight(), 50);
}

TEST(Viewport, StoredInScreenTermsAndPlacedInTheSurfaceDrawnInto) {
  RecordingGlInPlace gl;
  WindowAlone screen;
  screen.context.width = 640;
  screen.context.height = 480;
  screen.sprites.SetSpriteSize(9, 200, 256);
  // GL counts rows from the bottom: y 20 with height 50 in a 480 high window is placed at 480 - 20
  // - 50 = 410. A width or height of 0 or less asks for the whole surface.
  const struct {
    int32_t orientation;
    bool offscreen;
    int32_t x, y, w, h;
    int32_t stored[4];
    double placed[4];
  } cases[] = {
      {1, false, 0, 0, 0, 0, {0, 0, 480, 640}, {0, 0, 640, 480}},
      {0, false, 10, 20, 100, 50, {10, 20, 100, 50}, {10, 410, 100, 50}},
      {0, false, 0, 0, -1, 5, {0, 0, 640, 480}, {0, 0, 640, 480}},
      // An off-screen screen is never turned; its rows count from its picture's bottom, and
      // the whole screen is the target's whole texture area.
      {0, true, 0, 10, 100, 50, {0, 10, 100, 50}, {0, 196, 100, 50}},
      {3, true, 0, 0, 0, 0, {0, 0, 256, 256}, {0, 0, 256, 256}},
  };
  for (const auto& c : cases) {
    screen.context.orientation = c.orientation;
    screen.context.target = c.offscreen ? DrawTarget{0, 9, 256, 256, &screen.sprites.Record(9)} : DrawTarget{};
    // Forgets the calls of the case before, so that exactly one glViewport may be found below.
    ClearRecordedGlCalls();
    screen.window.SetViewport(c.x, c.y, c.w, c.h);
    int32_t stored[4];
    screen.window.GetViewport(stored[0], stored[1], stored[2], stored[3]);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(stored[i], c.stored[i]) << c.orientation << " " << c.offscreen << " " << i;
    const std::vector<RecordedGlCall> placed = RecordedCallsNamed("glViewport");
    // Stops the test here when the count is wrong, since placed[0] would not exist in an empty
    // list.
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed[0].args, std::vector<double>(c.placed, c.placed + 4)) << c.orientation << " " << c.offscreen;
  }
}

}  // namespace
