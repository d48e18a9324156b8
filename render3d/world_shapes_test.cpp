// The world shapes alone, against the recording GL: a screen object without a window, the
// camera they read, no renderer.
#include "render3d/world_shapes.h"

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cmath>
#include <set>
#include <utility>

#include "frame/drawing_layer.h"
#include "frame/recording_gl.h"
#include "frame/screen_object.h"
#include "render3d/renderer_parts_testsupport.h"

namespace {

// Runs each shape against recorded GL calls and reads the result back from the log: Primitives
// gathers vertices between begin and end, and LineWidths lists the widths set, repeats included.
class WorldShapesGl : public ::testing::Test {
 protected:
  void SetUp() override { InstallRecordingGl(); }
  void TearDown() override { RemoveRecordingGl(); }
  // The vertices of each glBegin ... glEnd of the given kind, in order.
  static std::vector<std::vector<Vec3>> Primitives(double kind) {
    std::vector<std::vector<Vec3>> out;
    bool open = false;
    for (const RecordedGlCall& c : RecordedGlCalls()) {
      if (c.name == "glBegin") {
        // A primitive of another kind leaves open false, so its vertices are passed over.
        open = c.args[0] == kind;
        if (open) out.emplace_back();
      } else if (c.name == "glEnd") {
        open = false;
      } else if (open && c.name == "glVertex3f") {
        out.back().push_back({float(c.args[0]), float(c.args[1]), float(c.args[2])});
      }
    }
    return out;
  }
  static std::vector<double> LineWidths() {
    std::vector<double> out;
    for (const RecordedGlCall& c : RecordedGlCalls())
      if (c.name == "glLineWidth") out.push_back(c.args[0]);
    return out;
  }
  // The order of these members matters: parts takes the address of screen, and the two references
  // bind into parts.
  OpenGLLumivane screen;
  RendererParts parts{&screen};
  RendererContext& context = parts.context;
  WorldShapes& shapes = parts.shapes;
};

TEST_F(WorldShapesGl, AWireSphereIsEightyLoopsOnTheSphere) {
  const Vec3 centre = {1, -2, 3};
  // 65537 is 0x10001, whose low half is 1.
  shapes.DrawWireSphere(&centre, 2.5f, 0x00FF00, 65537);  // the low 16 bits: width 1
  const auto loops = Primitives(GL_LINE_LOOP);
  // 20 faces, each split in four.
  ASSERT_EQ(loops.size(), 80u);
  for (const auto& loop : loops) {
    ASSERT_EQ(loop.size(), 3u);
    for (const Vec3& v : loop)
      EXPECT_NEAR(std::sqrt((v.x - 1) * (v.x - 1) + (v.y + 2) * (v.y + 2) + (v.z - 3) * (v.z - 3)), 2.5, 1e-5);
  }
  // One width for the shape and one for putting it back.
  EXPECT_EQ(LineWidths(), (std::vector<double>{1, 1}));
  EXPECT_FALSE(RecordedCapabilityOn(GL_BLEND));
}

TEST_F(WorldShapesGl, AWireBoxDrawsEachOfItsTwelveEdgesOnce) {
  const Vec3 c = {0, 0, 0}, a = {2, 0, 0}, b = {0, 3, 0}, d = {0, 0, 4};
  shapes.DrawWireBox(&c, &a, &b, &d, 0xFF, 5);
  const auto lines = Primitives(GL_LINES);
  ASSERT_EQ(lines.size(), 1u);
  ASSERT_EQ(lines[0].size(), 24u);
  // Bit 0 is set for positive x, bit 1 for y and bit 2 for z, so (2, -3, 4) gives 5.
  auto corner = [](const Vec3& v) { return (v.x > 0) | (v.y > 0) << 1 | (v.z > 0) << 2; };
  std::set<std::pair<int, int>> edges;
  for (size_t i = 0; i < 24; i += 2) {
    const int p = corner(lines[0][i]), q = corner(lines[0][i + 1]);
    EXPECT_EQ(__builtin_popcount(p ^ q), 1) << "not an edge: " << p << " " << q;  // one axis apart
    // Ordering the ends makes an edge equal to its reverse; 12 distinct entries from 12 pairs then
    // mean that none was drawn twice.
    edges.insert({std::min(p, q), std::max(p, q)});
  }
  EXPECT_EQ(edges.size(), 12u);
  EXPECT_EQ(LineWidths(), (std::vector<double>{5, 1}));
}

TEST_F(WorldShapesGl, LightingIsOffWhileAShapeIsDrawnAndBackAfterward) {
  context.lightsMask = 0x01;
  GlSetCached(kCacheLighting, true);
  const Vec3 p = {0, 0, 0}, q = {1, 1, 1};
  // Drops the enable made by the setup above, so that the scan sees only what DrawLine does.
  ClearRecordedGlCalls();
  shapes.DrawLine(&p, &q, 0xFFFFFF, 2.0f);
  // Starts true so that a drawing which never switches lighting off fails at its first glBegin.
  bool litWhileDrawn = true;
  for (const RecordedGlCall& c : RecordedGlCalls()) {
    if (c.args.size() == 1 && c.args[0] == GL_LIGHTING) litWhileDrawn = c.name == "glEnable";
    if (c.name == "glBegin") {
      EXPECT_FALSE(litWhileDrawn);
    }
  }
  EXPECT_TRUE(RecordedCapabilityOn(GL_LIGHTING));
  // With no light on, lighting is left as it is.
  context.lightsMask = 0;
  GlSetCached(kCacheLighting, false);
  ClearRecordedGlCalls();
  shapes.DrawPoint(&p, 0xFFFFFF, 4.0f);
  // Fails on a call whose sole argument is GL_LIGHTING, whether it enables or disables.
  for (const RecordedGlCall& c : RecordedGlCalls())
    EXPECT_FALSE(c.args.size() == 1 && c.args[0] == GL_LIGHTING) << c.name;
}

}  // namespace
