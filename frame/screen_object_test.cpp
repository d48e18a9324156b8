#include "frame/screen_object.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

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

}  // namespace
