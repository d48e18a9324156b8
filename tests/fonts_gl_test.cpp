// Fonts, text and the 2D commands on a real GL context: text is drawn into the back buffer
// of a hidden window and read back; media names resolve from an archive packed here.
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "frame/commands_2d.h"
#include "frame/fonts.h"
#include "frame/frame_pacing.h"
#include "frame/gl_entry_points.h"
#include "frame/image_files.h"
#include "frame/rgba_image.h"
#include "frame/screen_grab_commands.h"
#include "frame/screen_object.h"
#include "system/program_objects.h"
#include "runtime/error_words.h"
#include "system/engine_log.h"
#include "system/media_archive.h"
#include "system/user_notices.h"

namespace {

constexpr int kW = 640, kH = 480;
// Set by GlWindow::SetUp to a fresh folder under /tmp. It stays empty if that folder could not be
// made, which TearDown checks before deleting.
std::string Scratch;

struct Rgba {
  uint8_t r, g, b, a;
};
constexpr Rgba kClear{0, 0, 0, 0};
constexpr Rgba kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255}, kYellow{255, 255, 0, 255};

// Puts red in the lowest byte and drops alpha, the same layout as Region::At, so comparisons look
// at colour alone. Yellow (255, 255, 0) becomes 0x00FFFF.
uint32_t Pack(Rgba p) { return uint32_t(p.r) | uint32_t(p.g) << 8 | uint32_t(p.b) << 16; }

// A font image of 16 cell columns with solid ink in columns [from, to] of a few cells.
struct InkCell {
  // c is the character code; from and to are pixel columns inside its cell, both included. {'A',
  // 2, 4} inks three columns.
  int32_t c, from, to;
  Rgba colour;
};

RgbaImage FontImage(int32_t w, int32_t h, const std::vector<InkCell>& cells) {
  RgbaImage image;
  // EXPECT and not ASSERT: the fatal form returns without a value, so it compiles just in
  // functions that return void.
  EXPECT_TRUE(ResizeImage(image, w, h));
  // A picture taller than wide holds 16 rows of cells, otherwise 8. So 128 x 64 gives cells 64 / 8
  // = 8 high, and 128 x 256 gives 256 / 16 = 16.
  const int32_t cw = w / 16, ch = w < h ? h / 16 : h / 8;
  for (const InkCell& k : cells)
    for (int32_t y = 0; y < ch; ++y)
      for (int32_t x = k.from; x <= k.to; ++x)
        memcpy(image.pixels + (size_t((k.c / 16) * ch + y) * w + size_t((k.c % 16) * cw + x)) * 4, &k.colour, 4);
  return image;
}

// The generated fonts: "gen.png" 128 x 64 (128 characters, 8 x 8 cells) and "tall.png"
// 128 x 256 (256 characters, 8 x 16 cells).
const std::vector<InkCell> kGenCells = {{'A', 2, 4, kRed}, {'B', 0, 7, kGreen}, {'H', 1, 3, kBlue}};
const std::vector<InkCell> kTallCells = {{200, 0, 7, kBlue}, {'H', 0, 5, kYellow}};

// A failed ASSERT leaves just this helper; the calling function carries on, with the failure
// recorded.
void WriteFile(const std::string& path, const void* bytes, size_t n) {
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  ASSERT_EQ(fwrite(bytes, 1, n, f), n);
  fclose(f);
}

// A file that cannot be opened gives an empty string, so a missing log shows up in the tests as
// zero matching lines.
std::string ReadFile(const std::string& path) {
  std::string bytes;
  if (FILE* f = fopen(path.c_str(), "rb")) {
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.append(buffer, n);
    fclose(f);
  }
  return bytes;
}

// Releases the picture it is handed, whose pixels must not be used by the caller afterwards. If
// saving fails, the ASSERT returns before the release.
void SaveImage(const std::string& path, RgbaImage image) {
  ASSERT_TRUE(SaveImageFile(path.c_str(), image)) << path;
  ReleaseImage(image);
}

// Runs once around the whole set of tests. The window, the GL context and the mounted archive are
// therefore shared, and the Fonts fixture has to put changed state back between tests.
class GlWindow : public ::testing::Environment {
 public:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/fonts_gl_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    Scratch = pattern;
    // The masked run treats the named extensions as missing.
    SetGlExtensionMask(getenv("BRINDLE_TEST_GL_MASK"));
    ScreenObject = new OpenGLLumivane();
    ASSERT_TRUE(ScreenObject->CreateGlWindow(kW, kH, 0, 60, 0)) << "no GL window (run under Xvfb)";

    // The media exist only inside the archive: the loose folder is removed after packing
    // and the tests run in an empty folder.
    const std::string pack = Scratch + "/pack", run = Scratch + "/run";
    ASSERT_EQ(mkdir(pack.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(run.c_str(), 0700), 0);
    SaveImage(pack + "/gen.png", FontImage(128, 64, kGenCells));
    SaveImage(pack + "/tall.png", FontImage(128, 256, kTallCells));
    SaveImage(pack + "/photo.jpg", FontImage(128, 64, kGenCells));
    RgbaImage dot;
    ASSERT_TRUE(ResizeImage(dot, 4, 2));
    for (int32_t i = 0; i < 8; ++i) {
      uint8_t* p = dot.pixels + i * 4;
      // Pixel i holds red 10 + i, green 20 * i, blue 200; pixel 3 is (13, 60, 200).
      // IntArraysAndSprites checks the loaded file against the same formula, so change both
      // together.
      p[0] = uint8_t(10 + i), p[1] = uint8_t(20 * i), p[2] = 200, p[3] = 255;
    }
    // Pixel 5 is column 1 of row 1. Its bytes FF, 00, 80 packed with red lowest make 0x8000FF, the
    // key that Fonts::SetUp sets.
    dot.pixels[5 * 4 + 0] = 0xFF, dot.pixels[5 * 4 + 1] = 0, dot.pixels[5 * 4 + 2] = 0x80;  // the drawing key
    SaveImage(pack + "/dot.bmp", dot);
    // Begins like a PNG signature and then breaks off, so the name and first bytes look right
    // while the content cannot be read. 19 counts the text without its terminating zero.
    WriteFile(pack + "/corrupt.png", "\x89PNG but not really", 19);
    const std::string archive = Scratch + "/media.sbx";
    const std::string command = std::string(SBX_PACK) + " " + pack + " " + archive + " > /dev/null";
    ASSERT_EQ(system(command.c_str()), 0);
    ASSERT_EQ(system(("rm -rf " + pack).c_str()), 0);
    // From here on relative names, such as the damaged files that a later test writes, land in the
    // run folder. The archive path is absolute, so it can still be mounted after the change.
    ASSERT_EQ(chdir(run.c_str()), 0);
    DataArchive = CreateArchiveHandle();
    MountArchive(DataArchive, archive.c_str());
  }
  void TearDown() override {
    DestroyArchiveHandle(DataArchive);
    // Cleared after destruction, like ScreenObject below, so that the globals do not keep pointing
    // at freed objects.
    DataArchive = nullptr;
    delete ScreenObject;
    ScreenObject = nullptr;
    // TearDown also runs after a fatal failure in SetUp, when Scratch may still be empty; the
    // check keeps the command from running without a folder name.
    if (!Scratch.empty()) system(("rm -rf " + Scratch).c_str());
  }
};

