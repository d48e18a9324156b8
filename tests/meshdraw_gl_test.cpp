// Meshes drawn on a real GL context: the back buffer and the stencil buffer of a hidden
// window read back with glReadPixels, under a perspective camera at the origin looking down -z.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cstdlib>
#include <string>
#include <vector>

#include "frame/gl_entry_points.h"
#include "frame/gl_table.h"
#include "frame/rgba_image.h"
#include "frame/screen_object.h"
#include "platform/window.h"
#include "render3d/cel_ramp.h"
#include "render3d/matrix_math.h"
#include "render3d/mesh_drawing.h"
#include "render3d/renderer3d.h"
#include "render3d/shadow_volumes.h"

namespace {

constexpr int kW = 640, kH = 480;
OpenGLLumivane* Screen = nullptr;
Lumivane3D* Renderer = nullptr;
// The second run masks buffers, multitexture and DOT3 for every test.
std::string BaseMask() {
  const char* m = getenv("MESHDRAW_GL_MASK");
  return m ? m : "";
}
void Mask(const std::string& more) { SetGlExtensionMask((BaseMask() + " " + more).c_str()); }

class GlWindow : public ::testing::Environment {
 public:
  void SetUp() override {
    Screen = new OpenGLLumivane();
    ASSERT_TRUE(Screen->CreateGlWindow(kW, kH, 0, 60, 0)) << "no GL window (run under Xvfb)";
    Renderer = new Lumivane3D(Screen);
  }
  void TearDown() override {
    delete Renderer;
    delete Screen;
  }
};

// RGBA bytes of the whole window, rows from the top.
std::vector<uint8_t> ReadColour() {
  std::vector<uint8_t> px(size_t(kW) * kH * 4), flipped(px.size());
  BeginOwnGl();
  glReadBuffer(GL_BACK);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  for (int y = 0; y < kH; ++y) memcpy(&flipped[size_t(y) * kW * 4], &px[size_t(kH - 1 - y) * kW * 4], size_t(kW) * 4);
  return flipped;
}

uint32_t ColourAt(const std::vector<uint8_t>& px, int x, int y) {
  const uint8_t* p = &px[(size_t(y) * kW + x) * 4];
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
}

std::vector<uint8_t> ReadStencil() {
  std::vector<uint8_t> px(size_t(kW) * kH), flipped(px.size());
  BeginOwnGl();
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, kW, kH, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, px.data());
  for (int y = 0; y < kH; ++y) memcpy(&flipped[size_t(y) * kW], &px[size_t(kH - 1 - y) * kW], kW);
  return flipped;
}

bool Near(uint32_t a, uint32_t b, int tolerance) {
  for (int s = 0; s < 24; s += 8)
    if (std::abs(int((a >> s) & 255) - int((b >> s) & 255)) > tolerance) return false;
  return true;
}

// A box of half-size h about c, each face wound clockwise seen from outside (counter-clockwise
// when reversed), one colour per face in the order +x, -x, +y, -y, +z, -z, as one triangle list.
void BuildBox(int32_t slot, Vec3 c, Vec3 h, const uint32_t colours[6], float stretch = 0.0f, bool reversed = false) {
  struct Face {
    Vec3 n, u, v;
  };
  const Face faces[6] = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},  {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
                         {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},  {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
                         {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}};
  Lumivane3D& r = *Renderer;
  r.Objects().StartObject(slot, 0);
  for (int frame = 0; frame < (stretch != 0.0f ? 2 : 1); ++frame) {
    if (frame == 1) r.Objects().SelectBuildFrame(1);
    const float grow = frame == 1 ? 1.0f + stretch : 1.0f;
    for (int f = 0; f < 6; ++f) {
      const Face& face = faces[f];
      const int clockwise[6] = {0, 1, 2, 0, 2, 3}, counter[6] = {0, 2, 1, 0, 3, 2};
      for (int i : reversed ? counter : clockwise) {
        const float su = (i == 0 || i == 1) ? -1.0f : 1.0f, sv = (i == 1 || i == 2) ? 1.0f : -1.0f;
        const float x = face.n.x + su * face.u.x + sv * face.v.x, y = face.n.y + su * face.u.y + sv * face.v.y,
                    z = face.n.z + su * face.u.z + sv * face.v.z;
        r.Objects().AddVertex(c.x + x * h.x * grow, c.y + y * h.y * grow, c.z + z * h.z, (su + 1) / 2, (sv + 1) / 2,
                              colours[f]);
      }
    }
  }
  r.Objects().FinishObject();
}

class MeshDrawing : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(Renderer, nullptr);
    Mask("");
    Lumivane3D& r = *Renderer;
    Screen->Drawing().Reset2DState();
    Screen->Sprites().BindSpriteTexture(-1, -1, false, nullptr);
    glViewport(0, 0, kW, kH);
    float projection[16], view[16];
    FrustumMatrix(-1, 1, -1, 1, 1, 100, projection);
    IdentityMatrix(view);
    r.Viewer().SetMatrices(projection, view);
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(r.Viewer().Projection());
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    r.Transforms().ResetLevelZero();
    r.Lighting().SwitchOffLights();
    r.Meshes().SetTextureOffset(0, 0);
    r.Frame().SetCullMode(1);
    r.Frame().SetDepthTest(true);
    glDepthMask(GL_TRUE);
    glClearColor(0, 0, 0, 1);
    glClearStencil(0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  }
  void TearDown() override {
    Mask("");
    for (int32_t s : used) Renderer->Objects().Slot(s).Clear(true);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  }
  int32_t Use(int32_t s) {
    used.push_back(s);
    return s;
  }
  std::vector<int32_t> used;
};

const uint32_t kFaces[6] = {0x2040A0, 0x40A020, 0xA02040, 0x808000, 0x3060C0, 0x00A0A0};

TEST_F(MeshDrawing, BoxCoversItsPixelsWithAndWithoutBuffers) {
  const int32_t slot = Use(10);
  BuildBox(slot, {0, 0, 0}, {1, 1, 1}, kFaces);
  ASSERT_EQ(Renderer->Objects().Slot(slot).loaded, 1);
  for (const char* mask : {"", "GL_ARB_vertex_buffer_object"}) {
    Mask(mask);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    Renderer->Transforms().SetLevelTranslation(0, 0, -5);
    Renderer->Meshes().DrawObject(slot, 0, 0, 0.0f, false);
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    const std::vector<uint8_t> px = ReadColour();
    // The front face at z = -4 spans a quarter of the view each way: x 240..400, y 180..300.
    for (int y = 0; y < kH; y += 6)
      for (int x = 0; x < kW; x += 6) {
        const bool inside = x > 243 && x < 397 && y > 183 && y < 297;
        const bool outside = x < 237 || x > 403 || y < 177 || y > 303;
        if (inside) {
          ASSERT_TRUE(Near(ColourAt(px, x, y), kFaces[4], 2)) << mask << " " << x << "," << y;
        }
        if (outside) {
          ASSERT_EQ(ColourAt(px, x, y), 0u) << mask << " " << x << "," << y;
        }
      }
  }
  // The unmasked draw made the buffer that is filled once.
  EXPECT_EQ(Renderer->Objects().Slot(slot).meshes[0].staticBuffer != 0u, BaseMask().empty());
}

