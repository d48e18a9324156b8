// The 3D renderer on a real GL context: matrices against the driver's own, viewports, and
// pixels read back from the back buffer of a hidden window. With --no-shaders the shader
// objects count as missing, and the shader tests check the fallback instead.
#include <GL/gl.h>
#include <GL/glu.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "frame/commands_2d.h"
#include "frame/gl_entry_points.h"
#include "frame/gl_table.h"
#include "frame/rgba_image.h"
#include "frame/screen_object.h"
#include "platform/window.h"
#include "system/program_objects.h"
#include "render3d/commands_3d.h"
#include "render3d/matrix_math.h"
#include "render3d/renderer3d.h"
#include "system/memory_files.h"

namespace {

// The window's size fixes the expected numbers below: y is flipped with kH, and 530 in the
// viewport test is 640 - 10 - 100.
constexpr int kW = 640, kH = 480;
// Set by main before the tests start, then read when the window is created and again by the shader
// tests to pick their branch.
bool WithoutShaders = false;
std::string Scratch;

// One window, one renderer and one scratch folder serve the whole run. GL state therefore carries
// over from test to test, which is why the fixture below resets it on both sides of a test.
class GlWindow : public ::testing::Environment {
 public:
  void SetUp() override {
    // The mask is in place before a context exists, so code that looks for extensions while the
    // window is created already finds these two masked.
    if (WithoutShaders) SetGlExtensionMask("GL_ARB_shader_objects GL_ARB_vertex_shader");
    ScreenObject = new OpenGLLumivane();
    // A fatal failure here makes GoogleTest skip the tests but still call TearDown, which must
    // then cope with a null Renderer3D and an empty Scratch.
    ASSERT_TRUE(ScreenObject->CreateGlWindow(kW, kH, 0, 60, 0)) << "no GL window (run under Xvfb)";
    Renderer3D = new Lumivane3D(ScreenObject);
    // mkdtemp overwrites the six X's in place, so the template has to be a writable array and not
    // a pointer to a literal.
    char folder[] = "/tmp/brindle-renderer-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    Scratch = folder;
  }
  void TearDown() override {
    // The renderer was built on the screen object, so it goes first, in the reverse order of
    // SetUp.
    delete Renderer3D;
    Renderer3D = nullptr;
    delete ScreenObject;
    ScreenObject = nullptr;
    // Scratch stays empty when SetUp stopped before the folder was made; there is then nothing to
    // remove.
    if (!Scratch.empty()) {
      std::string command = "rm -rf '" + Scratch + "'";
      if (system(command.c_str()) != 0) perror("rm");
    }
  }
};

// A colour value (R | G << 8 | B << 16) at a window point counted from the top left.
uint32_t WindowPixel(int32_t x, int32_t y) {
  // Zeroed first, so a read that GL refuses comes back as black and not as stack contents.
  uint8_t p[4] = {};
  BeginOwnGl();
  glReadBuffer(GL_BACK);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  // GL counts rows from the bottom: y = 0 reads row 479 and y = 479 reads row 0. Alpha is read but
  // left out of the result, so callers compare 24-bit values.
  glReadPixels(x, kH - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
}

// Whether any pixel of the 3 x 3 block around a window point has the colour: 1-pixel lines
// through a point need not cover the pixel that holds it.
bool NearPixel(double x, double y, uint32_t colour) {
  // The coordinates are truncated to a pixel and up to nine pixels are read, stopping at the first
  // exact match. A blended or smoothed line colour would not match.
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx)
      if (WindowPixel(int(x) + dx, int(y) + dy) == colour) return true;
  return false;
}

// Red is the low byte, so in the constants of these tests 0x0000FF is red, 0x00FF00 green and
// 0xFF0000 blue.
int Red(uint32_t c) { return int(c & 0xFF); }
int Green(uint32_t c) { return int((c >> 8) & 0xFF); }
int Blue(uint32_t c) { return int((c >> 16) & 0xFF); }

// Allows 2 steps of 255 per channel for the driver's rounding. Both arguments are evaluated once,
// which matters because callers pass WhiteQuadAt, which clears and draws. The do/while makes it
// one statement, so it can follow an if without braces.
#define EXPECT_COLOUR_NEAR(got, want)                                                                   \
  do {                                                                                                  \
    const uint32_t g_ = (got), w_ = (want);                                                             \
    EXPECT_TRUE(std::abs(Red(g_) - Red(w_)) <= 2 && std::abs(Green(g_) - Green(w_)) <= 2 &&             \
                std::abs(Blue(g_) - Blue(w_)) <= 2)                                                     \
        << std::hex << "got 0x" << g_ << " want 0x" << w_;                                              \
  } while (0)

// Where GLU puts a world point with the matrices GL holds, y counted from the top.
void GluWindowPoint(double x, double y, double z, double& wx, double& wy) {
  // The matrices and viewport come from the driver and not from the renderer, so the result is an
  // independent check on the renderer's own projection. It describes the current state: call it
  // before the camera, projection or viewport changes again.
  GLdouble mv[16], pr[16], wz;
  GLint vp[4];
  glGetDoublev(GL_MODELVIEW_MATRIX, mv);
  glGetDoublev(GL_PROJECTION_MATRIX, pr);
  glGetIntegerv(GL_VIEWPORT, vp);
  // An ASSERT inside a helper only leaves the helper. The caller carries on, with the failure
  // already recorded.
  ASSERT_TRUE(gluProject(x, y, z, mv, pr, vp, &wx, &wy, &wz));
  wy = kH - wy;
}

// With x0 < x1 and y0 < y1 the corners run counter-clockwise seen from +z, and the normal points
// the same way. A camera at the origin looking down -z therefore sees a front face, which the
// lighting tests depend on.
void Quad(float x0, float y0, float x1, float y1, float z) {
  glBegin(GL_QUADS);
  glNormal3f(0, 0, 1);
  glVertex3f(x0, y0, z);
  glVertex3f(x1, y0, z);
  glVertex3f(x1, y1, z);
  glVertex3f(x0, y1, z);
  glEnd();
}

// Base of the tests: SetUp gives a test black colour, fresh depth and stencil and no pending GL
// error, and TearDown undoes the state a test may have left in the shared context.
class Renderer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(ScreenObject, nullptr);
    ScreenObject->Context().orientation = 0;
    ScreenObject->Drawing().Reset2DState();
    ProjectSettings.debugMode = 0;
    glClearColor(0, 0, 0, 1);
    glClearStencil(0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    // Errors left from earlier are drained here, so the check in TearDown only reports what this
    // test raised.
    while (glGetError() != GL_NO_ERROR) {
    }
  }
  void TearDown() override {
    // The pass is ended and the shader dropped before the 2D state is reset, so neither reaches
    // the next test even when an ASSERT cut this one short. Errors raised by this tidying count
    // against the test too.
    Renderer3D->Lighting().SetShadowPass(false);
    Renderer3D->ShaderSlots().UseShader(uint32_t(-1));
    ScreenObject->Context().orientation = 0;
    ScreenObject->Drawing().Reset2DState();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    ProjectSettings.debugMode = 0;
  }
  Lumivane3D& R() { return *Renderer3D; }
};

// ---- Matrices against the driver ----

void ExpectGlMatrix(GLenum which, const float m[16], double tolerance, const char* what) {
  GLfloat g[16];
  glGetFloatv(which, g);
  // The tolerance is absolute near zero and relative for large elements: with 1e-5, an element of
  // 0 may differ by 1e-5 and one of 99 by 1e-3. A tolerance of 0 demands equality. Indices are
  // GL's, column by column, so element 14 is the z translation.
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(m[i], g[i], tolerance * (1 + std::fabs(g[i]))) << what << " element " << i;
}

