// Meshes drawn on a real GL context: the back buffer and the stencil buffer of a hidden
// window read back with glReadPixels, under a perspective camera at the origin looking down -z.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "frame/gl_entry_points.h"
#include "frame/screen_object.h"
#include "platform/window.h"
#include "render3d/cel_ramp.h"
#include "render3d/matrix_math.h"
#include "render3d/renderer3d.h"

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

// A box of half-size h about c, each face wound clockwise seen from outside, one colour per face
// in the order +x, -x, +y, -y, +z, -z, as one triangle list.
void BuildBox(int32_t slot, Vec3 c, Vec3 h, const uint32_t colours[6], float stretch = 0.0f) {
  struct Face {
    Vec3 n, u, v;
  };
  const Face faces[6] = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},  {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
                         {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},  {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
                         {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}};
  Lumivane3D& r = *Renderer;
  r.StartObject(slot, 0);
  for (int frame = 0; frame < (stretch != 0.0f ? 2 : 1); ++frame) {
    if (frame == 1) r.SelectBuildFrame(1);
    const float grow = frame == 1 ? 1.0f + stretch : 1.0f;
    for (int f = 0; f < 6; ++f) {
      const Face& face = faces[f];
      for (int i : {0, 1, 2, 0, 2, 3}) {
        const float su = (i == 0 || i == 1) ? -1.0f : 1.0f, sv = (i == 1 || i == 2) ? 1.0f : -1.0f;
        const float x = face.n.x + su * face.u.x + sv * face.v.x, y = face.n.y + su * face.u.y + sv * face.v.y,
                    z = face.n.z + su * face.u.z + sv * face.v.z;
        r.AddVertex(c.x + x * h.x * grow, c.y + y * h.y * grow, c.z + z * h.z, (su + 1) / 2, (sv + 1) / 2, colours[f]);
      }
    }
  }
  r.FinishObject();
}

