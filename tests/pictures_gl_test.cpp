// Pinned pictures: a scene of every kind of 2D drawing, in all four orientations, compared
// pixel for pixel with pictures the drawing code made before (tests/fixtures/pictures). A
// change to how the drawing reaches GL must leave these pictures as they are.
//
// To pin the pictures anew (only when a picture is meant to change, and say why):
//   BRINDLE_PIN_PICTURES_TO=<folder> run_under_xvfb.sh 1024x768x24 pictures_gl_tests
// writes scene_<orientation>.png into the folder instead of comparing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "frame/commands_2d.h"
#include "frame/fonts.h"
#include "frame/image_files.h"
#include "frame/rgba_image.h"
#include "frame/screen_object.h"
#include "system/program_objects.h"

namespace {

// The compared part is 320 by 240, small enough to fit the 640 by 480 window even with its width
// and height swapped. The comparison loops use kSceneW as the row stride of both pictures.
constexpr int kW = 640, kH = 480;
// The part of the screen the scene draws in and the test compares, in every orientation.
constexpr int kSceneW = 320, kSceneH = 240;
OpenGLLumivane* Screen = nullptr;
std::string Scratch;

class GlWindow : public ::testing::Environment {
 public:
  void SetUp() override {
    // mkdtemp writes the chosen name over the six X characters, so the pattern has to be a
    // writable array and Scratch can be filled only after the call.
    char pattern[] = "/tmp/pictures_gl_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    Scratch = pattern;
    Screen = new OpenGLLumivane();
    ScreenObject = Screen;
    ASSERT_TRUE(Screen->CreateGlWindow(kW, kH, 0, 60, 0)) << "no GL window (run under Xvfb)";
  }
  void TearDown() override {
    delete Screen;
    Screen = nullptr;
    ScreenObject = nullptr;
    // Scratch stays empty if the folder could not be made, and then there is nothing to remove.
    if (!Scratch.empty()) system(("rm -rf " + Scratch).c_str());
  }
};

// Copied byte for byte into image pixels, so the field order is the channel order in memory and
// the size must stay four bytes.
struct Rgba {
  uint8_t r, g, b, a;
};

template <typename PixelFn>
void MakeSprite(int32_t n, int32_t w, int32_t h, PixelFn fn) {
  RgbaImage image;
  ASSERT_TRUE(ResizeImage(image, w, h));
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const Rgba p = fn(x, y);
      // Rows are packed without padding: in a 32 wide image, pixel (2, 1) starts at byte (1 * 32 +
      // 2) * 4 = 136.
      memcpy(image.pixels + (size_t(y) * w + x) * 4, &p, 4);
    }
  ASSERT_TRUE(Screen->Sprites().SetSpriteFromImage(n, image, -1, false));
  ReleaseImage(image);
}

constexpr int32_t kSheets[4] = {30, 31, 32, 33};
constexpr int32_t kOffscreenSprite = 70, kGrabSprite = 71;
constexpr int32_t kFixedFont = 4, kProportionalFont = 5;

void MakeMedia() {
  MakeSprite(kSheets[0], 32, 32, [](int32_t x, int32_t y) {
    return Rgba{uint8_t(40 + x * 9), uint8_t(30 + y * 11), uint8_t((x * y * 5) & 255), 255};
  });
  // Every fourth column, starting at x = 0, gets alpha 120 and the rest 255. Neither 21 nor 13 is
  // a multiple of the 8 by 8 frame size set below.
  MakeSprite(kSheets[1], 21, 13, [](int32_t x, int32_t y) {
    return Rgba{uint8_t(200 - x * 7), uint8_t(y * 19), uint8_t(90 + x * y), uint8_t(x % 4 ? 255 : 120)};
  });
  // Alpha is 0 on every ninth diagonal, where x + y is a multiple of 9, so the sheet has fully
  // transparent pixels among opaque ones.
  MakeSprite(kSheets[2], 48, 48, [](int32_t x, int32_t y) {
    return Rgba{uint8_t(x * 5), uint8_t(255 - y * 5), uint8_t((x ^ y) * 4), uint8_t((x + y) % 9 ? 255 : 0)};
  });
  MakeSprite(kSheets[3], 40, 24, [](int32_t x, int32_t) {
    return x < 20 ? Rgba{220, 40, 30, 255} : Rgba{20, 60, 230, 255};
  });
  for (int32_t s : kSheets) Screen->Sprites().SetSpriteFrameSize(s, 8, 8);
  Screen->Text().MakeBuiltinFont(kFixedFont);
  // The built-in glyphs loaded from a file: proportional metrics from their ink.
  RgbaImage glyphs;
  ASSERT_TRUE(MakeBuiltinFontImage(glyphs));
  const std::string file = Scratch + "/glyphs.png";
  ASSERT_TRUE(SaveImageFile(file.c_str(), glyphs));
  ReleaseImage(glyphs);
  ASSERT_TRUE(Screen->Text().LoadFont(kProportionalFont, file.c_str()));
  Screen->Targets().CreateOffscreen(1, kOffscreenSprite, 90, 60);
}