TEST_F(Renderer, BuildersMatchTheDriversMatrices) {
  // Left, right, bottom, top, near, far: one symmetric box, one off centre, and one lying wholly
  // to one side of the axis, so that the off-centre terms are tested as well as the scales.
  const float boxes[][6] = {{-1, 1, -1, 1, 1, 100}, {-2, 3, -0.5f, 1.5f, 0.1f, 50}, {1, 4, 2, 3, 5, 6}};
  // The modelview stack merely serves as a place to have the driver build a matrix; the frustum
  // and ortho matrices are read back from it too.
  glMatrixMode(GL_MODELVIEW);
  for (const auto& b : boxes) {
    float m[16];
    glLoadIdentity();
    glFrustum(b[0], b[1], b[2], b[3], b[4], b[5]);
    FrustumMatrix(b[0], b[1], b[2], b[3], b[4], b[5], m);
    ExpectGlMatrix(GL_MODELVIEW_MATRIX, m, 1e-5, "frustum");
    glLoadIdentity();
    glOrtho(b[0], b[1], b[2], b[3], b[4], b[5]);
    OrthoMatrix(b[0], b[1], b[2], b[3], b[4], b[5], m);
    ExpectGlMatrix(GL_MODELVIEW_MATRIX, m, 1e-5, "ortho");
    // The GL builders multiply onto what is loaded.
    float start[16], product[16];
    // Starting from a rotation instead of the identity tells multiplying from replacing, and start
    // times m from m times start.
    RotationMatrix(30, 1, 2, 3, start);
    glLoadMatrixf(start);
    // This builder has two effects that are checked together: it fills m with the plain frustum,
    // and it multiplies GL's current matrix by it.
    BuildFrustumMatrix(b[0], b[1], b[2], b[3], b[4], b[5], m);
    MultiplyMatrices(start, m, product);
    ExpectGlMatrix(GL_MODELVIEW_MATRIX, product, 1e-5, "frustum product");
  }
  // Angle, then axis. The axes are mostly not of unit length, so the builder has to normalise them
  // as glRotatef does; a negative angle and one above 180 degrees are included.
  const float axes[][4] = {{90, 0, 0, 1}, {-37, 1, 2, 3}, {200, -0.5f, 0, 0.25f}, {12, 0, 7, 0}};
  for (const auto& a : axes) {
    float m[16];
    glLoadIdentity();
    glRotatef(a[0], a[1], a[2], a[3]);
    ASSERT_TRUE(RotationMatrix(a[0], a[1], a[2], a[3], m));
    ExpectGlMatrix(GL_MODELVIEW_MATRIX, m, 1e-5, "rotation");
  }
  // Eye, target, up. In the second view up is neither of unit length nor perpendicular to the line
  // of sight, so it has to be straightened against it as gluLookAt does.
  const float views[][9] = {{0, 0, 10, 0, 0, 0, 0, 1, 0}, {3, 4, 5, -1, 2, -6, 0.3f, 1, 0.2f}, {-8, 1, 2, 4, 4, 4, 0, 0, 1}};
  for (const auto& v : views) {
    float m[16];
    glLoadIdentity();
    gluLookAt(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
    LookAtMatrix({v[0], v[1], v[2]}, {v[3], v[4], v[5]}, {v[6], v[7], v[8]}, m);
    ExpectGlMatrix(GL_MODELVIEW_MATRIX, m, 1e-5, "look-at");
  }
  glLoadIdentity();
}

// ---- Begin3D ----

TEST_F(Renderer, Begin3DPlacesTheViewportAsTheScreenObjectDoes) {
  // A width and height of 0 stand for the full screen. The four orientations are run with that and
  // again with a small off-centre rectangle, where a wrong flip or swap shows.
  struct Case {
    int32_t orientation, x, y, w, h;
  } cases[] = {{0, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, {2, 0, 0, 0, 0}, {3, 0, 0, 0, 0},
               {0, 10, 20, 100, 50}, {1, 10, 20, 100, 50}, {2, 10, 20, 100, 50}, {3, 10, 20, 100, 50}};
  for (const Case& c : cases) {
    ScreenObject->Context().orientation = c.orientation;
    ScreenObject->Window().SetViewport(c.x, c.y, c.w, c.h);
    // SetViewport has already placed GL's viewport; its values are kept and the 3D begin must
    // arrive at the same four.
    GLint own[4], placed[4];
    glGetIntegerv(GL_VIEWPORT, own);
    Cmd3DBegin(1, 100, 60);
    glGetIntegerv(GL_VIEWPORT, placed);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(placed[i], own[i]) << c.orientation << " " << c.x << " element " << i;
  }
  // Worked cases.
  ScreenObject->Context().orientation = 1;
  ScreenObject->Window().SetViewport(0, 0, 0, 0);
  // In orientation 1 the user's screen is 480 wide and 640 high, while GL's viewport, checked
  // below, still covers the window's 640 x 480.
  EXPECT_EQ(ScreenObject->Context().viewportWidth, 480);
  Cmd3DBegin(1, 100, 60);
  GLint vp[4];
  glGetIntegerv(GL_VIEWPORT, vp);
  EXPECT_EQ(vp[0], 0);
  EXPECT_EQ(vp[1], 0);
  EXPECT_EQ(vp[2], 640);
  EXPECT_EQ(vp[3], 480);
  // Elements 0 and 5 are the x and y scales, so their quotient is width over height: 480 / 640 =
  // 0.75, the shape of the turned screen.
  EXPECT_FLOAT_EQ(R().Viewer().Projection()[5] / R().Viewer().Projection()[0], 480.0f / 640.0f);
  // The turn stays in GL's projection matrix, not in the renderer's.
  float turned[16], turn[16];
  // The turn is applied after the projection, so GL holds turn times projection. The renderer
  // keeps the unturned matrix.
  OrientationTurn(1, turn);
  MultiplyMatrices(turn, R().Viewer().Projection(), turned);
  ExpectGlMatrix(GL_PROJECTION_MATRIX, turned, 1e-6, "turned projection");
  ScreenObject->Context().orientation = 2;
  ScreenObject->Window().SetViewport(10, 20, 100, 50);
  Cmd3DBegin(1, 100, 60);
  glGetIntegerv(GL_VIEWPORT, vp);
  // Half a turn mirrors the rectangle. In x, 640 - 10 - 100 = 530. In y, the 20 rows from the
  // user's top become 20 rows from the window's bottom, which is where GL counts from.
  EXPECT_EQ(vp[0], 530);
  EXPECT_EQ(vp[1], 20);
}

TEST_F(Renderer, Begin3DIntoAnOffscreenScreenIgnoresTheOrientation) {
  // Offscreen screen 0 draws into sprite 900, 256 x 256 pixels.
  ScreenObject->Targets().CreateOffscreen(0, 900, 256, 256);
  ScreenObject->Context().orientation = 3;
  ScreenObject->Targets().UseOffscreen(0);
  // Without this check a failed switch would leave the window as target, and the numbers below
  // would be about the wrong surface.
  ASSERT_EQ(ScreenObject->Targets().Current(), 0);
  Cmd3DBegin(1, 100, 45);
  GLint vp[4];
  glGetIntegerv(GL_VIEWPORT, vp);
  EXPECT_EQ(vp[0], 0);
  EXPECT_EQ(vp[1], 0);
  EXPECT_EQ(vp[2], 256);
  EXPECT_EQ(vp[3], 256);
  ExpectGlMatrix(GL_PROJECTION_MATRIX, R().Viewer().Projection(), 1e-6, "no turn");
  // Drawing is taken off the sprite before the sprite is deleted.
  ScreenObject->Targets().EndOffscreen();
  ScreenObject->Sprites().DeleteSprite(900);
}

TEST_F(Renderer, Begin3DState) {
  const struct {
    float fov;
    double tangent;
  } cases[] = {{84, std::tan(89 * M_PI / 180)}, {60, std::tan(65 * M_PI / 180)}, {0, std::tan(89 * M_PI / 180)},
               {-30, std::tan(89 * M_PI / 180)}, {10, std::tan(15 * M_PI / 180)}};
  for (const auto& c : cases) {
    // Takes the pending depth clear away, so the 1 found afterwards has to come from this begin
    // and not from the previous round.
    ScreenObject->Drawing().TakeDepthClear();
    Cmd3DBegin(2, 50, c.fov);
    EXPECT_NEAR(R().Viewer().FovTangent(), c.tangent, 1e-3 * c.tangent) << c.fov;
    EXPECT_EQ(ScreenObject->Drawing().DepthClearPending(), 1);
  }
  EXPECT_EQ(R().Viewer().NearClip(), 2.0f);
  EXPECT_EQ(R().Viewer().FarClip(), 50.0f);
  // Orthographic at -90: half-height 100 P(pi/4) with near 1.
  Cmd3DBegin(1, 10, -90);
  // Element 5 is one over the half-height in an orthographic matrix, so a half-height of 100 is an
  // element of 0.01. Element 15 is 1 there and 0 in a perspective matrix, which shows that -90
  // took a different path from the -30 above.
  EXPECT_NEAR(1.0f / R().Viewer().Projection()[5], 100.0, 1e-3);
  EXPECT_EQ(R().Viewer().Projection()[15], 1.0f);
  // Camera at the origin looking down -z; the view is the identity, and so is the model.
  Cmd3DBegin(1, 100, 60);
  float identity[16];
  IdentityMatrix(identity);
  ExpectGlMatrix(GL_MODELVIEW_MATRIX, identity, 0, "view");
  for (int i = 0; i < 16; ++i) EXPECT_EQ(R().Viewer().View()[i], identity[i]);
  EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
  EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));  // the begin command's cull mode 0
  EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
  EXPECT_FALSE(glIsEnabled(GL_FOG));
  EXPECT_FALSE(glIsEnabled(GL_STENCIL_TEST));
  EXPECT_TRUE(glIsEnabled(GL_DITHER));
  GLint shade = 0;
  glGetIntegerv(GL_SHADE_MODEL, &shade);
  EXPECT_EQ(shade, GL_SMOOTH);
  // The camera looks down -z with its near plane at 1: the sphere around z = -10 is in front,
  // while the one around z = 10 lies wholly behind it.
  EXPECT_TRUE(R().Viewer().SphereInFrustum(0, 0, -10, 1));
  EXPECT_FALSE(R().Viewer().SphereInFrustum(0, 0, 10, 1));
}

