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


// Without framebuffer objects (the recording GL offers none to the layer) a screen draws
// through the window's back buffer.
TEST(RenderTargets, ABackBufferScreenIsNamedInTheContextAndGivesTheWindowBack) {
  RecordingGlInPlace gl;
  auto t = std::make_unique<TargetsAlone>();
  t->context.width = 64;
  t->context.height = 48;
  t->context.orientation = 1;
  t->targets.CreateOffscreen(2, 40, 20, 10);
  ASSERT_EQ(t->sprites.Record(40).width, 20);
  ASSERT_EQ(t->sprites.Record(40).textureWidth, 32);
  t->sprites.SetSpriteFrameSize(40, 5, 5);
  t->targets.UseOffscreen(2);
  EXPECT_EQ(t->targets.Current(), 2);
  EXPECT_TRUE(t->targets.FallbackActive());
  EXPECT_EQ(t->context.target.sprite, 40);
  EXPECT_EQ(t->context.target.width, 32);  // the sprite's whole texture area
  EXPECT_EQ(t->context.target.height, 16);
  EXPECT_EQ(t->context.orientation, 0);  // the back buffer is never turned
  int32_t w = 0, h = 0;
  t->window.DrawingSurfaceSize(w, h);
  EXPECT_EQ(w, 20);
  EXPECT_EQ(h, 10);
  // The window area it covers is kept to be put back.
  EXPECT_EQ(t->sprites.Record(kOffscreenSaveSprite).width, 20);
  EXPECT_EQ(t->sprites.Record(kOffscreenSaveSprite).height, 10);
  ClearRecordedGlCalls();
  t->targets.EndOffscreen();
  EXPECT_EQ(t->targets.Current(), -1);
  EXPECT_FALSE(t->targets.FallbackActive());
  EXPECT_EQ(t->context.orientation, 1);
  // The drawing went into the sprite, whose frame layout is the program's still.
  EXPECT_FALSE(RecordedCallsNamed("glCopyTexSubImage2D").empty());
  EXPECT_EQ(t->sprites.Record(40).width, 20);
  EXPECT_EQ(t->sprites.Record(40).frameWidth, 5);
  EXPECT_EQ(t->sprites.Record(40).frameHeight, 5);
}

}  // namespace
