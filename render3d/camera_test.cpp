// The camera alone, with the frame state and transform stack it is handed, against the
// recording GL: no window, no renderer.
#include "render3d/camera.h"

#include <gtest/gtest.h>

#include "frame/recording_gl.h"

namespace {

class CameraGl : public ::testing::Test {
 protected:
  void SetUp() override { InstallRecordingGl(); }
  void TearDown() override { RemoveRecordingGl(); }
  RendererContext context;
  FrameState frame{context};
  TransformStack transforms;
  Camera camera{context, frame, transforms};
};

TEST_F(CameraGl, ANewCameraLoadsItsViewAndTakesTheStackBackToLevelZero) {
  // Under the identity projection the visible volume is the cube of side 2 about the eye.
  EXPECT_TRUE(camera.SphereInFrustum(0, 0, 0, 0.5f));
  EXPECT_FALSE(camera.SphereInFrustum(0, 0, 10, 0.5f));
  transforms.PushLevel();
  transforms.PushLevel();
  transforms.SetLevelTranslation(1, 2, 3);
  ClearRecordedGlCalls();
  camera.SetCamera(0, 0, 10, 0, 0, 0);
  EXPECT_EQ(RecordedGlNames(), std::vector<std::string>{"glLoadMatrixf"});
  EXPECT_EQ(transforms.CurrentLevel(), 0);
  const float* model = transforms.ModelMatrix();
  const float* view = camera.View();
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(model[i], i % 5 == 0 ? 1.0f : 0.0f) << i;
    EXPECT_EQ(view[i], i == 14 ? -10.0f : i % 5 == 0 ? 1.0f : 0.0f) << i;
  }
  // The planes follow the view: the cube went with the eye.
  EXPECT_FALSE(camera.SphereInFrustum(0, 0, 0, 0.5f));
  EXPECT_TRUE(camera.SphereInFrustum(0, 0, 10, 0.5f));
}

TEST_F(CameraGl, TheUpVectorWaitsForTheNextCamera) {
  camera.SetCamera(0, 0, 10, 0, 0, 0);
  float before[16];
  for (int i = 0; i < 16; ++i) before[i] = camera.View()[i];
  ClearRecordedGlCalls();
  camera.SetCameraUp(1, 0, 0);
  EXPECT_TRUE(RecordedGlCalls().empty());
  for (int i = 0; i < 16; ++i) EXPECT_EQ(camera.View()[i], before[i]) << i;
  camera.SetCamera(0, 0, 10, 0, 0, 0);
  // Up is +x now: the view turns world x onto screen y.
  EXPECT_EQ(camera.View()[1], 1.0f);
  EXPECT_EQ(camera.View()[4], -1.0f);
}

}  // namespace