TEST_F(MeshDrawing, MeshOutsideTheViewIsNotDrawn) {
  const int32_t slot = Use(11);
  BuildBox(slot, {0, 0, 0}, {1, 1, 1}, kFaces);
  Renderer->Transforms().SetLevelTranslation(0, 0, 50);  // behind the camera
  Renderer->Meshes().DrawObject(slot, 0, 0, 0.0f, false);
  const std::vector<uint8_t> px = ReadColour();
  for (int y = 0; y < kH; y += 10)
    for (int x = 0; x < kW; x += 10) ASSERT_EQ(ColourAt(px, x, y), 0u);
  EXPECT_EQ(Renderer->Objects().Slot(slot).meshes[0].staticBuffer, 0u);
}

TEST_F(MeshDrawing, BuffersAndClientArraysGiveTheSamePixels) {
  const int32_t still = Use(12), moving = Use(13);
  BuildBox(still, {0, 0, 0}, {1, 1, 1}, kFaces);
  BuildBox(moving, {0, 0, 0}, {0.5f, 0.5f, 0.5f}, kFaces, 0.6f);
  auto scene = [&]() {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    Lumivane3D& r = *Renderer;
    r.Transforms().ResetLevelZero();
    r.Transforms().SetLevelTranslation(-1.2f, 0.3f, -6);
    r.Transforms().AddLevelRotation(35, 1, 1, 0);
    r.Meshes().DrawObject(still, 0, 0, 0.0f, false);
    r.Transforms().ResetLevelZero();
    r.Transforms().SetLevelTranslation(1.8f, -0.5f, -5);
    r.Transforms().AddLevelRotation(-50, 0.2f, 1, 0.3f);
    r.Meshes().DrawObject(moving, 0, 1, 0.5f, false);
    return ReadColour();
  };
  if (!BaseMask().empty()) GTEST_SKIP() << "buffers masked";
  const std::vector<uint8_t> withBuffers = scene();
  EXPECT_NE(Renderer->Objects().Slot(still).meshes[0].staticBuffer, 0u);
  // Tweened vertices go to GL as client arrays, buffers or not.
  EXPECT_EQ(Renderer->Objects().Slot(moving).meshes[0].streamBuffer, 0u);
  Mask("GL_ARB_vertex_buffer_object");
  const std::vector<uint8_t> clientArrays = scene();
  int lit = 0;
  for (size_t i = 0; i < withBuffers.size(); i += 4) lit += withBuffers[i] | withBuffers[i + 1] | withBuffers[i + 2] ? 1 : 0;
  EXPECT_GT(lit, 10000);
  EXPECT_TRUE(withBuffers == clientArrays);
}

TEST_F(MeshDrawing, BuffersAreMadeOnceAndFreedWithTheMesh) {
  if (!BaseMask().empty()) GTEST_SKIP() << "buffers masked";
  auto isBuffer = reinterpret_cast<PFNGLISBUFFERARBPROC>(platform::GlProcAddress("glIsBufferARB"));
  ASSERT_TRUE(GlExtensionListed("GL_ARB_vertex_buffer_object") && isBuffer);
  const int32_t slot = Use(14);
  BuildBox(slot, {0, 0, 0}, {1, 1, 1}, kFaces, 0.5f);
  MeshObjectX& mesh = Renderer->Objects().Slot(slot).meshes[0];
  Renderer->Transforms().SetLevelTranslation(0, 0, -5);
  Renderer->Meshes().DrawObject(slot, 0, 0, 0.0f, false);
  const uint32_t fixed = mesh.staticBuffer;
  ASSERT_NE(fixed, 0u);
  EXPECT_EQ(mesh.streamBuffer, 0u);
  GLint size = 0;
  Gl.glBindBufferARB(GL_ARRAY_BUFFER_ARB, fixed);
  Gl.glGetBufferParameterivARB(GL_ARRAY_BUFFER_ARB, GL_BUFFER_SIZE_ARB, &size);
  Gl.glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
  // In compact blocks: position, normal, u, v and colour, 12 floats a corner.
  EXPECT_EQ(size, 36 * 48);
  Renderer->Meshes().DrawObject(slot, 0, 0, 0.0f, false);
  // Tweened and other frames' vertices are drawn from client arrays: no buffer is filled for them.
  Renderer->Meshes().DrawObject(slot, 0, 1, 0.5f, false);
  Renderer->Meshes().DrawObject(slot, 1, 0, 0.25f, false);
  Renderer->Meshes().DrawObject(slot, 1, 1, 0.0f, false);
  EXPECT_EQ(mesh.streamBuffer, 0u);
  EXPECT_EQ(mesh.staticBuffer, fixed);
  EXPECT_TRUE(isBuffer(fixed));
  Renderer->Objects().Slot(slot).Clear(true);
  EXPECT_FALSE(isBuffer(fixed));
}

bool SlabHit(const Vec3& o, const Vec3& d, float tMax, float half) {
  const float c[3] = {0, 0, -5}, p[3] = {o.x, o.y, o.z}, v[3] = {d.x, d.y, d.z};
  float lo = 0.0f, hi = tMax;
  for (int k = 0; k < 3; ++k) {
    if (std::fabs(v[k]) < 1e-12f) {
      if (std::fabs(p[k] - c[k]) > half) return false;
      continue;
    }
    float t0 = (c[k] - half - p[k]) / v[k], t1 = (c[k] + half - p[k]) / v[k];
    if (t0 > t1) std::swap(t0, t1);
    lo = std::max(lo, t0);
    hi = std::min(hi, t1);
    if (lo > hi) return false;
  }
  return true;
}

