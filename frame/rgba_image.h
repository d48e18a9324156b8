// The one in-memory picture every loader and saver goes through: 8-bit R, G, B, A per
// pixel, top row first. Plain record; the owner frees the pixels with ReleaseImage.
#pragma once
#include <cstdint>

struct RgbaImage {
  uint8_t hasAlpha = 1;  // 0 when the source had no alpha channel of its own
  int32_t width = 0;
  int32_t height = 0;
  uint8_t* pixels = nullptr;  // width x height x 4 bytes
  int32_t capacity = 0;       // bytes allocated for pixels
};

// Pixels of this colour value (R | G << 8 | B << 16) are keyed out; -1 keys nothing.
constexpr int32_t kNoColourKey = -1;

// Makes room for w x h pixels and zero-fills them. A buffer too small is replaced by one of
// exactly w x h x 4 bytes, which also puts hasAlpha back to 1. False (image unchanged) for
// negative sides, for buffers the capacity field cannot describe and when memory runs out.
bool ResizeImage(RgbaImage& image, int32_t w, int32_t h);
// Frees the pixels and returns the record to its fresh state.
void ReleaseImage(RgbaImage& image);

// Fully transparent pixels take the mean colour of their solid neighbours (border pixels
// never count as neighbours), so filtering does not pull the key colour into edges.
void BleedColourKeyedPixels(RgbaImage& image);
// Replaces the pixels by a normal map of the blue channel taken as height (edges wrap).
void MakeNormalMap(RgbaImage& image);
// Every pixel becomes a 2 x 2 block.
void DoubleImageSize(RgbaImage& image);
