// Off-screen screens, screen grabs, saved images, tiled images and the cross-fade on a real
// GL context under Xvfb. Everything is read back with glReadPixels from the back buffer of a
// hidden window. BRINDLE_TEST_GL_MASK names extensions the engine must treat as missing
// (the fallbacks); BRINDLE_TEST_SAMPLES asks a multisampled window (alpha 8: grabs key by
// the frame buffer's alpha).
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "frame/gl_entry_points.h"
#include "frame/gl_table.h"
#include "frame/image_files.h"
#include "frame/render_targets.h"
#include "frame/rgba_image.h"
#include "frame/screen_grab_commands.h"
#include "frame/screen_grabs.h"
#include "frame/screen_object.h"
#include "frame/timers.h"
#include "system/program_objects.h"
#include "runtime/error_words.h"
#include "system/engine_log.h"

#ifndef BRINDLE_IMAGE_DECODE
// The default path is relative, so the test has to be started from a directory where
// tests/image_decode.py can be found; a build can define an absolute path instead.
#define BRINDLE_IMAGE_DECODE "tests/image_decode.py"
#endif

namespace {

// Several tests carry these sizes as plain numbers: the decoded header "640 480", the clip case
// that expects 630 and 476, and the block pattern, which needs both to be multiples of 8. A change
// here has to be carried through to them.
constexpr int kW = 640, kH = 480;
// Colours are packed with red in the lowest byte, so this key is red 255, green 0, blue 128.
constexpr uint32_t kKey = 0x8000FF;
OpenGLLumivane* Screen = nullptr;
// True when the mask variable is set and not empty. Tests use it to leave out checks on frame
// buffer objects, which do not exist in such a run.
bool Masked = false;

class GlWindow : public ::testing::Environment {
 public:
  // The log is restarted before the window is made because the Extensions test looks for a line
  // written during creation. ScreenObject is set last, so the engine's global never points to a
  // window whose creation failed.
  void SetUp() override {
    const char* mask = getenv("BRINDLE_TEST_GL_MASK");
    Masked = mask && mask[0];
    SetGlExtensionMask(mask);
    const char* samples = getenv("BRINDLE_TEST_SAMPLES");
    RestartErrorLog();
    Screen = new OpenGLLumivane();
    ASSERT_TRUE(Screen->CreateGlWindow(kW, kH, 0, 200, samples ? atoi(samples) : 0)) << "no GL window (run under Xvfb)";
    ScreenObject = Screen;
  }
  void TearDown() override {
    // Cleared before the delete, so that nothing reached from the destructor or afterwards finds a
    // dying object through the global.
    ScreenObject = nullptr;
    delete Screen;
    Screen = nullptr;
  }
};

// The field order is the byte order of an image pixel in memory: MakeImage copies the four bytes
// as they lie.
struct Rgba {
  uint8_t r, g, b, a;
};
using PixelFn = std::function<Rgba(int32_t, int32_t)>;

// Alpha is dropped, so packed values compare colour alone. Pattern(0, 0) is {40, 30, 0} and packs
// to 0x001E28.
uint32_t Pack(Rgba p) { return uint32_t(p.r) | uint32_t(p.g) << 8 | uint32_t(p.b) << 16; }

// Calls fn once for each pixel, top row first. The caller owns the pixels and must hand the image
// to ReleaseImage after uploading or saving it.
RgbaImage MakeImage(int32_t w, int32_t h, const PixelFn& fn) {
  RgbaImage image;
  EXPECT_TRUE(ResizeImage(image, w, h));
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      Rgba p = fn(x, y);
      // Rows follow each other without padding: in a picture 20 wide, pixel (3, 2) starts at byte
      // (2 * 20 + 3) * 4 = 172.
      memcpy(image.pixels + (size_t(y) * w + x) * 4, &p, 4);
    }
  return image;
}

// The window's back buffer in GL rows: colour value of window pixel (x, y), y from the top.
struct Window {
  std::vector<uint8_t> px;
  // Making a Window takes the snapshot. Later drawing does not change it, which is why tests keep
  // one from before and one from after a step and compare the two.
  Window() : px(size_t(kW) * kH * 4) {
    GLint bound = CurrentFramebufferBinding();
    BeginOwnGl();
    // glReadPixels reads the bound frame buffer, so an off-screen screen in use would be read
    // instead of the window. The binding is put back below, and the test's drawing goes on where
    // it was.
    if (bound) Gl.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    if (bound) Gl.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, GLuint(bound));
  }
  // GL delivers the bottom row first, so y is turned over: At(0, 0) reads row 479, byte 479 * 640
  // * 4 = 1226240. There is no range check; x must be below kW and y below kH, neither negative.
  uint32_t At(int32_t x, int32_t y) const {
    const uint8_t* p = &px[(size_t(kH - 1 - y) * kW + x) * 4];
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
  }
};

// A sprite's pixels through the engine's read-back, top row first.
struct SpritePixels {
  RgbaImage image;
  // A failed read is reported but does not stop the test, since a constructor cannot return from
  // the test body.
  explicit SpritePixels(int32_t n) { EXPECT_TRUE(Screen->Grabs().ReadSpritePixels(n, image)); }
  ~SpritePixels() { ReleaseImage(image); }
  // The row length is the sprite's own width, not that of its larger texture. Callers keep x and y
  // inside the image.
  const uint8_t* P(int32_t x, int32_t y) const { return image.pixels + (size_t(y) * image.width + x) * 4; }
  uint32_t At(int32_t x, int32_t y) const {
    const uint8_t* p = P(x, y);
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
  }
  uint8_t Alpha(int32_t x, int32_t y) const { return P(x, y)[3]; }
};

// Opened as binary because the decoder's raw pixels pass through here too. A file that is missing
// gives an empty string, which the callers' searches and size checks then report.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A picture with a different colour at every pixel, never the key.
Rgba Pattern(int32_t x, int32_t y) { return {uint8_t(40 + x * 7), uint8_t(30 + y * 5), uint8_t((x * 3 + y) & 127), 255}; }

