// The sprite table: textures made from images, deletion, free numbers, colour keys, alpha
// masks and the pixel collision tests.
#include "frame/sprites.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "frame/drawing_layer.h"
#include "frame/image_files.h"
#include "frame/rgba_image.h"
#include "frame/screen_object.h"
#include "runtime/error_words.h"

namespace {

bool ValidSprite(int32_t n) { return n >= 0 && n < kSpriteCount; }

uint8_t* AllocateOrDie(size_t bytes, bool zero) {
  void* p = zero ? calloc(bytes, 1) : malloc(bytes);
  if (!p) FatalOutOfMemory();
  return static_cast<uint8_t*>(p);
}

void UploadMipmapChain(uint8_t* buffer, int32_t tw, int32_t th) {
  int32_t side = SquareForMipmaps(buffer, tw, th);
  uint8_t* next = AllocateOrDie(size_t(side / 2 > 0 ? side / 2 : 1) * size_t(side / 2 > 0 ? side / 2 : 1) * 4, false);
  for (int level = 0; side > 0; ++level) {
    UploadTextureLevel(level, side, side, GL_RGBA, buffer);
    if (side == 1) break;
    DownsampleMipmapLevel(buffer, side, next);
    side /= 2;
    memcpy(buffer, next, size_t(side) * size_t(side) * 4);
  }
  free(next);
}

}  // namespace

SpriteAlphaMasks::SpriteAlphaMasks() {
  masks = static_cast<uint8_t**>(calloc(kSpriteCount, sizeof(uint8_t*)));
  if (!masks) FatalOutOfMemory();
}

SpriteAlphaMasks::~SpriteAlphaMasks() {
  for (int32_t n = 0; n < kSpriteCount; ++n) free(masks[n]);
  free(masks);
}

void SpriteAlphaMasks::Free(int32_t n) {
  free(masks[n]);
  masks[n] = nullptr;
}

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
    side = fits <= textureLimit ? int32_t(std::min<int64_t>(fits, kMaxImageSide)) : 0;
  }
  return ImageLimits{side, side, ImagePixelBudget(), false};
}

ImageLimits SpriteImageLimits() { return SpriteImageLimitsFor(TextureSizeLimit()); }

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
  buffer.pixels = AllocateOrDie(size_t(tw) * size_t(th) * 4, true);
  buffer.width = tw;
  buffer.height = th;
  buffer.capacity = int32_t(int64_t(tw) * th * 4 > INT32_MAX ? INT32_MAX : int64_t(tw) * th * 4);
  const int32_t x0 = std::max(x, 0), x1 = int32_t(std::min<int64_t>(int64_t(x) + tw, image.width));
  const int32_t y0 = std::max(y, 0), y1 = int32_t(std::min<int64_t>(int64_t(y) + th, image.height));
  for (int32_t sy = y0; sy < y1; ++sy) {
    if (sy - y >= h) break;
    const int32_t row = h - 1 - (sy - y);
    for (int32_t sx = x0; sx < x1; ++sx) {
      if (sx - x >= w) break;
      memcpy(buffer.pixels + (size_t(row) * size_t(tw) + size_t(sx - x)) * 4,
             image.pixels + (size_t(sy) * size_t(image.width) + size_t(sx)) * 4, 4);
    }
  }

  ResetPixelStore();
  const int32_t filter = nearest ? GL_NEAREST : GL_LINEAR;
  PrepareTexture(texture, GL_REPEAT, filter, filter);
  if (normalMap) MakeNormalMap(buffer);
  UploadTextureLevel(0, tw, th, GL_RGBA, buffer.pixels);

  if (mipmappedTexture) {
    // Always a name of its own: the caller has released the one before.
    uint32_t mipmapped = 0;
    PrepareTexture(mipmapped, GL_REPEAT, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR);
    *mipmappedTexture = mipmapped;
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
  int32_t perRow = record.width / record.frameWidth;
  if (perRow < 1) perRow = 1;
  // int64 on the way: a wild frame number must not overflow the corner.
  int64_t col = frame % perRow, row = frame / perRow;
  int64_t x = int64_t(fw) * col, y = int64_t(fh) * row;
  fx = int32_t(std::clamp<int64_t>(x, INT32_MIN / 2, INT32_MAX / 2));
  fy = int32_t(std::clamp<int64_t>(y, INT32_MIN / 2, INT32_MAX / 2));
}