// Colour values of a screen rectangle, rows from the top.
struct Region {
  int32_t x, y, w, h;
  std::vector<uint8_t> px;
  // Takes screen coordinates, which must lie inside the rectangle. glReadPixels stores the bottom
  // row first, so rows are flipped here: with y 10 and h 30, screen row 10 is stored row 29 and
  // screen row 39 is stored row 0.
  uint32_t At(int32_t sx, int32_t sy) const {
    const uint8_t* p = &px[(size_t(h - 1 - (sy - y)) * w + (sx - x)) * 4];
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
  }
};

Region Read(int32_t x, int32_t y, int32_t w, int32_t h) {
  Region r{x, y, w, h, std::vector<uint8_t>(size_t(w) * h * 4)};
  BeginOwnGl();
  // Nothing in these tests swaps buffers, so what was drawn is still in the back buffer.
  glReadBuffer(GL_BACK);
  // Rows are packed without padding, as the index in Region::At assumes. An alignment of 8 would
  // pad rows of odd width, such as the single pixel read by AlphaModes.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  // GL counts rows from the bottom. For y 10 and h 30 the start is 480 - 10 - 30 = 440, and GL
  // rows 440 to 469 are screen rows 10 to 39.
  glReadPixels(x, kH - y - h, w, h, GL_RGBA, GL_UNSIGNED_BYTE, r.px.data());
  return r;
}

// Compares a screen rectangle with an expected picture given per pixel.
void ExpectRegion(const Region& r, const std::function<uint32_t(int32_t, int32_t)>& expected, const char* what) {
  int failures = 0;
  for (int32_t y = r.y; y < r.y + r.h; ++y)
    for (int32_t x = r.x; x < r.x + r.w; ++x) {
      const uint32_t want = expected(x, y), got = r.At(x, y);
      // The mismatch is tested first, so failures counts every wrong pixel while just the first
      // five are printed. Without the limit a wrong full-screen picture could print 307200
      // messages.
      if (want != got && failures++ < 5)
        ADD_FAILURE() << what << " at " << x << "," << y << ": 0x" << std::hex << got << " want 0x" << want;
    }
  EXPECT_EQ(failures, 0) << what;
}

class Fonts : public ::testing::Test {
 protected:
  // Puts the shared engine state back to a known start, because tests change the orientation, the
  // error code and the selected font, all of which outlive a test.
  void SetUp() override {
    ASSERT_NE(ScreenObject, nullptr);
    ScreenObject->Context().orientation = 0;
    ScreenObject->Sprites().SetColourKey(0x8000FF);
    ScreenObject->Drawing().Reset2DState();
    // Black background: a pixel that nothing has drawn on reads as 0 through Region::At, which is
    // what the expected pictures use for blank.
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    LastErrorCode = 0;
    CurrentFont = 0;
  }
  void TearDown() override {
    // These are GL's initial blend factors; AlphaModes changes them and the context lives on into
    // the next test.
    glBlendFunc(GL_ONE, GL_ZERO);
    // Frees all the font slots, loaded or not. Sprites with lower numbers are not covered, so a
    // test that creates them deletes them itself.
    for (int32_t f = 0; f < kFontCount; ++f) ScreenObject->Sprites().DeleteSprite(kFirstFontSprite + f);
  }
};

TEST_F(Fonts, BuiltinTextLandsInItsCells) {
  ScreenObject->Text().MakeBuiltinFont(0);
  SelectFont(0);
  RgbaImage glyphs;
  // A second copy of the built-in sheet, made independently of the font slot, serves as the
  // reference for each pixel below.
  ASSERT_TRUE(MakeBuiltinFontImage(glyphs));
  const char text[] = "Hi!~q";
  const int32_t n = int32_t(strlen(text));
  // Both spacings give the same picture: the built-in metrics are fixed.
  for (int32_t kerning : {0, 1}) {
    glClear(GL_COLOR_BUFFER_BIT);
    PrintText(EngineString(text), 10.25, 19.5, kerning);  // corners round up: (11, 20)
    // Five characters of 8 pixels give 40 with either spacing.
    EXPECT_EQ(TextWidth(EngineString(text), kerning), 8 * n);
    ExpectRegion(
        Read(0, 10, 70, 30),
        [&](int32_t x, int32_t y) -> uint32_t {
          const int32_t i = (x - 11) / 8, l = (x - 11) % 8, m = y - 20;
          // x < 11 needs its own test: integer division rounds toward zero, so the seven columns
          // left of the text would also give i = 0. These checks also keep the index into text in
          // range.
          if (x < 11 || i >= n || m < 0 || m >= 8) return 0;
          const int32_t c = uint8_t(text[i]);
          // Finds the character in a sheet 128 pixels wide with 16 cells to a row. 'H' is 72, so
          // its cell is row 4, column 8, starting at x 64, y 32.
          const uint8_t* p = glyphs.pixels + (size_t((c / 16) * 8 + m) * 128 + size_t((c % 16) * 8 + l)) * 4;
          // A transparent sheet pixel must leave the black background untouched.
          return p[3] ? Pack({p[0], p[1], p[2], 255}) : 0;
        },
        kerning ? "proportional" : "fixed");
  }
  int32_t cw = 0, ch = 0;
  GetFontCellSize(cw, ch);
  EXPECT_EQ(cw, 8);
  EXPECT_EQ(ch, 8);
  ReleaseImage(glyphs);
}

