// The drawing layer against the recording GL: its record of GL state, its batch and the order
// it draws in. No window, no driver.
#include "frame/drawing_layer.h"

#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "frame/recording_gl.h"

namespace {

class DrawingLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallRecordingGl();
    DrawingStateUnknown();
    ClearRecordedGlCalls();
  }
  void TearDown() override { RemoveRecordingGl(); }

  static std::vector<RecordedGlCall> Calls(const std::string& name) {
    std::vector<RecordedGlCall> out;
    for (const RecordedGlCall& c : RecordedGlCalls())
      if (c.name == name) out.push_back(c);
    return out;
  }
  // Where the first call of the name stands in the record; -1 when it is not there.
  static int IndexOf(const std::string& name, int from = 0) {
    const std::vector<RecordedGlCall>& calls = RecordedGlCalls();
    for (int i = from; i < int(calls.size()); ++i)
      if (calls[i].name == name) return i;
    return -1;
  }
  static void QueueRectangle(uint32_t texture, float x) {
    FlatState s;
    s.texture = texture;
    QueueBatch().AddRectangle(s, x, 0, 4, 4, WhiteWithAlpha(1.0f));
  }
};

TEST_F(DrawingLayer, CachedCapabilitiesReachGlOnlyWhenTheyChange) {
  GlSetCached(kCacheBlend, true);
  GlSetCached(kCacheBlend, true);
  GlSetCached(kCacheDepthTest, false);
  GlSetCached(kCacheDepthTest, false);
  GlSetCached(kCacheBlend, false);
  EXPECT_EQ(RecordedGlNames(), (std::vector<std::string>{"glEnable", "glDisable", "glDisable"}));
  EXPECT_FALSE(RecordedCapabilityOn(GL_BLEND));
  EXPECT_FALSE(RecordedCapabilityOn(GL_DEPTH_TEST));
  EXPECT_EQ(GlStateCache[kCacheBlend], 0);
  EXPECT_EQ(GlStateCache[kCacheDepthTest], 0);
}

TEST_F(DrawingLayer, TextureMirrorSkipsWhatGlAlreadyHas) {
  MirrorBindTexture(0, 5);
  MirrorEnableTexture(0, true);
  ClearRecordedGlCalls();
  MirrorBindTexture(0, 5);
  MirrorEnableTexture(0, true);
  MirrorSelectUnit(0);
  EXPECT_TRUE(RecordedGlCalls().empty());
  // A deleted texture is no longer bound: binding its name again reaches GL.
  uint32_t name = 5;
  DeleteTexture(name);
  ClearRecordedGlCalls();
  MirrorBindTexture(0, 5);
  EXPECT_EQ(Calls("glBindTexture").size(), 1u);
}

// The renderer's texture work goes through the mirror: after it, the layer skips nothing GL
// lacks and repeats nothing GL has.
TEST_F(DrawingLayer, RecordStaysTrueAcrossTheRenderersWork) {
  MirrorSelectUnit(0);
  MirrorBindTexture(0, 5);
  MirrorEnableTexture(0, true);
  MirrorEnableTexture(1, false);
  {
    const RendererGlScope gl;
    UseTextureUnit(1);
    BindUnitTexture(1, 7);
    EnableUnitTexture(1, true);
    UseTextureUnit(0);
    EnableSelectedTexture(false);
    const uint32_t gone[1] = {5};
    DeleteTextures(1, gone);
    UseTextureUnit(1);
  }
  ClearRecordedGlCalls();
  // What the renderer left is known: nothing of it goes to GL again.
  MirrorEnableTexture(1, true);
  MirrorBindTexture(1, 7);
  MirrorEnableTexture(0, false);
  EXPECT_TRUE(RecordedGlCalls().empty()) << RecordedGlCalls().front().name;
  // And what the layer asks for now is what GL ends with.
  MirrorBindTexture(0, 5);
  MirrorEnableTexture(0, true);
  MirrorEnableTexture(1, false);
  MirrorSelectUnit(0);
  EXPECT_EQ(RecordedActiveUnit(), 0);
  EXPECT_EQ(RecordedUnitTexture(0), 5u);
  EXPECT_TRUE(RecordedUnitTextureOn(0));
  EXPECT_FALSE(RecordedUnitTextureOn(1));
  EXPECT_EQ(RecordedUnitTexture(1), 7u);
}

