// A small frame of 2D and 3D drawing with the recording GL in place of the real one: every GL
// call of the engine goes through the table of entry points.
#include "render3d/renderer3d.h"

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <set>
#include <string>

#include "frame/drawing_layer.h"
#include "frame/recording_gl.h"
#include "frame/screen_object.h"
#include "render3d/direct_gl_calls_testsupport.h"

namespace {

void BuildTriangles(Lumivane3D& r, int32_t slot) {
  r.Objects().StartObject(slot, 0);
  const float corners[6][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (const auto& c : corners) r.Objects().AddVertex(c[0], c[1], c[2], c[0], c[1], 0x80C0FF);
  r.Objects().FinishObject();
}

// What the capability cache holds is what GL has.
void CacheIsTrue(const char* when) {
  for (int i = 0; i < kGlStateCacheSize; ++i) {
    if (GlCacheCapability(i) == 0 || GlStateCache[i] == kGlStateUnknown) continue;
    EXPECT_EQ(GlStateCache[i] == 1, RecordedCapabilityOn(GlCacheCapability(i))) << "cache entry " << i << " " << when;
  }
}

TEST(RecordingGl, SeesEveryGlCallOfA2DAnd3DFrame) {
  const uint64_t direct = DirectGlCalls();
  InstallRecordingGl();
  const uint64_t counted = LayerGlCallCount();
  {
    OpenGLLumivane screen;
    screen.Context().width = 64;
    screen.Context().height = 48;
    Lumivane3D renderer(&screen);
    // 2D: a reset, a rectangle and a line held back, then drawn.
    screen.Drawing().Reset2DState();
    screen.Drawing().FillRect(2, 2, 10, 10, 0x00FF00);
    screen.Drawing().DrawLine(0, 0, 30, 20, 0xFF0000);
    FlushDrawing();
    // 3D: lights, fog, plain, cel and shadowed meshes, the debug shapes.
    BuildTriangles(renderer, 0);
    renderer.Begin3D(1.0f, 100.0f, 60.0f);
    renderer.Viewer().SetCamera(0, 0, 5, 0, 0, 0);
    renderer.Lighting().SetLight(0, 0xFFFFFF, 0, 10, 10, 0, -1, -1, 180.0f, true);
    renderer.Lighting().SetLight(1, 0xFF8080, 1, 2, 3, 0, 0, -1, 30.0f, true);
    renderer.Lighting().SetFog(0x808080, 0, 0, 0);
    renderer.Meshes().DrawObject(0, 0, 0, 0.0f, false);
    CacheIsTrue("after a lit, fogged mesh");
    renderer.Lighting().SetLight(-2, 0xFFFFFF, 0, 5, 5, 0, 0, 0, 1.0f, false);
    renderer.Frame().SetCullMode(1);
    renderer.Meshes().DrawObject(0, 0, 0, 0.0f, false);
    CacheIsTrue("after a cel mesh");
    renderer.Lighting().SetLight(-3, 0x202020, 0, 5, 5, 0, 0, 0, 1.0f, false);
    renderer.Meshes().DrawObject(0, 0, 0, 0.0f, false);
    renderer.Lighting().SetLight(-3, 0, 0, 0, 0, 0, 0, 0, 0.0f, false);
    const Vec3 centre = {0, 0, 0}, a = {1, 0, 0}, b = {0, 1, 0}, d = {0, 0, 1};
    renderer.Shapes().DrawWireSphere(&centre, 1.0f, 0xFFFFFF, 2);
    renderer.Shapes().DrawWireBox(&centre, &a, &b, &d, 0xFFFFFF, 1);
    renderer.Shapes().DrawAxes(0, 0, 0);
    renderer.ClearDepth();
    screen.Drawing().FillRect(0, 0, 4, 4, 0xFFFFFF);
    FlushDrawing();
    CacheIsTrue("at the end");
  }
  // Every call the layer made reached the recording table; the extension questions ask it
  // for its list outside the layer's count.
  uint64_t recorded = 0;
  std::set<std::string> names;
  for (const RecordedGlCall& c : RecordedGlCalls()) {
    names.insert(c.name);
    if (!(c.name == "glGetString" && c.args[0] == GL_EXTENSIONS)) ++recorded;
  }
  EXPECT_EQ(recorded, LayerGlCallCount() - counted);
  for (const char* seen : {"glDrawArrays", "glViewport", "glLightfv", "glFogfv", "glMultMatrixf", "glBegin",
                           "glVertex3f", "glStencilOp", "glBindBufferARB", "glActiveTextureARB", "glTexEnvi"})
    EXPECT_TRUE(names.count(seen)) << seen;
  RemoveRecordingGl();
  // And nothing went round the table to the GL library.
  EXPECT_EQ(DirectGlCalls(), direct);
}

}  // namespace