// Whatever an earlier frame left in GL, the 3D begin puts every state the 3D path draws with.
TEST_F(Renderer, Begin3DPutsEveryStateTheFrameDrawsWith) {
  SetAlphaMode(-0.5);  // the program's alpha mode: mixing at one half
  Cmd3DBegin(1, 100, 60);
  const Vec3 centre = {0, 0, -5};
  R().Shapes().DrawWireSphere(&centre, 1, 0xFFFFFF, 1);  // leaves blending off
  // From here on state is changed behind the renderer's back, each setting to a value other than
  // the one expected after the second begin.
  BeginOwnGl();
  glCullFace(GL_FRONT);
  glDepthMask(GL_FALSE);
  glColorMask(GL_FALSE, GL_TRUE, GL_FALSE, GL_FALSE);
  glStencilFunc(GL_NOTEQUAL, 3, 1);
  glStencilOp(GL_INCR, GL_DECR, GL_INVERT);
  glStencilMask(1);
  glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT);
  const GLfloat red[4] = {1, 0, 0, 1};
  glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, red);
  glLightf(GL_LIGHT3, GL_SPOT_CUTOFF, 20);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
  glEnable(GL_TEXTURE_GEN_S);
  glEnableClientState(GL_COLOR_ARRAY);
  glMatrixMode(GL_TEXTURE);
  glScalef(2, 2, 2);
  glMatrixMode(GL_MODELVIEW);
  // The calls above went past the state cache. Declaring its contents unknown keeps the cached
  // setters from taking a state for already set and skipping the GL call.
  GlStateCacheSetUnknown();
  Cmd3DBegin(1, 100, 60);
  GLint v = 0;
  glGetIntegerv(GL_CULL_FACE_MODE, &v);
  EXPECT_EQ(v, GL_BACK);
  glGetIntegerv(GL_FRONT_FACE, &v);
  EXPECT_EQ(v, GL_CCW);
  GLboolean mask[4] = {};
  glGetBooleanv(GL_DEPTH_WRITEMASK, mask);
  EXPECT_TRUE(mask[0]);
  glGetBooleanv(GL_COLOR_WRITEMASK, mask);
  for (int k = 0; k < 4; ++k) EXPECT_TRUE(mask[k]) << k;
  glGetIntegerv(GL_STENCIL_FUNC, &v);
  EXPECT_EQ(v, GL_ALWAYS);
  glGetIntegerv(GL_STENCIL_FAIL, &v);
  EXPECT_EQ(v, GL_KEEP);
  glGetIntegerv(GL_STENCIL_PASS_DEPTH_PASS, &v);
  EXPECT_EQ(v, GL_KEEP);
  glGetIntegerv(GL_STENCIL_WRITEMASK, &v);
  // Only the low eight bits are compared, as drivers may report more mask bits than the stencil
  // buffer has.
  EXPECT_EQ(v & 0xFF, 0xFF);
  glGetIntegerv(GL_COLOR_MATERIAL_PARAMETER, &v);
  EXPECT_EQ(v, GL_DIFFUSE);
  // The starting values differ from the expected 0 and 180, so a query that writes nothing fails
  // the test. A cutoff of 180 means no cone.
  GLfloat emission[4] = {1, 1, 1, 1}, cutoff = 0;
  glGetMaterialfv(GL_FRONT, GL_EMISSION, emission);
  EXPECT_EQ(emission[0], 0.0f);
  glGetLightfv(GL_LIGHT3, GL_SPOT_CUTOFF, &cutoff);
  EXPECT_EQ(cutoff, 180.0f);
  glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &v);
  EXPECT_EQ(v, GL_MODULATE);
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_GEN_S));
  EXPECT_FALSE(glIsEnabled(GL_COLOR_ARRAY));
  GLfloat texture[16];
  glGetFloatv(GL_TEXTURE_MATRIX, texture);
  // The scale by 2 is gone: element 0 of the identity is 1.
  EXPECT_EQ(texture[0], 1.0f);
  // Blending as the alpha mode chose it, though the wire sphere switched it off.
  EXPECT_TRUE(glIsEnabled(GL_BLEND));
  glGetIntegerv(GL_BLEND_DST, &v);
  EXPECT_EQ(v, GL_ONE_MINUS_SRC_ALPHA);
  // The mode of -0.5 set at the top shows up as an alpha of 0.5, and it survived two begins and
  // the wire sphere.
  EXPECT_EQ(ScreenObject->Drawing().Alpha(), 0.5f);
  // The alpha mode belongs to the program and outlives the frame, so it is put back for the tests
  // that follow.
  SetAlphaMode(0);
}

TEST_F(Renderer, CameraChangesDropTheTransformLevels) {
  Cmd3DBegin(1, 100, 60);
  // Two levels are pushed with a translation between them, so there is both a depth and a
  // non-identity matrix for the camera change to drop.
  Cmd3DPushMatrix();
  Cmd3DSetTranslation(1, 2, 3);
  Cmd3DPushMatrix();
  Cmd3DSetCameraUp(1, 0, 0);
  float identity[16];
  IdentityMatrix(identity);
  // GL still holds the bare view although a translation was set and pushed: at this point the
  // transform levels are not part of GL's modelview matrix. The new up vector waits for the next
  // SetCamera.
  ExpectGlMatrix(GL_MODELVIEW_MATRIX, identity, 0, "up alone changes nothing");
  Cmd3DSetCamera(0, 0, 10, 0, 0, 0);
  EXPECT_EQ(R().Transforms().CurrentLevel(), 0);
  NumberArray m;
  Cmd3DGetModelMatrix(m);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(m.data[i], identity[i]);
  // Up (1, 0, 0): the screen's up is world +x.
  float expected[16];
  LookAtMatrix({0, 0, 10}, {0, 0, 0}, {1, 0, 0}, expected);
  ExpectGlMatrix(GL_MODELVIEW_MATRIX, expected, 0, "view");
  // Element 1 is row 1 of the first column: world x feeds the screen's y. Element 14 moves the
  // world 10 away from the camera.
  EXPECT_EQ(expected[1], 1.0f);
  EXPECT_EQ(expected[14], -10.0f);
}

// ---- Points, lines and wire shapes ----