TEST_F(DrawingLayer, UnitOfUnknownSelectionIsForgottenWhenItsTextureIsSwitched) {
  // After the 2D reset's start the mirror knows nothing of the units.
  DrawingStateUnknown();
  EnableSelectedTexture(true);
  ClearRecordedGlCalls();
  MirrorEnableTexture(0, true);
  MirrorEnableTexture(1, false);
  // Neither enable was known, so both reached GL.
  EXPECT_EQ(Calls("glEnable").size() + Calls("glDisable").size(), 2u);
  EXPECT_TRUE(RecordedUnitTextureOn(0));
  EXPECT_FALSE(RecordedUnitTextureOn(1));
}

// Every layer call that reaches GL draws what is held back first.
TEST_F(DrawingLayer, NothingHeldBackSurvivesACallThatReachesGl) {
  float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  uint8_t pixels[16];
  const struct {
    const char* what;
    const char* glName;
    std::function<void()> call;
  } cases[] = {
      {"SetColour", "glColor4f", [] { SetColour(1, 0, 0, 1); }},
      {"SetBlendFunc", "glBlendFunc", [] { SetBlendFunc(kBlendSourceAlpha, kBlendOneMinusSourceAlpha); }},
      {"ClearBuffers", "glClear", [] { ClearBuffers(kClearColour); }},
      {"SetViewportRect", "glViewport", [] { SetViewportRect(0, 0, 8, 8); }},
      {"ReadFramePixels", "glReadPixels", [&] { ReadFramePixels(0, 0, 2, 2, kPixelsRgba, 0, pixels); }},
      {"GlSetCached", "glEnable", [] { GlSetCached(kCacheFog, true); }},
      {"LoadMatrix", "glLoadMatrixf", [&] { LoadMatrix(m); }},
      {"PushMatrix", "glPushMatrix", [] { PushMatrix(); }},
      {"SwitchLight", "glEnable", [] { SwitchLight(2, true); }},
      {"SetStencilTest", "glStencilFunc", [] { SetStencilTest(kTestAlways, 0, ~0u); }},
      {"BeginPrimitive", "glBegin", [] { BeginPrimitive(kPrimLines); }},
      {"BindArrayBuffer", "glBindBufferARB", [] { BindArrayBuffer(0); }},
      {"UseProgramObject", "glUseProgramObjectARB", [] { UseProgramObject(0); }},
      {"BindFramebuffer", "glBindFramebufferEXT", [] { BindFramebuffer(0); }},
  };
  for (const auto& c : cases) {
    DrawingStateUnknown();
    QueueRectangle(0, 0);
    ASSERT_TRUE(DrawingHeldBack());
    ClearRecordedGlCalls();
    c.call();
    EXPECT_FALSE(DrawingHeldBack()) << c.what;
    const int draw = IndexOf("glDrawArrays");
    // The layer's own GL call comes after the draw and the state it restores.
    const int own = IndexOf(c.glName, std::max(0, IndexOf("glColor4fv", std::max(0, draw))));
    EXPECT_GE(draw, 0) << c.what;
    EXPECT_GT(own, draw) << c.what;
  }
}

// Asked for again, a reference the layer knows reaches nothing, so nothing is drawn for it.
TEST_F(DrawingLayer, KnownAlphaReferenceKeepsTheBatch) {
  SetAlphaFunc(0.5f);
  QueueRectangle(0, 0);
  ClearRecordedGlCalls();
  SetAlphaFunc(0.5f);
  EXPECT_TRUE(DrawingHeldBack());
  EXPECT_TRUE(RecordedGlCalls().empty());
  SetAlphaFunc(0.25f);
  EXPECT_FALSE(DrawingHeldBack());
}

