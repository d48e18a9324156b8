// The frame state alone, against the recording GL: no window, no renderer.
#include "render3d/frame_state.h"

#include <gtest/gtest.h>

#include <GL/gl.h>

#include "frame/recording_gl.h"

namespace {

class FrameStateGl : public ::testing::Test {
 protected:
  void SetUp() override { InstallRecordingGl(); }
  void TearDown() override { RemoveRecordingGl(); }
  // The winding of the last glFrontFace recorded, 0 when none was.
  static double LastFrontFace() {
    double face = 0;
    for (const RecordedGlCall& c : RecordedGlCalls())
      if (c.name == "glFrontFace") face = c.args[0];
    return face;
  }
  RendererContext context;
  FrameState frame{context};
};

TEST_F(FrameStateGl, CullModesSwitchCullingAndTheWinding) {
  const struct {
    int32_t mode;
    int8_t stored;
    bool culling;
    double front;  // 0: no winding set
  } cases[] = {{1, 1, true, GL_CW}, {-1, -1, true, GL_CCW}, {0, 0, false, 0}, {-7, -7, false, 0}, {2, 2, false, 0},
               {257, 1, false, 0}};
  for (const auto& c : cases) {
    frame.SetCullMode(0);
    ClearRecordedGlCalls();
    frame.SetCullMode(c.mode);
    EXPECT_EQ(frame.CullMode(), c.stored) << c.mode;
    EXPECT_EQ(RecordedCapabilityOn(GL_CULL_FACE), c.culling) << c.mode;
    EXPECT_EQ(LastFrontFace(), c.front) << c.mode;
    // Only -1, 0 and 1 switch anything: from culling off, another mode leaves GL alone.
    if (c.mode != 1 && c.mode != -1) {
      EXPECT_TRUE(RecordedGlCalls().empty()) << c.mode;
    }
  }
}

TEST_F(FrameStateGl, DepthTestOnComparesLessOffLeavesTheFunction) {
  frame.SetDepthTest(true);
  EXPECT_TRUE(RecordedCapabilityOn(GL_DEPTH_TEST));
  ASSERT_FALSE(RecordedGlCalls().empty());
  EXPECT_EQ(RecordedGlCalls().back().name, "glDepthFunc");
  EXPECT_EQ(RecordedGlCalls().back().args[0], GL_LESS);
  ClearRecordedGlCalls();
  frame.SetDepthTest(false);
  EXPECT_FALSE(RecordedCapabilityOn(GL_DEPTH_TEST));
  EXPECT_EQ(RecordedGlNames(), std::vector<std::string>{"glDisable"});
}

}  // namespace