TEST_F(Renderer, APointLandsWhereTheProjectionSays) {
  Cmd3DBegin(1, 100, 60);
  Cmd3DSetCamera(0, 0, 10, 0, 0, 0);
  const double p[3] = {2, 1, 0.5};
  double gx, gy;
  GluWindowPoint(p[0], p[1], p[2], gx, gy);
  double wx, wy, wz;
  ASSERT_TRUE(Cmd3DWorldToScreen(p[0], p[1], p[2], wx, wy, wz));
  EXPECT_NEAR(wx, gx, 1e-3);
  EXPECT_NEAR(wy, gy, 1e-3);
  // A size of 7 reaches about 3.5 pixels from its centre, so the centre must be red and a pixel 8
  // away still black.
  Cmd3DDrawPoint(p[0], p[1], p[2], 7, 0x0000FF);
  EXPECT_EQ(WindowPixel(int(wx), int(wy)), 0x0000FFu);
  EXPECT_EQ(WindowPixel(int(wx) + 8, int(wy)), 0u);
  EXPECT_EQ(WindowPixel(int(wx), int(wy) - 8), 0u);
  // A size below 1 draws one pixel.
  Cmd3DDrawPoint(-2, -1, 0, 0.5, 0x00FF00);
  ASSERT_TRUE(Cmd3DWorldToScreen(-2, -1, 0, wx, wy, wz));
  EXPECT_EQ(WindowPixel(int(wx), int(wy)), 0x00FF00u);
  EXPECT_EQ(WindowPixel(int(wx) + 2, int(wy)), 0u);
  EXPECT_EQ(WindowPixel(int(wx), int(wy) + 2), 0u);
  // GL's point size must be 1 again, although a size of 7 was asked for before.
  GLfloat size = 0;
  glGetFloatv(GL_POINT_SIZE, &size);
  EXPECT_EQ(size, 1.0f);
  EXPECT_FALSE(glIsEnabled(GL_POINT_SMOOTH));
  EXPECT_FALSE(glIsEnabled(GL_COLOR_MATERIAL));
}

TEST_F(Renderer, MarkersFollowTheOrientation) {
  for (int32_t o = 0; o < 4; ++o) {
    // Markers of the previous orientation would otherwise stay in the back buffer and could be
    // read in place of the new ones.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    ScreenObject->Context().orientation = o;
    ScreenObject->Window().SetViewport(0, 0, 0, 0);
    Cmd3DBegin(1, 100, 60);
    Cmd3DDrawPoint(3, 0, -10, 9, 0x0000FF);  // world +x: right on the user's screen
    Cmd3DDrawPoint(0, 3, -10, 9, 0x00FF00);  // world +y: up
    int32_t w = 0, h = 0;
    // The size as the user sees it in this orientation; its middle is where the camera axis ends.
    ScreenObject->Window().DrawingSurfaceSize(w, h);
    double wx, wy, wz;
    ASSERT_TRUE(Cmd3DWorldToScreen(3, 0, -10, wx, wy, wz));
    EXPECT_GT(wx, w / 2 + 20);
    EXPECT_NEAR(wy, h / 2, 1);
    // ReadPixel takes the same user coordinates that WorldToScreen returns. The test thus checks
    // that drawing, projecting and reading back agree on the turn, without naming a window pixel.
    EXPECT_EQ(ScreenObject->Drawing().ReadPixel(int32_t(wx), int32_t(wy)), 0x0000FFu) << "orientation " << o;
    ASSERT_TRUE(Cmd3DWorldToScreen(0, 3, -10, wx, wy, wz));
    EXPECT_LT(wy, h / 2 - 20);
    EXPECT_EQ(ScreenObject->Drawing().ReadPixel(int32_t(wx), int32_t(wy)), 0x00FF00u) << "orientation " << o;
  }
}

TEST_F(Renderer, LinesAndWireShapesLandWhereTheProjectionSays) {
  Cmd3DBegin(1, 100, 60);
  Cmd3DSetCamera(0, 0, 10, 0, 0, 0);
  double gx, gy, hx, hy;
  // 65280 is 0x00FF00. The point (-1.5, -1) tested next lies a quarter of the way along the line.
  Cmd3DDrawLine(-3, -2, 0, 3, 2, 0, 3, 65280);
  GluWindowPoint(-1.5, -1, 0, gx, gy);
  EXPECT_TRUE(NearPixel(gx, gy, 0x00FF00u));
  GluWindowPoint(0, 0, 0, gx, gy);
  EXPECT_EQ(WindowPixel(int(gx), int(gy)), 0x00FF00u);
  EXPECT_EQ(WindowPixel(int(gx), int(gy) - 8), 0u);
  // Width 0 draws one pixel wide, 1000 draws the widest line there is.
  glClear(GL_COLOR_BUFFER_BIT);
  Cmd3DDrawLine(-3, 1, 0, 3, 1, 0, 0, 255);
  GluWindowPoint(0, 1, 0, gx, gy);
  EXPECT_EQ(WindowPixel(int(gx), int(gy)), 0x0000FFu);
  EXPECT_EQ(WindowPixel(int(gx), int(gy) + 2), 0u);
  Cmd3DDrawLine(-3, -1, 0, 3, -1, 0, 1000, 255);
  GluWindowPoint(0, -1, 0, hx, hy);
  // A pixel 60 rows below the line's middle belongs to it only if the line is some 120 pixels
  // wide, so this expects a driver whose widest line reaches that.
  EXPECT_EQ(WindowPixel(int(hx), int(hy) + 60), 0x0000FFu);
  GLfloat width = 0;
  glGetFloatv(GL_LINE_WIDTH, &width);
  EXPECT_EQ(width, 1.0f);

  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  const Vec3 centre = {0, 0, 0};
  R().Shapes().DrawWireSphere(&centre, 2, 0xFFFF00, 65537);
  GluWindowPoint(0, 0, 0, gx, gy);  // (0, 0, 1) is a corner of the subdivided front faces
  EXPECT_TRUE(NearPixel(gx, gy, 0xFFFF00u));
  // The two factors are a unit vector, 0.8506508² + 0.5257311² = 1, scaled here by the radius 2.
  GluWindowPoint(0, 2 * 0.8506508, 2 * 0.5257311, gx, gy);  // icosahedron corner 4
  EXPECT_TRUE(NearPixel(gx, gy, 0xFFFF00u));
  // Seen from a distance of 10, the outline of a sphere of radius 2 crosses the plane z = 0 at 2 *
  // 10 / sqrt(96), about 2.04, so 2.4 is outside it.
  GluWindowPoint(0, 2.4, 0, gx, gy);
  EXPECT_EQ(WindowPixel(int(gx), int(gy)), 0u);
  glGetFloatv(GL_LINE_WIDTH, &width);
  EXPECT_EQ(width, 1.0f);
  EXPECT_FALSE(glIsEnabled(GL_BLEND));

  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  // Blending is switched on first, so finding it off afterwards shows that drawing the box did it.
  GlSetCached(kCacheBlend, true);
  // Half-axes from the centre: the box spans 2 to either side in x, 1.5 in y and 1 in z.
  const Vec3 a = {2, 0, 0}, b = {0, 1.5f, 0}, d = {0, 0, 1};
  R().Shapes().DrawWireBox(&centre, &a, &b, &d, 0x00FFFF, 2);
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
  GluWindowPoint(0, 1.5, 1, gx, gy);  // middle of the front top edge
  EXPECT_TRUE(NearPixel(gx, gy, 0x00FFFFu));
  GluWindowPoint(2, 0, -1, gx, gy);  // middle of the back right edge
  EXPECT_TRUE(NearPixel(gx, gy, 0x00FFFFu));
  GluWindowPoint(0, 0, 0, gx, gy);
  EXPECT_EQ(WindowPixel(int(gx), int(gy)), 0u);
  // On the front face, half a unit below its top edge: still black, since only the edges are
  // drawn.
  GluWindowPoint(0, 1.0, 1, gx, gy);
  EXPECT_EQ(WindowPixel(int(gx), int(gy)), 0u);
}

TEST_F(Renderer, AxesPointAlongTheWorldAxes) {
  Cmd3DBegin(1, 1000, 60);
  // Switched on beforehand so that the check below proves the axes turn it off.
  GlSetCached(kCacheColorMaterial, true);
  Cmd3DDrawAxes(0, 0, -100);
  double gx, gy;
  GluWindowPoint(10, 0, -100, gx, gy);
  EXPECT_TRUE(NearPixel(gx, gy, 0x0000FFu));
  GluWindowPoint(0, 10, -100, gx, gy);
  EXPECT_TRUE(NearPixel(gx, gy, 0x00FF00u));
  // Ten along both axes at once is on neither of them, so nothing may be drawn there.
  GluWindowPoint(10, 10, -100, gx, gy);
  EXPECT_EQ(WindowPixel(int(gx), int(gy)), 0u);
  EXPECT_FALSE(glIsEnabled(GL_LINE_SMOOTH));
  EXPECT_FALSE(glIsEnabled(GL_COLOR_MATERIAL));
  EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
}

// ---- Fog and lights ----