// A small generator with its own arithmetic, wrapping modulo 2^32. The shift drops the low bits,
// which repeat after short periods, and leaves 24, so next(0x1000000) passes them through whole.
// Results run from 0 to n - 1, and n must not be 0.
struct Lcg {
  uint32_t seed;
  uint32_t operator()(uint32_t n) { return ((seed = seed * 1664525u + 1013904223u) >> 8) % n; }
};

const char* const kTexts[] = {"Quick 42", "jump over!", "{[(x)]} ~#", "Aa Bb Cc Dd Ee"};

// One item of the scene, of the given kind, at a place and size drawn from next.
void Item(int kind, Lcg& next) {
  // The values up to frame are drawn for each kind, used or not. Adding, removing or moving a draw
  // shifts all items after it, and the pinned pictures no longer match.
  const int32_t s = kSheets[next(4)];
  // x runs from -20 to 339 and y from -20 to 259, so items also cross or miss the edges of the
  // scene.
  const int32_t x = int32_t(next(kSceneW + 40)) - 20, y = int32_t(next(kSceneH + 40)) - 20;
  // w runs from -20 to 69 and h from -15 to 54, which brings in zero and negative sizes.
  const int32_t w = int32_t(next(90)) - 20, h = int32_t(next(70)) - 15;
  // About one item in six uses the colour key that Scene sets. The others cannot hit it by chance:
  // the OR makes each channel at least 0x10, while the key's middle one is 0.
  const uint32_t colour = next(6) == 0 ? 0x8000FFu : (next(0x1000000) | 0x101010u);
  const float angle = float(next(7200)) / 10.0f - 360.0f, zoom = 0.25f + float(next(300)) / 100.0f;
  // Frames go up to 19, but the 32 by 32 sheet holds only 16 cells of 8 by 8, so some numbers lie
  // past its end.
  const int32_t frame = int32_t(next(20));
  switch (kind) {
    case 0: Screen->Drawing().FillRect(x, y, w, h, colour); break;
    case 1: Screen->Drawing().DrawLine(x, y, x + w, y + h, colour); break;
    // Each end is at most one pixel from the start, and both offsets can be 0, giving a line with
    // equal ends.
    case 2: Screen->Drawing().DrawLine(x, y, x + int32_t(next(3)) - 1, y + int32_t(next(3)) - 1, colour); break;
    case 3:
      for (int i = 0; i < 6; ++i) Screen->Drawing().DrawPixel(x + i * 3, y + i, colour + uint32_t(i) * 0x0F0301);
      break;
    case 4: Screen->Text().PrintText(kFixedFont, kTexts[next(4)], float(x), float(y), 0, next(2) == 0); break;
    case 5: Screen->Text().PrintText(kProportionalFont, kTexts[next(4)], float(x), float(y), 0, next(2) == 0); break;
    case 6: {
      const int32_t mode = int32_t(next(3));
      const bool textured = next(2) == 0;
      Screen->Drawing().BeginPolygon(textured ? s : -1, mode);
      const int32_t n = 3 + int32_t(next(5));
      for (int32_t v = 0; v < n; ++v) {
        // Only mode 2 can break its strip, before the fourth vertex, so a polygon of three never
        // does. The draw is made only when the first two conditions hold.
        if (mode == 2 && v == 3 && next(2) == 0) Screen->Drawing().NewPolygonStrip();
        const uint32_t c = next(3) == 0 ? 0xFFFFFFu : colour ^ uint32_t(v) * 0x203040u;
        Screen->Drawing().AddPolygonVertex(float(x + int32_t(next(60))), float(y + int32_t(next(50))), float(next(40)),
                                 float(next(40)), c);
      }
      Screen->Drawing().EndPolygon();
      break;
    }
    case 7: Screen->Drawing().DrawSprite(s, x, y); break;
    case 8: Screen->Drawing().DrawSpriteStretched(s, x, y, w, h); break;
    case 9: Screen->Drawing().DrawSpriteRotoZoom(s, x, y, angle, zoom); break;
    case 10: Screen->Drawing().DrawSpriteFrame(s, frame, x, y); break;
    case 11: Screen->Drawing().DrawSpriteFrameStretched(s, frame, x, y, w, h); break;
    case 12: Screen->Drawing().DrawSpriteFrameRotoZoom(s, frame, x, y, angle, zoom); break;
    default: Screen->Drawing().DrawSprite(kOffscreenSprite, x, y); break;
  }
}