// The expected colour of column dx of a proportional run over the generated font.
struct AdvanceRun {
  // The list's length is the expected text width, and the tests read the colour by position; the
  // first member records which cell column it came from.
  std::vector<std::pair<int32_t, uint32_t>> columns;  // advance columns in order, colour each
  // Models proportional spacing: a character takes its inked columns plus one blank column. 'A'
  // with ink 2 to 4 takes 3 + 1 = 4 columns, and the blank columns to the left of the ink are
  // dropped.
  void Add(const std::vector<InkCell>& cells, int32_t c, int32_t cellWidth) {
    for (const InkCell& k : cells)
      if (k.c == c) {
        // Ink that reaches the cell's right edge gets no blank column after it, so 'B' with ink 0
        // to 7 takes 8 columns and not 9.
        const bool last = k.to == cellWidth - 1;
        for (int32_t x = k.from; x <= k.to; ++x) columns.push_back({x, Pack(k.colour)});
        if (!last) columns.push_back({k.to + 1, 0});
        return;
      }
    for (int32_t x = 0; x < cellWidth; ++x) columns.push_back({x, 0});  // empty: a blank cell
  }
};

TEST_F(Fonts, GeneratedFontFromTheArchiveDrawsProportionally) {
  LoadFont(EngineString("gen.png"), 2);
  ASSERT_EQ(LastErrorCode, 0);
  // Loading a font also selects it; there is no SelectFont call here.
  EXPECT_EQ(CurrentFont, 2);
  const EngineString text("AB HA");
  AdvanceRun run;
  for (char c : std::string("AB HA")) run.Add(kGenCells, uint8_t(c), 8);
  EXPECT_EQ(TextWidth(text, 1), int32_t(run.columns.size()));
  // The same width summed by hand for A, B, space, H, A, which is 28. It guards against a mistake
  // in AdvanceRun itself.
  EXPECT_EQ(TextWidth(text, 1), 4 + 8 + 8 + 4 + 4);
  EXPECT_EQ(TextWidth(text, 0), 5 * 8);
  EXPECT_EQ(TextWidthCopy(text, 1), TextWidth(text, 1));
  PrintText(text, 5, 50, 1);
  ExpectRegion(
      Read(0, 45, 50, 20),
      [&](int32_t x, int32_t y) -> uint32_t {
        // The region starts left of and above the text and ends beyond it, so ink that strays
        // outside the run is caught as well.
        const int32_t dx = x - 5;
        if (dx < 0 || dx >= int32_t(run.columns.size()) || y < 50 || y >= 58) return 0;
        return run.columns[dx].second;
      },
      "proportional");

  // Fixed cells show the whole cell, blank columns included.
  glClear(GL_COLOR_BUFFER_BIT);
  PrintText(EngineString("AB"), 5, 70, 0);
  ExpectRegion(
      Read(0, 65, 30, 20),
      [&](int32_t x, int32_t y) -> uint32_t {
        const int32_t dx = x - 5;
        if (dx < 0 || dx >= 16 || y < 70 || y >= 78) return 0;
        // 'A' keeps its place at columns 2 to 4 of its cell; 'B' fills the whole of the second
        // cell.
        if (dx < 8) return dx >= 2 && dx <= 4 ? Pack(kRed) : 0;
        return Pack(kGreen);
      },
      "fixed");
}

TEST_F(Fonts, CharacterGridsOf128And256) {
  LoadFont(EngineString("gen.png"), 2);
  // Loaded last, so font 3 is the current one and the cell size below is that of the tall font.
  LoadFont(EngineString("tall.png"), 3);
  ASSERT_EQ(LastErrorCode, 0);
  int32_t cw = 0, ch = 0;
  GetFontCellSize(cw, ch);
  EXPECT_EQ(cw, 8);
  EXPECT_EQ(ch, 16);
  // 256 characters: byte 200 has a cell of its own, 16 rows high.
  PrintText(EngineString("\xc8H"), 20, 100, 0);
  ExpectRegion(
      Read(10, 95, 40, 30),
      [](int32_t x, int32_t y) -> uint32_t {
        const int32_t dx = x - 20;
        if (y < 100 || y >= 116 || dx < 0 || dx >= 16) return 0;
        // Byte 200 fills its cell with blue. 'H' has ink in columns 0 to 5, and the last two
        // columns of its fixed cell stay blank.
        return dx < 8 ? Pack(kBlue) : (dx - 8 <= 5 ? Pack(kYellow) : 0);
      },
      "256 characters");

  // 128 characters: byte 200 is character 72 ("H"), byte 128 is character 0 and ends the text.
  glClear(GL_COLOR_BUFFER_BIT);
  SelectFont(2);
  // The literal is split because A and B are hex digits: written in one piece, they would be taken
  // into the \x escapes before them.
  PrintText(EngineString("\xc8" "A\x80" "B"), 20, 130, 0);
  // Two characters of 8 pixels; the 'B' after the end adds nothing. The region below reaches x 59,
  // so a 'B' drawn there would be seen.
  EXPECT_EQ(TextWidth(EngineString("\xc8" "A\x80" "B"), 0), 16);
  ExpectRegion(
      Read(10, 125, 50, 20),
      [](int32_t x, int32_t y) -> uint32_t {
        const int32_t dx = x - 20;
        if (y < 130 || y >= 138 || dx < 0 || dx >= 16) return 0;
        // Here byte 200 shows the blue 'H' of font 2, ink columns 1 to 3, and not the solid cell
        // that font 3 has for it.
        if (dx < 8) return dx >= 1 && dx <= 3 ? Pack(kBlue) : 0;
        return dx - 8 >= 2 && dx - 8 <= 4 ? Pack(kRed) : 0;
      },
      "128 characters");
}