// A white quad across the middle at depth z, the colour at the centre.
uint32_t WhiteQuadAt(float z) {
  // The depth buffer is cleared as well: the depth test is "less", so a second quad at the same
  // depth would otherwise be rejected and the old colour read back.
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glColor3f(1, 1, 1);
  Quad(-50, -50, 50, 50, z);
  return WindowPixel(kW / 2, kH / 2);
}

TEST_F(Renderer, FogMixesTowardsTheFogColour) {
  // Near 1 and far 21 are chosen so that a depth of 11 is exactly the middle. The centre pixel is
  // on the camera's axis, where distance and depth are the same.
  Cmd3DBegin(1, 21, 60);
  EXPECT_COLOUR_NEAR(WhiteQuadAt(-11), 0xFFFFFFu);
  Cmd3DSetFog(0, 0, 0, 0);  // the clip distances 1 and 21: half way at 11
  EXPECT_TRUE(glIsEnabled(GL_FOG));
  GLfloat start = 0, end = 0;
  glGetFloatv(GL_FOG_START, &start);
  glGetFloatv(GL_FOG_END, &end);
  EXPECT_EQ(start, 1.0f);
  EXPECT_EQ(end, 21.0f);
  // (21 - 11) / (21 - 1) = 0.5 of white over black fog: 127, or 0x7F.
  EXPECT_COLOUR_NEAR(WhiteQuadAt(-11), 0x7F7F7Fu);
  Cmd3DSetFog(0x808080, 0, 0, 50);  // 39/50 of white, 11/50 of grey
  // 0.78 * 255 + 0.22 * 128 is about 227, or 0xE3.
  EXPECT_COLOUR_NEAR(WhiteQuadAt(-11), 0xE3E3E3u);
  Cmd3DSetFog(0x0000FF, 1, 0.1, 0);  // e^-1.1 of white, the rest red
  // e^-1.1 is about 0.333, and 0.333 * 255 is about 85, or 0x55, for green and blue. Red stays at
  // 255 because surface and fog both have it in full.
  EXPECT_COLOUR_NEAR(WhiteQuadAt(-11), 0x555555u | 0xFFu);
  // 4294967295 and -1 are the same 32 bits, and both switch the fog off. It is turned on again in
  // between so that the second form has something to switch off.
  Cmd3DSetFog(4294967295.0, 0, 0, 0);
  EXPECT_FALSE(glIsEnabled(GL_FOG));
  EXPECT_COLOUR_NEAR(WhiteQuadAt(-11), 0xFFFFFFu);
  Cmd3DSetFog(0, 0, 0, 0);
  Cmd3DSetFog(-1, 0, 0, 0);
  EXPECT_FALSE(glIsEnabled(GL_FOG));
}

// The centre of a lit white quad facing the camera at depth 5.
int LitQuad() {
  // With lighting on, GL takes the material and ignores glColor unless colour material is enabled.
  // Without it the quad's white would have no effect.
  GlSetCached(kCacheColorMaterial, true);
  const uint32_t c = WhiteQuadAt(-5);
  GlSetCached(kCacheColorMaterial, false);
  // One channel is enough: the callers use a grey light on a white quad.
  return Green(c);
}

TEST_F(Renderer, DirectionalLightFollowsTheCosine) {
  Cmd3DBegin(1, 100, 60);
  // Half grey leaves room for the ambient part. With white light the sum could clip at 255 and
  // spoil the ratio measured below.
  const int32_t grey = 0x808080;
  Cmd3DSetLight(0, grey, 0, 0, 0, 0, -1, 0, 180);  // grazing: ambient only
  const int ambient = LitQuad();
  Cmd3DSetLight(0, grey, 0, 0, 0, 0, 0, -1, 180);  // head on
  const int full = LitQuad();
  // The direction (-sin 60, -0.5) meets the quad's normal at a cosine of 0.5, so half of the
  // directional share should remain once the ambient part is subtracted from both readings.
  Cmd3DSetLight(0, grey, 0, 0, 0, 0, -std::sin(M_PI / 3), -0.5, 180);  // 60 degrees off
  const int sixty = LitQuad();
  EXPECT_GT(full - ambient, 100);
  EXPECT_NEAR(double(sixty - ambient) / double(full - ambient), 0.5, 0.03);
  EXPECT_EQ(R().Lighting().LightsMask(), 1);
  EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
  Cmd3DSetLight(10, grey, 0, 0, 0, 0, 0, -1, 180);  // light 10 & 7 = 2
  // One bit per light: 1 for light 0 plus 4 for light 2.
  EXPECT_EQ(R().Lighting().LightsMask(), 5);
  EXPECT_TRUE(glIsEnabled(GL_LIGHT2));
  // A cutoff of 0 switches a light off. GL lighting stays on while light 2 is still in the mask
  // and goes off with the last one.
  Cmd3DSetLight(0, grey, 0, 0, 0, 0, 0, 0, 0);
  EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
  Cmd3DSetLight(2, grey, 0, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(R().Lighting().LightsMask(), 0);
  EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
  EXPECT_FALSE(glIsEnabled(GL_LIGHT0));
}

TEST_F(Renderer, SpotLightsLightInsideTheirCone) {
  Cmd3DBegin(1, 100, 60);
  Cmd3DSetLight(1, 0xFFFFFF, 0, 0, 0, 0, 0, -1, 10);
  GlSetCached(kCacheColorMaterial, true);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glColor3f(1, 1, 1);
  // Lit per vertex: the cone has to catch corners.
  for (float y = -5; y < 5; y += 0.25f)
    for (float x = -5; x < 5; x += 0.25f) Quad(x, y, x + 0.25f, y + 0.25f, -5);
  GlSetCached(kCacheColorMaterial, false);
  double gx, gy;
  // 2.5 to the side at depth 5 is atan 0.5, about 27 degrees, well outside the cone.
  GluWindowPoint(2.5, 0, -5, gx, gy);  // 27 degrees off the axis
  const int inside = Green(WindowPixel(kW / 2, kH / 2)), outside = Green(WindowPixel(int(gx), int(gy)));
  EXPECT_GT(inside, outside + 100);
  GLfloat cutoff = 0;
  glGetLightfv(GL_LIGHT1, GL_SPOT_CUTOFF, &cutoff);
  EXPECT_EQ(cutoff, 10.0f);
  // A negative cutoff is not handed over: the light keeps its cone and GL raises nothing.
  Cmd3DSetLight(1, 0xFFFFFF, 0, 0, 0, 0, 0, -1, -5);
  glGetLightfv(GL_LIGHT1, GL_SPOT_CUTOFF, &cutoff);
  EXPECT_EQ(cutoff, 10.0f);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  // The begin command switches off in GL the lights it forgets.
  Cmd3DBegin(1, 100, 60);
  EXPECT_EQ(R().Lighting().LightsMask(), 0);
  EXPECT_FALSE(glIsEnabled(GL_LIGHT1));
}

TEST_F(Renderer, CameraLightAndTheMatrixStack) {
  Cmd3DBegin(1, 100, 60);
  GLint depth = 0, after = 0;
  glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
  Cmd3DSetCameraLight(3, 0xFFFFFF);
  glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &after);
  // What setting the camera light pushes it must also pop; otherwise repeated calls would fill
  // GL's small matrix stack.
  EXPECT_EQ(after, depth);
  GLfloat position[4];
  // GL returns the position in eye space, as transformed when the light was set. w = 0 makes it a
  // direction, and (0, 0, 1) points from the scene back to the viewer.
  glGetLightfv(GL_LIGHT3, GL_POSITION, position);
  EXPECT_EQ(position[0], 0.0f);
  EXPECT_EQ(position[1], 0.0f);
  EXPECT_EQ(position[2], 1.0f);
  EXPECT_EQ(position[3], 0.0f);
  // From a camera at (10, 0, 0): shining from the camera, along -z in eye space.
  Cmd3DSetCamera(10, 0, 0, 0, 0, 0);
  // Set again after the camera moved, since GL keeps the eye-space position from the moment of the
  // call.
  Cmd3DSetCameraLight(3, 0xFFFFFF);
  glGetLightfv(GL_LIGHT3, GL_POSITION, position);
  EXPECT_NEAR(position[0], 0, 1e-6);
  EXPECT_NEAR(position[1], 0, 1e-6);
  EXPECT_NEAR(position[2], 1, 1e-6);
  EXPECT_EQ(position[3], 0.0f);
  // Debug drawing puts a marker at a point light.
  ProjectSettings.debugMode = 1;
  Cmd3DSetCamera(0, 0, 10, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  Cmd3DSetLight(4, 0xFFFFFF, 1, 1, 0, 0, 0, 0, 120);
  double gx, gy;
  GluWindowPoint(1, 1, 0, gx, gy);
  // The marker has its own colour, red 255, green 200, blue 128, and not the light's white.
  EXPECT_EQ(WindowPixel(int(gx), int(gy)), 0x80C8FFu);
  EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
}

// ---- Culling and billboards ----

TEST_F(Renderer, CullModes) {
  Cmd3DBegin(1, 100, 60);
  const struct {
    int32_t n;
    bool culling;
    GLint front;
  } cases[] = {{-7, true, GL_CCW}, {0, false, -1}, {3, true, GL_CW}};
  for (const auto& c : cases) {
    Cmd3DSetCulling(c.n);
    EXPECT_EQ(glIsEnabled(GL_CULL_FACE) == GL_TRUE, c.culling) << c.n;
    GLint front = 0;
    glGetIntegerv(GL_FRONT_FACE, &front);
    if (c.front != -1) {
      EXPECT_EQ(front, c.front) << c.n;
    }
  }
  EXPECT_EQ(SavedCullMode, 1);
  // Sprite -1 does nothing, not even the culling change.
  Cmd3DDrawSpriteBillboard(-1, 0, 0, -5, 1);
  GLint front = 0;
  glGetIntegerv(GL_FRONT_FACE, &front);
  // Still the winding of mode 3 set in the last round.
  EXPECT_EQ(front, GL_CW);
  // Mode 2 is kept and changes nothing; the end of a shadow pass hands it back.
  Cmd3DSetCulling(0);
  R().Frame().SetCullMode(2);
  EXPECT_EQ(R().Frame().CullMode(), 2);
  EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
  R().Lighting().SetShadowPass(true);
  R().Lighting().SetShadowPass(false);
  EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
  GLint cull = 0;
  glGetIntegerv(GL_CULL_FACE_MODE, &cull);
  EXPECT_EQ(cull, GL_BACK);
}

TEST_F(Renderer, SpriteBillboardsRestoreTheSavedCullMode) {
  RgbaImage image;
  // Plain white, opaque in all four channels, so the billboard cannot be mistaken for the black
  // background.
  ASSERT_TRUE(ResizeImage(image, 8, 8));
  memset(image.pixels, 255, 8 * 8 * 4);
  ASSERT_TRUE(ScreenObject->Sprites().SetSpriteFromImage(40000, image, -1, false));
  // The image is released before the sprite is drawn, so the sprite has to hold pixels of its own
  // by now.
  ReleaseImage(image);
  Cmd3DBegin(1, 100, 60);
  Cmd3DSetCulling(1);
  Cmd3DDrawSpriteBillboard(40000, 0, 0, -20, 1);
  EXPECT_NE(WindowPixel(kW / 2, kH / 2 - 4), 0u);  // the sprite above 32767 itself
  GLint front = 0;
  glGetIntegerv(GL_FRONT_FACE, &front);
  EXPECT_EQ(front, GL_CW);
  // The sprites belong to the screen object shared by the run, so the test removes its own.
  ScreenObject->Sprites().DeleteSprite(40000);
}

// ---- The shadow pass ----

// Non-zero stencil values of the window, rows from the top.
std::vector<uint8_t> ReadStencil() {
  std::vector<uint8_t> s(size_t(kW) * kH);
  BeginOwnGl();
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, kW, kH, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, s.data());
  std::vector<uint8_t> topDown(s.size());
  // GL delivers the bottom row first. Row y of the result is row 479 - y of the read, which lets
  // it be indexed with the same x and y as WindowPixel.
  for (int y = 0; y < kH; ++y) memcpy(&topDown[size_t(y) * kW], &s[size_t(kH - 1 - y) * kW], kW);
  return topDown;
}