// All tests share one window, so this fixture brings the shared state to a known start before each
// test and cleans up after it, even when a fatal assertion ended the test early.
class Targets : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(Screen, nullptr);
    // Comes first so that the settings and the clear below reach the window and not an off-screen
    // screen that is still in use.
    Screen->Targets().EndOffscreen();
    Screen->Context().orientation = 0;
    Screen->Sprites().SetColourKey(kKey);
    for (int k = 0; k < kTiledImageCount; ++k) Screen->Grabs().FreeTiledImage(k);
    Screen->Drawing().SetAutoClear(1);
    Screen->Drawing().Reset2DState();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ClearLastErrorCode();
    // mkdtemp writes the final name into this buffer, so it has to be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/targets_gl_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    folder = dir;
  }
  void TearDown() override {
    Screen->Targets().EndOffscreen();
    Screen->Context().orientation = 0;
    // Runs after EndOffscreen, so no sprite is deleted while a screen that draws into it is still
    // in use.
    for (int32_t n : used) Screen->Sprites().DeleteSprite(n);
    for (int k = 0; k < kTiledImageCount; ++k) Screen->Grabs().FreeTiledImage(k);
    glBlendFunc(GL_ONE, GL_ZERO);
    std::string cmd = "rm -rf '" + folder + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
  }
  // Only notes the number for TearDown and creates nothing. Numbers are noted before the sprite
  // exists, so a test that stops halfway still gets cleaned up.
  int32_t Use(int32_t n) {
    used.push_back(n);
    return n;
  }
  // A picture that spans the window with a distinct colour per 8 x 8 block.
  void DrawBlocks() {
    // Draws 80 x 60 = 4800 rectangles. Block gives the colour expected at any window pixel
    // afterwards.
    for (int32_t y = 0; y < kH; y += 8)
      for (int32_t x = 0; x < kW; x += 8) Screen->Drawing().FillRect(x, y, 8, 8, Pack(Pattern(x / 8, y / 8)));
  }
  // Integer division finds the block: pixel (20, 9) lies in block (2, 1), colour {54, 35, 7},
  // packed 0x072336.
  uint32_t Block(int32_t x, int32_t y) { return Pack(Pattern(x / 8, y / 8)); }
  std::string folder;
  std::vector<int32_t> used;
};

// This test has to run before RenderTargetOperations, which restarts the log searched here. Google
// Test's default order, that of definition, gives this.
TEST(Extensions, MaskDecidesTheFallbacks) {
  if (Masked) {
    EXPECT_EQ(FramebufferObjectsSupported, 0);
    EXPECT_EQ(Screen->Context().bgraReadback, 0);
    EXPECT_EQ(Gl.glGenFramebuffersEXT, nullptr);
    // The line comes once, at window creation.
    const std::string log = ReadFile(ErrorLogPath());
    const size_t first = log.find("can't use framebuffer object\n");
    // Fatal, because the search below starts at first + 1: with npos that would wrap to 0 and
    // search from the beginning.
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find("can't use framebuffer object\n", first + 1), std::string::npos);
  } else {
    EXPECT_EQ(FramebufferObjectsSupported, 1);
    EXPECT_EQ(Screen->Context().bgraReadback, 1);
  }
  // Ties the mask to the run: whenever a mask is given at all, it must name GL_EXT_bgra, or this
  // fails.
  EXPECT_TRUE(GlExtensionMasked("GL_EXT_bgra") == Masked);
}