TEST_F(Fonts, MemoryNameOfTheLastLookupLoadsAgain) {
  // Start-up resolves the default font and hands the command the resolved name.
  char resolved[1024];
  ASSERT_TRUE(ResolveMediaFile(DataArchive, "Media/gen.png", resolved, true));
  // The resolved name must point into memory, since the loose files were deleted after packing.
  ASSERT_EQ(strncmp(resolved, "mem://", 6), 0);
  LoadFont(EngineString(resolved), 0);
  EXPECT_EQ(LastErrorCode, 0);
  EXPECT_EQ(ScreenObject->Sprites().Record(kFirstFontSprite).width, 128);
  // The image width of 128 would also fit the built-in font. 'A' being 4 wide, three inked columns
  // and one blank, tells that gen.png was loaded.
  EXPECT_EQ(ScreenObject->Text().Glyph(0, 'A').width, 4);
}

// Every command case: what it does, the error code after it, and a check of its effect.
struct CommandCase {
  const char* what;
  std::function<void()> run;
  // The expected LastErrorCode after run. The value kUnset means that the command must leave the
  // code as it found it.
  int32_t code;
  // May be null, in which case the error code alone is checked.
  std::function<bool()> effect;
};

// A width of 0 is how the cases below recognise an empty slot.
int32_t SpriteWidth(int32_t n) { return ScreenObject->Sprites().Record(n).width; }
int32_t FontWidth(int32_t f) { return ScreenObject->Sprites().Record(kFirstFontSprite + f).width; }

TEST_F(Fonts, CommandErrorCodes) {
  const int32_t kUnset = 99;  // shows whether a command resets the code
  // The order matters: sprites and fonts stay loaded from one case to the next. The missing file
  // has sprite 5 to delete, and the empty name has sprite 6 to free, because the first two cases
  // loaded them.
  const std::vector<CommandCase> cases = {
      {"sprite from the archive", [] { LoadSprite(EngineString("dot.bmp"), 5); }, 0,
       [] { return SpriteWidth(5) == 4; }},
      {"sprite by path, last component", [] { LoadSprite(EngineString("Media/DOT.BMP"), 6); }, 0,
       [] { return SpriteWidth(6) == 4; }},
      {"sprite at the top of the program's numbers", [] { LoadSprite(EngineString("dot.bmp"), 65503); }, 0,
       [] { return SpriteWidth(65503) == 4; }},
      // The numbers above belong to the fonts and to the engine itself.
      {"the engine's own sprite", [] { LoadSprite(EngineString("dot.bmp"), 65536); }, 7,
       [] { return SpriteWidth(65536) == 0; }},
      {"a font's sprite",
       [] {
         // gen.png goes in first, so a width still at 128 afterwards shows that dot.bmp, 4 wide,
         // did not replace the font.
         LoadFont(EngineString("gen.png"), 2);
         LoadSprite(EngineString("dot.bmp"), kFirstFontSprite + 2);
       },
       7, [] { return FontWidth(2) == 128; }},
      {"drawing a font's sprite", [] { DrawSprite(kFirstFontSprite, 0, 0); }, 7, nullptr},
      {"size of the engine's sprite",
       [] {
         int32_t w = -5, h = -5;
         GetSpriteSize(65536, w, h);
       },
       7, nullptr},
      {"array into a font's sprite",
       [] {
         // Four elements fit 2 x 2 exactly, so the code 7 comes from the sprite number and not
         // from the array size.
         IntArray a;
         DimIntArrayExact(a, 4);
         SpriteFromIntArray(a, kFirstFontSprite + 31, 2, 2);
       },
       7, nullptr},
      {"saving the engine's sprite", [] { SaveSpriteImage(EngineString("x.png"), 65536); }, 7, nullptr},
      {"missing sprite file deletes", [] { LoadSprite(EngineString("missing.png"), 5); }, 3,
       [] { return SpriteWidth(5) == 0; }},
      {"empty name frees", [] { LoadSprite(EngineString(""), 6); }, 0, [] { return SpriteWidth(6) == 0; }},
      {"unreadable sprite file", [] { LoadSprite(EngineString("corrupt.png"), 7); }, 3,
       [] { return SpriteWidth(7) == 0; }},
      {"sprite above the table", [] { LoadSprite(EngineString("dot.bmp"), 65537); }, 7, nullptr},
      {"negative sprite", [] { LoadSprite(EngineString("dot.bmp"), -1); }, 7, nullptr},
      {"animation", [] { LoadAnimation(EngineString("dot.bmp"), 8, 2, 2); }, 0,
       [] { return ScreenObject->Sprites().Record(8).frameWidth == 2; }},
      {"missing animation keeps no frames", [] { LoadAnimation(EngineString("nope.bmp"), 9, 2, 2); }, 3,
       [] { return SpriteWidth(9) == 0; }},
      {"normal map, empty name", [] { LoadNormalMapSprite(EngineString(""), 10); }, 3, nullptr},
      {"normal map", [] { LoadNormalMapSprite(EngineString("dot.bmp"), 10); }, 0, [] { return SpriteWidth(10) == 4; }},
      {"missing font falls back to the built-in", [] { LoadFont(EngineString("missing.png"), 3); }, 3,
       [] {
         // A load that fails still selects the slot asked for, and fills it with the built-in 128
         // x 64 sheet.
         return CurrentFont == 3 && FontWidth(3) == 128 &&
                ScreenObject->Sprites().Record(kFirstFontSprite + 3).height == 64;
       }},
      {"unreadable font", [] { LoadFont(EngineString("corrupt.png"), 4); }, 3,
       [] { return CurrentFont == 4 && FontWidth(4) == 128; }},
      {"font above the table", [] { LoadFont(EngineString("gen.png"), 32); }, 7,
       [] { return CurrentFont == 0 && FontWidth(0) == 0; }},
      {"negative font", [] { LoadFont(EngineString("gen.png"), -1); }, 7, [] { return CurrentFont == 0; }},
      {"empty font name empties it",
       [] {
         // Loading selects font 6, so font 0 is selected again before the empty name is used. The
         // effect then shows that emptying a slot does not select it.
         LoadFont(EngineString("gen.png"), 6);
         SelectFont(0);
         LoadFont(EngineString(""), 6);
       },
       0, [] { return CurrentFont == 0 && FontWidth(6) == 0; }},
      {"empty name, font above the table", [] { LoadFont(EngineString(""), 40); }, 7, nullptr},
      {"select 32", [] { SelectFont(32); }, 7, [] { return CurrentFont == 0; }},
      {"select -1", [] { SelectFont(-1); }, 7, [] { return CurrentFont == 0; }},
      {"select 31", [] { SelectFont(31); }, kUnset, [] { return CurrentFont == 31; }},
      {"draw above the table", [] { DrawSprite(70000, 0, 0); }, 7, nullptr},
      {"stretched below the table", [] { DrawSpriteStretched(-2, 0, 0, 4, 4); }, 7, nullptr},
      {"frame above the table", [] { DrawSpriteFrame(65537, 0, 0, 0); }, 7, nullptr},
      {"size of a negative sprite",
       [] {
         int32_t w = -5, h = -5;
         GetSpriteSize(-5, w, h);
       },
       7, nullptr},
      {"texture of a sprite above the table", [] { GetSpriteTextureId(65537); }, 7, nullptr},
      {"collision above the table", [] { SpritesCollide(1, 0, 0, 70000, 0, 0); }, 7, nullptr},
      {"polygon above the table", [] { BeginPolygon(65537, 0); }, 7, nullptr},
      {"untextured polygon", [] { BeginPolygon(-1, 0); }, kUnset, nullptr},
      {"frame size above the table", [] { SetSpriteFrameSize(65537, 2, 2); }, 7, nullptr},
      {"missing background", [] { LoadBackgroundImage(EngineString("missing.png")); }, 3,
       [] { return ScreenObject->Drawing().AutoClear() == 1; }},
      {"missing image to array",
       [] {
         IntArray a;
         int32_t w = 0, h = 0;
         ImageFileToIntArray(EngineString("missing.bmp"), w, h, a);
       },
       3, nullptr},
      {"image to array does not reset",
       [] {
         // On success this command leaves the code alone, unlike LoadSprite and LoadFont, which
         // set it to 0.
         IntArray a;
         int32_t w = 0, h = 0;
         ImageFileToIntArray(EngineString("dot.bmp"), w, h, a);
       },
       kUnset, nullptr},
      {"save sprite above the table", [] { SaveSpriteImage(EngineString("x.png"), 65537); }, 7, nullptr},
      {"save an empty sprite", [] { SaveSpriteImage(EngineString("x.png"), 11); }, 3, nullptr},
  };
  for (const CommandCase& k : cases) {
    // The selected font and the code are reset for each case, so no case can pass on what the one
    // before it left in them.
    CurrentFont = 0;
    LastErrorCode = kUnset;
    k.run();
    EXPECT_EQ(LastErrorCode, k.code) << k.what;
    if (k.effect) {
      EXPECT_TRUE(k.effect()) << k.what;
    }
  }
  // The fixture frees just the font slots, so the ordinary sprite numbers used above are deleted
  // here.
  for (int32_t n : {5, 6, 7, 8, 9, 10, 65503}) ScreenObject->Sprites().DeleteSprite(n);
}