// Draws the same list of items for each orientation, as the generator restarts from the same seed.
// MakeMedia must have run before, since the items use its sprites, fonts and off-screen target.
void Scene(int32_t orientation) {
  Screen->Context().orientation = orientation;
  Screen->Sprites().SetColourKey(0x8000FF);
  Screen->Drawing().Reset2DState();
  Screen->Drawing().SetClearColour(0x332211);
  Lcg next{4321};
  // The off-screen screen gets a picture of its own first.
  Screen->Targets().UseOffscreen(1);
  Screen->Drawing().SetClearColour(0x102030);
  // Modulo 13 leaves out kind 13, which draws the off-screen sprite itself, while that sprite's
  // screen is the target.
  for (int i = 0; i < 40; ++i) Item(i % 13, next);
  Screen->Targets().EndOffscreen();
  Screen->Drawing().SetClearColour(-1);
  static const double kAlphaModes[] = {0.0, 0.6, -0.45, 1.0, -1.0, 0.3};
  static const float kThresholds[] = {0.05f, 0.5f, 1.0f};
  for (int i = 0; i < 700; ++i) {
    // Runs of one kind, so that what is drawn together both grows and breaks.
    Item((i / 5) % 14, next);
    // The state changes come at steps of 37, 41, 29 and 97, out of line with the runs of five, so
    // many fall inside a run. At i = 36, in the run 35 to 39 of kind 7, two items are drawn before
    // the change and three after.
    if (i % 37 == 36) SetAlphaMode(kAlphaModes[(i / 37) % 6]);
    if (i % 41 == 40) Screen->Drawing().SetAlphaTestThreshold(kThresholds[(i / 41) % 3]);
    if (i % 29 == 28) Screen->Drawing().SetSmoothFiltering(!Screen->Drawing().SmoothFiltering());
    if (i % 97 == 96) {
      if ((i / 97) % 2 == 0)
        Screen->Window().SetViewport(10, 12, 200, 150);
      else
        Screen->Window().SetViewport(0, 0, 0, 0);
    }
  }
}

// The scene's part of the screen, top row first, as the screen object reads it back.
RgbaImage SceneShown() {
  RgbaImage image;
  // The grab goes through a temporary sprite, deleted again below so its number is free for the
  // next orientation. The caller must release the returned image.
  EXPECT_TRUE(Screen->Grabs().GrabSprite(kGrabSprite, 0, 0, kSceneW, kSceneH));
  EXPECT_TRUE(Screen->Grabs().ReadSpritePixels(kGrabSprite, image));
  Screen->Sprites().DeleteSprite(kGrabSprite);
  return image;
}

std::string PinnedName(int32_t orientation) { return "scene_" + std::to_string(orientation) + ".png"; }

TEST(Pictures, SceneOfEveryDrawingIsAsPinned) {
  MakeMedia();
  const char* pinTo = getenv("BRINDLE_PIN_PICTURES_TO");
  for (int32_t o = 0; o < 4; ++o) {
    Scene(o);
    RgbaImage shown = SceneShown();
    ASSERT_EQ(shown.width, kSceneW);
    ASSERT_EQ(shown.height, kSceneH);
    if (pinTo) {
      const std::string file = std::string(pinTo) + "/" + PinnedName(o);
      EXPECT_TRUE(SaveImageFile(file.c_str(), shown)) << file;
      ReleaseImage(shown);
      continue;
    }
    RgbaImage pinned;
    const std::string file = std::string(BRINDLE_PICTURES) + "/" + PinnedName(o);
    ASSERT_TRUE(LoadPngImage(pinned, file.c_str(), -1)) << file;
    // The sizes are checked before the loops, which would read outside a smaller picture.
    ASSERT_EQ(pinned.width, kSceneW);
    ASSERT_EQ(pinned.height, kSceneH);
    int32_t differ = 0;
    for (int32_t y = 0; y < kSceneH; ++y)
      for (int32_t x = 0; x < kSceneW; ++x) {
        const uint8_t* a = shown.pixels + (size_t(y) * kSceneW + x) * 4;
        const uint8_t* b = pinned.pixels + (size_t(y) * kSceneW + x) * 4;
        // Only red, green and blue count; a difference in alpha alone is passed over.
        if (memcmp(a, b, 3) == 0) continue;
        // The count goes up for each differing pixel, but only the first eight are reported. These
        // failures do not end the test, so the remaining orientations are still compared.
        if (differ++ < 8)
          ADD_FAILURE() << "orientation " << o << " pixel " << x << "," << y << ": " << int(a[0]) << " " << int(a[1])
                        << " " << int(a[2]) << ", pinned " << int(b[0]) << " " << int(b[1]) << " " << int(b[2]);
      }
    if (differ) {
      const std::string kept = Scratch + "/shown_" + PinnedName(o);
      SaveImageFile(kept.c_str(), shown);
    }
    EXPECT_EQ(differ, 0) << "orientation " << o;
    ReleaseImage(pinned);
    ReleaseImage(shown);
  }
  // The loop ends with orientation 3, and Scene's last viewport call, at i = 678, sets the 200 by
  // 150 one.
  Screen->Context().orientation = 0;
  Screen->Window().SetViewport(0, 0, 0, 0);
}

}  // namespace

// GoogleTest takes ownership of the environment and runs its SetUp before the tests, so the window
// exists when the scene is drawn.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new GlWindow);
  return RUN_ALL_TESTS();
}