// Texture sides are the next power of two, but at least 16: 100 x 50 gets 128 x 64, 10 x 3 gets 16
// x 16, and 17 goes up to 32. Every case reuses screen 2 and sprite 40, so creating over an
// existing screen is covered as well.
TEST_F(Targets, CreateOffscreenRecordsTheTextureItMakes) {
  const struct {
    int32_t w, h, tw, th;
  } cases[] = {{100, 50, 128, 64}, {10, 3, 16, 16}, {16, 17, 16, 32}, {1, 1, 16, 16}};
  const int32_t s = Use(40);
  for (const auto& c : cases) {
    Screen->Targets().CreateOffscreen(2, s, c.w, c.h);
    const SpriteRecord& r = Screen->Sprites().Record(s);
    EXPECT_EQ(r.width, c.w);
    EXPECT_EQ(r.height, c.h);
    EXPECT_EQ(r.textureWidth, c.tw);
    EXPECT_EQ(r.textureHeight, c.th);
    // The part of the texture the sprite fills: for 100 x 50 in 128 x 64 both limits are 0.78125.
    EXPECT_FLOAT_EQ(r.uMax, float(c.w) / float(c.tw));
    EXPECT_FLOAT_EQ(r.vMax, float(c.h) / float(c.th));
    EXPECT_EQ(Screen->Targets().Target(2).sprite, s);
    glBindTexture(GL_TEXTURE_2D, r.texture);
    GLint gw = 0, gh = 0;
    // Asks GL for the real size, so the record is checked against the texture itself and not
    // merely against the engine's own numbers.
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &gw);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &gh);
    EXPECT_EQ(gw, c.tw);
    EXPECT_EQ(gh, c.th);
    if (!Masked) {
      EXPECT_NE(Screen->Targets().Target(2).framebuffer, 0u);
      // The target records the size of the texture, not the size asked for.
      EXPECT_EQ(Screen->Targets().Target(2).width, c.tw);
      EXPECT_EQ(Screen->Targets().Target(2).height, c.th);
    }
  }
  // Numbers and sizes it refuses leave everything alone, the sprite included.
  const uint32_t texture = Screen->Sprites().Record(s).texture;
  const struct {
    // Screens 32 and -1, sizes of zero or less, and sprites 65536 and -3 are refused. The width of
    // 1 checked below is left from the last accepted case, 1 x 1.
    int32_t n, s, w, h;
  } refused[] = {{32, s, 10, 10}, {-1, s, 10, 10}, {2, s, 0, 10}, {2, s, 10, -4}, {2, 65536, 10, 10}, {2, -3, 10, 10}};
  for (const auto& c : refused) {
    Screen->Targets().CreateOffscreen(c.n, c.s, c.w, c.h);
    EXPECT_EQ(Screen->Sprites().Record(s).texture, texture);
    EXPECT_EQ(Screen->Sprites().Record(s).width, 1);
    EXPECT_EQ(Screen->Targets().Target(2).sprite, s);
  }
  // GL keeps an error flagged until it is asked for, so this one call at the end covers every GL
  // call of the test.
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(Targets, DrawingIntoAnOffscreenScreenShowsAsTheSprite) {
  const int32_t s = Use(41), program = Use(65503);
  // A program sprite on the number the first free-sprite search hands out.
  RgbaImage image = MakeImage(20, 20, Pattern);
  ASSERT_TRUE(Screen->Sprites().SetSpriteFromImage(program, image, -1, false));
  ReleaseImage(image);
  // The window is filled with a picture first because without frame buffer objects the off-screen
  // drawing passes through the window, and any damage has to be visible.
  DrawBlocks();
  const Window before;
  Screen->Targets().CreateOffscreen(0, s, 100, 50);
  Screen->Targets().UseOffscreen(0);
  EXPECT_EQ(Screen->Targets().Current(), 0);
  int32_t vw, vh, vx, vy;
  Screen->Window().GetViewport(vx, vy, vw, vh);
  EXPECT_EQ(vw, 100);
  EXPECT_EQ(vh, 50);
  Screen->Drawing().FillRect(0, 0, 100, 50, 0x204060);
  Screen->Drawing().FillRect(10, 5, 30, 20, 0x00C0FF);
  Screen->Drawing().FillRect(60, 30, 15, 10, kKey);  // punches a hole
  // The last column and row of the screen, where an offset by one in the viewport or the copy
  // would lose the pixel.
  Screen->Drawing().DrawPixel(99, 49, 0xFFFFFF);
  Screen->Drawing().DrawLine(0, 49, 5, 49, 0x10E010);
  EXPECT_EQ(Screen->Drawing().ReadPixel(12, 6), 0x00C0FFu);
  EXPECT_EQ(Screen->Drawing().ReadPixel(99, 49), 0xFFFFFFu);
  Screen->Targets().EndOffscreen();
  EXPECT_EQ(Screen->Targets().Current(), -1);
  EXPECT_EQ(Screen->Context().orientation, 0);

  // The window is as it was: the fallback put the covered area back.
  const Window after;
  for (int32_t y = 0; y < kH; y += 3)
    for (int32_t x = 0; x < kW; x += 3) ASSERT_EQ(after.At(x, y), before.At(x, y)) << x << "," << y;
  {
    const SpritePixels p(program);
    for (int32_t y = 0; y < 20; ++y)
      for (int32_t x = 0; x < 20; ++x) ASSERT_EQ(p.At(x, y), Pack(Pattern(x, y))) << x << "," << y;
  }

  // Tests the drawing steps from last to first, so the topmost colour wins: (12, 6) gives
  // 0x00C0FF, (65, 35) gives the hole. The result is 64 bits wide so that -1 cannot be mistaken
  // for a colour.
  auto expected = [](int32_t x, int32_t y) -> int64_t {  // -1 transparent
    if (x == 99 && y == 49) return 0xFFFFFF;
    if (y == 49 && x <= 5) return 0x10E010;
    if (x >= 60 && x < 75 && y >= 30 && y < 40) return -1;
    if (x >= 10 && x < 40 && y >= 5 && y < 25) return 0x00C0FF;
    return 0x204060;
  };
  {
    const SpritePixels p(s);
    ASSERT_EQ(p.image.width, 100);
    ASSERT_EQ(p.image.height, 50);
    for (int32_t y = 0; y < 50; ++y)
      for (int32_t x = 0; x < 100; ++x) {
        const int64_t e = expected(x, y);
        // At a hole only alpha counts; the colour stored beneath it is not checked.
        if (e < 0)
          ASSERT_EQ(p.Alpha(x, y), 0) << x << "," << y;
        else
          ASSERT_EQ(p.At(x, y), uint32_t(e)) << x << "," << y;
      }
  }
  // Shown as a sprite over grey: the drawn pixels, the grey through the hole.
  glClearColor(0.5f, 0.5f, 0.5f, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glClearColor(0, 0, 0, 1);
  // Grey is read back and not written as a constant, since 0.5 may round to 127 or 128 and a 5/6/5
  // buffer shows something else again.
  const uint32_t grey = Window().At(0, 0);
  Screen->Drawing().DrawSprite(s, 200, 150);
  const Window shown;
  for (int32_t y = 0; y < 50; ++y)
    for (int32_t x = 0; x < 100; ++x) {
      const int64_t e = expected(x, y);
      ASSERT_EQ(shown.At(200 + x, 150 + y), e < 0 ? grey : uint32_t(e)) << x << "," << y;
    }
  // The pixels just left and just right of the sprite. The texture is 128 wide, so a quad drawn
  // past column 100 would show its unused part at x = 300.
  EXPECT_EQ(shown.At(199, 150), grey);
  EXPECT_EQ(shown.At(300, 150), grey);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Two screens are used one after the other with no EndOffscreen between them. Each sprite must
// hold its own drawing, read at its last pixel.
TEST_F(Targets, UsingAnotherScreenEndsTheOneInUse) {
  const int32_t a = Use(42), b = Use(43);
  Screen->Targets().CreateOffscreen(5, a, 32, 32);
  Screen->Targets().CreateOffscreen(3, b, 20, 10);
  Screen->Targets().UseOffscreen(5);
  Screen->Drawing().FillRect(0, 0, 32, 32, 0x0000FF);
  Screen->Targets().UseOffscreen(3);
  EXPECT_EQ(Screen->Targets().Current(), 3);
  Screen->Drawing().FillRect(0, 0, 20, 10, 0x00FF00);
  // Even a refused number ends the screen in use, so the next rectangle has to land in the window.
  Screen->Targets().UseOffscreen(40);  // no such screen: back to the window
  EXPECT_EQ(Screen->Targets().Current(), -1);
  Screen->Drawing().FillRect(0, 0, 4, 4, 0x123456);
  EXPECT_EQ(Window().At(1, 1), 0x123456u);
  EXPECT_EQ(SpritePixels(a).At(31, 31), 0x0000FFu);
  EXPECT_EQ(SpritePixels(b).At(19, 9), 0x00FF00u);
  // A screen never made draws into the window and touches no sprite.
  Screen->Targets().UseOffscreen(7);
  // Screen 7 is not created by any test here, which matters because the window and its table of
  // screens live on from test to test.
  EXPECT_EQ(Screen->Targets().Current(), -1);
}

TEST_F(Targets, TheFlipEndsAnOffscreenScreen) {
  const int32_t s = Use(44);
  Screen->Targets().CreateOffscreen(1, s, 64, 64);
  Screen->Targets().UseOffscreen(1);
  Screen->Drawing().FillRect(0, 0, 64, 64, 0xA03010);
  // Flips while screen 1 is still in use. Its drawing must already be in the sprite afterwards,
  // and new drawing must go to the window.
  Screen->FlipAndPace(nullptr);
  EXPECT_EQ(Screen->Targets().Current(), -1);
  Screen->Drawing().Reset2DState();
  Screen->Drawing().FillRect(300, 200, 10, 10, 0x30A010);
  EXPECT_EQ(Window().At(305, 205), 0x30A010u);
  const SpritePixels p(s);
  EXPECT_EQ(p.At(0, 0), 0xA03010u);
  EXPECT_EQ(p.At(63, 63), 0xA03010u);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(Targets, OffscreenScreenHasDepthAndStencil) {
  const int32_t s = Use(45);
  Screen->Targets().CreateOffscreen(4, s, 64, 32);
  Screen->Targets().UseOffscreen(4);
  GLint depth = 0, stencil = 0;
  // GL answers for the frame buffer bound now: the off-screen one, or the window's own in a masked
  // run. Both must meet the same limits.
  glGetIntegerv(GL_DEPTH_BITS, &depth);
  glGetIntegerv(GL_STENCIL_BITS, &stencil);
  EXPECT_GE(depth, 16);
  EXPECT_EQ(stencil, 8);
  if (!Masked) {
    // The attachment is the sprite's own texture, so drawing goes straight into the sprite with no
    // copy at the end.
    EXPECT_EQ(ColourAttachmentName(), int32_t(Screen->Sprites().Record(s).texture));
  }
  Screen->Targets().EndOffscreen();
  EXPECT_EQ(CurrentFramebufferBinding(), 0);
}

TEST_F(Targets, RenderTargetOperations) {
  // Restarted so that the messages searched for below can only come from this test.
  RestartErrorLog();
  {
    RenderTarget t;
    EXPECT_FALSE(t.Create(0, 10, Screen->Sprites().Record(0).texture, false));
    EXPECT_EQ(t.framebuffer, 0u);
    EXPECT_EQ(t.sprite, -1);
    EXPECT_FALSE(t.End());
  }
  // The 0x10 in the message is width 0 by height 10, not a hexadecimal number.
  EXPECT_NE(ReadFile(ErrorLogPath()).find("can't create FBO for neg dims 0x10\n"), std::string::npos);
  if (Masked) return;
  const int32_t s = Use(46);
  // Made just to get a 16 x 16 texture; the local target below attaches the same one to a frame
  // buffer of its own.
  Screen->Targets().CreateOffscreen(6, s, 16, 16);
  RenderTarget t;
  ASSERT_TRUE(t.Create(16, 16, Screen->Sprites().Record(s).texture, true));
  // -1 stands for "not begun", since 0 is a real binding, the window's.
  EXPECT_EQ(t.savedBinding, -1);
  ASSERT_TRUE(t.Begin());
  const int32_t mine = CurrentFramebufferBinding();
  EXPECT_EQ(mine, int32_t(t.framebuffer));
  // Were a second Begin accepted, it would save the target's own binding and End could no longer
  // return to the window.
  EXPECT_FALSE(t.Begin());  // the rebind line; the first binding stays
  EXPECT_EQ(CurrentFramebufferBinding(), mine);
  EXPECT_NE(ReadFile(ErrorLogPath()).find("Trying to rebind the same FBO again. Need to end first\n"), std::string::npos);
  EXPECT_TRUE(t.End());
  EXPECT_EQ(CurrentFramebufferBinding(), 0);
  t.Release();
  EXPECT_EQ(t.framebuffer, 0u);
  t.Release();  // nothing left to delete
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(Targets, ReadingASpriteInsideAnOffscreenScreenKeepsDrawingThere) {
  const int32_t s = Use(47), other = Use(48);
  RgbaImage image = MakeImage(9, 7, Pattern);
  ASSERT_TRUE(Screen->Sprites().SetSpriteFromImage(other, image, -1, false));
  ReleaseImage(image);
  Screen->Targets().CreateOffscreen(0, s, 40, 40);
  Screen->Targets().UseOffscreen(0);
  // Drawn before the read-back, and a second rectangle after it: the first shows that the read did
  // not wipe the screen, the second that drawing still goes there.
  Screen->Drawing().FillRect(0, 0, 40, 40, 0x112233);
  {
    const SpritePixels p(other);
    for (int32_t y = 0; y < 7; ++y)
      for (int32_t x = 0; x < 9; ++x) ASSERT_EQ(p.At(x, y), Pack(Pattern(x, y)));
  }
  Screen->Drawing().FillRect(5, 5, 2, 2, 0x445566);
  Screen->Targets().EndOffscreen();
  const SpritePixels p(s);
  EXPECT_EQ(p.At(0, 0), 0x112233u);
  EXPECT_EQ(p.At(6, 6), 0x445566u);
}

// A grab of a drawn area gives those pixels; keyed pixels become transparent.
TEST_F(Targets, GrabGivesTheDrawnPixelsInEveryOrientation) {
  const int32_t n = Use(50);
  for (int32_t o = 0; o < 4; ++o) {
    Screen->Context().orientation = o;
    Screen->Window().SetViewport(0, 0, 0, 0);
    // Clears away the picture of the previous orientation, so that it cannot pass for this one.
    glClear(GL_COLOR_BUFFER_BIT);
    // A 30 x 20 area of 3 x 2 blocks, one of them the key.
    const int32_t X = 50, Y = 70;
    // All six blocks differ, so a grab that is turned or mirrored shows up. Block (1, 0) is
    // 0x202020 + 0xC0 = 0x2020E0, (2, 1) is 0x606060, and (1, 1) is the key.
    auto colour = [](int32_t bx, int32_t by) -> uint32_t {
      if (bx == 1 && by == 1) return kKey;
      return 0x101010u * uint32_t(1 + bx + 3 * by) + 0x0000C0u * uint32_t(bx & 1);
    };
    for (int32_t by = 0; by < 2; ++by)
      for (int32_t bx = 0; bx < 3; ++bx) Screen->Drawing().FillRect(X + bx * 10, Y + by * 10, 10, 10, colour(bx, by));
    ASSERT_TRUE(Screen->Grabs().GrabSprite(n, X, Y, 30, 20));
    const SpriteRecord& r = Screen->Sprites().Record(n);
    ASSERT_EQ(r.width, 30) << o;
    ASSERT_EQ(r.height, 20) << o;
    EXPECT_EQ(r.textureWidth, 32);
    EXPECT_EQ(r.textureHeight, 32);
    const SpritePixels p(n);
    for (int32_t y = 0; y < 20; ++y)
      for (int32_t x = 0; x < 30; ++x) {
        const uint32_t c = colour(x / 10, y / 10);
        if (c == kKey)
          ASSERT_EQ(p.Alpha(x, y), 0) << o << " " << x << "," << y;
        else
          ASSERT_EQ(p.At(x, y), c) << o << " " << x << "," << y;
        if (c != kKey) {
          ASSERT_EQ(p.Alpha(x, y), 255) << o << " " << x << "," << y;
        }
      }
    // Drawn back somewhere else in the same orientation: the same picture, the hole open.
    Screen->Drawing().FillRect(200, 100, 40, 30, 0x404040);
    Screen->Drawing().DrawSprite(n, 205, 105);
    for (int32_t y = 0; y < 20; ++y)
      for (int32_t x = 0; x < 30; ++x) {
        const uint32_t c = colour(x / 10, y / 10);
        // ReadPixel takes the same coordinates as the drawing calls, turned or not. Window::At
        // takes raw window pixels and would fit orientation 0 alone.
        ASSERT_EQ(Screen->Drawing().ReadPixel(205 + x, 105 + y), c == kKey ? 0x404040u : c) << o << " " << x << "," << y;
      }
  }
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(Targets, GrabRectanglesAreClippedToTheScreen) {
  const int32_t n = Use(51);
  DrawBlocks();
  const struct {
    int32_t x, y, w, h, cx, cy, cw, ch;
  } cases[] = {
      {-5, -8, 20, 20, 0, 0, 15, 12},
      {kW - 10, kH - 4, 50, 50, 630, 476, 10, 4},
      {100, 100, 7, 9, 100, 100, 7, 9},
  };
  for (const auto& c : cases) {
    // The sprite keeps just the visible part: 20 x 20 at (-5, -8) leaves 15 x 12 starting at (0,
    // 0), and 50 x 50 at (630, 476) leaves 10 x 4. Its pixels start at the clipped corner, not at
    // the one asked for.
    ASSERT_TRUE(Screen->Grabs().GrabSprite(n, c.x, c.y, c.w, c.h));
    ASSERT_EQ(Screen->Sprites().Record(n).width, c.cw);
    ASSERT_EQ(Screen->Sprites().Record(n).height, c.ch);
    const SpritePixels p(n);
    for (int32_t y = 0; y < c.ch; ++y)
      for (int32_t x = 0; x < c.cw; ++x) ASSERT_EQ(p.At(x, y), Block(c.cx + x, c.cy + y)) << x << "," << y;
  }
  // Nothing of it on the screen, or no size: the sprite goes, and the grab still succeeds.
  for (const auto& c : {std::vector<int32_t>{kW, 0, 10, 10}, {0, -20, 10, 10}, {5, 5, 0, 10}}) {
    // The sprite still holds the last grab when this loop starts, so the zeros below show that it
    // was really dropped.
    EXPECT_TRUE(Screen->Grabs().GrabSprite(n, c[0], c[1], c[2], c[3]));
    EXPECT_EQ(Screen->Sprites().Record(n).width, 0);
    EXPECT_EQ(Screen->Sprites().Record(n).texture, 0u);
  }
}

TEST_F(Targets, GrabInsideAnOffscreenScreenReadsIt) {
  const int32_t s = Use(52), n = Use(53);
  Screen->Targets().CreateOffscreen(0, s, 100, 50);
  Screen->Targets().UseOffscreen(0);
  Screen->Drawing().FillRect(0, 0, 100, 50, 0x0A0B0C);
  Screen->Drawing().FillRect(10, 5, 20, 10, 0x00FF00);
  Screen->Drawing().FillRect(15, 8, 2, 2, kKey);
  // The rectangle counts from the off-screen screen's own corner. Sprite pixel (5, 2) is screen
  // pixel (10, 5), the first green one; (10, 5) is (15, 8), the hole.
  ASSERT_TRUE(Screen->Grabs().GrabSprite(n, 5, 3, 30, 15));
  Screen->Targets().EndOffscreen();
  const SpritePixels p(n);
  for (int32_t y = 0; y < 15; ++y)
    for (int32_t x = 0; x < 30; ++x) {
      const int32_t sx = x + 5, sy = y + 3;
      if (sx >= 15 && sx < 17 && sy >= 8 && sy < 10) {
        ASSERT_EQ(p.Alpha(x, y), 0);
        continue;
      }
      const bool green = sx >= 10 && sx < 30 && sy >= 5 && sy < 15;
      ASSERT_EQ(p.At(x, y), green ? 0x00FF00u : 0x0A0B0Cu) << x << "," << y;
    }
}

// The grab knows how this frame buffer keeps the key, whatever the drawing state, and leaves
// that state and the frame as it found them.
TEST_F(Targets, KeyProbeKeysOutExactlyTheKey) {
  const int32_t n = Use(54);
  // 0x8400FF is the key as a 5/6/5 buffer shows it; the near colours render as something
  // else. The rectangle's bottom-left corner is not the key: a grab that drew there to learn
  // the key and put back nothing would show.
  const uint32_t near1 = 0x7800FF, near2 = 0x8000F0, other = 0x00FF00;
  // Four columns of ten pixels: green, the key, then the two near colours. The bottom-left corner
  // of the grabbed rectangle therefore lies in the green one.
  auto colourAt = [&](int32_t x) { return x < 10 ? other : x < 20 ? kKey : x < 30 ? near1 : near2; };
  for (int32_t x = 0; x < 40; x += 10) Screen->Drawing().FillRect(x, 0, 10, 10, colourAt(x));
  const Window shown;
  // Taken inside the key column, away from its edges, which a multisampled window would blend.
  const uint32_t keyAsRead = shown.At(12, 2);
  // On a 5/6/5 screen the key reads back as another value, which the grab must know.
  if (const char* reads = getenv("BRINDLE_TEST_KEY_READS_AS")) {
    ASSERT_EQ(keyAsRead, uint32_t(strtoul(reads, nullptr, 16)));
  }
  // Drawing state of a program: translucent blending and a high alpha-test threshold.
  GlSetCached(kCacheBlend, true);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  Screen->Drawing().SetAlphaTestThreshold(0.5f);
  Screen->Drawing().SetAlpha(0.5f);
  glColor4f(1, 1, 1, 0.5f);
  // With this state a probe drawn carelessly would be blended at half strength or dropped by the
  // alpha test, and the grab would learn a wrong value for the key.
  ASSERT_TRUE(Screen->Grabs().GrabSprite(n, 0, 0, 40, 10));
  EXPECT_TRUE(glIsEnabled(GL_BLEND));
  EXPECT_TRUE(glIsEnabled(GL_ALPHA_TEST));
  GLfloat ref = 0, colour[4] = {};
  glGetFloatv(GL_ALPHA_TEST_REF, &ref);
  glGetFloatv(GL_CURRENT_COLOR, colour);
  EXPECT_FLOAT_EQ(ref, 0.5f);
  EXPECT_FLOAT_EQ(colour[3], 0.5f);
  // The cached flag has to agree with GL's own. If the two drifted apart, later code relying on
  // the cache would leave blending in the wrong state.
  EXPECT_EQ(GlStateCache[kCacheBlend], 1);
  GlSetCached(kCacheBlend, false);
  // Put back here and not left to the fixture, because this test goes on drawing and grabbing.
  Screen->Drawing().SetAlphaTestThreshold(0.05f);
  Screen->Drawing().SetAlpha(1.0f);
  glColor4f(1, 1, 1, 1);
  // The frame is as it was.
  EXPECT_EQ(Window().At(0, 9), shown.At(0, 9));

  // Block interiors: a multisampled window blends the edges of the rectangles.
  auto interior = [](int32_t x, int32_t y) { return x % 10 > 0 && x % 10 < 9 && y > 0 && y < 9; };
  const SpritePixels p(n);
  for (int32_t x = 0; x < 40; ++x)
    for (int32_t y = 0; y < 10; ++y) {
      if (!interior(x, y)) continue;
      const bool key = colourAt(x) == kKey;
      ASSERT_EQ(p.Alpha(x, y), key ? 0 : 255) << x << "," << y << " read " << std::hex << shown.At(x, y);
      if (!key) {
        // Compared with what the window shows and not with the colour asked for, since a 5/6/5
        // buffer rounds it.
        ASSERT_EQ(p.At(x, y), shown.At(x, y));
      }
    }
  // The near colours must read differently from the key for this to test anything.
  EXPECT_NE(shown.At(22, 2), keyAsRead);
  EXPECT_NE(shown.At(32, 2), keyAsRead);

  // A key of 0 keys out black.
  Screen->Sprites().SetColourKey(0);
  Screen->Drawing().FillRect(0, 0, 5, 10, 0);
  Screen->Drawing().FillRect(5, 0, 5, 10, other);
  ASSERT_TRUE(Screen->Grabs().GrabSprite(n, 0, 0, 10, 10));
  const SpritePixels q(n);
  EXPECT_EQ(q.Alpha(2, 5), 0);
  EXPECT_EQ(q.Alpha(7, 5), 255);
  Screen->Sprites().SetColourKey(kKey);
}

// What the window learned of its frame buffer when it was made is what drawing shows now:
// every value of every channel, drawn by the 2D drawing and by a sprite, reads back as the
// grab takes the key to read (on a 5/6/5 screen too, where values round).
TEST_F(Targets, KeptColoursAreWhatDrawingShows) {
  const int32_t n = Use(55);
  // Row 0 runs through red, row 1 through green, row 2 through blue, with the value equal to x.
  RgbaImage values = MakeImage(256, 3, [](int32_t x, int32_t y) {
    return Rgba{uint8_t(y == 0 ? x : 0), uint8_t(y == 1 ? x : 0), uint8_t(y == 2 ? x : 0), 255};
  });
  ASSERT_TRUE(Screen->Sprites().SetSpriteFromImage(n, values, -1, false));
  ReleaseImage(values);
  Screen->Drawing().DrawSprite(n, 0, 10);
  // The same values as rectangles of one pixel in rows 0 to 2, while the sprite covers rows 10 to
  // 12. Value 200 of green, for example, is 200 << 8 = 0xC800.
  for (int32_t v = 0; v < 256; ++v)
    for (int32_t c = 0; c < 3; ++c) Screen->Drawing().FillRect(v, c, 1, 1, int32_t(uint32_t(v) << (8 * c)));
  const Window shown;
  int32_t off = 0;
  for (int32_t v = 0; v < 256; ++v)
    for (int32_t c = 0; c < 3; ++c) {
      uint8_t kept[3];
      WindowKeptColour(uint32_t(v) << (8 * c), false, kept);
      for (const int32_t y : {c, 10 + c}) {
        const uint32_t read = shown.At(v, y);
        const uint32_t want = uint32_t(kept[0]) | uint32_t(kept[1]) << 8 | uint32_t(kept[2]) << 16;
        // The counter goes up at every mismatch but only the first five are printed, so a broken
        // channel does not flood the output with up to 1536 comparisons. The total is checked at
        // the end.
        if (read != want && off++ < 5)
          ADD_FAILURE() << "value " << v << " of channel " << c << (y >= 10 ? " in a sprite" : "") << " reads "
                        << std::hex << read << ", want " << want;
      }
    }
  EXPECT_EQ(off, 0);
}

// A saved screen decodes in PIL to the pixels read back.
TEST_F(Targets, SavedScreenDecodesToThePixelsReadBack) {
  DrawBlocks();
  Screen->Drawing().FillRect(100, 100, 16, 16, kKey);
  const Window shown;
  int32_t count = 0;
  for (const char* ext : {"bmp", "png", "PNG"}) {
    // Names apart in more than case: an existing file is matched ignoring case.
    const std::string path = folder + "/screen" + std::to_string(++count) + "." + ext;
    SaveScreenImage(EngineString(path.c_str()));
    ASSERT_EQ(LastErrorCode, 0) << ext;
    const std::string raw = folder + "/screen.raw";
    const std::string cmd = std::string("/usr/bin/python3 ") + BRINDLE_IMAGE_DECODE + " '" + path + "' '" + raw + "'";
    // The script writes one text line with the size, then the pixels as RGBA bytes from the top
    // row down.
    ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
    const std::string data = ReadFile(raw);
    const size_t eol = data.find('\n');
    ASSERT_NE(eol, std::string::npos);
    EXPECT_EQ(data.substr(0, eol), "640 480") << ext;
    // Seven characters, the line end and 640 * 480 * 4 bytes make 1228808. Checked before the
    // pixels are touched, as the loop below reads without a range check.
    ASSERT_EQ(data.size(), eol + 1 + size_t(kW) * kH * 4);
    // Looks for the small b of "bmp", so that "png" and "PNG" both count as PNG.
    const bool png = ext[0] != 'b';
    const uint8_t* px = reinterpret_cast<const uint8_t*>(data.data() + eol + 1);
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 0; x < kW; ++x) {
        const uint8_t* p = px + (size_t(y) * kW + x) * 4;
        const bool key = x >= 100 && x < 116 && y >= 100 && y < 116;
        ASSERT_EQ(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16, shown.At(x, y))
            << ext << " " << x << "," << y;
        // A PNG stores the key as transparent but keeps its colour, which the check above compares
        // too. The BMP decodes as opaque everywhere.
        ASSERT_EQ(p[3], png && key ? 0 : 255) << ext << " " << x << "," << y;
      }
  }
  // The grab's sprite is gone again.
  EXPECT_EQ(Screen->Sprites().FindFreeSprite(), 65503);
  // A file that cannot be written: error 3.
  SaveScreenImage(EngineString((folder + "/no/such/folder/x.png").c_str()));
  EXPECT_EQ(LastErrorCode, 3);
}

TEST_F(Targets, SavedSpriteDecodesToItsPixels) {
  const int32_t n = Use(55);
  // Neither side is a power of two, so padding from the texture would show. Column 3 is
  // transparent but still has colours.
  RgbaImage image = MakeImage(33, 17, [](int32_t x, int32_t y) {
    return Rgba{uint8_t(x * 7), uint8_t(y * 13), uint8_t(x + y), uint8_t(x == 3 ? 0 : 255)};
  });
  ASSERT_TRUE(Screen->Sprites().SetSpriteFromImage(n, image, -1, false));
  const std::string path = folder + "/sprite.png";
  SaveSpriteImage(EngineString(path.c_str()), n);
  ASSERT_EQ(LastErrorCode, 0);
  RgbaImage back;
  ASSERT_TRUE(LoadPngImage(back, path.c_str(), -1));
  ASSERT_EQ(back.width, 33);
  ASSERT_EQ(back.height, 17);
  // Compares all 2244 bytes, so the colours under transparent pixels must survive the trip as
  // well.
  for (int32_t i = 0; i < 33 * 17 * 4; ++i) ASSERT_EQ(back.pixels[i], image.pixels[i]) << i;
  ReleaseImage(back);
  ReleaseImage(image);
  SaveSpriteImage(EngineString(path.c_str()), 65537);
  EXPECT_EQ(LastErrorCode, 7);
  // From here the number is valid but the sprite is empty, which gives error 3 and not the 7 of a
  // number outside the table.
  Screen->Sprites().DeleteSprite(n);
  SaveSpriteImage(EngineString(path.c_str()), n);  // no size: nothing to save
  EXPECT_EQ(LastErrorCode, 3);
}

TEST_F(Targets, BackgroundPictureIsUnderEveryFrame) {
  const std::string path = folder + "/back.png";
  RgbaImage picture = MakeImage(600, 300, [](int32_t x, int32_t y) { return Pattern(x / 3, y / 3); });
  ASSERT_TRUE(SaveImageFile(path.c_str(), picture));
  ReleaseImage(picture);
  LoadBackgroundImage(EngineString(path.c_str()));
  ASSERT_EQ(LastErrorCode, 0);
  // A reference to the live entry, not a copy: the check after the failed load below sees the
  // change through it.
  const TiledImage& img = Screen->Grabs().Tiled(0);
  // The picture is 600 wide, more than one tile of 512, and 300 high, which fits in one.
  EXPECT_EQ(img.tilesAcross, 2);
  EXPECT_EQ(img.tilesDown, 1);
  for (int frame = 0; frame < 3; ++frame) {
    // White covers the whole back buffer, so whatever is read after the flip was put there by the
    // flip.
    Screen->Drawing().FillRect(0, 0, kW, kH, 0xFFFFFF);  // the game draws over everything
    Screen->FlipAndPace(nullptr);
    Screen->Drawing().Reset2DState();
    const Window w;
    for (int32_t y = 0; y < kH; y += 2)
      for (int32_t x = 0; x < kW; x += 2) {
        const uint32_t e = (x < 600 && y < 300) ? Pack(Pattern(x / 3, y / 3)) : 0u;
        ASSERT_EQ(w.At(x, y), e) << frame << " " << x << "," << y;
      }
  }
  // A missing picture: error 3, no background, black clearing.
  LoadBackgroundImage(EngineString((folder + "/none.png").c_str()));
  EXPECT_EQ(LastErrorCode, 3);
  EXPECT_EQ(img.tilesAcross, 0);
  // White again, so the black read below proves that the flip cleared the frame.
  Screen->Drawing().FillRect(0, 0, 10, 10, 0xFFFFFF);
  Screen->FlipAndPace(nullptr);
  EXPECT_EQ(Window().At(5, 5), 0u);
}

TEST_F(Targets, TiledImagesTileAndReleaseTheirTextures) {
  const std::string big = folder + "/big.png", wide = folder + "/wide.png";
  RgbaImage picture = MakeImage(1000, 700, [](int32_t x, int32_t y) { return Pattern(x % 200, y % 100); });
  ASSERT_TRUE(SaveImageFile(big.c_str(), picture));
  ReleaseImage(picture);
  // At 512 a tile, 4700 pixels would need ten tiles, two more than a row holds.
  picture = MakeImage(4700, 20, [](int32_t x, int32_t y) { return Pattern(x % 50, y); });
  ASSERT_TRUE(SaveImageFile(wide.c_str(), picture));
  ReleaseImage(picture);

  const TiledImage& img = Screen->Grabs().Tiled(3);
  ASSERT_TRUE(Screen->Grabs().LoadTiledImage(3, big.c_str()));
  EXPECT_EQ(img.tilesAcross, 2);
  EXPECT_EQ(img.tilesDown, 2);
  std::vector<uint32_t> old;
  // The table keeps eight entries per row, so tile (column, row) is at row * 8 + column and the
  // second row of a 2 x 2 picture starts at 8.
  for (int i : {0, 1, 8, 9}) {
    EXPECT_EQ(img.textureWidth[i], 512);
    // The recorded size is that of the full tile: the picture's second column has just 1000 - 512
    // = 488 pixels, yet 512 is kept.
    EXPECT_EQ(img.width[i], 512);
    EXPECT_EQ(img.height[i], 512);
    old.push_back(img.texture[i]);
  }
  Screen->Grabs().DrawTiledImage(3);
  const Window drawn;
  for (int32_t y = 0; y < kH; y += 5)
    for (int32_t x = 0; x < kW; x += 5) ASSERT_EQ(drawn.At(x, y), Pack(Pattern(x % 200, y % 100))) << x << "," << y;

  // A grab over it replaces those tiles: one 1024 tile, the four old textures released.
  DrawBlocks();
  Screen->Grabs().GrabScreenToTiledImage(3);
  EXPECT_EQ(img.tilesAcross, 1);
  EXPECT_EQ(img.tilesDown, 1);
  EXPECT_EQ(img.textureWidth[0], 1024);
  EXPECT_EQ(img.width[0], kW);
  EXPECT_EQ(img.height[0], kH);
  // GL may hand a freed name out again, so an old name that now belongs to the new tile is passed
  // over.
  for (uint32_t t : old)
    if (t != img.texture[0]) {
      EXPECT_FALSE(glIsTexture(t)) << t;
    }
  // Wipes the blocks, so that they can come back only from the tile. The comparison then takes
  // every pixel.
  glClear(GL_COLOR_BUFFER_BIT);
  Screen->Grabs().DrawTiledImage(3);
  const Window restored;
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) ASSERT_EQ(restored.At(x, y), Block(x, y)) << x << "," << y;

  // More than eight tiles across: cut at the eighth.
  ASSERT_TRUE(Screen->Grabs().LoadTiledImage(3, wide.c_str()));
  EXPECT_EQ(img.tilesAcross, 8);
  EXPECT_EQ(img.tilesDown, 1);
  Screen->Grabs().FreeTiledImage(3);
  EXPECT_EQ(img.tilesAcross, 0);
  EXPECT_FALSE(Screen->Grabs().LoadTiledImage(3, (folder + "/none.png").c_str()));
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(Targets, CrossFadeReachesThePicture) {
  const std::string path = folder + "/fade.png";
  RgbaImage picture = MakeImage(kW, kH, [](int32_t x, int32_t y) { return Pattern(x / 4, y / 4); });
  ASSERT_TRUE(SaveImageFile(path.c_str(), picture));
  ReleaseImage(picture);
  // A real fade, then zero and a negative duration, both of which must show the picture at once.
  for (int32_t duration : {200, 0, -5}) {
    // Gives each round a start that differs from the picture; otherwise the later rounds would
    // begin with the finished result of the one before.
    DrawBlocks();
    const double start = ElapsedMilliseconds();
    // The value is a marker no real time has. A single flip moves it to PreviousFrameStamp, where
    // it is found again; with more flips a stamp from the fade, no earlier than start, has taken
    // its place.
    FrameStamp = -1.0;  // what the frame before the first flip of the fade leaves behind
    CrossFadeToImage(EngineString(path.c_str()), duration);
    const double took = ElapsedMilliseconds() - start;
    EXPECT_EQ(LastErrorCode, 0);
    if (duration > 0) {
      // Leaves 20 ms of slack below the duration, so the end of the fade need not fall exactly on
      // a frame.
      EXPECT_GE(took, duration - 20.0);
      EXPECT_GE(PreviousFrameStamp, start);  // blended frames came first
    } else {
      EXPECT_EQ(PreviousFrameStamp, -1.0);  // one flip: the picture at once
    }
    // The picture has become image 0, the background that each flip draws, and images 1 and 2 have
    // been released again.
    EXPECT_EQ(Screen->Grabs().Tiled(0).tilesAcross, 1);
    EXPECT_EQ(Screen->Grabs().Tiled(1).tilesAcross, 0);
    EXPECT_EQ(Screen->Grabs().Tiled(2).tilesAcross, 0);
    Screen->Drawing().Reset2DState();
    // The frame after the fade starts from the new background.
    const Window w;
    for (int32_t y = 0; y < kH; y += 3)
      for (int32_t x = 0; x < kW; x += 3)
        ASSERT_EQ(w.At(x, y), Pack(Pattern(x / 4, y / 4))) << duration << " " << x << "," << y;
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
  }
  CrossFadeToImage(EngineString((folder + "/none.png").c_str()), 100);
  EXPECT_EQ(LastErrorCode, 3);
  // The rounds above left a background in image 0, so this shows that the failed load removed it.
  EXPECT_EQ(Screen->Grabs().Tiled(0).tilesAcross, 0);
  Screen->FlipAndPace(nullptr);
  EXPECT_EQ(Window().At(100, 100), 0u);
}

TEST_F(Targets, GrabCommandRefusesNumbersOutsideTheTable) {
  for (int32_t n : {-1, 65537, 65504, 65536}) {  // outside the table, a font's, the engine's
    // Cleared for each number, so an error left by the one before cannot make the check pass.
    ClearLastErrorCode();
    // The command as programs call it: it reports through LastErrorCode, unlike the method of the
    // same name used in the other tests, which returns a bool.
    GrabSprite(n, 0, 0, 10, 10);
    EXPECT_EQ(LastErrorCode, 7);
  }
  ClearLastErrorCode();
  const int32_t n = Use(56);
  DrawBlocks();
  GrabSprite(n, 8, 8, 8, 8);
  EXPECT_EQ(LastErrorCode, 0);
  // The grab starts exactly on block (1, 1), colour {47, 35, 4}.
  EXPECT_EQ(SpritePixels(n).At(0, 0), Block(8, 8));
}

}  // namespace

// Google Test takes ownership of the environment, so it is not deleted here. Its SetUp makes the
// window before the first test and its TearDown removes it after the last.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new GlWindow);
  return RUN_ALL_TESTS();
}
