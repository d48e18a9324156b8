#include "frame/rgba_image.h"

#include <cstring>

#include <gtest/gtest.h>

namespace {

uint8_t* At(RgbaImage& image, int c, int r) { return image.pixels + (r * image.width + c) * 4; }

void Set(RgbaImage& image, int c, int r, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha) {
  uint8_t* p = At(image, c, r);
  p[0] = red;
  p[1] = green;
  p[2] = blue;
  p[3] = alpha;
}

TEST(RgbaImage, ResizeKeepsALargeEnoughBufferAndZeroFills) {
  RgbaImage image;
  EXPECT_EQ(image.hasAlpha, 1);
  ASSERT_TRUE(ResizeImage(image, 4, 3));
  EXPECT_EQ(image.capacity, 48);
  memset(image.pixels, 0xAB, 48);
  image.hasAlpha = 0;
  uint8_t* buffer = image.pixels;
  ASSERT_TRUE(ResizeImage(image, 2, 5));  // 40 bytes fit: same buffer, hasAlpha as it was
  EXPECT_EQ(image.pixels, buffer);
  EXPECT_EQ(image.capacity, 48);
  EXPECT_EQ(image.width, 2);
  EXPECT_EQ(image.height, 5);
  EXPECT_EQ(image.hasAlpha, 0);
  for (int i = 0; i < 40; ++i) ASSERT_EQ(image.pixels[i], 0) << i;
  ASSERT_TRUE(ResizeImage(image, 5, 5));  // grows: new buffer of exactly 100 bytes, fresh hasAlpha
  EXPECT_EQ(image.capacity, 100);
  EXPECT_EQ(image.hasAlpha, 1);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(image.pixels[i], 0) << i;
  // Sizes the capacity field cannot hold are refused and leave the image as it was.
  EXPECT_FALSE(ResizeImage(image, 32767, 32767));
  EXPECT_FALSE(ResizeImage(image, -1, 4));
  EXPECT_EQ(image.width, 5);
  EXPECT_EQ(image.capacity, 100);
  ReleaseImage(image);
  EXPECT_EQ(image.pixels, nullptr);
  EXPECT_EQ(image.capacity, 0);
  EXPECT_EQ(image.width, 0);
  EXPECT_EQ(image.hasAlpha, 1);
}

TEST(BleedColourKeyedPixels, AveragesSolidInteriorNeighbours) {
  RgbaImage image;
  ASSERT_TRUE(ResizeImage(image, 5, 5));
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 5; ++c) Set(image, c, r, 200, 200, 200, 255);  // solid border everywhere
  // Interior: (1,1) and (2,1) transparent; (1,2)=10/20/30, (2,2)=11/0/255, (3,2)=0/100/0 solid.
  Set(image, 1, 1, 9, 9, 9, 0);
  Set(image, 2, 1, 9, 9, 9, 0);
  Set(image, 3, 1, 50, 60, 70, 255);
  Set(image, 1, 2, 10, 20, 30, 255);
  Set(image, 2, 2, 11, 0, 255, 255);
  Set(image, 3, 2, 0, 100, 0, 255);
  for (int c = 1; c < 4; ++c) Set(image, c, 3, 1, 1, 1, 0);
  // (0,0): a corner whose only solid neighbours lie on the border.
  Set(image, 0, 0, 77, 77, 77, 0);
  BleedColourKeyedPixels(image);
  // (1,1): solid interior neighbours (1,2), (2,2); (2,1) is transparent; border ones do not count.
  EXPECT_EQ(0, memcmp(At(image, 1, 1), "\x0a\x0a\x8e\x00", 4));  // (10+11)/2, (20+0)/2, (30+255)/2
  // (2,1): neighbours (3,1), (1,2), (2,2), (3,2); (1,1) became no neighbour by being filled.
  const uint8_t* p = At(image, 2, 1);
  EXPECT_EQ(p[0], (50 + 10 + 11 + 0) / 4);
  EXPECT_EQ(p[1], (60 + 20 + 0 + 100) / 4);
  EXPECT_EQ(p[2], (70 + 30 + 255 + 0) / 4);
  EXPECT_EQ(p[3], 0);
  EXPECT_EQ(0, memcmp(At(image, 0, 0), "\0\0\0\0", 4));
  // Solid pixels stay as they were.
  EXPECT_EQ(0, memcmp(At(image, 2, 2), "\x0b\x00\xff\xff", 4));
  ReleaseImage(image);
}

TEST(MakeNormalMap, FlatSlopedAndWrappedHeights) {
  RgbaImage image;
  ASSERT_TRUE(ResizeImage(image, 4, 3));
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) Set(image, c, r, 1, 2, 0, uint8_t(10 * (r * 4 + c)));
  Set(image, 0, 1, 1, 2, 255, 33);  // one raised pixel in column 0, row 1
  MakeNormalMap(image);
  // Far from the raised pixel (column 2): flat.
  EXPECT_EQ(0, memcmp(At(image, 2, 1), "\x7f\x7f\xff", 3));
  // Right of it, h(-1, 0) = 1 only: gx = 2, gy = 0, s = 1/sqrt(5).
  EXPECT_EQ(0, memcmp(At(image, 1, 1), "\xf1\x7f\xb8", 3));
  // Column 3 sees it through the wrap as h(+1, 0): gx = -2.
  EXPECT_EQ(0, memcmp(At(image, 3, 1), "\x0d\x7f\xb8", 3));
  // Row 2 has it at h(0, -1) (the row stored before): gy = -2; row 0 has it at h(0, +1).
  EXPECT_EQ(0, memcmp(At(image, 0, 2), "\x7f\x0d\xb8", 3));
  EXPECT_EQ(0, memcmp(At(image, 0, 0), "\x7f\xf1\xb8", 3));
  // Alpha is copied.
  EXPECT_EQ(At(image, 0, 1)[3], 33);
  EXPECT_EQ(At(image, 3, 2)[3], 110);
  ReleaseImage(image);
}

TEST(DoubleImageSize, EveryPixelBecomesABlock) {
  RgbaImage image;
  ASSERT_TRUE(ResizeImage(image, 2, 1));
  Set(image, 0, 0, 1, 2, 3, 4);
  Set(image, 1, 0, 5, 6, 7, 8);
  image.hasAlpha = 0;
  DoubleImageSize(image);
  ASSERT_EQ(image.width, 4);
  ASSERT_EQ(image.height, 2);
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(0, memcmp(At(image, c, r), c < 2 ? "\1\2\3\4" : "\5\6\7\x08", 4)) << c << r;
  EXPECT_EQ(image.hasAlpha, 0);
  ReleaseImage(image);
}

}  // namespace