// Holds the window rectangle of the drawn volume, so that the tests can decide for a pixel whether
// it should be marked, darkened or left alone.
class ShadowPass : public Renderer {
 protected:
  // A white floor, then a volume quad from (-1, -1) to (1, 1) at depth 5 drawn in the pass.
  void FloorAndVolume(int32_t shadowColour) {
    Cmd3DBegin(1, 100, 60);
    glColor3f(1, 1, 1);
    // The floor is drawn before the pass begins, while colour is still written, and lies at depth
    // 10, behind the volume at 5.
    Quad(-50, -50, 50, 50, -10);
    // Light -3 selects the stencil shadows. The last argument switches: 1 starts the pass and 0
    // ends it, as the tests below do.
    Cmd3DSetLight(-3, shadowColour, 0, 10, 0, 0, 0, 0, 1);
    ASSERT_EQ(R().Lighting().ShadowPass(), 1);
    ASSERT_EQ(R().Lighting().SpecialMode(), SpecialLightMode::kStencilShadows);
    Quad(-1, -1, 1, 1, -5);
    // Upper left and lower right corner; y is counted from the top, so world y = 1 gives the
    // smaller value.
    GluWindowPoint(-1, 1, -5, left, top);
    GluWindowPoint(1, -1, -5, right, bottom);
  }
  // 1 inside the volume's rectangle, 0 outside, -1 within a pixel of its edge.
  int Inside(int x, int y) const {
    // The centre of the pixel is what gets compared. The band of one pixel on either side of an
    // edge is left undecided, since rasterisation may fall either way there.
    const double cx = x + 0.5, cy = y + 0.5;
    if (cx > left + 1 && cx < right - 1 && cy > top + 1 && cy < bottom - 1) return 1;
    if (cx < left - 1 || cx > right + 1 || cy < top - 1 || cy > bottom + 1) return 0;
    return -1;
  }
  // Meaningful only after FloorAndVolume has filled them; with the zeros, no pixel counts as
  // inside.
  double left = 0, top = 0, right = 0, bottom = 0;
};

TEST_F(ShadowPass, DarkensExactlyTheStencilledPixelsByHalf) {
  GLint bits = 0;
  glGetIntegerv(GL_STENCIL_BITS, &bits);
  // Without stencil bits the pass could mark nothing, so the test stops here.
  ASSERT_GE(bits, 1);
  FloorAndVolume(0);
  EXPECT_TRUE(glIsEnabled(GL_STENCIL_TEST));
  const std::vector<uint8_t> stencil = ReadStencil();
  int marked = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const int in = Inside(x, y);
      if (in < 0) continue;
      ASSERT_EQ(stencil[size_t(y) * kW + x] != 0, in == 1) << x << "," << y;
      marked += in;
    }
  // Keeps the loop above from passing on an empty rectangle.
  EXPECT_GT(marked, 1000);
  EXPECT_EQ(WindowPixel(kW / 2, kH / 2), 0xFFFFFFu);  // nothing drawn in colour during the pass

  Cmd3DSetLight(-3, 0, 0, 0, 0, 0, 0, 0, 0);  // off: the pass ends and darkens
  EXPECT_EQ(R().Lighting().ShadowPass(), 0);
  // A sample of every third pixel in both directions, 214 x 160 of them, kept in reading order for
  // the comparison at the end.
  std::vector<uint32_t> after;
  for (int y = 0; y < kH; y += 3)
    for (int x = 0; x < kW; x += 3) {
      const int in = Inside(x, y);
      const uint32_t c = WindowPixel(x, y);
      after.push_back(c);
      // Black at one half over white: 255 / 2 is 127, or 0x7F.
      if (in == 1) EXPECT_COLOUR_NEAR(c, 0x7F7F7Fu);
      if (in == 0) {
        ASSERT_EQ(c, 0xFFFFFFu) << x << "," << y;
      }
    }
  // The pass leaves the stencil at zero, so a later pass does not darken these pixels again.
  for (uint8_t s : ReadStencil()) ASSERT_EQ(s, 0);
  EXPECT_FALSE(glIsEnabled(GL_STENCIL_TEST));
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
  EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
  EXPECT_EQ(ScreenObject->Drawing().Alpha(), 1.0f);
  GLint depthFunc = 0;
  glGetIntegerv(GL_DEPTH_FUNC, &depthFunc);
  EXPECT_EQ(depthFunc, GL_LESS);
  // Once per pass: a second end darkens nothing more.
  R().Lighting().SetShadowPass(false);
  // The loops must run in the same order and steps as those that filled the vector, since i simply
  // counts along.
  size_t i = 0;
  for (int y = 0; y < kH; y += 3)
    for (int x = 0; x < kW; x += 3) ASSERT_EQ(WindowPixel(x, y), after[i++]);
}