// Damaged or missing pictures leave the program running on a fallback (no sprite, the built-in
// font, a cleared background): each is named to the user, once on standard error with the
// loader and the reason, and in the engine log at every load. The damaged files are made here.
TEST_F(Fonts, PicturesThatDoNotLoadAreNamedToTheUser) {
  // None of the names written here is in the archive, so it is these loose files that get loaded.
  WriteFile("font16.png", "", 0);
  std::string noise;
  // A fixed formula in place of random numbers gives the same bytes on each run. The first byte is
  // 11, which starts neither a BMP, a PNG nor a JPEG.
  for (int i = 0; i < 3000; ++i) noise += char((i * 37 + 11) ^ (i >> 2));
  WriteFile("ship.png", noise.data(), noise.size());
  WriteFile("back.jpg", noise.data(), 700);
  // Compared word for word with what the loaders print. The font case has its own wording, which
  // does not mention JPEG.
  const std::string unreadable = "not a BMP, PNG or JPEG picture that can be read (damaged, or too large)";
  const std::string archivedJpeg = "a JPEG picture, which is read from a disk file only, not from the media archive";
  const struct {
    const char* what;
    std::function<void()> load;
    // The message without the decoration that UserFailureLine adds: standard error must hold the
    // decorated line, and the log is searched for this text followed by a line break.
    std::string cause;
  } cases[] = {
      {"empty font", [] { LoadFont(EngineString("font16.png"), 5); },
       "font: cannot load font16.png: not a BMP or PNG picture that can be read (damaged, or too large); the "
       "built-in font is used"},
      {"missing font", [] { LoadFont(EngineString("gone.png"), 5); },
       "font: cannot load gone.png: missing or unreadable; the built-in font is used"},
      {"random sprite", [] { LoadSprite(EngineString("ship.png"), 14); },
       "sprite: cannot load ship.png: " + unreadable},
      {"missing animation", [] { LoadAnimation(EngineString("gone.bmp"), 14, 2, 2); },
       "sprite: cannot load gone.bmp: missing or unreadable"},
      {"random normal map", [] { LoadNormalMapSprite(EngineString("ship.png"), 14); },
       "normal map: cannot load ship.png: " + unreadable},
      {"archived damaged sprite", [] { LoadSprite(EngineString("corrupt.png"), 14); },
       "sprite: cannot load corrupt.png: " + unreadable},
      {"random background", [] { LoadBackgroundImage(EngineString("back.jpg")); },
       "background picture: cannot load back.jpg: " + unreadable},
      {"missing fade picture", [] { CrossFadeToImage(EngineString("gone.jpg"), 0); },
       "background picture: cannot load gone.jpg: missing or unreadable"},
      {"random picture to an array", [] {
         IntArray a;
         int32_t w = 0, h = 0;
         ImageFileToIntArray(EngineString("ship.png"), w, h, a);
       },
       "picture: cannot load ship.png: " + unreadable},
      {"archived JPEG sprite", [] { LoadSprite(EngineString("photo.jpg"), 14); },
       "sprite: cannot load photo.jpg: " + archivedJpeg},
      {"archived JPEG background", [] { LoadBackgroundImage(EngineString("photo.jpg")); },
       "background picture: cannot load photo.jpg: " + archivedJpeg},
      {"archived JPEG fade picture", [] { CrossFadeToImage(EngineString("photo.jpg"), 0); },
       "background picture: cannot load photo.jpg: " + archivedJpeg},
      {"archived JPEG to an array", [] {
         IntArray a;
         int32_t w = 0, h = 0;
         ImageFileToIntArray(EngineString("photo.jpg"), w, h, a);
       },
       "picture: cannot load photo.jpg: " + archivedJpeg},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this, a failure already named by an earlier load could stay silent, and the captured
    // output would be empty.
    ForgetReportedFailures();
    // Starts the log afresh, so that the count below covers this case alone.
    RestartErrorLog();
    testing::internal::CaptureStderr();
    c.load();
    // The second load is the point of the test: standard error must still hold one line, while the
    // log must hold two.
    c.load();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), UserFailureLine(c.cause) + "\n");
    const std::string log = ReadFile(ErrorLogPath());
    size_t lines = 0;
    // Counts the matches; ++at moves past the start of the last one so that the search does not
    // find it again.
    for (size_t at = 0; (at = log.find(c.cause + "\n", at)) != std::string::npos; ++at) ++lines;
    EXPECT_EQ(lines, 2u) << log;
  }
  // Freeing a slot with an empty name is no failure; the archived JPEG's picture loads from disk.
  SaveImage("loose.jpg", FontImage(128, 64, kGenCells));
  testing::internal::CaptureStderr();
  LoadSprite(EngineString(""), 14);
  // An empty name gives this command error code 3, as CommandErrorCodes shows, yet it must not
  // print anything.
  LoadNormalMapSprite(EngineString(""), 14);
  // The same picture as the archived photo.jpg, which was refused above; read from a disk file it
  // must load at its full width of 128.
  LoadSprite(EngineString("loose.jpg"), 14);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(SpriteWidth(14), 128);
  ScreenObject->Sprites().DeleteSprite(14);
  // Leaves the run folder without these pictures for the tests that follow.
  for (const char* name : {"font16.png", "ship.png", "back.jpg", "loose.jpg"}) remove(name);
}

