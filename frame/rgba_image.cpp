/*
 * Sizes, frees and transforms RgbaImage records in place, on buffers from malloc. The colour bleed
 * writes into the existing buffer, the normal map swaps in a new one and doubling goes through
 * ResizeImage, so a pixel pointer taken before a call may be stale after it. The transforms leave
 * the image as it was when it has no pixels or memory runs out.
 */
#include "frame/rgba_image.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

bool ResizeImage(RgbaImage& image, int32_t w, int32_t h) {
  if (w < 0 || h < 0) return false;
  int64_t bytes = int64_t(w) * h * 4;
  if (bytes > INT32_MAX) return false;
  // A 4 x 3 image owns 48 bytes; 2 x 5 needs 40 and keeps that buffer.
  if (image.capacity < bytes || (!image.pixels && bytes > 0)) {
    uint8_t* fresh = static_cast<uint8_t*>(malloc(size_t(bytes)));
    if (!fresh) return false;
    free(image.pixels);
    image.pixels = fresh;
    image.capacity = int32_t(bytes);
    image.hasAlpha = 1;
  }
  image.width = w;
  image.height = h;
  if (bytes > 0) memset(image.pixels, 0, size_t(bytes));
  return true;
}

void ReleaseImage(RgbaImage& image) {
  free(image.pixels);
  image = RgbaImage{};
}

void BleedColourKeyedPixels(RgbaImage& image) {
  const int32_t w = image.width, h = image.height;
  uint8_t* px = image.pixels;
  if (!px) return;
  for (int32_t r = 0; r < h; ++r) {
    for (int32_t c = 0; c < w; ++c) {
      uint8_t* p = px + (int64_t(r) * w + c) * 4;
      // Filled pixels keep alpha 0 and so never count as neighbours later: the scan order does not
      // affect the result.
      if (p[3] != 0) continue;
      int sum[3] = {0, 0, 0};
      int n = 0;
      for (int dr = -1; dr <= 1; ++dr) {
        for (int dc = -1; dc <= 1; ++dc) {
          if (dr == 0 && dc == 0) continue;
          int32_t nr = r + dr, nc = c + dc;
          if (nc <= 0 || nc >= w - 1 || nr <= 0 || nr >= h - 1) continue;
          const uint8_t* q = px + (int64_t(nr) * w + nc) * 4;
          if (q[3] == 0) continue;
          sum[0] += q[0];
          sum[1] += q[1];
          sum[2] += q[2];
          ++n;
        }
      }
      // The mean is cut, not rounded: 30 and 255 give 142. With no counted neighbour the pixel
      // turns black.
      for (int k = 0; k < 3; ++k) p[k] = n > 0 ? uint8_t(double(sum[k]) / n) : 0;
    }
  }
}

void MakeNormalMap(RgbaImage& image) {
  const int32_t w = image.width, h = image.height;
  if (!image.pixels || w <= 0 || h <= 0) return;
  const uint8_t* src = image.pixels;
  uint8_t* out = static_cast<uint8_t*>(malloc(size_t(w) * size_t(h) * 4));
  if (!out) return;
  auto height = [&](int32_t c, int32_t r) {
    // Wraps by one step, enough for c from -1 to w: -1 becomes w - 1 and w becomes 0.
    c = c < 0 ? c + w : c >= w ? c - w : c;
    r = r < 0 ? r + h : r >= h ? r - h : r;
    return float(src[(int64_t(r) * w + c) * 4 + 2]) / 255.0f;
  };
  for (int32_t r = 0; r < h; ++r) {
    for (int32_t c = 0; c < w; ++c) {
      float gx = (height(c - 1, r + 1) + 2.0f * height(c - 1, r) + height(c - 1, r - 1)) -
                 (height(c + 1, r + 1) + 2.0f * height(c + 1, r) + height(c + 1, r - 1));
      float gy = (height(c - 1, r + 1) + 2.0f * height(c, r + 1) + height(c + 1, r + 1)) -
                 (height(c - 1, r - 1) + 2.0f * height(c, r - 1) + height(c + 1, r - 1));
      float root = std::sqrt(gx * gx + gy * gy + 1.0f);
      float s = 1.0f / root;
      int64_t i = (int64_t(r) * w + c) * 4;
      // Maps -1..1 to 0..255 and drops the fraction: gx = 2, gy = 0 give s = 0.447 and red 241;
      // flat ground gives 127.
      out[i + 0] = uint8_t(int((gx * s + 1.0f) * 0.5f * 255.0f));
      out[i + 1] = uint8_t(int((gy * s + 1.0f) * 0.5f * 255.0f));
      out[i + 2] = uint8_t(int((s + 1.0f) * 0.5f * 255.0f));
      out[i + 3] = src[i + 3];
    }
  }
  free(image.pixels);
  image.pixels = out;
  // The new buffer can be smaller than the old one, and ResizeImage decides on reuse by capacity.
  image.capacity = int32_t(int64_t(w) * h * 4);
}

void DoubleImageSize(RgbaImage& image) {
  const int32_t w = image.width, h = image.height;
  if (!image.pixels || w <= 0 || h <= 0) return;
  // Each pixel becomes four of 4 bytes; this limit also keeps w * 2 within int32_t.
  if (int64_t(w) * h * 16 > INT32_MAX) return;
  const int32_t w2 = w * 2;
  uint8_t* doubled = static_cast<uint8_t*>(malloc(size_t(w2) * size_t(h) * 2 * 4));
  if (!doubled) return;
  for (int32_t r = 0; r < h; ++r) {
    const uint32_t* in = reinterpret_cast<const uint32_t*>(image.pixels) + int64_t(r) * w;
    uint32_t* top = reinterpret_cast<uint32_t*>(doubled) + int64_t(2 * r) * w2;
    uint32_t* bottom = top + w2;
    for (int32_t c = 0; c < w; ++c) top[2 * c] = top[2 * c + 1] = bottom[2 * c] = bottom[2 * c + 1] = in[c];
  }
  uint8_t hasAlpha = image.hasAlpha;
  // The doubled pixels must be complete by now, as this call zeroes or frees the old ones. It can
  // also reset hasAlpha, hence the saved copy.
  if (!ResizeImage(image, w2, h * 2)) {
    free(doubled);
    return;
  }
  image.hasAlpha = hasAlpha;
  memcpy(image.pixels, doubled, size_t(w2) * size_t(h) * 2 * 4);
  free(doubled);
}
