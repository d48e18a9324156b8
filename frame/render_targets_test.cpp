// The off-screen screens alone, made over the parts they draw and grab with and no window:
// what they refuse before anything reaches GL.
#include "frame/render_targets.h"

#include <gtest/gtest.h>

#include <memory>

#include "frame/screen_parts_testsupport.h"

namespace {

TEST(RenderTargets, ScreensThatCannotBeMadeLeaveEverythingAsItWas) {
  const struct {
    int32_t n, s, w, h;
  } cases[] = {{-1, 5, 64, 64}, {32, 5, 64, 64}, {0, -1, 64, 64}, {0, kOffscreenSaveSprite, 64, 64},
               {0, 5, 0, 64},   {0, 5, 64, -3}};
  auto t = std::make_unique<TargetsAlone>();
  for (const auto& c : cases) {
    t->targets.CreateOffscreen(c.n, c.s, c.w, c.h);
    for (int32_t n = 0; n < kRenderTargetCount; ++n) EXPECT_EQ(t->targets.Target(n).sprite, -1) << c.n << " " << c.s;
    EXPECT_EQ(t->sprites.Record(5).width, 0);
  }
}

TEST(RenderTargets, ScreensNeverMadeDrawIntoTheWindow) {
  auto t = std::make_unique<TargetsAlone>();
  t->context.orientation = 3;
  for (int32_t n : {0, 31, -1, 32}) {
    t->targets.UseOffscreen(n);
    EXPECT_EQ(t->targets.Current(), -1) << n;
    EXPECT_FALSE(t->context.DrawingOffscreen()) << n;
    EXPECT_EQ(t->context.target.sprite, -1) << n;
    EXPECT_FALSE(t->targets.FallbackActive()) << n;
  }
  t->targets.EndOffscreen();
  EXPECT_EQ(t->targets.Current(), -1);
  EXPECT_EQ(t->context.orientation, 3);  // only the back-buffer way puts it aside
}

}  // namespace
