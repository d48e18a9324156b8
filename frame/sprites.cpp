// Sprite textures: the power-of-two upload with its mipmaps, and the mask lookups of the
// collision tests.
#include "frame/sprites.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "frame/drawing_layer.h"
#include "frame/image_files.h"
#include "frame/rgba_image.h"
#include "runtime/error_words.h"

namespace {

uint8_t* AllocateOrDie(size_t bytes, bool zero) {
  void* p = zero ? calloc(bytes, 1) : malloc(bytes);
  if (!p) FatalOutOfMemory();
  return static_cast<uint8_t*>(p);
}

// Destroys the buffer, so the caller must have finished with its full-size picture. A 128 x 64
// picture is squared to 64 x 64 and uploaded as levels 0 to 6, down to 1 x 1.
void UploadMipmapChain(uint8_t* buffer, int32_t tw, int32_t th) {
  int32_t side = SquareForMipmaps(buffer, tw, th);
  // Big enough for the first halved level, and at least one pixel when side is 1. It needs no
  // zeroing, as each level is written before it is copied back.
  uint8_t* next = AllocateOrDie(size_t(side / 2 > 0 ? side / 2 : 1) * size_t(side / 2 > 0 ? side / 2 : 1) * 4, false);
  for (int level = 0; side > 0; ++level) {
    UploadTextureLevel(level, side, side, kPixelsRgba, buffer);
    if (side == 1) break;
    DownsampleMipmapLevel(buffer, side, next);
    side /= 2;
    memcpy(buffer, next, size_t(side) * size_t(side) * 4);
  }
  free(next);
}

}  // namespace

// Anything up to 16, zero and negatives included, gives 16; 17 gives 32 and 100 gives 128. Growth
// stops at 2^30, since one more doubling would overflow.
int32_t PowerOfTwoTextureSize(int32_t n) {
  int32_t size = 16;
  while (size < n && size < (1 << 30)) size *= 2;
  return size;
}

ImageLimits SpriteImageLimitsFor(int32_t textureLimit) {
  int32_t side = kMaxImageSide;
  if (textureLimit > 0) {
    // The largest power of two within the limit; no texture is smaller than 16.
    int64_t fits = 16;
    while (fits * 2 <= textureLimit) fits *= 2;
    // A limit of 5000 gives 4096, as a longer side would need an 8192 texture; kMaxImageSide may
    // lower it further. A limit under 16 gives 0, because even the smallest texture is too large.
    side = fits <= textureLimit ? int32_t(std::min<int64_t>(fits, kMaxImageSide)) : 0;
  }
  return ImageLimits{side, side, ImagePixelBudget(), false};
}

ImageLimits SpriteImageLimits() { return SpriteImageLimitsFor(TextureSizeLimit()); }

// Halves the longer side in place until the sides match, so both must be powers of two: 128 x 32
// becomes 64 x 32, then 32 x 32. Averages round down. Writing over the source works because the
// output position never runs ahead of the pixels still to be read.
int32_t SquareForMipmaps(uint8_t* buffer, int32_t w, int32_t h) {
  while (w > h) {
    const int32_t half = w / 2;
    for (int32_t r = 0; r < h; ++r) {
      const uint8_t* in = buffer + size_t(r) * size_t(w) * 4;
      uint8_t* out = buffer + size_t(r) * size_t(half) * 4;
      for (int32_t c = 0; c < half; ++c)
        for (int k = 0; k < 4; ++k) out[c * 4 + k] = uint8_t((in[c * 8 + k] + in[c * 8 + 4 + k]) >> 1);
    }
    w = half;
  }
  while (h > w) {
    const int32_t half = h / 2;
    for (int32_t r = 0; r < half; ++r) {
      const uint8_t* a = buffer + size_t(2 * r) * size_t(w) * 4;
      const uint8_t* b = a + size_t(w) * 4;
      uint8_t* out = buffer + size_t(r) * size_t(w) * 4;
      for (int32_t i = 0; i < w * 4; ++i) out[i] = uint8_t((a[i] + b[i]) >> 1);
    }
    h = half;
  }
  return w;
}

// Averages each 2 x 2 block per channel, rounding halves up: 10, 11, 11 and 10 sum to 42 and give
// 11. side must be even, and dst needs room for a quarter of the source.
void DownsampleMipmapLevel(const uint8_t* src, int32_t side, uint8_t* dst) {
  const int32_t t = side / 2;
  const size_t row = size_t(side) * 4;
  for (int32_t r = 0; r < t; ++r) {
    const uint8_t* top = src + size_t(2 * r) * row;
    const uint8_t* bottom = top + row;
    uint8_t* out = dst + size_t(r) * size_t(t) * 4;
    for (int32_t c = 0; c < t; ++c)
      for (int k = 0; k < 4; ++k) {
        int sum = top[c * 8 + k] + top[c * 8 + 4 + k] + bottom[c * 8 + k] + bottom[c * 8 + 4 + k];
        out[c * 4 + k] = uint8_t((sum + 2) >> 2);
      }
  }
}