class MeshDrawing : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(Renderer, nullptr);
    Mask("");
    Lumivane3D& r = *Renderer;
    Screen->Reset2DState();
    Screen->BindSpriteTexture(-1, -1, false, nullptr);
    glViewport(0, 0, kW, kH);
    FrustumMatrix(-1, 1, -1, 1, 1, 100, r.projection);
    IdentityMatrix(r.view);
    FrustumPlanesOf(r.projection, r.view, r.frustumPlanes);
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(r.projection);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    r.ResetLevelZero();
    r.specialLightOn = 0;
    r.lightsMask = 0;
    r.SetTextureOffset(0, 0);
    r.SetCullMode(1);
    r.SetDepthTest(true);
    glDepthMask(GL_TRUE);
    glClearColor(0, 0, 0, 1);
    glClearStencil(0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  }
  void TearDown() override {
    Mask("");
    for (int32_t s : used) Renderer->slots[s].Clear(true);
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
  ASSERT_EQ(Renderer->slots[slot].loaded, 1);
  for (const char* mask : {"", "GL_ARB_vertex_buffer_object"}) {
    Mask(mask);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    Renderer->SetLevelTranslation(0, 0, -5);
    Renderer->DrawObject(slot, 0, 0, 0.0f, false);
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
  EXPECT_EQ(Renderer->slots[slot].meshes[0].staticBuffer != 0u, BaseMask().empty());
}

TEST_F(MeshDrawing, MeshOutsideTheViewIsNotDrawn) {
  const int32_t slot = Use(11);
  BuildBox(slot, {0, 0, 0}, {1, 1, 1}, kFaces);
  Renderer->SetLevelTranslation(0, 0, 50);  // behind the camera
  Renderer->DrawObject(slot, 0, 0, 0.0f, false);
  const std::vector<uint8_t> px = ReadColour();
  for (int y = 0; y < kH; y += 10)
    for (int x = 0; x < kW; x += 10) ASSERT_EQ(ColourAt(px, x, y), 0u);
  EXPECT_EQ(Renderer->slots[slot].meshes[0].staticBuffer, 0u);
}

TEST_F(MeshDrawing, BuffersAndClientArraysGiveTheSamePixels) {
  const int32_t still = Use(12), moving = Use(13);
  BuildBox(still, {0, 0, 0}, {1, 1, 1}, kFaces);
  BuildBox(moving, {0, 0, 0}, {0.5f, 0.5f, 0.5f}, kFaces, 0.6f);
  auto scene = [&]() {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    Lumivane3D& r = *Renderer;
    r.ResetLevelZero();
    r.SetLevelTranslation(-1.2f, 0.3f, -6);
    r.AddLevelRotation(35, 1, 1, 0);
    r.DrawObject(still, 0, 0, 0.0f, false);
    r.ResetLevelZero();
    r.SetLevelTranslation(1.8f, -0.5f, -5);
    r.AddLevelRotation(-50, 0.2f, 1, 0.3f);
    r.DrawObject(moving, 0, 1, 0.5f, false);
    return ReadColour();
  };
  if (!BaseMask().empty()) GTEST_SKIP() << "buffers masked";
  const std::vector<uint8_t> withBuffers = scene();
  EXPECT_NE(Renderer->slots[still].meshes[0].staticBuffer, 0u);
  // Tweened vertices go to GL as client arrays, buffers or not.
  EXPECT_EQ(Renderer->slots[moving].meshes[0].streamBuffer, 0u);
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
  MeshObjectX& mesh = Renderer->slots[slot].meshes[0];
  Renderer->SetLevelTranslation(0, 0, -5);
  Renderer->DrawObject(slot, 0, 0, 0.0f, false);
  const uint32_t fixed = mesh.staticBuffer;
  ASSERT_NE(fixed, 0u);
  EXPECT_EQ(mesh.streamBuffer, 0u);
  GLint size = 0;
  GlExt::glBindBufferARB(GL_ARRAY_BUFFER_ARB, fixed);
  GlExt::glGetBufferParameterivARB(GL_ARRAY_BUFFER_ARB, GL_BUFFER_SIZE_ARB, &size);
  GlExt::glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
  EXPECT_EQ(size, 36 * 92);
  Renderer->DrawObject(slot, 0, 0, 0.0f, false);
  // Tweened and other frames' vertices are drawn from client arrays: no buffer is filled for them.
  Renderer->DrawObject(slot, 0, 1, 0.5f, false);
  Renderer->DrawObject(slot, 1, 0, 0.25f, false);
  Renderer->DrawObject(slot, 1, 1, 0.0f, false);
  EXPECT_EQ(mesh.streamBuffer, 0u);
  EXPECT_EQ(mesh.staticBuffer, fixed);
  EXPECT_TRUE(isBuffer(fixed));
  Renderer->slots[slot].Clear(true);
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
  r.DrawObject(floorSlot, 0, 0, 0.0f, false);
  r.DrawObject(box, 0, 0, 0.0f, false);
  const Vec3 light = {3, 0, -3};
  r.SetLight(-3, 0x000000, light.x, light.y, light.z, 0, 0, 0, 1.0f, false);
  ASSERT_EQ(r.shadowPass, 1);
  r.DrawObject(box, 0, 0, 0.0f, false);
  ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  const std::vector<uint8_t> stencil = ReadStencil();
  r.SetShadowPass(false);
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
  r.SetLight(-3, 0, 0, 0, 0, 0, 0, 0, 0.0f, false);
}

TEST_F(MeshDrawing, CelRampTextureHoldsTheRamp) {
  CelRampStaticInit(false);
  const int32_t slot = Use(17);
  const uint32_t colours[6] = {0xFFFFFF, 0x0000FF, 0x00FF00, 0x123456, 0xFFFFFF, 0xFFFFFF};
  BuildBox(slot, {0, 0, 0}, {1, 1, 1}, colours);
  MeshObjectX& mesh = Renderer->slots[slot].meshes[0];
  ASSERT_EQ(mesh.palette.count, 5);  // the list start and four colours
  CreateCelTexture(mesh, Screen->bgraReadback != 0);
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
  Renderer->SetCelRamp(nullptr, 0);
  EXPECT_EQ(mesh.celTexture, 0u);
  EXPECT_FALSE(glIsTexture(old));
  CreateCelTexture(mesh, Screen->bgraReadback != 0);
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
  r.autoNormals = 1;  // flat: the whole front face has one normal
  BuildBox(slot, {0, 0, 0}, {1, 1, 1}, kFaces);
  r.autoNormals = 2;
  const struct {
    float lightZ;
    int brightness;  // the ramp byte the front face's cel u falls on
  } cases[] = {{100.0f, 255}, {-100.0f, 100}};
  for (const auto& c : cases) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    r.SetLight(-2, 0xFFFFFF, 0, 0, c.lightZ, 0, 0, 0, 1.0f, false);
    r.SetCullMode(0);  // no outline
    r.SetLevelTranslation(0, 0, -5);
    r.DrawObject(slot, 0, 0, 0.0f, false);
    const std::vector<uint8_t> px = ReadColour();
    const uint32_t f = kFaces[4];
    const uint32_t want = ((f & 255) * c.brightness / 255) | (((f >> 8) & 255) * c.brightness / 255) << 8 |
                          (((f >> 16) & 255) * c.brightness / 255) << 16;
    EXPECT_TRUE(Near(ColourAt(px, 320, 240), want, 2)) << c.lightZ << " " << std::hex << ColourAt(px, 320, 240);
    EXPECT_TRUE(Near(ColourAt(px, 260, 200), want, 2)) << c.lightZ;
  }
  r.SetLight(-2, 0, 0, 0, 0, 0, 0, 0, 0.0f, false);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new GlWindow);
  return RUN_ALL_TESTS();
}
