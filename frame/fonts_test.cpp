// Font metrics, the built-in font image and the record-only font queries (no GL needed).
#include "frame/fonts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "frame/rgba_image.h"
#include "frame/screen_parts_testsupport.h"

namespace {

struct Image {
  RgbaImage image;
  Image(int32_t w, int32_t h) { EXPECT_TRUE(ResizeImage(image, w, h)); }
  ~Image() { ReleaseImage(image); }
  void Set(int32_t x, int32_t y, uint8_t a, uint8_t rgb = 255) {
    uint8_t* p = image.pixels + (size_t(y) * image.width + x) * 4;
    p[0] = p[1] = p[2] = rgb;
    p[3] = a;
  }
  // Ink in cell columns [from, to] of character c, in one row of its cell.
  void Ink(int32_t c, int32_t cellW, int32_t cellH, int32_t from, int32_t to, int32_t row = 0) {
    for (int32_t x = from; x <= to; ++x) Set((c % 16) * cellW + x, (c / 16) * cellH + row, 255);
  }
  const uint8_t* At(int32_t x, int32_t y) const { return image.pixels + (size_t(y) * image.width + x) * 4; }
};

TEST(GlyphMetrics, InkColumnsGiveLeftAndAdvance) {
  const struct {
    int32_t from, to;  // ink columns of an 8-pixel cell; from -1 for none
    int left, width;
  } cases[] = {
      {2, 4, 2, 4},   // three ink columns plus one of spacing
      {5, 7, 5, 3},   // ink reaching the last column gets no spacing
      {0, 0, 0, 2},   // a single column at the left edge
      {0, 7, 0, 8},   // the whole cell
      {3, 6, 3, 5},   // ends one short of the edge: spacing fits
      {-1, -1, 0, 8}, // empty cell: the cell width
  };
  for (const auto& k : cases) {
    Image font(128, 64);
    const int32_t c = 'A';
    if (k.from >= 0) font.Ink(c, 8, 8, k.from, k.to, 3);
    GlyphMetrics m[256] = {};
    ComputeGlyphMetrics(font.image, 128, m);
    EXPECT_EQ(m[c].left, k.left) << k.from << ".." << k.to;
    EXPECT_EQ(m[c].width, k.width) << k.from << ".." << k.to;
    const float cellLeft = float((c % 16) * 8);
    EXPECT_FLOAT_EQ(m[c].u0, (cellLeft + float(k.left)) / 128.0f);
    EXPECT_FLOAT_EQ(m[c].u1, (cellLeft + float(k.left + k.width)) / 128.0f);
  }
}

TEST(GlyphMetrics, OnlyAlphaCountsAsInk) {
  Image font(128, 64);
  // Bright but fully transparent pixels in columns 0 and 1; faint ink in column 4.
  font.Set(('B' % 16) * 8 + 0, ('B' / 16) * 8 + 2, 0, 255);
  font.Set(('B' % 16) * 8 + 1, ('B' / 16) * 8 + 2, 0, 255);
  font.Set(('B' % 16) * 8 + 4, ('B' / 16) * 8 + 7, 1, 0);
  GlyphMetrics m[256] = {};
  ComputeGlyphMetrics(font.image, 128, m);
  EXPECT_EQ(m['B'].left, 4);
  EXPECT_EQ(m['B'].width, 2);
}

TEST(GlyphMetrics, GridFollowsTheImageShape) {
  const struct {
    int32_t w, h;
    int32_t cellW, cellH;
    bool copiesUpperHalf;  // 128 characters: 128 to 255 repeat 0 to 127
  } cases[] = {
      {256, 128, 16, 16, true},
      {256, 256, 16, 32, true},  // square: still 8 rows
      {128, 256, 8, 16, false},  // narrower than tall: 16 rows, 256 characters
  };
  for (const auto& k : cases) {
    Image font(k.w, k.h);
    // 'H' (72) has ink in columns 1..2 of the last row of its cell; character 200 (row 12,
    // column 8) exists only in a 256-character grid and has ink in column 0.
    font.Ink(72, k.cellW, k.cellH, 1, 2, k.cellH - 1);
    if (!k.copiesUpperHalf) font.Ink(200, k.cellW, k.cellH, 0, 0, k.cellH - 1);
    GlyphMetrics m[256] = {};
    const int32_t tw = k.w;
    ComputeGlyphMetrics(font.image, tw, m);
    EXPECT_EQ(m[72].left, 1) << k.w << "x" << k.h;
    EXPECT_EQ(m[72].width, 3) << k.w << "x" << k.h;
    if (k.copiesUpperHalf) {
      EXPECT_EQ(m[200].left, m[72].left);
      EXPECT_EQ(m[200].width, m[72].width);
      EXPECT_EQ(m[200].u0, m[72].u0);
      EXPECT_EQ(m[200].u1, m[72].u1);
    } else {
      EXPECT_EQ(m[200].left, 0);
      EXPECT_EQ(m[200].width, 2);
      EXPECT_FLOAT_EQ(m[200].u0, float(8 * k.cellW) / float(tw));
    }
    EXPECT_EQ(m[1].width, k.cellW) << "empty cell";
  }
}

TEST(GlyphMetrics, SpaceTakesTheAdvanceOfJ) {
  Image font(128, 64);
  font.Ink('j', 8, 8, 2, 3, 4);  // left 2, width 3
  font.Ink(' ', 8, 8, 1, 1, 4);  // the space's own cell has ink too: overruled
  GlyphMetrics m[256] = {};
  ComputeGlyphMetrics(font.image, 128, m);
  EXPECT_EQ(m['j'].width, 3);
  EXPECT_EQ(m[' '].width, 3);
  EXPECT_EQ(m[' '].left, 1);  // its own left is kept
  EXPECT_FLOAT_EQ(m[' '].u0, 0.0f);
  EXPECT_FLOAT_EQ(m[' '].u1, m['j'].u1 - m['j'].u0);
  // The copy for character 160 was taken before the rule.
  EXPECT_EQ(m[160].width, 2);
  EXPECT_FLOAT_EQ(m[160].u0, 1.0f / 128.0f);  // the space's cell is the first of its row
}

TEST(GlyphMetrics, ByteOneSixtyIsMeasuredAsTheSpaceItDraws) {
  Image font(128, 64);
  font.Ink('j', 8, 8, 2, 3, 4);
  font.Ink(' ', 8, 8, 1, 1, 4);
  auto screen = std::make_unique<FontsAlone>();
  GlyphMetrics metrics[256] = {};
  ComputeGlyphMetrics(font.image, 128, metrics);
  screen->fonts.SetGlyphMetrics(2, metrics);
  screen->sprites.SetSpriteSize(kFirstFontSprite + 2, 128, 64);
  // A 128-character font draws byte 160 as character 32, which took the advance of "j".
  EXPECT_EQ(screen->fonts.TextWidth(2, " ", true), 3);
  EXPECT_EQ(screen->fonts.TextWidth(2, "\xa0", true), 3);
  EXPECT_EQ(screen->fonts.TextWidth(2, "a\xa0 ", true), screen->fonts.TextWidth(2, "a  ", true));
}

TEST(BuiltinFont, GlyphsSitInCellRowsTwoToSeven) {
  RgbaImage image;
  ASSERT_TRUE(MakeBuiltinFontImage(image));
  ASSERT_EQ(image.width, 128);
  ASSERT_EQ(image.height, 64);
  auto at = [&](int32_t x, int32_t y) { return image.pixels + (size_t(y) * 128 + x) * 4; };
  // Cell rows 0 and 1 (characters 0 to 31) and every cell's column 7 stay transparent.
  for (int32_t y = 0; y < 64; ++y)
    for (int32_t x = 0; x < 128; ++x) {
      if (y < 16 || x % 8 == 7) {
        ASSERT_EQ(at(x, y)[3], 0) << x << "," << y;
      }
    }
  // "!" is glyph column 2 with rows 1..3 and 5 inked; its cell is at (8, 16).
  const int32_t bx = 8, by = 16;
  for (int32_t row : {1, 2, 3}) EXPECT_EQ(at(bx + 3, by + 1 + row)[0], 255) << row;
  EXPECT_EQ(at(bx + 3, by + 1 + 5)[0], 255);
  // Row 4 of the glyph is the gap: outlined from above and below. Row 0 is outlined too.
  const uint8_t outline[4] = {8, 8, 8, 255};
  EXPECT_EQ(memcmp(at(bx + 3, by + 1 + 4), outline, 4), 0);
  EXPECT_EQ(memcmp(at(bx + 3, by + 1), outline, 4), 0);
  EXPECT_EQ(memcmp(at(bx + 2, by + 3), outline, 4), 0);  // left of the ink
  EXPECT_EQ(memcmp(at(bx + 4, by + 3), outline, 4), 0);  // right of it
  EXPECT_EQ(at(bx + 1, by + 3)[3], 0);                    // two away: nothing
  EXPECT_EQ(at(bx + 2, by + 1)[3], 0);                    // diagonal: nothing
  // The space is empty; DEL (127) is a full frame whose cell edge is outline.
  for (int32_t y = 16; y < 24; ++y)
    for (int32_t x = 0; x < 8; ++x) EXPECT_EQ(at(x, y)[3], 0);
  const int32_t dx = 15 * 8, dy = 16 + 5 * 8;
  EXPECT_EQ(at(dx + 1, dy + 1)[0], 255);
  EXPECT_EQ(at(dx + 5, dy + 6)[0], 255);
  EXPECT_EQ(at(dx + 0, dy + 0)[3], 0);  // the cell corner touches the frame only diagonally
  EXPECT_EQ(memcmp(at(dx + 6, dy + 3), outline, 4), 0);
  EXPECT_EQ(memcmp(at(dx + 3, dy + 7), outline, 4), 0);
  ReleaseImage(image);
}

TEST(BuiltinFont, EveryGlyphBitLandsOnItsPixel) {
  RgbaImage image;
  ASSERT_TRUE(MakeBuiltinFontImage(image));
  for (int32_t c = 32; c < 128; ++c) {
    const int32_t left = (c % 16) * 8, top = (c / 16) * 8;
    for (int32_t row = 0; row < 6; ++row)
      for (int32_t col = 0; col < 5; ++col) {
        const bool ink = (kBuiltinGlyphs[c - 32] >> (5 * row + col)) & 1u;
        const uint8_t* p = image.pixels + (size_t(top + 1 + row) * 128 + size_t(left + 1 + col)) * 4;
        ASSERT_EQ(p[0] == 255 && p[3] == 255, ink) << c << " " << row << "," << col;
      }
  }
  ReleaseImage(image);
}

class FontRecords : public ::testing::Test {
 protected:
  std::unique_ptr<FontsAlone> screen = std::make_unique<FontsAlone>();
  GlyphMetrics metrics[256] = {};
  void Font(int32_t f, int16_t w, int16_t h) { screen->sprites.SetSpriteSize(kFirstFontSprite + f, w, h); }
  // The metrics set so far go to font f.
  void Metrics(int32_t f) { screen->fonts.SetGlyphMetrics(f, metrics); }
};

TEST_F(FontRecords, FixedWidthIsCellsTimesCharacters) {
  Font(1, 256, 128);
  EXPECT_EQ(screen->fonts.TextWidth(1, "ab", false), 32);
  Font(2, 128, 64);
  EXPECT_EQ(screen->fonts.TextWidth(2, "hello", false), 40);
  EXPECT_EQ(screen->fonts.TextWidth(2, "", false), 0);
}

TEST_F(FontRecords, ProportionalWidthSumsTheMetrics) {
  Font(1, 128, 64);
  metrics['i'].width = 2;
  metrics['W'].width = 7;
  metrics['H'].width = 5;
  metrics[200].width = 9;
  Metrics(1);
  EXPECT_EQ(screen->fonts.TextWidth(1, "iWi", true), 11);
  // Byte 200 is drawn as character 72 of a 128-character font: measured as that glyph.
  EXPECT_EQ(screen->fonts.TextWidth(1, "\xc8", true), 5);
  // Byte 128 is character 0 of a 128-character font: measuring ends there, as drawing does.
  EXPECT_EQ(screen->fonts.TextWidth(1, "i\x80W", true), 2);
  EXPECT_EQ(screen->fonts.TextWidth(1, "i\x80W", false), 8);
  // A 256-character font has a character 128.
  Font(3, 128, 256);
  metrics['i'].width = 2;
  metrics[128].width = 4;
  Metrics(3);
  EXPECT_EQ(screen->fonts.TextWidth(3, "i\x80i", true), 8);
}

TEST_F(FontRecords, CellSizeFollowsTheGrid) {
  const struct {
    int16_t w, h;
    int32_t cw, ch;
  } cases[] = {{128, 64, 8, 8}, {256, 128, 16, 16}, {256, 256, 16, 32}, {128, 256, 8, 16}, {0, 0, 0, 0}};
  for (const auto& k : cases) {
    Font(4, k.w, k.h);
    int32_t cw = -1, ch = -1;
    screen->fonts.GetFontCellSize(4, cw, ch);
    EXPECT_EQ(cw, k.cw) << k.w << "x" << k.h;
    EXPECT_EQ(ch, k.ch) << k.w << "x" << k.h;
  }
}

TEST_F(FontRecords, FreeFontIsTheHighestUnused) {
  EXPECT_EQ(screen->fonts.FindFreeFont(), 31);
  Font(0, 128, 64);
  EXPECT_EQ(screen->fonts.FindFreeFont(), 31);
  Font(31, 128, 64);
  Font(30, 15, 64);  // narrower than 16 pixels: no cells, still free
  EXPECT_EQ(screen->fonts.FindFreeFont(), 30);
  for (int32_t f = 0; f < kFontCount; ++f) Font(f, 16, 8);
  EXPECT_EQ(screen->fonts.FindFreeFont(), -1);
}

TEST_F(FontRecords, FontNumbersOutsideTheTableAreIgnored) {
  for (int32_t f : {-1, 32, 1 << 30}) {
    EXPECT_EQ(screen->fonts.TextWidth(f, "ab", false), 0);
    int32_t w = 5, h = 5;
    screen->fonts.GetFontCellSize(f, w, h);
    EXPECT_EQ(w, 0);
    EXPECT_FALSE(screen->fonts.LoadFont(f, "x.png"));
  }
}


TEST(FontsGl, BuiltinFontIsMadeInPlaceAndDrawsSixVerticesACharacter) {
  RecordingGlInPlace gl;
  auto screen = std::make_unique<FontsAlone>();
  screen->fonts.MakeBuiltinFont(0);
  const SpriteRecord& r = screen->sprites.Record(kFirstFontSprite);
  ASSERT_NE(r.texture, 0u);
  EXPECT_EQ(r.width, 128);
  EXPECT_EQ(r.height, 64);
  EXPECT_FLOAT_EQ(r.uMax, 1.0f);
  EXPECT_EQ(screen->fonts.TextWidth(0, "ab", true), 16);
  const uint32_t texture = r.texture;
  screen->fonts.MakeBuiltinFont(0);  // again: the same texture name takes the picture
  EXPECT_EQ(screen->sprites.Record(kFirstFontSprite).texture, texture);
  EXPECT_EQ(screen->sprites.Record(kFirstFontSprite).width, 128);
  screen->drawing.SetAlpha(1.0f);
  ClearRecordedGlCalls();
  screen->fonts.PrintText(0, "abc", 0, 0, 0, false);
  FlushDrawing();
  const std::vector<RecordedGlCall> draws = RecordedCallsNamed("glDrawArrays");
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].args[2], 18);
  EXPECT_EQ(RecordedUnitTexture(0), texture);
}

}  // namespace