TEST_F(MeshDrawing, ShadowVolumeMarksExactlyTheShadowOnTheFloor) {
  GLint stencilBits = 0;
  glGetIntegerv(GL_STENCIL_BITS, &stencilBits);
  ASSERT_EQ(stencilBits, 8);
  const int32_t floorSlot = Use(15), box = Use(16);
  const uint32_t white[6] = {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF};
  const uint32_t grey[6] = {0x808080, 0x808080, 0x808080, 0x808080, 0x808080, 0x808080};
  BuildBox(floorSlot, {0, 0, -10.1f}, {20, 20, 0.1f}, white);  // its top face lies at z = -10
  BuildBox(box, {0, 0, -5}, {1, 1, 1}, grey);
  Lumivane3D& r = *Renderer;
  r.Meshes().DrawObject(floorSlot, 0, 0, 0.0f, false);
  r.Meshes().DrawObject(box, 0, 0, 0.0f, false);
  const Vec3 light = {3, 0, -3};
  r.Lighting().SetLight(-3, 0x000000, light.x, light.y, light.z, 0, 0, 0, 1.0f, false);
  ASSERT_EQ(r.Lighting().ShadowPass(), 1);
  r.Meshes().DrawObject(box, 0, 0, 0.0f, false);
  ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  const std::vector<uint8_t> stencil = ReadStencil();
  r.Lighting().SetShadowPass(false);
  const std::vector<uint8_t> colour = ReadColour();
  int shadowed = 0, open = 0;
  for (int y = 2; y < kH; y += 5)
    for (int x = 2; x < kW; x += 5) {
      const Vec3 d = {(x + 0.5f) / 320.0f - 1.0f, 1.0f - (y + 0.5f) / 240.0f, -1.0f};
      // Pixels near the box's outline or the shadow's edge are left out.
      if (SlabHit({0, 0, 0}, d, 20.0f, 1.04f)) continue;
      const Vec3 q = {d.x * 10, d.y * 10, -10};
      const Vec3 toFloor = {q.x - light.x, q.y - light.y, q.z - light.z};
      const bool outer = SlabHit(light, toFloor, 1.0f, 1.03f), inner = SlabHit(light, toFloor, 1.0f, 0.97f);
      if (outer != inner) continue;
      const uint8_t s = stencil[size_t(y) * kW + x];
      const uint32_t c = ColourAt(colour, x, y);
      if (inner) {
        ++shadowed;
        ASSERT_NE(s, 0) << x << "," << y;
        ASSERT_TRUE(Near(c, 0x7F7F7F, 2)) << x << "," << y << " " << std::hex << c;
      } else {
        ++open;
        ASSERT_EQ(s, 0) << x << "," << y;
        ASSERT_EQ(c, 0xFFFFFFu) << x << "," << y;
      }
    }
  EXPECT_GT(shadowed, 500);
  EXPECT_GT(open, 500);
  r.Lighting().SetLight(-3, 0, 0, 0, 0, 0, 0, 0, 0.0f, false);
}

// A shadow volume is drawn only inside an open pass: once the pass has ended while the light
// stays in stencil-shadow mode, meshes are drawn plain, and setting the light again opens a
// new pass whose volumes go to the stencil alone.
TEST_F(MeshDrawing, AfterTheShadowPassEndsMeshesDrawPlainUntilTheLightOpensANewOne) {
  const int32_t floorSlot = Use(22), box = Use(23);
  const uint32_t white[6] = {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF};
  BuildBox(floorSlot, {0, 0, -10.1f}, {20, 20, 0.1f}, white);
  BuildBox(box, {0, 0, -5}, {1, 1, 1}, kFaces);
  Lumivane3D& r = *Renderer;
  const struct {
    const char* name;
    void (*end)(Lumivane3D&);
  } ends[] = {
      {"a depth clear", [](Lumivane3D& l) { l.ClearDepth(); }},
      {"the pass ended (viewport, orientation, frame end)", [](Lumivane3D& l) { l.Lighting().SetShadowPass(false); }}};
  for (const auto& e : ends) {
    SCOPED_TRACE(e.name);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    r.Frame().SetCullMode(1);
    r.Meshes().DrawObject(floorSlot, 0, 0, 0.0f, false);
    r.Lighting().SetLight(-3, 0x000000, 3, 0, -3, 0, 0, 0, 1.0f, false);
    ASSERT_EQ(r.Lighting().ShadowPass(), 1);
    r.Meshes().DrawObject(box, 0, 0, 0.0f, false);
    e.end(r);
    ASSERT_EQ(r.Lighting().ShadowPass(), 0);
    ASSERT_EQ(r.Lighting().SpecialMode(), SpecialLightMode::kStencilShadows);
    // The box itself, in its front face's colour, with nothing stencilled and back faces culled.
    r.Meshes().DrawObject(box, 0, 0, 0.0f, false);
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    std::vector<uint8_t> px = ReadColour();
    for (int y = 186; y < 296; y += 9)
      for (int x = 246; x < 396; x += 9) ASSERT_TRUE(Near(ColourAt(px, x, y), kFaces[4], 2)) << x << "," << y;
    for (uint8_t v : ReadStencil()) ASSERT_EQ(v, 0);
    GLint cull = 0;
    glGetIntegerv(GL_CULL_FACE_MODE, &cull);
    EXPECT_EQ(cull, GL_BACK);
    // The light set again opens a pass: the volume marks the stencil and no colour changes.
    r.Lighting().SetLight(-3, 0x000000, 3, 0, -3, 0, 0, 0, 1.0f, false);
    ASSERT_EQ(r.Lighting().ShadowPass(), 1);
    r.Meshes().DrawObject(box, 0, 0, 0.0f, false);
    EXPECT_TRUE(ReadColour() == px);
    int marked = 0;
    for (uint8_t v : ReadStencil()) marked += v != 0;
    EXPECT_GT(marked, 1000);
    r.Lighting().SetLight(-3, 0, 0, 0, 0, 0, 0, 0, 0.0f, false);
  }
}