TEST_F(Fonts, IntArraysAndSprites) {
  IntArray pixels;
  // Each value holds red in the lowest byte and alpha in the highest: opaque red, green with alpha
  // 0, white with alpha 128, and an opaque mixed colour.
  const int32_t values[4] = {int32_t(0xFF0000FFu), 0x00FF00, int32_t(0x80FFFFFFu), int32_t(0xFF123456u)};
  IntArrayFromList(pixels, 4, values);
  // 3 x 1 needs three pixels and the array has four, so the size must match exactly and not merely
  // fit.
  EXPECT_FALSE(SpriteFromIntArray(pixels, 12, 3, 1)) << "size does not fit the array";
  ASSERT_TRUE(SpriteFromIntArray(pixels, 12, 2, 2));
  EXPECT_EQ(SpriteWidth(12), 2);
  DrawSprite(12, 30, 40);
  const Region r = Read(30, 40, 2, 2);
  EXPECT_EQ(r.At(30, 40), 0x0000FFu);  // opaque red
  EXPECT_EQ(r.At(31, 40), 0u);         // no alpha bits: transparent
  // The fourth value lands in column 1 of row 1, which shows that the array runs row by row from
  // the top.
  EXPECT_EQ(r.At(31, 41), 0x123456u);

  IntArray back;
  ASSERT_TRUE(SpriteToIntArray(back, 12));
  ASSERT_EQ(back.dim1, 4);
  ASSERT_EQ(back.capacity, 4);  // exactly the pixels
  // The values must come back bit for bit, including the green that has alpha 0 and so is
  // invisible when drawn.
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(uint32_t(back.data[i]), uint32_t(values[i])) << i;
  EXPECT_FALSE(SpriteToIntArray(back, 13)) << "empty sprite";

  IntArray file;
  int32_t w = 0, h = 0;
  ASSERT_TRUE(ImageFileToIntArray(EngineString("dot.bmp"), w, h, file));
  EXPECT_EQ(w, 4);
  EXPECT_EQ(h, 2);
  ASSERT_EQ(file.dim1, 8);
  for (int32_t i = 0; i < 8; ++i) {
    // Unsigned, so that the shift by 24 leaves the alpha byte alone and does not drag the sign bit
    // along.
    const uint32_t e = uint32_t(file.data[i]);
    if (i == 5) {
      EXPECT_EQ(e >> 24, 0u) << "the keyed pixel is transparent";
    } else {
      // Pixel 3 is 13, 60 and 200 with alpha 255, so 0xFFC83C0D.
      EXPECT_EQ(e, uint32_t(10 + i) | uint32_t(20 * i) << 8 | 200u << 16 | 0xFF000000u) << i;
    }
  }
  ScreenObject->Sprites().DeleteSprite(12);
}