TEST_F(DrawingLayer, FlushDrawsRecordsInTheOrderQueuedWithTheirTextures) {
  MirrorEnableTexture(1, false);  // drawn with unit 0 alone
  QueueRectangle(3, 0);
  QueueRectangle(3, 10);  // the same state: the record grows
  QueueRectangle(0, 20);
  QueueRectangle(4, 30);
  FlatState lines;
  lines.primitive = FlatPrimitive::kLines;
  lines.texture = 3;
  QueueBatch().AddLine(lines, 0, 0, 5, 5, WhiteWithAlpha(1.0f));
  ASSERT_EQ(QueueBatch().RecordCount(), 4);
  ClearRecordedGlCalls();
  FlushDrawing();
  const std::vector<RecordedGlCall> draws = Calls("glDrawArrays");
  ASSERT_EQ(draws.size(), 4u);
  int32_t next = 0;
  const double modes[4] = {GL_TRIANGLES, GL_TRIANGLES, GL_TRIANGLES, GL_LINES};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(draws[i].args[0], modes[i]) << i;
    EXPECT_EQ(draws[i].args[1], next) << i;  // one after the other through the vertices
    next += int32_t(draws[i].args[2]);
  }
  EXPECT_EQ(draws[0].args[2], 12);  // two rectangles of two triangles
  // Each record's texture is bound (and texturing off for the untextured one) before its draw.
  std::vector<std::string> order;
  for (const RecordedGlCall& c : RecordedGlCalls())
    if (c.name == "glDrawArrays" || c.name == "glBindTexture" ||
        ((c.name == "glEnable" || c.name == "glDisable") && c.args[0] == GL_TEXTURE_2D))
      order.push_back(c.name == "glBindTexture" ? "bind " + std::to_string(int(c.args[1])) : c.name);
  EXPECT_EQ(order, (std::vector<std::string>{"bind 3", "glEnable", "glDrawArrays", "glDisable", "glDrawArrays",
                                             "bind 4", "glEnable", "glDrawArrays", "bind 3", "glDrawArrays"}));
  EXPECT_FALSE(DrawingHeldBack());
  EXPECT_TRUE(RecordedUnitTextureOn(0));
  EXPECT_EQ(RecordedUnitTexture(0), 3u);
}

TEST_F(DrawingLayer, DrawingAskedForDuringTheRenderersWorkIsDrawnAtOnce) {
  const RendererGlScope gl;
  QueueRectangle(0, 0);
  QueueDone();
  EXPECT_FALSE(DrawingHeldBack());
  EXPECT_EQ(Calls("glDrawArrays").size(), 1u);
}

TEST(RecordingGl, AnswersAsAContextWould) {
  InstallRecordingGl();
  EXPECT_EQ(TextureSizeLimit(), 4096);
  EXPECT_EQ(StencilBits(), 8);
  EXPECT_EQ(TakeGlError(), uint32_t(GL_NO_ERROR));
  EXPECT_EQ(QueriedContextVersion(), 21);
  const uint32_t a = MakeFramebuffer(), b = MakeRenderbuffer();
  EXPECT_NE(a, 0u);
  EXPECT_NE(a, b);
  EXPECT_EQ(FramebufferStatus(), uint32_t(GL_FRAMEBUFFER_COMPLETE_EXT));
  uint32_t texture = 0;
  PrepareTexture(texture, kWrapRepeat, kFilterLinear, kFilterLinear);
  EXPECT_NE(texture, 0u);
  UploadTextureLevel(0, 6, 3, kPixelsRgba, nullptr);
  int32_t w = 0, h = 0;
  TextureLevelSize(texture, w, h);
  EXPECT_EQ(w, 6);
  EXPECT_EQ(h, 3);
  std::vector<uint8_t> pixels(6 * 3 * 4 + 1, 0xAB);
  ReadTextureLevel(texture, kPixelsRgba, 4, pixels.data());
  EXPECT_EQ(std::count(pixels.begin(), pixels.end() - 1, 0), 6 * 3 * 4);
  EXPECT_EQ(pixels.back(), 0xAB);  // not a byte beyond the level
  std::fill(pixels.begin(), pixels.end(), 0xAB);
  ReadFramePixels(0, 0, 2, 2, kPixelsRgba, 0, pixels.data());
  EXPECT_EQ(std::count(pixels.begin(), pixels.begin() + 16, 0), 16);
  EXPECT_EQ(pixels[16], 0xAB);
  // Each call is kept with its arguments.
  ClearRecordedGlCalls();
  SetViewportRect(1, 2, 30, 40);
  ASSERT_EQ(RecordedGlCalls().size(), 1u);
  EXPECT_EQ(RecordedGlCalls()[0].name, "glViewport");
  EXPECT_EQ(RecordedGlCalls()[0].args, (std::vector<double>{1, 2, 30, 40}));
  RemoveRecordingGl();
  EXPECT_TRUE(RecordedGlCalls().empty());
}

}  // namespace