// The shadow colour is the transparent colour of 2D drawing, so the darkening at the end of the
// pass has no effect and the floor stays white.
TEST_F(ShadowPass, AShadowInTheColourKeyDarkensNothing) {
  FloorAndVolume(int32_t(ScreenObject->Sprites().DrawingColourKey()));
  R().Lighting().SetShadowPass(false);
  for (int y = 0; y < kH; y += 5)
    for (int x = 0; x < kW; x += 5) ASSERT_EQ(WindowPixel(x, y), 0xFFFFFFu) << x << "," << y;
}

TEST_F(ShadowPass, EndingMidFramePutsTheThreeDStateBack) {
  // An off-centre viewport, a light and a fog are set up first, so that losing any of them when
  // the pass ends would show.
  ScreenObject->Window().SetViewport(100, 50, 200, 150);
  Cmd3DBegin(1, 100, 60);
  GLint placed[4];
  glGetIntegerv(GL_VIEWPORT, placed);
  Cmd3DSetLight(0, 0xFFFFFF, 0, 0, 0, 0, 0, -1, 180);
  Cmd3DSetFog(0x404040, 0, 5, 50);
  Cmd3DSetLight(-3, 0, 0, 10, 0, 0, 0, 0, 1);
  ASSERT_EQ(R().Lighting().ShadowPass(), 1);
  // Clearing the depth in the middle of a frame ends a running pass by itself.
  Cmd3DClearDepth();
  EXPECT_EQ(R().Lighting().ShadowPass(), 0);
  GLint vp[4];
  glGetIntegerv(GL_VIEWPORT, vp);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(vp[k], placed[k]);
  EXPECT_EQ(ScreenObject->Context().viewportX, 100);
  EXPECT_EQ(ScreenObject->Context().viewportY, 50);
  EXPECT_EQ(ScreenObject->Context().viewportWidth, 200);
  EXPECT_EQ(ScreenObject->Context().viewportHeight, 150);
  EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
  EXPECT_TRUE(glIsEnabled(GL_FOG));
  float turnedProjection[16];
  // With orientation 0 there is no turn, so the identity stands in for it. The product is written
  // over its left operand, which MultiplyMatrices has to allow.
  IdentityMatrix(turnedProjection);
  MultiplyMatrices(turnedProjection, R().Viewer().Projection(), turnedProjection);
  ExpectGlMatrix(GL_PROJECTION_MATRIX, turnedProjection, 1e-6, "projection kept");
  // The special light's colour and place stay when it is switched off.
  R().Lighting().SetLight(-1, 0x123456, 1, 2, 3, 0, 0, 0, 1, false);
  // A cutoff of 0.000001 counts as off. The new colour and position given with it are ignored, so
  // 0x123456 and z = 3 from the first call remain.
  R().Lighting().SetLight(-1, 0x654321, 4, 5, 6, 0, 0, 0, 0.000001f, false);
  EXPECT_EQ(R().Lighting().SpecialLightOn(), 0);
  EXPECT_EQ(R().Lighting().SpecialLightColour(), 0x123456);
  EXPECT_EQ(R().Lighting().SpecialLightPosition().z, 3.0f);
  EXPECT_EQ(R().Lighting().SpecialMode(), SpecialLightMode::kBumpMapping);
  R().Lighting().SetLight(-7, 0, 0, 0, 0, 0, 0, 0, 1, false);
  EXPECT_EQ(R().Lighting().SpecialMode(), SpecialLightMode::kCelShading);
  Cmd3DEnd();
}

// ---- World and window ----

TEST_F(Renderer, WorldAndWindowRoundTripsAgreeWithGlu) {
  // Offset and smaller than the window, so a missing viewport origin or a mix-up of window and
  // viewport height would show in the coordinates.
  ScreenObject->Window().SetViewport(40, 30, 300, 200);
  Cmd3DBegin(1, 100, 50);
  Cmd3DSetCamera(2, 3, 12, 0, 0, 0);
  GLdouble mv[16], pr[16];
  GLint vp[4];
  glGetDoublev(GL_MODELVIEW_MATRIX, mv);
  glGetDoublev(GL_PROJECTION_MATRIX, pr);
  glGetIntegerv(GL_VIEWPORT, vp);
  const double points[][3] = {{0, 0, 0}, {1, -2, 3}, {-4, 1, -2}};
  for (const auto& p : points) {
    double wx, wy, wz, gx, gy, gz;
    ASSERT_TRUE(Cmd3DWorldToScreen(p[0], p[1], p[2], wx, wy, wz));
    ASSERT_TRUE(gluProject(p[0], p[1], p[2], mv, pr, vp, &gx, &gy, &gz));
    EXPECT_NEAR(wx, gx, 1e-3);
    EXPECT_NEAR(wy, kH - gy, 1e-3);  // counted from the top
    EXPECT_NEAR(wz, gz, 1e-5);
    double ox, oy, oz, ux, uy, uz;
    ASSERT_TRUE(Cmd3DScreenToWorld(wx, wy, wz, ox, oy, oz));
    // The command reads window row H - 1 - y: one row below what GLU is handed here.
    ASSERT_TRUE(gluUnProject(wx, kH - 1 - wy, wz, mv, pr, vp, &ux, &uy, &uz));
    EXPECT_NEAR(ox, ux, 1e-3);
    EXPECT_NEAR(oy, uy, 1e-3);
    EXPECT_NEAR(oz, uz, 1e-3);
  }
  // y = 0 is the top row of the screen.
  ScreenObject->Window().SetViewport(0, 0, 0, 0);
  Cmd3DBegin(1, 100, 60);
  double ox, oy, oz;
  // Depth 0 is the near plane, one unit from the camera. The top row must map to a point above the
  // axis.
  ASSERT_TRUE(Cmd3DScreenToWorld(320, 0, 0, ox, oy, oz));
  EXPECT_GT(oy, 0.5);
}

// ---- Shaders ----

std::vector<std::string> Messages;
void Collect(const char* text) { Messages.emplace_back(text); }

std::string WriteFile(const std::string& name, const std::string& text) {
  const std::string path = Scratch + "/" + name;
  // The stream is a temporary that closes at the end of the statement, so the file is complete
  // before its path is returned. It goes when the scratch folder is removed.
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// Level 1 gives red and level 0 blue, so one pixel tells both that the program runs and that the
// uniform arrived.
const char kLevelShader[] =
    "#version 110\nuniform float level;\nvoid main() { gl_FragColor = vec4(level, 0.0, 1.0 - level, 1.0); }\n";

TEST_F(Renderer, AShaderFromAFileChangesTheOutput) {
  const std::string fragment = WriteFile("level.frag", kLevelShader);
  Messages.clear();
  Cmd3DBegin(1, 100, 60);
  if (WithoutShaders) {
    // Arms the one-time message. Two failed loads must then produce it once.
    ShaderSupportMessageDue = 1;
    EXPECT_FALSE(R().ShaderSlots().LoadShader(3, "", fragment.c_str(), Collect));
    EXPECT_FALSE(R().ShaderSlots().LoadShader(3, "", fragment.c_str(), Collect));
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0], "No OpenGL 2.0 Shader Support");
    Cmd3DUseShader(3);
    // The request for slot 3 is ignored without shader objects, and the fixed function goes on
    // drawing.
    EXPECT_EQ(R().ShaderSlots().CurrentShader(), -1);
    EXPECT_COLOUR_NEAR(WhiteQuadAt(-5), 0xFFFFFFu);
    return;
  }
  ASSERT_TRUE(R().ShaderSlots().LoadShader(3, "", fragment.c_str(), Collect));
  EXPECT_TRUE(Messages.empty());
  EXPECT_NE(R().ShaderSlots().Shader(3).program, 0u);
  // An empty vertex name means no vertex stage; the program consists of the fragment shader alone.
  EXPECT_EQ(R().ShaderSlots().Shader(3).vertexShader, 0u);
  Cmd3DUseShader(3);
  EXPECT_EQ(R().ShaderSlots().CurrentShader(), 3);
  Cmd3DSetShaderFloat(EngineString("level"), 1.0);
  EXPECT_COLOUR_NEAR(WhiteQuadAt(-5), 0x0000FFu);
  Cmd3DSetShaderFloat(EngineString("level"), 0.0);
  EXPECT_COLOUR_NEAR(WhiteQuadAt(-5), 0xFF0000u);
  // An unknown name is reported as two messages, a heading and the name itself.
  R().ShaderSlots().SetUniformFloat("nothing", 1, Collect);
  ASSERT_EQ(Messages.size(), 2u);
  EXPECT_EQ(Messages[0], "undefined uniform:");
  EXPECT_EQ(Messages[1], "nothing");
  // The frame end's call: fixed function again.
  R().ShaderSlots().UseShader(uint32_t(-1));
  EXPECT_EQ(R().ShaderSlots().CurrentShader(), -1);
  EXPECT_COLOUR_NEAR(WhiteQuadAt(-5), 0xFFFFFFu);
  // An empty slot made current is the fixed function too.
  Cmd3DUseShader(7);
  EXPECT_EQ(R().ShaderSlots().CurrentShader(), 7);
  GLint program = -1;
  glGetIntegerv(GL_CURRENT_PROGRAM, &program);
  // The slot counts as current while GL has no program bound. Setting a uniform then is reported
  // in two messages and raises no GL error.
  EXPECT_EQ(program, 0);
  Messages.clear();
  R().ShaderSlots().SetUniformFloat("level", 1, Collect);
  EXPECT_EQ(Messages.size(), 2u);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  Cmd3DUseShader(-1);
}