TEST_F(Fonts, AlphaModes) {
  // The sign picks the mode. Below zero is ordinary blending with the size as alpha, above zero
  // adds to the picture with alpha held to 1 (3.0 becomes 1.0), and zero switches blending off.
  const struct {
    double value;
    bool blend;
    GLint dst;
    float alpha;
  } cases[] = {
      {-0.5, true, GL_ONE_MINUS_SRC_ALPHA, 0.5f},
      {3.0, true, GL_ONE, 1.0f},
      {0.25, true, GL_ONE, 0.25f},
      {0.0, false, 0, 1.0f},
  };
  for (const auto& k : cases) {
    SetAlphaMode(k.value);
    EXPECT_EQ(glIsEnabled(GL_BLEND) == GL_TRUE, k.blend) << k.value;
    EXPECT_FLOAT_EQ(ScreenObject->Drawing().Alpha(), k.alpha) << k.value;
    if (k.blend) {
      GLint src = 0, dst = 0;
      glGetIntegerv(GL_BLEND_SRC, &src);
      glGetIntegerv(GL_BLEND_DST, &dst);
      EXPECT_EQ(src, GL_SRC_ALPHA) << k.value;
      EXPECT_EQ(dst, k.dst) << k.value;
    }
  }
  // Translucent red over grey: within 1 of the blend.
  FillRect(0, 0, 10, 10, 0x808080);
  SetAlphaMode(-0.5);
  FillRect(0, 0, 10, 10, 0x0000FF);
  const uint32_t p = Read(5, 5, 1, 1).At(5, 5);
  // Red goes from 128 half way to 255, about 191; green falls from 128 to 64. The tolerance of 1
  // allows for rounding in the GL driver.
  EXPECT_NEAR(int(p & 255), 128 + (255 - 128) / 2, 1);
  EXPECT_NEAR(int((p >> 8) & 255), 64, 1);
  SetAlphaMode(0);
}

TEST_F(Fonts, ZoomedSpritesScaleAboutTheirCentre) {
  IntArray solid;
  DimIntArrayExact(solid, 32 * 32);
  for (int32_t i = 0; i < 32 * 32; ++i) solid.data[i] = int32_t(0xFF00FF00u);
  ASSERT_TRUE(SpriteFromIntArray(solid, 14, 32, 32));
  // At zoom 1 the sprite would cover 100 to 131, with its centre at 116. Doubled to 64 pixels
  // about that centre, it covers 116 - 32 = 84 up to, but not including, 148.
  DrawSpriteZoomed(14, 100, 100, 2.0, 2.0);
  ExpectRegion(
      Read(70, 70, 100, 100),
      [](int32_t x, int32_t y) -> uint32_t { return x >= 84 && x < 148 && y >= 84 && y < 148 ? 0x00FF00u : 0u; },
      "zoom 2");
  glClear(GL_COLOR_BUFFER_BIT);
  // At zoom 1 the position given is simply the top left corner, so the sprite covers x 10 to 41
  // and y 12 to 43.
  DrawSpriteZoomed(14, 10, 12, 1.0, 1.0);
  ExpectRegion(
      Read(0, 0, 60, 60),
      [](int32_t x, int32_t y) -> uint32_t { return x >= 10 && x < 42 && y >= 12 && y < 44 ? 0x00FF00u : 0u; },
      "zoom 1");
  ScreenObject->Sprites().DeleteSprite(14);
}

// A NaN or an infinity draws nothing; finite extremes draw what their bounded values draw
// (positions within 2^30, zooms within 16384, angles by their remainder of a turn).
TEST_F(Fonts, DrawingCommandsTakeEveryNumber) {
  IntArray solid;
  DimIntArrayExact(solid, 32 * 32);
  for (int32_t i = 0; i < 32 * 32; ++i) solid.data[i] = int32_t(0xFF00FF00u);
  ASSERT_TRUE(SpriteFromIntArray(solid, 14, 32, 32));
  // Cuts the 32 x 32 sprite into four 16 x 16 frames for the frame commands below; frames 0 and 1
  // are used as valid ones.
  SetSpriteFrameSize(14, 16, 16);
  const double nan = std::nan(""), inf = HUGE_VAL;
  // The product stays under 2^53, so adding 90 loses nothing. The case that adds 30 more must look
  // like a turn of 120 degrees.
  const double turnsAndAQuarter = 360.0 * 1099511627776.0 + 90.0;  // 2^40 turns, exact in a double
  // Draws an untextured green square with corners at a and b on both axes, so one bad argument
  // spoils several vertices at once.
  auto quad = [](double a, double b) {
    BeginPolygon(-1, 0);
    AddPolygonVertex(a, a, 0, 0, 0x00FF00);
    AddPolygonVertex(b, a, 0, 0, 0x00FF00);
    AddPolygonVertex(b, b, 0, 0, 0x00FF00);
    AddPolygonVertex(a, b, 0, 0, 0x00FF00);
    EndPolygon();
  };
  struct Case {
    const char* what;
    std::function<void()> draw;
    std::function<void()> same;  // what it must look like; null: nothing at all
  } cases[] = {
      {"zoom NaN", [&] { DrawSpriteZoomed(14, 100, 100, nan, 1.0); }, nullptr},
      {"zoom infinite", [&] { DrawSpriteZoomed(14, 100, 100, 2.0, inf); }, nullptr},
      {"zoom minus infinity", [&] { DrawSpriteZoomed(14, 100, 100, -inf, -inf); }, nullptr},
      {"huge zoom covers the screen", [] { DrawSpriteZoomed(14, 100, 100, 1e300, 1e300); },
       [] { FillRect(0, 0, 640, 480, 0x00FF00); }},
      {"roto-zoom NaN angle", [&] { DrawSpriteRotoZoom(14, 100, 100, nan, 1.0); }, nullptr},
      {"roto-zoom infinite angle", [&] { DrawSpriteRotoZoom(14, 100, 100, inf, 1.0); }, nullptr},
      {"roto-zoom NaN zoom", [&] { DrawSpriteRotoZoom(14, 100, 100, 30.0, nan); }, nullptr},
      {"rotated NaN", [&] { DrawSpriteRotated(14, 100, 100, nan); }, nullptr},
      {"a huge angle turns by what is left of it", [&] { DrawSpriteRotated(14, 100, 100, turnsAndAQuarter + 30.0); },
       [] { DrawSpriteRotated(14, 100, 100, 120.0); }},
      {"huge roto-zoom covers the screen", [] { DrawSpriteRotoZoom(14, 300, 200, 0.0, 1e30); },
       [] { FillRect(0, 0, 640, 480, 0x00FF00); }},
      {"frame roto-zoom NaN angle", [&] { DrawSpriteFrameRotoZoom(14, 1, 100, 100, nan, 1.0); }, nullptr},
      {"frame roto-zoom infinite zoom", [&] { DrawSpriteFrameRotoZoom(14, 1, 100, 100, 0.0, inf); }, nullptr},
      {"negative frame", [] { DrawSpriteFrame(14, -1, 100, 100); }, nullptr},
      {"negative frame, turned", [] { DrawSpriteFrameRotoZoom(14, -3, 100, 100, 0.0, 1.0); }, nullptr},
      {"negative frame, stretched", [] { DrawSpriteFrameStretched(14, INT32_MIN, 100, 100, 20, 20); }, nullptr},
      {"sprite at the far right", [] { DrawSprite(14, INT32_MAX, 100); }, nullptr},
      {"sprite at the far bottom", [] { DrawSprite(14, 100, INT32_MAX); }, nullptr},
      {"frame at the far right", [] { DrawSpriteFrame(14, 0, INT32_MAX, 100); }, nullptr},
      {"turned sprite at the far right", [] { DrawSpriteRotoZoom(14, INT32_MAX, 100, 0.0, 1.0); }, nullptr},
      {"turned frame at the far bottom", [] { DrawSpriteFrameRotoZoom(14, 0, 100, INT32_MAX, 0.0, 1.0); }, nullptr},
      {"text at NaN", [&] { PrintText(EngineString("AB"), nan, 10, 0); }, nullptr},
      {"text at infinity", [&] { PrintText(EngineString("AB"), 10, inf, 1); }, nullptr},
      {"text far away", [] { PrintText(EngineString("AB"), -1e300, 1e300, 0); }, nullptr},
      {"polygon with a NaN vertex", [&] {
         BeginPolygon(-1, 0);
         AddPolygonVertex(10, 10, 0, 0, 0x00FF00);
         AddPolygonVertex(200, 10, 0, 0, 0x00FF00);
         AddPolygonVertex(nan, 200, 0, 0, 0x00FF00);
         EndPolygon();
         // The repeated EndPolygon, with no new BeginPolygon before it, must draw nothing either.
         EndPolygon();
       },
       nullptr},
      {"polygon with an infinite texture coordinate", [&] {
         BeginPolygon(-1, 1);
         AddPolygonVertex(10, 10, 0, 0, 0x00FF00);
         AddPolygonVertex(200, 10, inf, 0, 0x00FF00);
         AddPolygonVertex(10, 200, 0, 0, 0x00FF00);
         EndPolygon();
       },
       nullptr},
      {"the next polygon draws again", [&] {
         // The polygon with NaN comes first and must not leave a state that spoils the valid one,
         // whose square covers pixels 20 to 39.
         quad(nan, 40);
         quad(20, 40);
       },
       [] { FillRect(20, 20, 20, 20, 0x00FF00); }},
      {"a huge polygon covers the screen", [&] { quad(-1e30, 1e30); }, [] { FillRect(0, 0, 640, 480, 0x00FF00); }},
  };
  // The case and its reference are drawn one after the other on a cleared screen and compared over
  // the whole window, so a stray pixel anywhere counts.
  for (const Case& c : cases) {
    glClear(GL_COLOR_BUFFER_BIT);
    c.draw();
    const Region got = Read(0, 0, kW, kH);
    glClear(GL_COLOR_BUFFER_BIT);
    // With no reference to draw, the screen stays cleared and the wanted picture is black
    // throughout.
    if (c.same) c.same();
    const Region want = Read(0, 0, kW, kH);
    ExpectRegion(got, [&](int32_t x, int32_t y) { return want.At(x, y); }, c.what);
  }
  glClear(GL_COLOR_BUFFER_BIT);
  ScreenObject->Sprites().DeleteSprite(14);
}