bool MaskSolidAt(const uint8_t* mask, const SpriteRecord& record, int64_t lx, int64_t ly) {
  if (lx < 0 || ly < 0 || lx >= record.width || ly >= record.height) return false;
  if (record.width > record.textureWidth || record.height > record.textureHeight) return false;
  const int64_t index = (int64_t(record.height) - 1 - ly) * record.textureWidth + lx;
  return mask[index] != 0;
}

bool OpenGLLumivane::SetSpriteFromImage(int32_t n, const RgbaImage& image, int32_t, bool normalMap) {
  if (!ValidSprite(n)) return false;
  DeleteSprite(n);
  if (image.width <= 0 || image.height <= 0) return false;
  SpriteRecord& r = sprites[n];
  const int32_t tw = PowerOfTwoTextureSize(image.width), th = PowerOfTwoTextureSize(image.height);
  if (tw > INT16_MAX || th > INT16_MAX) return false;  // the record could not describe it
  bool ok;
  if (n < kFirstFontSprite)
    ok = CreateTextureFromImage(image, 0, 0, 0, 0, r.texture, &r.mipmappedTexture, normalMap, false);
  else
    ok = CreateTextureFromImage(image, 0, 0, 0, 0, r.texture, nullptr, false, true);
  if (!ok) {
    DeleteSprite(n);
    return false;
  }
  r.textureWidth = int16_t(tw);
  r.textureHeight = int16_t(th);
  r.width = int16_t(image.width);
  r.height = int16_t(image.height);
  r.uMax = float(image.width) / float(tw);
  r.vMax = float(image.height) / float(th);
  return true;
}

bool OpenGLLumivane::LoadSprite(int32_t n, const char* name, int32_t key, bool normalMap) {
  if (!ValidSprite(n)) return false;
  DeleteSprite(n);
  if (!name || !name[0]) return false;
  RgbaImage image;
  bool ok = LoadImageFile(image, name, key, SpriteImageLimits());
  if (ok) {
    if (!image.hasAlpha) BleedColourKeyedPixels(image);
    ok = SetSpriteFromImage(n, image, key, normalMap);
  }
  ReleaseImage(image);
  return ok;
}

void OpenGLLumivane::SetColourKey(uint32_t colour) { drawingColourKey = loadingColourKey = colour; }

void OpenGLLumivane::DeleteSprite(int32_t n) {
  if (!ValidSprite(n)) return;
  alphaMasks.Free(n);
  BindSpriteTexture(-1, -1, false, nullptr);
  SpriteRecord& r = sprites[n];
  DeleteTexture(r.texture);
  DeleteTexture(r.mipmappedTexture);
  r.textureWidth = r.textureHeight = -1;
  r.width = r.height = 0;
  r.uMax = r.vMax = 1.0f;
}

void OpenGLLumivane::GetSpriteSize(int32_t n, int32_t& w, int32_t& h) const {
  if (!ValidSprite(n)) {
    w = h = 0;
    return;
  }
  w = sprites[n].width;
  h = sprites[n].height;
}

int32_t OpenGLLumivane::FindFreeSprite() const {
  for (int32_t n = kFirstFontSprite - 1; n >= 0; --n)
    if (sprites[n].width == 0) return n;
  return -1;
}

void OpenGLLumivane::EnsureSpriteAlphaMask(int32_t n) {
  if (!ValidSprite(n) || alphaMasks[n]) return;
  const SpriteRecord& r = sprites[n];
  if (r.texture == 0) return;
  int32_t w = 0, h = 0;
  TextureLevelSize(r.texture, w, h);
  // Sized for whichever is larger, GL's texture or the record, so neither the read nor a
  // lookup through the record can leave the mask.
  int64_t bytes = std::max<int64_t>({int64_t(w) * h, int64_t(r.textureWidth) * r.textureHeight, 64});
  uint8_t* mask = AllocateOrDie(size_t(bytes), true);
  if (w > 0 && h > 0) ReadTextureLevel(r.texture, GL_ALPHA, 1, mask);
  alphaMasks[n] = mask;
}