// A w or h of 0 takes the rest of the image from x or y. Each refusal comes before the first GL
// call, so texture is untouched when this returns false.
bool CreateTextureFromImage(const RgbaImage& image, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t& texture,
                            uint32_t* mipmappedTexture, bool normalMap, bool nearest) {
  if (w == 0) w = image.width - x;
  if (h == 0) h = image.height - y;
  if (w < 1 || h < 1 || !image.pixels) return false;
  const int32_t limit = TextureSizeLimit();
  // A region the texture cannot hold is refused rather than cut: callers record the whole
  // image's extents, and a cut texture would be drawn stretched.
  if (limit > 0 && (w > limit || h > limit)) return false;
  const int32_t tw = PowerOfTwoTextureSize(w), th = PowerOfTwoTextureSize(h);
  if (limit > 0 && (tw > limit || th > limit)) return false;

  RgbaImage buffer;
  // Zeroed, so the texels beyond the picture are transparent.
  buffer.pixels = AllocateOrDie(size_t(tw) * size_t(th) * 4, true);
  buffer.width = tw;
  buffer.height = th;
  buffer.capacity = int32_t(int64_t(tw) * th * 4 > INT32_MAX ? INT32_MAX : int64_t(tw) * th * 4);
  // A region may start outside the image: with x = -5, copying starts at image column 0, which
  // lands in texture column 5.
  const int32_t x0 = std::max(x, 0), x1 = int32_t(std::min<int64_t>(int64_t(x) + tw, image.width));
  const int32_t y0 = std::max(y, 0), y1 = int32_t(std::min<int64_t>(int64_t(y) + th, image.height));
  for (int32_t sy = y0; sy < y1; ++sy) {
    if (sy - y >= h) break;
    // Rows are flipped because GL's first row is the bottom one. In a 50 high picture, row 0 goes
    // to row 49 and row 49 to row 0; rows 50 to 63 of the 64 high texture stay empty.
    const int32_t row = h - 1 - (sy - y);
    for (int32_t sx = x0; sx < x1; ++sx) {
      if (sx - x >= w) break;
      memcpy(buffer.pixels + (size_t(row) * size_t(tw) + size_t(sx - x)) * 4,
             image.pixels + (size_t(sy) * size_t(image.width) + size_t(sx)) * 4, 4);
    }
  }

  ResetPixelStore();
  const int32_t filter = nearest ? kFilterNearest : kFilterLinear;
  PrepareTexture(texture, kWrapRepeat, filter, filter);
  // Done before either upload, so the mipmapped copy is built from the normal map too.
  if (normalMap) MakeNormalMap(buffer);
  UploadTextureLevel(0, tw, th, kPixelsRgba, buffer.pixels);

  if (mipmappedTexture) {
    // Always a name of its own: the caller has released the one before.
    uint32_t mipmapped = 0;
    PrepareTexture(mipmapped, kWrapRepeat, kFilterLinearMipmapLinear, kFilterLinear);
    *mipmappedTexture = mipmapped;
    // Comes last because it overwrites the buffer that the plain texture was uploaded from.
    UploadMipmapChain(buffer.pixels, tw, th);
  }
  ReleaseImage(buffer);
  return true;
}

void SpriteFrameRect(const SpriteRecord& record, int32_t frame, int32_t& fx, int32_t& fy, int32_t& fw, int32_t& fh) {
  if (record.frameWidth == 0) {
    fx = fy = 0;
    fw = record.width;
    fh = record.height;
    return;
  }
  fw = record.frameWidth;
  fh = record.frameHeight;
  // A 100 wide picture with 32 wide frames holds 3 in a row, so frame 4 starts at (32, 32). The
  // minimum of 1 prevents a division by zero when a frame is wider than the picture.
  int32_t perRow = record.width / record.frameWidth;
  if (perRow < 1) perRow = 1;
  // int64 on the way: a wild frame number must not overflow the corner.
  int64_t col = frame % perRow, row = frame / perRow;
  int64_t x = int64_t(fw) * col, y = int64_t(fh) * row;
  // Half the int range leaves room to add a frame's size to the corner without overflow.
  fx = int32_t(std::clamp<int64_t>(x, INT32_MIN / 2, INT32_MAX / 2));
  fy = int32_t(std::clamp<int64_t>(y, INT32_MIN / 2, INT32_MAX / 2));
}

// ly counts from the top and mask rows from the bottom: for a 100 x 50 picture in a 128 x 64
// texture, pixel (3, 0) is at 49 * 128 + 3 = 6275. Any alpha other than 0 is solid.
bool MaskSolidAt(const uint8_t* mask, const SpriteRecord& record, int64_t lx, int64_t ly) {
  if (lx < 0 || ly < 0 || lx >= record.width || ly >= record.height) return false;
  // A picture larger than its recorded texture would index past the mask's rows.
  if (record.width > record.textureWidth || record.height > record.textureHeight) return false;
  const int64_t index = (int64_t(record.height) - 1 - ly) * record.textureWidth + lx;
  return mask[index] != 0;
}