TEST_F(Fonts, ScreenViewportAndTiming) {
  int32_t w = 0, h = 0;
  // Set directly in the context, and not through SetOrientation, to check that GetScreenSize swaps
  // width and height by itself.
  ScreenObject->Context().orientation = 1;
  GetScreenSize(w, h);
  EXPECT_EQ(w, 480);
  EXPECT_EQ(h, 640);
  const struct {
    int32_t asked, got, vw, vh;
  } turns[] = {{7, 3, 480, 640}, {-2, 0, 640, 480}, {2, 2, 640, 480}};
  for (const auto& k : turns) {
    // A small viewport is set first, so the checks show that SetOrientation puts back one covering
    // the whole turned screen.
    SetViewport(10, 10, 20, 20);
    SetOrientation(k.asked);
    EXPECT_EQ(GetOrientation(), k.got) << k.asked;
    // Starting values that no correct result has, so a call that writes nothing fails the checks.
    int32_t x = -1, y = -1, vw = 0, vh = 0;
    GetViewport(x, y, vw, vh);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(vw, k.vw) << k.asked;
    EXPECT_EQ(vh, k.vh) << k.asked;
  }
  SetOrientation(0);
  double dw = 0, dh = 0;
  GetScreenSizeNumbers(dw, dh);
  EXPECT_EQ(dw, 640.0);
  EXPECT_EQ(dh, 480.0);

  // The fraction is cut off, not rounded: 30.9 counts as 30 frames per second.
  LimitFrameRate(30.9);
  EXPECT_EQ(ScreenObject->Window().FramePeriod(), FramePeriodForRate(30));
  LimitFrameRate(0);
  // A rate of 0 still leaves a frame period, of 2.0.
  EXPECT_EQ(ScreenObject->Window().FramePeriod(), 2.0);
  LimitFrameRate(60);
  // Equal stamps would give a duration of 0; the result must be 1.0. Afterwards 1267 - 1234 gives
  // 33.
  FrameStamp = PreviousFrameStamp = 1234.0;
  EXPECT_EQ(FrameDuration(), 1.0);
  FrameStamp = 1267.0;
  EXPECT_EQ(FrameDuration(), 33.0);

  // -1 switches the automatic clearing off, and setting a real colour switches it on again.
  SetClearColour(-1);
  EXPECT_EQ(ScreenObject->Drawing().AutoClear(), 0);
  SetClearColour(0x102030);
  EXPECT_EQ(ScreenObject->Drawing().AutoClear(), 1);
  EXPECT_FALSE(IsFullscreen());
}

}  // namespace

// InitGoogleTest comes first because it takes its own options out of argv. GoogleTest owns the
// GlWindow from here on and deletes it, so it must not be deleted here.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new GlWindow);
  return RUN_ALL_TESTS();
}