// A volume is drawn from the store while its mesh, reference frame and the light in the
// mesh's object space stay; whatever changes one of them makes it anew. Either way the
// stencil is the one building the volume again gives.
TEST_F(MeshDrawing, StoredShadowVolumesAreThoseOfBuildingThemAgain) {
  const int32_t floorSlot = Use(24), box = Use(25), twin = Use(26);
  const uint32_t white[6] = {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF};
  BuildBox(floorSlot, {0, 0, -10.1f}, {20, 20, 0.1f}, white);
  Lumivane3D& r = *Renderer;
  // What a case may change, and the draws of the pass.
  struct Scene {
    Vec3 light = {3, 0, -3};
    Vec3 at = {0, 0, 0};
    int32_t a = 0, b = 1;
    float weight = 0.5f;
    int32_t slot = 0;
  };
  auto pass = [&](const Scene& c) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    r.Transforms().ResetLevelZero();
    r.Meshes().DrawObject(floorSlot, 0, 0, 0.0f, false);
    r.Lighting().SetLight(-3, 0x000000, c.light.x, c.light.y, c.light.z, 0, 0, 0, 1.0f, false);
    r.Transforms().SetLevelTranslation(c.at.x, c.at.y, c.at.z);
    r.Meshes().DrawObject(c.slot, c.a, c.b, c.weight, false);
    std::vector<uint8_t> stencil = ReadStencil();
    r.Lighting().SetLight(-3, 0, 0, 0, 0, 0, 0, 0, 0.0f, false);
    return stencil;
  };
  const struct {
    const char* name;
    void (*change)(Lumivane3D& r, Scene& c);
    bool reused;
  } cases[] = {
      {"nothing changed", [](Lumivane3D&, Scene&) {}, true},
      {"only the weight changed", [](Lumivane3D&, Scene& c) { c.weight = 0.9f; }, true},
      {"the light moved", [](Lumivane3D&, Scene& c) { c.light.y = 1.5f; }, false},
      {"the mesh moved", [](Lumivane3D&, Scene& c) { c.at.x = 0.7f; }, false},
      {"another reference frame", [](Lumivane3D&, Scene& c) { c.a = 1, c.b = 0; }, false},
      {"another mesh of the same triangles", [](Lumivane3D&, Scene& c) { c.slot = 26; }, false},
      {"the mesh scaled", [](Lumivane3D& l, Scene& c) { l.Objects().Slot(c.slot).meshes[0].Scale(1.4f, 0.8f, 1.0f); },
       false},
      {"the mesh triangulated again",
       [](Lumivane3D& l, Scene& c) { l.Objects().Slot(c.slot).meshes[0].BuildTriangles(); }, false},
      {"the object built anew",
       [](Lumivane3D&, Scene& c) {
         BuildBox(c.slot, {0.3f, 0.2f, -5}, {0.7f, 1.2f, 1}, kFaces, 0.4f);
       },
       false},
      {"the mesh moved in memory",
       [](Lumivane3D& l, Scene& c) {
         l.Objects().Slot(c.slot).meshes.ReserveExact(l.Objects().Slot(c.slot).meshes.capacity + 8);
       },
       true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    for (const int32_t s : {box, twin}) {
      r.Objects().Slot(s).Clear(true);
      BuildBox(s, {0, 0, -5}, {1, 1, 1}, kFaces, 0.5f);
    }
    DropAllStoredShadowVolumes();
    Scene c;
    c.slot = box;
    pass(c);  // the volume made and kept
    ASSERT_EQ(StoredShadowVolumeCounts().volumes, 1);
    k.change(r, c);
    const ShadowVolumeStoreCounts before = StoredShadowVolumeCounts();
    const std::vector<uint8_t> stencil = pass(c);
    const ShadowVolumeStoreCounts after = StoredShadowVolumeCounts();
    EXPECT_EQ(after.reused - before.reused, k.reused ? 1u : 0u);
    EXPECT_EQ(after.built - before.built, k.reused ? 0u : 1u);
    DropAllStoredShadowVolumes();
    const std::vector<uint8_t> want = pass(c);
    int marked = 0;
    for (uint8_t v : want) marked += v != 0;
    EXPECT_GT(marked, 1000);
    EXPECT_TRUE(stencil == want);
  }
  // Freeing the mesh frees its volumes; the store holds no more than its limit, the last
  // drawn kept.
  DropAllStoredShadowVolumes();
  Scene c;
  c.slot = box;
  pass(c);
  c.slot = twin;
  pass(c);
  ASSERT_EQ(StoredShadowVolumeCounts().volumes, 2);
  const int64_t bytes = StoredShadowVolumeCounts().bytes;
  r.Objects().Slot(box).Clear(true);
  EXPECT_EQ(StoredShadowVolumeCounts().volumes, 1);
  EXPECT_EQ(StoredShadowVolumeCounts().bytes, bytes / 2);
  for (int32_t i = 0; i <= kStoredVolumeLimit; ++i) {
    c.light.x = 2.0f + 0.01f * float(i);
    pass(c);
  }
  EXPECT_EQ(StoredShadowVolumeCounts().volumes, kStoredVolumeLimit);
  const uint64_t built = StoredShadowVolumeCounts().built;
  pass(c);  // the last drawn is still there
  EXPECT_EQ(StoredShadowVolumeCounts().built, built);
  c.light.x = 2.0f;  // the first drawn went first
  pass(c);
  EXPECT_EQ(StoredShadowVolumeCounts().built, built + 1);
  DropAllStoredShadowVolumes();
  EXPECT_EQ(StoredShadowVolumeCounts().volumes, 0);
  EXPECT_EQ(StoredShadowVolumeCounts().bytes, 0);
}

TEST_F(MeshDrawing, ShadowsHoldInEveryCullModeForBothWindings) {
  // The floor is wound so that its top faces the camera in the mode drawn; the box is wound
  // either way, and drawn at a level that mirrors it (a box symmetric in x stays in place).
  const int32_t floorSlot = Use(19), box = Use(20);
  const uint32_t white[6] = {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF};
  const uint32_t grey[6] = {0x808080, 0x808080, 0x808080, 0x808080, 0x808080, 0x808080};
  const Vec3 light = {3, 0, -3};
  Lumivane3D& r = *Renderer;
  const struct {
    int32_t cullMode;
    bool boxReversed, mirrored;
  } cases[] = {{1, false, false}, {1, true, false},  {0, false, false}, {0, true, false},
               {-1, false, false}, {-1, true, false}, {1, false, true},  {1, true, true},
               {0, false, true},  {0, true, true},   {-1, false, true}, {-1, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "cull mode " << c.cullMode << (c.boxReversed ? ", box wound counter-clockwise" : "")
                                    << (c.mirrored ? ", mirrored level" : ""));
    r.Objects().Slot(floorSlot).Clear(true);
    r.Objects().Slot(box).Clear(true);
    BuildBox(floorSlot, {0, 0, -10.1f}, {20, 20, 0.1f}, white, 0.0f, c.cullMode == -1);
    BuildBox(box, {0, 0, -5}, {1, 1, 1}, grey, 0.0f, c.boxReversed);
    glFrontFace(GL_CCW);  // as a new 3D frame leaves it
    r.Frame().SetCullMode(c.cullMode);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    r.Transforms().ResetLevelZero();
    r.Meshes().DrawObject(floorSlot, 0, 0, 0.0f, false);
    if (c.mirrored) r.Transforms().SetLevelScale(-1, 1, 1);
    r.Meshes().DrawObject(box, 0, 0, 0.0f, false);
    r.Lighting().SetLight(-3, 0x000000, light.x, light.y, light.z, 0, 0, 0, 1.0f, false);
    ASSERT_EQ(r.Lighting().ShadowPass(), 1);
    GLint frontBefore = 0, frontAfter = 0;
    glGetIntegerv(GL_FRONT_FACE, &frontBefore);
    r.Meshes().DrawObject(box, 0, 0, 0.0f, false);
    glGetIntegerv(GL_FRONT_FACE, &frontAfter);
    EXPECT_EQ(frontAfter, frontBefore);
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    const std::vector<uint8_t> stencil = ReadStencil();
    r.Lighting().SetLight(-3, 0, 0, 0, 0, 0, 0, 0, 0.0f, false);  // ends the pass: the shadow is filled in
    ASSERT_EQ(r.Lighting().ShadowPass(), 0);
    const std::vector<uint8_t> colour = ReadColour();
    // Every pixel of the floor: in the box's shadow from the light, or not, away from the edges.
    int shadowed = 0, open = 0, wrong = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const Vec3 d = {(x + 0.5f) / 320.0f - 1.0f, 1.0f - (y + 0.5f) / 240.0f, -1.0f};
        if (SlabHit({0, 0, 0}, d, 20.0f, 1.04f)) continue;  // the box itself
        const Vec3 toFloor = {d.x * 10 - light.x, d.y * 10 - light.y, -10 - light.z};
        const bool outer = SlabHit(light, toFloor, 1.0f, 1.03f), inner = SlabHit(light, toFloor, 1.0f, 0.97f);
        if (outer != inner) continue;
        const uint8_t st = stencil[size_t(y) * kW + x];
        const uint32_t col = ColourAt(colour, x, y);
        const bool right = inner ? st == 1 && Near(col, 0x7F7F7F, 2) : st == 0 && col == 0xFFFFFFu;
        if (!right && ++wrong <= 3)
          ADD_FAILURE() << x << "," << y << (inner ? " in" : " out of") << " the shadow: stencil " << int(st)
                        << ", colour " << std::hex << col;
        (inner ? shadowed : open)++;
      }
    EXPECT_EQ(wrong, 0) << "of " << shadowed << " shadowed and " << open << " open pixels";
    EXPECT_GT(shadowed, 10000);
    EXPECT_GT(open, 100000);
  }
  r.Transforms().ResetLevelZero();
}