bool OpenGLLumivane::SpritePixelOverlap(int32_t a, int32_t ax, int32_t ay, int32_t b, int32_t bx, int32_t by,
                                        int32_t left, int32_t top, int32_t right, int32_t bottom) {
  if (!ValidSprite(a) || !ValidSprite(b)) return false;
  if (left == right || top == bottom) return false;
  EnsureSpriteAlphaMask(a);
  EnsureSpriteAlphaMask(b);
  const uint8_t* ma = alphaMasks[a];
  const uint8_t* mb = alphaMasks[b];
  if (!ma || !mb) return false;
  const SpriteRecord& ra = sprites[a];
  const SpriteRecord& rb = sprites[b];
  auto both = [&](int64_t x, int64_t y) {
    return MaskSolidAt(ma, ra, x - ax, y - ay) && MaskSolidAt(mb, rb, x - bx, y - by);
  };
  if (both(left + (int64_t(right) - left) / 2, top + (int64_t(bottom) - top) / 2)) return true;
  for (int pass = 0; pass < 4; ++pass) {
    const int64_t rowStart = top + (pass >> 1), colStart = left + (pass & 1);
    for (int64_t y = rowStart; y < bottom; y += 2)
      for (int64_t x = colStart; x < right; x += 2)
        if (both(x, y)) return true;
  }
  return false;
}

namespace {

// The overlap of two placed rectangles, clamped to what an int can hold; false when it is
// empty or inverted.
bool Intersect(int64_t ax, int64_t ay, int64_t aw, int64_t ah, int64_t bx, int64_t by, int64_t bw, int64_t bh,
               int32_t& left, int32_t& top, int32_t& right, int32_t& bottom) {
  int64_t r = std::min(ax + aw, bx + bw), l = std::max(ax, bx);
  if (r < l) return false;
  int64_t b = std::min(ay + ah, by + bh), t = std::max(ay, by);
  if (b < t) return false;
  auto fit = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  left = fit(l), right = fit(r), top = fit(t), bottom = fit(b);
  return true;
}

}  // namespace

bool OpenGLLumivane::SpritesCollide(int32_t a, int32_t b, int32_t ax, int32_t ay, int32_t bx, int32_t by) {
  if (!ValidSprite(a) || !ValidSprite(b)) return false;
  int32_t left, top, right, bottom;
  if (!Intersect(ax, ay, sprites[a].width, sprites[a].height, bx, by, sprites[b].width, sprites[b].height, left, top,
                 right, bottom))
    return false;
  return SpritePixelOverlap(a, ax, ay, b, bx, by, left, top, right, bottom);
}

bool OpenGLLumivane::SpriteFramesCollide(int32_t a, int32_t frameA, int32_t ax, int32_t ay, int32_t b, int32_t frameB,
                                         int32_t bx, int32_t by) {
  if (!ValidSprite(a) || !ValidSprite(b)) return false;
  int32_t fxA, fyA, fwA, fhA, fxB, fyB, fwB, fhB;
  SpriteFrameRect(sprites[a], frameA, fxA, fyA, fwA, fhA);
  SpriteFrameRect(sprites[b], frameB, fxB, fyB, fwB, fhB);
  int32_t left, top, right, bottom;
  if (!Intersect(ax, ay, fwA, fhA, bx, by, fwB, fhB, left, top, right, bottom)) return false;
  // The pixel test sees the whole sheets, placed so that only the frames' pixels meet;
  // the mask lookup refuses anything outside a sheet.
  const int64_t sheetAx = int64_t(ax) - fxA, sheetAy = int64_t(ay) - fyA;
  const int64_t sheetBx = int64_t(bx) - fxB, sheetBy = int64_t(by) - fyB;
  auto fit = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  return SpritePixelOverlap(a, fit(sheetAx), fit(sheetAy), b, fit(sheetBx), fit(sheetBy), left, top, right, bottom);
}