TEST_F(Renderer, AVertexShaderAloneAndSourcesFromMemory) {
  if (WithoutShaders) GTEST_SKIP() << "no shader objects";
  Messages.clear();
  // Sets the front colour itself, so the white given by glColor must come out green through the
  // fixed-function fragment stage.
  const std::string vertex = WriteFile(
      "green.vert", "#version 110\nvoid main() { gl_Position = ftransform(); gl_FrontColor = vec4(0.0, 1.0, 0.0, 1.0); }\n");
  Cmd3DBegin(1, 100, 60);
  ASSERT_EQ(Cmd3DLoadShader(5, EngineString(vertex.c_str()), EngineString("")), 1);
  Cmd3DUseShader(5);
  EXPECT_COLOUR_NEAR(WhiteQuadAt(-5), 0x00FF00u);
  Cmd3DUseShader(-1);
  // A memory file as the fragment source.
  auto block = NewMemoryBlock(int32_t(strlen(kLevelShader)));
  ASSERT_TRUE(block);
  memcpy(block->bytes.get(), kLevelShader, strlen(kLevelShader));
  EngineString name = RegisterMemoryFile(block);
  // Drops the test's own reference. Loading by name afterwards works only if the registration
  // keeps the block alive.
  block.reset();
  ASSERT_TRUE(R().ShaderSlots().LoadShader(6, "", name.data, Collect));
  Cmd3DUseShader(6);
  Cmd3DSetShaderFloat(EngineString("level"), 1.0);
  EXPECT_COLOUR_NEAR(WhiteQuadAt(-5), 0x0000FFu);
  Cmd3DUseShader(-1);
  // Withdrawn after use; the compiled program no longer needs its source.
  WithdrawMemoryFile(name.data);
  // A missing vertex file and a good fragment file: a fragment-only program.
  EXPECT_TRUE(R().ShaderSlots().LoadShader(6, (Scratch + "/missing.vert").c_str(),
                                           WriteFile("l.frag", kLevelShader).c_str(), Collect));
  EXPECT_EQ(R().ShaderSlots().Shader(6).vertexShader, 0u);
  // Nothing to load: false, and the slot's old objects are gone.
  EXPECT_FALSE(R().ShaderSlots().LoadShader(6, "", nullptr, Collect));
  EXPECT_EQ(R().ShaderSlots().Shader(6).program | R().ShaderSlots().Shader(6).fragmentShader, 0u);
  // The source is a good one, so the refusal is due to slot number 255.
  EXPECT_FALSE(R().ShaderSlots().LoadShader(255, "", WriteFile("m.frag", kLevelShader).c_str(), Collect));
  EXPECT_TRUE(Messages.empty());
}

TEST_F(Renderer, BrokenShadersReportThroughTheCallback) {
  if (WithoutShaders) GTEST_SKIP() << "no shader objects";
  const std::string broken = WriteFile("broken.frag", "#version 110\nvoid main() { gl_FragColor = vec4(1.0) oops; }\n");
  const std::string good = WriteFile("good.frag", kLevelShader);
  const std::string badVertex = WriteFile("broken.vert", "#version 110\nvoid main() { gl_Position = 1 +; }\n");
  Messages.clear();
  EXPECT_FALSE(R().ShaderSlots().LoadShader(8, "", broken.c_str(), Collect));
  // A failing stage gives two messages, the compiler's log first and then which stage it was.
  ASSERT_EQ(Messages.size(), 2u);
  EXPECT_FALSE(Messages[0].empty());  // the compiler's log
  EXPECT_EQ(Messages[1], "fragment shader failed");
  EXPECT_EQ(R().ShaderSlots().Shader(8).program, 0u);
  // A later good stage replaces the outcome, and the link then fails on the broken one.
  Messages.clear();
  EXPECT_FALSE(R().ShaderSlots().LoadShader(8, badVertex.c_str(), good.c_str(), Collect));
  // Log and verdict of the vertex stage come first, the link's verdict last. Whether a link log
  // stands between them is left to the driver.
  ASSERT_GE(Messages.size(), 3u);
  EXPECT_EQ(Messages[1], "vertex shader failed");
  EXPECT_EQ(Messages.back(), "link shader failed");
  // Without a callback nothing is said, and the result is the same.
  Messages.clear();
  EXPECT_FALSE(R().ShaderSlots().LoadShader(8, "", broken.c_str(), nullptr));
  EXPECT_TRUE(Messages.empty());
  // Through the command, messages go to the debugger channel only in debug mode: here,
  // with no debugger, they go nowhere and the command answers 0.
  EXPECT_EQ(Cmd3DLoadShader(8, EngineString(""), EngineString(broken.c_str())), 0);
  // Drains errors the failed programs may have raised, which TearDown would otherwise report.
  while (glGetError() != GL_NO_ERROR) {
  }
}

TEST_F(Renderer, TextureSamplersAreSetForTheCurrentShader) {
  if (WithoutShaders) GTEST_SKIP() << "no shader objects";
  // Both samplers are used in main; an unused one could be dropped by the linker and would have no
  // location to set or read.
  const std::string fragment = WriteFile(
      "two.frag",
      "#version 110\nuniform sampler2D TextureID1;\nuniform sampler2D TextureID2;\n"
      "void main() { gl_FragColor = texture2D(TextureID1, vec2(0.5)) + texture2D(TextureID2, vec2(0.5)); }\n");
  Messages.clear();
  ASSERT_TRUE(R().ShaderSlots().LoadShader(9, "", fragment.c_str(), Collect));
  Cmd3DBegin(1, 100, 60);
  Cmd3DUseShader(9);
  const GLuint program = R().ShaderSlots().Shader(9).program;
  GLint a = -1, b = -1;
  // Both start at unit 5, so the 0 and 1 read back must come from Cmd3DSetTextures, even though it
  // is given no textures. glUniform acts on the program in use, which is why the shader is
  // selected first.
  Gl.glUniform1iARB(Gl.glGetUniformLocationARB(program, "TextureID1"), 5);
  Gl.glUniform1iARB(Gl.glGetUniformLocationARB(program, "TextureID2"), 5);
  Cmd3DSetTextures(-1, -1);
  using GetUniformiv = void (*)(GLuint, GLint, GLint*);
  // The query function is fetched at run time from the current context, and a null result stops
  // the test before the calls.
  auto get = reinterpret_cast<GetUniformiv>(platform::GlProcAddress("glGetUniformivARB"));
  ASSERT_NE(get, nullptr);
  get(program, Gl.glGetUniformLocationARB(program, "TextureID1"), &a);
  get(program, Gl.glGetUniformLocationARB(program, "TextureID2"), &b);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 1);
  EXPECT_TRUE(Messages.empty());
  Cmd3DUseShader(-1);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // GoogleTest has taken its own flags out of argv by now. The switch must be read before
  // RUN_ALL_TESTS, because the environment's SetUp acts on it.
  for (int i = 1; i < argc; ++i)
    if (strcmp(argv[i], "--no-shaders") == 0) WithoutShaders = true;
  ::testing::AddGlobalTestEnvironment(new GlWindow);
  return RUN_ALL_TESTS();
}