// The volume as the engine first drew it, corner by corner in both passes: the pictures that
// any other way of handing the volume to GL must give exactly. Counted behind what each pixel
// shows, with depths clamped, or in front of it.
void DrawVolumeCornerByCorner(MeshObjectX& mesh, const GrowableArray<MeshVertex>& corners, const Vec3& light, bool caps,
                              bool behind) {
  int32_t n = mesh.litTriangles.count;
  if (corners.count / 3 < n) n = corners.count / 3;
  GlSetCached(kCacheCullFace, false);
  glDisable(GL_TEXTURE_2D);
  GlSetCached(kCacheLighting, false);
  glDepthFunc(GL_LESS);
  GLint programFront = GL_CCW;
  glGetIntegerv(GL_FRONT_FACE, &programFront);
  GLfloat m[16];
  glGetFloatv(GL_MODELVIEW_MATRIX, m);
  const double det = double(m[0]) * (double(m[5]) * m[10] - double(m[9]) * m[6]) -
                     double(m[4]) * (double(m[1]) * m[10] - double(m[9]) * m[2]) +
                     double(m[8]) * (double(m[1]) * m[6] - double(m[5]) * m[2]);
  glFrontFace(det < 0.0 ? GL_CCW : GL_CW);
  auto at = [](const Vec3& p) { glVertex3f(p.x, p.y, p.z); };
  auto atInfinity = [&light](const Vec3& p) { glVertex4f(p.x - light.x, p.y - light.y, p.z - light.z, 0.0f); };
  if (behind) glEnable(GL_DEPTH_CLAMP);
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 0) {
      GlSetCached(kCacheCullFace, true);
      glStencilFunc(GL_ALWAYS, 0, 0xFFFFFFFFu);
    }
    const GLenum count = pass == 0 ? GL_INCR : GL_DECR;
    if (behind) {
      glStencilOp(GL_KEEP, count, GL_KEEP);
      glCullFace(pass == 0 ? GL_FRONT : GL_BACK);
    } else {
      glStencilOp(GL_KEEP, GL_KEEP, count);
      glCullFace(pass == 0 ? GL_BACK : GL_FRONT);
    }
    glBegin(GL_QUADS);
    for (int32_t t = 0; t < n; ++t) {
      if (mesh.litTriangles[t] == 0) continue;
      for (int32_t e = 0; e < 3; ++e) {
        if (mesh.edges[3 * t + e].silhouette == 0) continue;
        const Vec3& p = corners[3 * t + e].position;
        const Vec3& q = corners[3 * t + (e + 1) % 3].position;
        at(q);
        at(p);
        atInfinity(p);
        atInfinity(q);
      }
    }
    glEnd();
    if (!caps) continue;
    // Each lit triangle where it is, and at infinity wound the other way.
    glBegin(GL_TRIANGLES);
    for (int32_t t = 0; t < n; ++t) {
      if (!mesh.litTriangles[t]) continue;
      for (int32_t c = 0; c < 3; ++c) at(corners[3 * t + c].position);
      for (int32_t c = 2; c >= 0; --c) atInfinity(corners[3 * t + c].position);
    }
    glEnd();
  }
  glFrontFace(GLenum(programFront));
  if (!behind) return;
  glDisable(GL_DEPTH_CLAMP);
  glStencilOp(GL_KEEP, GL_KEEP, GL_DECR);
  glCullFace(GL_FRONT);
}

// A closed torus about the origin in the z = 0 plane, every face wound clockwise seen from
// outside; with a second frame when twist is not 0.
void BuildTorus(int32_t slot, int ring, int tube, float twist) {
  Lumivane3D& r = *Renderer;
  r.Objects().StartObject(slot, 0);
  for (int frame = 0; frame < (twist != 0.0f ? 2 : 1); ++frame) {
    if (frame == 1) r.Objects().SelectBuildFrame(1);
    auto corner = [&](int i, int j) {
      const float a = float(i % ring) / float(ring) * 6.2831853f, b = float(j % tube) / float(tube) * 6.2831853f +
                                                                      (frame == 1 ? twist : 0.0f);
      const float d = 1.0f + 0.4f * std::cos(b);
      r.Objects().AddVertex(d * std::cos(a), d * std::sin(a), 0.4f * std::sin(b), 0, 0, 0x808080);
    };
    for (int i = 0; i < ring; ++i)
      for (int j = 0; j < tube; ++j)
        for (auto [di, dj] : {std::pair{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}}) corner(i + di, j + dj);
  }
  r.Objects().FinishObject();
}

