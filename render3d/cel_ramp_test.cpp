/*
 * Checks the ramp's sizing, sampling, tinting and replacement on plain buffers, without making a
 * texture. Expected texels follow truncating integer division, so rounding to nearest would fail.
 * CelRamp is shared by the whole process, so tests that need the default clear it first.
 */
#include "render3d/cel_ramp.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(CelRamp, RowsAndWidth) {
  const struct {
    int32_t palette, rows;
  } rows[] = {{0, 1}, {1, 1}, {2, 2}, {5, 8}, {9, 16}, {16384, 16384}, {16385, 16385}, {20000, 20000}};
  for (const auto& c : rows) EXPECT_EQ(CelTextureRows(c.palette), c.rows) << c.palette;
  // 17 bytes need 68 texels and so take 128; 200 would need 800 but stop at 512.
  const struct {
    int32_t ramp, width;
  } widths[] = {{0, 64}, {1, 64}, {16, 64}, {17, 128}, {32, 128}, {33, 256}, {200, 512}, {5000, 512}};
  for (const auto& c : widths) EXPECT_EQ(CelTextureWidth(c.ramp), c.width) << c.ramp;
}

TEST(CelRamp, DefaultRampTexels) {
  CelRampStaticInit(false);
  EnsureCelRamp();
  ASSERT_EQ(CelRamp.count, 16);
  const uint32_t palette[5] = {0xFFFFFFFFu, 0xFFFFFF, 0x0000FF, 0x00FF00, 0x123456};
  const int32_t w = CelTextureWidth(CelRamp.count), h = CelTextureRows(5);
  ASSERT_EQ(w, 64);
  ASSERT_EQ(h, 8);
  for (bool bgra : {false, true}) {
    std::vector<uint8_t> t(size_t(w) * h * 4);
    CelTexels(palette, 5, CelRamp.data, CelRamp.count, w, h, bgra, t.data());
    // Undoes the byte swap, so one table of expected colours serves both orders.
    auto px = [&](int r, int x) {
      const uint8_t* p = &t[(size_t(r) * w + x) * 4];
      return bgra ? std::vector<int>{p[2], p[1], p[0], p[3]} : std::vector<int>{p[0], p[1], p[2], p[3]};
    };
    // With 4 columns per ramp byte, column 10 reads byte 2, which is 160: 0x123456 gives 86 * 160
    // / 255 = 53 for red. Rows 5 and 7 lie past the palette and repeat entry 0.
    const struct {
      int row, column;
      std::vector<int> rgba;
    } cases[] = {
        {1, 0, {100, 100, 100, 255}}, {1, 3, {100, 100, 100, 255}},  {1, 28, {207, 207, 207, 255}},
        {1, 31, {207, 207, 207, 255}}, {1, 32, {255, 255, 255, 255}}, {1, 63, {255, 255, 255, 255}},
        {1, 4, {160, 160, 160, 255}},  {2, 10, {160, 0, 0, 255}},     {3, 10, {0, 160, 0, 255}},
        {4, 10, {53, 32, 11, 255}},    {0, 10, {160, 160, 160, 255}}, {5, 0, {100, 100, 100, 255}},
        {7, 40, {255, 255, 255, 255}},
    };
    for (const auto& c : cases) EXPECT_EQ(px(c.row, c.column), c.rgba) << c.row << "," << c.column << " bgra " << bgra;
  }
}

TEST(CelRamp, LongRampSamplesByColumn) {
  std::vector<uint8_t> ramp(200);
  // Each byte equals its index and white leaves it unchanged, so a texel tells which byte was
  // sampled: column 300 gives 117.
  for (int i = 0; i < 200; ++i) ramp[i] = uint8_t(i);
  const uint32_t white = 0xFFFFFF;
  std::vector<uint8_t> t(512 * 4);
  CelTexels(&white, 1, ramp.data(), 200, 512, 1, false, t.data());
  for (int x : {0, 1, 3, 300, 511}) EXPECT_EQ(t[size_t(x) * 4], x * 200 / 512) << x;
}

TEST(CelRamp, EmptyPaletteGivesOneGreyRow) {
  const uint8_t ramp[1] = {77};
  uint8_t t[64 * 4];
  // With a count of 0 the null palette is not read.
  CelTexels(nullptr, 0, ramp, 1, 64, 1, false, t);
  EXPECT_EQ(t[0], 77);
  EXPECT_EQ(t[1], 77);
  EXPECT_EQ(t[2], 77);
}

TEST(CelRamp, ReplacementAndDefault) {
  const uint8_t bytes[3] = {1, 2, 3};
  ReplaceCelRamp(bytes, 3);
  ASSERT_EQ(CelRamp.count, 3);
  EXPECT_EQ(CelRamp[2], 3);
  EnsureCelRamp();  // a ramp that is set stays
  EXPECT_EQ(CelRamp.count, 3);
  ReplaceCelRamp(bytes, 0);
  ASSERT_EQ(CelRamp.count, 1);
  EXPECT_EQ(CelRamp[0], 255);
  // Without this the single 255 would stay and the default would not load.
  CelRampStaticInit(false);
  EnsureCelRamp();
  EXPECT_EQ(CelRamp.count, 16);
  EXPECT_EQ(CelRamp[7], 207);
}

}  // namespace
