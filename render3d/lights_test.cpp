// The lights alone, against the recording GL: the parts they are handed, no window and no
// renderer.
#include "render3d/lights.h"

#include <gtest/gtest.h>

#include <GL/gl.h>

#include "frame/recording_gl.h"
#include "render3d/renderer_parts_testsupport.h"

namespace {

// Gives each test fresh renderer parts and a recording GL, so that a test can check both the
// lights' own state and the calls or capabilities that reached GL.
class LightsGl : public ::testing::Test {
 protected:
  void SetUp() override { InstallRecordingGl(); }
  void TearDown() override { RemoveRecordingGl(); }
  // The spot cutoffs handed to GL for light n.
  static std::vector<double> SpotCutoffs(int n) {
    // Cutoffs are kept in call order with repeats, so a comparison also shows that no further one
    // was sent.
    std::vector<double> out;
    for (const RecordedGlCall& c : RecordedGlCalls())
      if (c.name == "glLightf" && c.args[0] == GL_LIGHT0 + n && c.args[1] == GL_SPOT_CUTOFF) out.push_back(c.args[2]);
    return out;
  }
  // Must stay ahead of the two references, which are bound to it in order of declaration.
  RendererParts parts;
  RendererContext& context = parts.context;
  Lights& lights = parts.lights;
};

// Traces the mask through 0x04, 0x05, 0x01 and 0. Light 2 is set through id 10 and switched off
// through id 2, and lighting has to stay on while light 0 remains.
TEST_F(LightsGl, GlLightsFollowTheMaskAndLightingGoesOutWithTheLast) {
  lights.SetLight(10, -1, 0, 10, 0, 0, -1, 0, 30.0f, false);  // light 2, a spot
  EXPECT_EQ(lights.LightsMask(), 0x04);
  EXPECT_EQ(context.lightsMask, 0x04);  // what the other parts read
  EXPECT_TRUE(RecordedCapabilityOn(GL_LIGHT2));
  EXPECT_TRUE(RecordedCapabilityOn(GL_LIGHTING));
  EXPECT_EQ(SpotCutoffs(2), std::vector<double>{30.0});
  lights.SetLight(0, 0xFF, 0, 0, 0, 0, 0, -1, 180.0f, false);
  EXPECT_EQ(lights.LightsMask(), 0x05);
  lights.SetLight(2, 0, 0, 0, 0, 0, 0, 0, 0.0f, false);
  EXPECT_EQ(lights.LightsMask(), 0x01);
  EXPECT_FALSE(RecordedCapabilityOn(GL_LIGHT2));
  EXPECT_TRUE(RecordedCapabilityOn(GL_LIGHTING));
  lights.SetLight(8, 0, 0, 0, 0, 0, 0, 0, 0.0f, false);  // 8 & 7: light 0, the last one on
  EXPECT_EQ(lights.LightsMask(), 0);
  EXPECT_FALSE(RecordedCapabilityOn(GL_LIGHT0));
  EXPECT_FALSE(RecordedCapabilityOn(GL_LIGHTING));
}

// The second call must neither send -5 nor switch the light off, since only a cutoff of exactly 0
// does that.
TEST_F(LightsGl, ANegativeSpotCutoffKeepsTheOldOneWithoutAGlError) {
  lights.SetLight(1, -1, 0, 0, 5, 0, 0, -1, 45.0f, false);
  lights.SetLight(1, -1, 0, 0, 5, 0, 0, -1, -5.0f, false);
  EXPECT_EQ(SpotCutoffs(1), std::vector<double>{45.0});
  EXPECT_TRUE(RecordedCapabilityOn(GL_LIGHT1));
}

TEST_F(LightsGl, TheSpecialLightTouchesNoGlAndKeepsItsPlaceWhenSwitchedOff) {
  const struct {
    int32_t id;
    SpecialLightMode mode;
  } cases[] = {{-1, SpecialLightMode::kBumpMapping}, {-2, SpecialLightMode::kCelShading},
               {-7, SpecialLightMode::kCelShading}};
  for (const auto& c : cases) {
    ClearRecordedGlCalls();
    lights.SetLight(c.id, 0x123456, 1, 2, 3, 0, 0, 0, 1.0f, false);
    EXPECT_TRUE(RecordedGlCalls().empty()) << c.id;
    EXPECT_EQ(lights.SpecialMode(), c.mode) << c.id;
    EXPECT_EQ(lights.ActiveSpecialLight(), c.mode) << c.id;
  }
  // 0.000001 lies below the 0.00001 limit, so this counts as off: the colour and position passed
  // here are dropped and those of the last case in the loop remain.
  lights.SetLight(-1, 0x654321, 7, 8, 9, 0, 0, 0, 0.000001f, false);
  EXPECT_EQ(lights.SpecialLightOn(), 0);
  EXPECT_EQ(lights.ActiveSpecialLight(), SpecialLightMode::kNone);
  EXPECT_EQ(lights.SpecialLightColour(), 0x123456);
  EXPECT_EQ(lights.SpecialLightPosition().y, 2.0f);
  EXPECT_EQ(lights.LightsMask(), 0);
}

TEST_F(LightsGl, StencilShadowsOpenThePassThatWritesTheStencilAlone) {
  lights.SetLight(-3, 0x202020, 0, 5, 0, 0, 0, 0, 1.0f, false);
  EXPECT_EQ(lights.ShadowPass(), 1);
  EXPECT_EQ(lights.ActiveSpecialLight(), SpecialLightMode::kStencilShadows);
  EXPECT_TRUE(RecordedCapabilityOn(GL_STENCIL_TEST));
  // Each colour mask call overwrites the result, so the last one decides.
  bool colourMasked = false;
  for (const RecordedGlCall& c : RecordedGlCalls())
    if (c.name == "glColorMask") colourMasked = c.args == std::vector<double>{0, 0, 0, 0};
  EXPECT_TRUE(colourMasked);
  // Opening it again does nothing.
  ClearRecordedGlCalls();
  // The flag is already set, so SetShadowPass returns before any GL call.
  lights.SetShadowPass(true);
  EXPECT_TRUE(RecordedGlCalls().empty());
}

}  // namespace