TEST_F(MeshDrawing, ShadowPicturesEqualTheVolumeDrawnCornerByCorner) {
  const int32_t floorSlot = Use(21), box = Use(22), bent = Use(23), torus = Use(24), sheet = Use(25);
  const uint32_t white[6] = {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF};
  const uint32_t grey[6] = {0x808080, 0x808080, 0x808080, 0x808080, 0x808080, 0x808080};
  BuildBox(box, {0, 0, 0}, {1, 1, 1}, grey);
  BuildBox(bent, {0, 0, 0}, {0.8f, 0.8f, 0.8f}, grey, 0.7f);  // its second frame is wider
  BuildTorus(torus, 24, 12, 0.8f);
  Lumivane3D& r = *Renderer;
  r.Objects().StartObject(sheet, 0);  // one triangle: a volume with open edges
  for (Vec3 p : {Vec3{-1, -1, 0}, Vec3{0, 1, 0}, Vec3{1, -1, 0}}) r.Objects().AddVertex(p.x, p.y, p.z, 0, 0, 0x808080);
  r.Objects().FinishObject();
  struct Caster {
    int32_t slot;
    Vec3 at, scale;
    float turn;  // degrees about (1, 1, 0)
    int32_t a, b;
    float weight;
    bool loop;
  };
  const struct Case {
    const char* name;
    int32_t cullMode;
    Vec3 light;
    bool caps;
    std::vector<Caster> casters;
    bool behind = false;  // the near plane reaches into a volume: counted behind what pixels show
  } cases[] = {
      {"a box beside the light", 1, {3, 0, -3}, true, {{box, {0, 0, -5}, {1, 1, 1}, 0, 0, 0, 0, false}}},
      {"a box, no culling", 0, {-2, 1.5f, -2}, true, {{box, {0.5f, 0, -6}, {1, 1, 1}, 30, 0, 0, 0, false}}},
      {"a mirrored box, front faces counter-clockwise", -1, {3, 0, -3}, true, {{box, {0, 0, -5}, {-1, 1, 1}, 0, 0, 0, 0, false}}},
      // The camera sits in the first box's volume, the second box's shadow seen through it.
      {"the camera inside one shadow, another seen", 1, {0.3f, 0.2f, -9},
       true, {{box, {0, 0, -5}, {1, 1, 1}, 0, 0, 0, 0, false}, {box, {2.5f, 0, -9.3f}, {0.5f, 0.5f, 0.5f}, 0, 0, 0, 0, false}},
       true},
      {"overlapping shadows", 1, {2, 1, -2},
       true, {{box, {-0.6f, 0, -5}, {1, 1, 1}, 20, 0, 0, 0, false}, {box, {0.7f, 0.2f, -6.5f}, {1, 1, 1}, -15, 0, 0, 0, false}}},
      {"a tweened box casts its second frame", 1, {2.5f, -1, -2}, true, {{bent, {0, 0, -5}, {1, 1, 1}, 10, 0, 1, 0.5f, false}}},
      {"a scaled torus", 1, {1, 3, -1}, true, {{torus, {0, 0.5f, -6}, {1.5f, 1, 1.2f}, 50, 1, 1, 0, false}}},
      {"a tweened torus, looped", 1, {-1, 2, -2}, true, {{torus, {0.5f, 0, -5}, {1, 1, 1}, -35, 0, 1, 0.3f, true}}},
      {"one open triangle", 0, {0.5f, 0.5f, -2}, true, {{sheet, {0, 0, -6}, {1, 1, 1}, 25, 0, 0, 0, false}}},
      {"a box behind the camera casts into the view", 1, {0, 0, 8}, true, {{box, {2, 0, 2}, {1, 1, 1}, 0, 0, 0, 0, false}}},
      {"without caps", 1, {3, 0, -3}, false, {{box, {0, 0, -5}, {1, 1, 1}, 0, 0, 0, 0, false}}},
      {"a torus without caps", 1, {1, 3, -1}, false, {{torus, {0, 0.5f, -6}, {1, 1, 1}, 50, 0, 0, 0, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    r.Objects().Slot(floorSlot).Clear(true);
    BuildBox(floorSlot, {0, 0, -10.1f}, {20, 20, 0.1f}, white, 0.0f, c.cullMode == -1);
    // The stencil after the volumes and the colours after the pass, drawn one way or the other.
    auto picture = [&](bool engine, std::vector<uint8_t>& stencil, std::vector<uint8_t>& colour) {
      glFrontFace(GL_CCW);
      r.Frame().SetCullMode(c.cullMode);
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
      auto place = [&](const Caster& k) {
        r.Transforms().ResetLevelZero();
        r.Transforms().SetLevelTranslation(k.at.x, k.at.y, k.at.z);
        r.Transforms().SetLevelScale(k.scale.x, k.scale.y, k.scale.z);
        if (k.turn != 0.0f) r.Transforms().AddLevelRotation(k.turn, 1, 1, 0);
      };
      r.Transforms().ResetLevelZero();
      r.Meshes().DrawObject(floorSlot, 0, 0, 0.0f, false);
      for (const Caster& k : c.casters) {
        place(k);
        r.Meshes().DrawObject(k.slot, k.a, k.b, k.weight, k.loop);
      }
      r.Lighting().SetLight(-3, 0x000000, c.light.x, c.light.y, c.light.z, 0, 0, 0, 1.0f, false);
      ASSERT_EQ(r.Lighting().ShadowPass(), 1);
      for (const Caster& k : c.casters) {
        place(k);
        MeshObjectX& mesh = r.Objects().Slot(k.slot).meshes[0];
        if (engine && c.caps) {
          r.Meshes().DrawObject(k.slot, k.a, k.b, k.weight, k.loop);
          continue;
        }
        // What the draw command does in stencil-shadow mode, with the volume drawn either way.
        mesh.ComputeNormals(true, false, false);
        BuildEdgeAdjacency(mesh);
        const float* m = r.Transforms().ModelMatrix();
        float inverse[16];
        if (!InvertLevelMatrix(m, inverse)) CopyMatrix(m, inverse);
        const Vec3 light = TransformPoint(inverse, r.Lighting().SpecialLightPosition());
        const FramePick pick = PickFrames(k.a, k.b, k.weight, k.loop, mesh.frames.count);
        const GrowableArray<MeshVertex>& corners = mesh.frames[pick.b].triangles;
        glColor4f(1, 1, 1, Screen->Drawing().Alpha());
        GlSetCached(kCacheColorMaterial, true);
        glPushMatrix();
        glMultMatrixf(m);
        ComputeSilhouette(mesh, corners, light);
        Screen->Sprites().BindSpriteTexture(-1, -1, false, nullptr);
        if (engine)
          DrawShadowVolume(mesh, corners, light, c.caps);
        else
          DrawVolumeCornerByCorner(mesh, corners, light, c.caps, c.behind);
        glPopMatrix();
      }
      ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
      stencil = ReadStencil();
      r.Lighting().SetLight(-3, 0, 0, 0, 0, 0, 0, 0, 0.0f, false);
      colour = ReadColour();
    };
    std::vector<uint8_t> stencil, colour, wantStencil, wantColour;
    picture(true, stencil, colour);
    picture(false, wantStencil, wantColour);
    int marked = 0, differing = 0;
    for (size_t i = 0; i < stencil.size(); ++i) {
      marked += wantStencil[i] != 0;
      if (stencil[i] != wantStencil[i] && ++differing <= 3)
        ADD_FAILURE() << "stencil at " << i % kW << "," << i / kW << ": " << int(stencil[i]) << ", corner by corner "
                      << int(wantStencil[i]);
    }
    EXPECT_EQ(differing, 0);
    EXPECT_TRUE(colour == wantColour);
    EXPECT_GT(marked, 2000);  // the case casts a shadow that can be seen
  }
  r.Transforms().ResetLevelZero();
  r.Frame().SetCullMode(1);
}

TEST_F(MeshDrawing, CelRampTextureHoldsTheRamp) {
  CelRampStaticInit(false);
  const int32_t slot = Use(17);
  const uint32_t colours[6] = {0xFFFFFF, 0x0000FF, 0x00FF00, 0x123456, 0xFFFFFF, 0xFFFFFF};
  BuildBox(slot, {0, 0, 0}, {1, 1, 1}, colours);
  MeshObjectX& mesh = Renderer->Objects().Slot(slot).meshes[0];
  ASSERT_EQ(mesh.palette.count, 5);  // the list start and four colours
  CreateCelTexture(mesh, Screen->Context().bgraReadback != 0);
  ASSERT_NE(mesh.celTexture, 0u);
  EXPECT_FLOAT_EQ(mesh.celRowStep, 0.125f);
  glBindTexture(GL_TEXTURE_2D, mesh.celTexture);
  GLint w = 0, h = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
  ASSERT_EQ(w, 64);
  ASSERT_EQ(h, 8);
  std::vector<uint8_t> t(64 * 8 * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, t.data());
  auto at = [&](int row, int x) {
    const uint8_t* p = &t[(size_t(row) * 64 + x) * 4];
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  };
  EXPECT_EQ(at(1, 0), 0xFF646464u);   // white at 100
  EXPECT_EQ(at(1, 30), 0xFFCFCFCFu);  // white at 207
  EXPECT_EQ(at(1, 40), 0xFFFFFFFFu);
  EXPECT_EQ(at(2, 10), 0xFF0000A0u);  // red at 160
  EXPECT_EQ(at(3, 10), 0xFF00A000u);  // green at 160
  EXPECT_EQ(at(4, 10), 0xFF0B2035u);  // 0x123456 at 160: 53, 32, 11
  for (int row = 5; row < 8; ++row) EXPECT_EQ(at(row, 2), 0xFF646464u) << row;  // palette entry 0, a start code
  // A new ramp drops the texture; the next one is made from the new ramp.
  const uint32_t old = mesh.celTexture;
  Renderer->Meshes().SetCelRamp(nullptr, 0);
  EXPECT_EQ(mesh.celTexture, 0u);
  EXPECT_FALSE(glIsTexture(old));
  CreateCelTexture(mesh, Screen->Context().bgraReadback != 0);
  glBindTexture(GL_TEXTURE_2D, mesh.celTexture);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, t.data());
  EXPECT_EQ(at(2, 0), 0xFF0000FFu);
  EXPECT_EQ(at(1, 63), 0xFFFFFFFFu);
  glBindTexture(GL_TEXTURE_2D, 0);
  CelRampStaticInit(false);
}

TEST_F(MeshDrawing, CelShadingLightsThroughTheRamp) {
  if (!BaseMask().empty()) GTEST_SKIP() << "the ramp needs a second texture unit";
  CelRampStaticInit(false);
  const int32_t slot = Use(18);
  Lumivane3D& r = *Renderer;
  r.Objects().SetAutoNormals(1);  // flat: the whole front face has one normal
  BuildBox(slot, {0, 0, 0}, {1, 1, 1}, kFaces);
  r.Objects().SetAutoNormals(2);
  const struct {
    float lightZ;
    int brightness;  // the ramp byte the front face's cel u falls on
  } cases[] = {{100.0f, 255}, {-100.0f, 100}};
  for (const auto& c : cases) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    r.Lighting().SetLight(-2, 0xFFFFFF, 0, 0, c.lightZ, 0, 0, 0, 1.0f, false);
    r.Frame().SetCullMode(0);  // no outline
    r.Transforms().SetLevelTranslation(0, 0, -5);
    r.Meshes().DrawObject(slot, 0, 0, 0.0f, false);
    const std::vector<uint8_t> px = ReadColour();
    const uint32_t f = kFaces[4];
    const uint32_t want = ((f & 255) * c.brightness / 255) | (((f >> 8) & 255) * c.brightness / 255) << 8 |
                          (((f >> 16) & 255) * c.brightness / 255) << 16;
    EXPECT_TRUE(Near(ColourAt(px, 320, 240), want, 2)) << c.lightZ << " " << std::hex << ColourAt(px, 320, 240);
    EXPECT_TRUE(Near(ColourAt(px, 260, 200), want, 2)) << c.lightZ;
  }
  r.Lighting().SetLight(-2, 0, 0, 0, 0, 0, 0, 0, 0.0f, false);
}

// The renderer binds and enables textures of its own (the cel ramp on the second unit); the
// 2D drawing after it sets its texture units up again instead of trusting what it set before.
TEST_F(MeshDrawing, FlatDrawingAfterAMeshSetsItsTextureUnitsUpAgain) {
  if (!BaseMask().empty()) GTEST_SKIP() << "the ramp needs a second texture unit";
  CelRampStaticInit(false);
  const int32_t slot = Use(19), sprite = 60;
  Lumivane3D& r = *Renderer;
  RgbaImage image;
  ASSERT_TRUE(ResizeImage(image, 8, 8));
  for (int32_t i = 0; i < 64; ++i) memcpy(image.pixels + i * 4, "\x30\xC0\x60\xFF", 4);
  ASSERT_TRUE(Screen->Sprites().SetSpriteFromImage(sprite, image, -1, false));
  ReleaseImage(image);
  BuildBox(slot, {0, 0, 0}, {1, 1, 1}, kFaces);
  // A ramp that darkens wherever it is sampled.
  const uint8_t dark[4] = {90, 90, 90, 90};
  r.Meshes().SetCelRamp(dark, 4);
  auto spriteShows = [&] {
    Screen->Window().SetViewport(0, 0, 0, 0);
    GlSetCached(kCacheDepthTest, false);
    GlSetCached(kCacheCullFace, false);
    Screen->Drawing().DrawSprite(sprite, 20, 30);
    return ColourAt(ReadColour(), 24, 34);
  };
  ASSERT_EQ(spriteShows(), 0x60C030u);
  // Drawn once more without reading: the layer knows the units as the sprite needs them.
  Screen->Drawing().DrawSprite(sprite, 20, 30);
  Screen->Drawing().FlushSprites();
  glMatrixMode(GL_PROJECTION);
  glLoadMatrixf(r.Viewer().Projection());
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  r.Frame().SetDepthTest(true);
  r.Lighting().SetLight(-2, 0xFFFFFF, 0, 0, 100.0f, 0, 0, 0, 1.0f, false);
  r.Frame().SetCullMode(0);
  r.Transforms().SetLevelTranslation(0, 0, -5);
  r.Meshes().DrawObject(slot, 0, 0, 0.0f, false);
  r.Lighting().SetLight(-2, 0, 0, 0, 0, 0, 0, 0, 0.0f, false);
  EXPECT_EQ(spriteShows(), 0x60C030u);
  Screen->Sprites().DeleteSprite(sprite);
  CelRampStaticInit(false);
}

// Heights of the bump test's map, in the texture's own rows (row 0 at v = 0): a ridge across
// u and one across v, so each quarter of the map slopes its own way.
double BumpHeight(int c, int r) {
  c = (c + 32) % 32, r = (r + 32) % 32;
  const int f = c < 16 ? 6 * c : 6 * (31 - c), g = r < 16 ? 4 * r : 4 * (31 - r);
  return (f + g) / 255.0;
}

// The texel the normal-map sprite holds at (c, r): Sobel slopes of the heights, the unit normal
// packed as (n + 1) / 2 in bytes.
void BumpTexel(int c, int r, int out[3]) {
  auto h = [&](int dc, int dr) { return BumpHeight(c + dc, r + dr); };
  const double gx = (h(-1, 1) + 2 * h(-1, 0) + h(-1, -1)) - (h(1, 1) + 2 * h(1, 0) + h(1, -1));
  const double gy = (h(-1, 1) + 2 * h(0, 1) + h(1, 1)) - (h(-1, -1) + 2 * h(0, -1) + h(1, -1));
  const double s = 1 / std::sqrt(gx * gx + gy * gy + 1);
  out[0] = int((gx * s + 1) * 0.5 * 255);
  out[1] = int((gy * s + 1) * 0.5 * 255);
  out[2] = int((s + 1) * 0.5 * 255);
}

TEST_F(MeshDrawing, BumpModeLightsThroughTheNormalMap) {
  // A square facing the camera at z = -3, u along x and v along y, so its tangent space is the
  // world's; the base sprite is one colour, the second sprite a normal map made from heights.
  const int32_t slot = Use(21), base = 40, bumps = 41;
  const int baseColour[3] = {200, 150, 90};
  RgbaImage image;
  ASSERT_TRUE(ResizeImage(image, 16, 16));  // no smaller than a texture, so it fills it
  for (int i = 0; i < 256; ++i)
    for (int k = 0; k < 4; ++k) image.pixels[4 * i + k] = uint8_t(k < 3 ? baseColour[k] : 255);
  ASSERT_TRUE(Screen->Sprites().SetSpriteFromImage(base, image, -1, false));
  ASSERT_TRUE(ResizeImage(image, 32, 32));
  for (int row = 0; row < 32; ++row)  // image rows run from the top, texture rows from the bottom
    for (int c = 0; c < 32; ++c) {
      uint8_t* p = image.pixels + (size_t(row) * 32 + c) * 4;
      p[0] = p[1] = 0;
      p[2] = uint8_t(std::lround(BumpHeight(c, 31 - row) * 255));
      p[3] = 255;
    }
  ASSERT_TRUE(Screen->Sprites().SetSpriteFromImage(bumps, image, -1, true));
  ReleaseImage(image);
  Lumivane3D& r = *Renderer;
  r.Objects().StartObject(slot, 0);
  for (int i : {0, 1, 2, 0, 2, 3}) {  // clockwise seen from the camera; v counted from the image's top
    const float x = (i == 0 || i == 1) ? -1.0f : 1.0f, y = (i == 1 || i == 2) ? 1.0f : -1.0f;
    r.Objects().AddVertex(x, y, -3, (x + 1) / 2, (1 - y) / 2, 0xFFFFFF);
  }
  r.Objects().FinishObject();
  const double directions[][3] = {{0, 0, 1}, {0.6, -0.3, 0.74}, {-1, 0, 0.05}, {0, 1, 0.1}};
  // The middle of each quarter: u and v of 0.25 or 0.75, where the map's slope is even.
  const double quarters[][2] = {{0.25, 0.25}, {0.75, 0.25}, {0.25, 0.75}, {0.75, 0.75}};
  const bool dot3 = BaseMask().empty();
  int lit = 0, dark = 0;
  for (const auto& l : directions) {
    const double len = std::sqrt(l[0] * l[0] + l[1] * l[1] + l[2] * l[2]);
    const double light[3] = {1000 * l[0] / len, 1000 * l[1] / len, -3 + 1000 * l[2] / len};
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    Screen->Sprites().BindSpriteTexture(base, bumps, false, nullptr);
    r.Lighting().SetLight(-1, 0xFFFFFF, float(light[0]), float(light[1]), float(light[2]), 0, 0, 0, 1.0f, false);
    r.Meshes().DrawObject(slot, 0, 0, 0.0f, false);
    r.Lighting().SetLight(-1, 0, 0, 0, 0, 0, 0, 0, 0.0f, false);
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    const std::vector<uint8_t> px = ReadColour();
    if (!dot3) {
      // Without the combiner the square is drawn as with the effect light off.
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
      Screen->Sprites().BindSpriteTexture(base, bumps, false, nullptr);
      r.Meshes().DrawObject(slot, 0, 0, 0.0f, false);
      EXPECT_TRUE(ReadColour() == px);
      EXPECT_NE(ColourAt(px, 320, 240), 0u);
      continue;
    }
    for (const auto& q : quarters) {
      const double p[3] = {2 * q[0] - 1, 2 * q[1] - 1, -3};
      double toLight[3], d2 = 0;
      for (int k = 0; k < 3; ++k) {
        toLight[k] = light[k] - p[k];
        d2 += toLight[k] * toLight[k];
      }
      int texel[3];
      BumpTexel(int(q[0] * 32), int(q[1] * 32), texel);
      // DOT3: 4 x the sum of (primary - 1/2)(texture - 1/2), the primary being the light in
      // tangent space packed as L / 2 + 1/2; clamped, then modulated by the base sprite.
      double dot = 0;
      for (int k = 0; k < 3; ++k) dot += 4 * (toLight[k] / std::sqrt(d2) * 0.5) * (texel[k] / 255.0 - 0.5);
      dot = std::fmin(1.0, std::fmax(0.0, dot));
      (dot > 0 ? lit : dark)++;
      uint32_t want = 0;
      for (int k = 0; k < 3; ++k) want |= uint32_t(std::lround(dot * baseColour[k])) << (8 * k);
      const int x = int(320 + p[0] / 3 * 320), y = int(240 - p[1] / 3 * 240);
      EXPECT_TRUE(Near(ColourAt(px, x, y), want, 2))
          << "light " << l[0] << "," << l[1] << "," << l[2] << " at u " << q[0] << ", v " << q[1] << ": got "
          << std::hex << ColourAt(px, x, y) << ", want " << want;
    }
  }
  if (dot3) {
    EXPECT_GT(lit, 10);
    EXPECT_GE(dark, 2);
  }
  Screen->Sprites().BindSpriteTexture(-1, -1, false, nullptr);
  Screen->Sprites().DeleteSprite(base);
  Screen->Sprites().DeleteSprite(bumps);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new GlWindow);
  return RUN_ALL_TESTS();
}
