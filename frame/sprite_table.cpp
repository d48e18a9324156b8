/*
 * Owns the sprite records and their alpha masks, fills them from images, binds their textures and
 * answers collision questions. A load runs from LoadSprite through SetSpriteFromImage, which
 * empties the number, makes the textures and records the extents with SetSpriteSize. A collision
 * test intersects two rectangles, then SpritePixelOverlap compares alpha masks that are read back
 * from the textures on first need. The current binding is kept both in the table and in two
 * globals, and texturing is switched off before a sprite's textures are deleted, so neither goes
 * on naming a dead texture.
 */
#include "frame/sprite_table.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "frame/drawing_layer.h"
#include "frame/image_files.h"
#include "frame/rgba_image.h"
#include "frame/sprites.h"
#include "runtime/error_words.h"

// Kept equal to the table's boundSprite: BindSpriteTexture and NoteSpriteBinding set the two
// together.
int32_t CurrentTextureSprite = -1;
uint32_t BoundTexture = 0;

namespace {

bool ValidSprite(int32_t n) { return n >= 0 && n < kSpriteCount; }

uint8_t* AllocateOrDie(size_t bytes, bool zero) {
  void* p = zero ? calloc(bytes, 1) : malloc(bytes);
  if (!p) FatalOutOfMemory();
  return static_cast<uint8_t*>(p);
}

}  // namespace

// Zeroed records count as free sprites: FindFreeSprite looks for width 0, and texture 0 means that
// there is nothing to read a mask from.
SpriteTable::SpriteTable() {
  sprites = static_cast<SpriteRecord*>(calloc(kSpriteCount, sizeof(SpriteRecord)));
  if (!sprites) FatalOutOfMemory();
}

// Only the records' memory goes here. The GL textures they name are released by DeleteSprite or
// FreeAllSprites, which need the GL context still there.
SpriteTable::~SpriteTable() {
  free(sprites);
  sprites = nullptr;
}

SpriteTable::AlphaMasks::AlphaMasks() {
  masks = static_cast<uint8_t**>(calloc(kSpriteCount, sizeof(uint8_t*)));
  if (!masks) FatalOutOfMemory();
}

SpriteTable::AlphaMasks::~AlphaMasks() {
  for (int32_t n = 0; n < kSpriteCount; ++n) free(masks[n]);
  free(masks);
}

// The pointer doubles as the "mask exists" flag, so it must be cleared along with the memory. n is
// not checked here; the callers do that.
void SpriteTable::AlphaMasks::Free(int32_t n) {
  free(masks[n]);
  masks[n] = nullptr;
}

// The old sprite goes before the image is looked at, so each failure with a valid n leaves the
// number empty, not with its former picture.
bool SpriteTable::SetSpriteFromImage(int32_t n, const RgbaImage& image, int32_t, bool normalMap) {
  if (!ValidSprite(n)) return false;
  DeleteSprite(n);
  if (image.width <= 0 || image.height <= 0) return false;
  SpriteRecord& r = sprites[n];
  const int32_t tw = PowerOfTwoTextureSize(image.width), th = PowerOfTwoTextureSize(image.height);
  // A side of 16385 already needs a 32768 texture, one more than int16_t holds, so 16384 is the
  // longest side that passes.
  if (tw > INT16_MAX || th > INT16_MAX) return false;  // the record could not describe it
  bool ok;
  // Sprites below kFirstFontSprite get a linear texture and a mipmapped copy. Font sprites get a
  // single nearest-filtered texture, and normalMap is ignored for them.
  if (n < kFirstFontSprite)
    ok = CreateTextureFromImage(image, 0, 0, 0, 0, r.texture, &r.mipmappedTexture, normalMap, false);
  else
    ok = CreateTextureFromImage(image, 0, 0, 0, 0, r.texture, nullptr, false, true);
  if (!ok) {
    DeleteSprite(n);
    return false;
  }
  SetSpriteSize(n, image.width, image.height);
  return true;
}

// A 100 x 50 picture gets texture sizes 128 x 64, and uMax and vMax are both 0.78125, the part of
// the texture that the picture covers. The sizes are narrowed to int16_t without a check, so they
// must fit before the call.
void SpriteTable::SetSpriteSize(int32_t n, int32_t w, int32_t h) {
  if (!ValidSprite(n)) return;
  SpriteRecord& r = sprites[n];
  const int32_t tw = PowerOfTwoTextureSize(w), th = PowerOfTwoTextureSize(h);
  r.textureWidth = int16_t(tw);
  r.textureHeight = int16_t(th);
  r.width = int16_t(w);
  r.height = int16_t(h);
  r.uMax = float(w) / float(tw);
  r.vMax = float(h) / float(th);
}

bool SpriteTable::MakeBlankSprite(int32_t n, int32_t w, int32_t h) {
  if (!ValidSprite(n)) return false;
  DeleteSprite(n);
  const int32_t tw = PowerOfTwoTextureSize(w), th = PowerOfTwoTextureSize(h);
  RgbaImage image;
  if (!ResizeImage(image, tw, th)) FatalOutOfMemory();
  image.hasAlpha = 1;
  // The image fills the whole texture, 128 x 64 for a request of 100 x 50; SetSpriteSize
  // afterwards records the smaller picture inside it.
  const bool ok = CreateTextureFromImage(image, 0, 0, tw, th, sprites[n].texture, nullptr, false, false);
  ReleaseImage(image);
  if (!ok) {
    DeleteSprite(n);
    return false;
  }
  SetSpriteSize(n, w, h);
  return true;
}

bool SpriteTable::ReplaceFontImage(int32_t n, const RgbaImage& image) {
  if (!ValidSprite(n)) return false;
  SpriteRecord& r = sprites[n];
  alphaMasks.Free(n);
  // Texturing goes off before the texture under this name is refilled. The mipmapped copy is
  // dropped because it would still show the old picture.
  BindSpriteTexture(-1, -1, false, nullptr);
  DeleteTexture(r.mipmappedTexture);
  if (!CreateTextureFromImage(image, 0, 0, 0, 0, r.texture, nullptr, false, true)) {
    DeleteSprite(n);
    return false;
  }
  SetSpriteSize(n, image.width, image.height);
  return true;
}

uint32_t SpriteTable::PrepareSpriteForCopy(int32_t n, int32_t w, int32_t h, uint32_t format) {
  if (!ValidSprite(n)) return 0;
  SpriteRecord& r = sprites[n];
  const int32_t tw = PowerOfTwoTextureSize(w), th = PowerOfTwoTextureSize(h);
  // The sizes compared are the powers of two: after a 200 x 100 copy, one of 250 x 120 reuses the
  // same 256 x 128 texture. A deleted sprite has -1 there and never matches. The alpha mask is not
  // touched, so whoever changes the pixels calls FreeAlphaMask.
  const bool reuse = r.texture != 0 && r.textureWidth == tw && r.textureHeight == th;
  if (!reuse) DeleteTexture(r.mipmappedTexture);
  PrepareCopyTexture(r.texture, reuse, tw, th, format);
  SetSpriteSize(n, w, h);
  return r.texture;
}

// The reference stays good as long as the table, since the array is never moved, but its contents
// change with the sprite.
const SpriteRecord& SpriteTable::Record(int32_t n) const {
  static const SpriteRecord kNone = {};
  return ValidSprite(n) ? sprites[n] : kNone;
}

void SpriteTable::FreeAlphaMask(int32_t n) {
  if (ValidSprite(n)) alphaMasks.Free(n);
}

// Takes ownership in every case: a mask for a number outside the table is freed at once. It must
// come from malloc or calloc, because free releases it.
void SpriteTable::AdoptAlphaMask(int32_t n, uint8_t* mask) {
  if (!ValidSprite(n)) {
    free(mask);
    return;
  }
  alphaMasks.Free(n);
  alphaMasks[n] = mask;
}

bool SpriteTable::HasAlphaMask(int32_t n) const { return ValidSprite(n) && alphaMasks[n] != nullptr; }

void SpriteTable::FreeAllSprites() {
  for (int32_t n = 0; n < kSpriteCount - 1; ++n) DeleteSprite(n);
}

bool SpriteTable::LoadSprite(int32_t n, const char* name, int32_t key, bool normalMap) {
  if (!ValidSprite(n)) return false;
  DeleteSprite(n);
  // A null or empty name is refused only after the deletion, so such a call empties the sprite.
  if (!name || !name[0]) return false;
  RgbaImage image;
  bool ok = LoadImageFile(image, name, key, SpriteImageLimits());
  if (ok) {
    // Has to come before SetSpriteFromImage, which copies the pixels into the texture.
    if (!image.hasAlpha) BleedColourKeyedPixels(image);
    ok = SetSpriteFromImage(n, image, key, normalMap);
  }
  ReleaseImage(image);
  return ok;
}

void SpriteTable::SetColourKey(uint32_t colour) { drawingColourKey = loadingColourKey = colour; }

// Texturing is switched off even when another sprite was bound, so callers bind again before they
// draw. Width 0 marks the number as free. The frame size is not reset: a picture loaded later
// under this number keeps it until SetSpriteFrameSize is called.
void SpriteTable::DeleteSprite(int32_t n) {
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

void SpriteTable::GetSpriteSize(int32_t n, int32_t& w, int32_t& h) const {
  if (!ValidSprite(n)) {
    w = h = 0;
    return;
  }
  w = sprites[n].width;
  h = sprites[n].height;
}

// Searches downwards from just below the font sprites; -1 means none is free. Nothing is reserved,
// so a second call gives the same number until that sprite gets a width.
int32_t SpriteTable::FindFreeSprite() const {
  for (int32_t n = kFirstFontSprite - 1; n >= 0; --n)
    if (sprites[n].width == 0) return n;
  return -1;
}

void SpriteTable::EnsureSpriteAlphaMask(int32_t n) {
  if (!ValidSprite(n) || alphaMasks[n]) return;
  const SpriteRecord& r = sprites[n];
  if (r.texture == 0) return;
  int32_t w = 0, h = 0;
  TextureLevelSize(r.texture, w, h);
  // Sized for whichever is larger, GL's texture or the record, so neither the read nor a
  // lookup through the record can leave the mask.
  int64_t bytes = std::max<int64_t>({int64_t(w) * h, int64_t(r.textureWidth) * r.textureHeight, 64});
  // Zeroed, so texels that the read does not fill count as transparent.
  uint8_t* mask = AllocateOrDie(size_t(bytes), true);
  if (w > 0 && h > 0) ReadTextureLevel(r.texture, kPixelsAlpha, 1, mask);
  alphaMasks[n] = mask;
}

// ax, ay and bx, by place the top left corners of the whole pictures; right and bottom are
// exclusive. The rectangle must not be inverted, which Intersect ensures for the callers here.
bool SpriteTable::SpritePixelOverlap(int32_t a, int32_t ax, int32_t ay, int32_t b, int32_t bx, int32_t by,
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
  // One probe at the centre can settle the test before any scan. The difference is taken in 64
  // bits because right - left can exceed an int.
  if (both(left + (int64_t(right) - left) / 2, top + (int64_t(bottom) - top) / 2)) return true;
  // The passes start at offsets (0,0), (1,0), (0,1) and (1,1) and step by two, so together they
  // visit each pixel once, while a solid overlap is usually met in the first, coarse pass.
  for (int pass = 0; pass < 4; ++pass) {
    const int64_t rowStart = top + (pass >> 1), colStart = left + (pass & 1);
    for (int64_t y = rowStart; y < bottom; y += 2)
      for (int64_t x = colStart; x < right; x += 2)
        if (both(x, y)) return true;
  }
  return false;
}
// With two texture units and both sprites given, a goes on unit 1 and b on unit 0; a alone goes on
// unit 0. With one unit b is recorded but not bound. A table replaces the records as the source of
// texture names. Numbers from 0 up are used as indexes unchecked.
void SpriteTable::BindSpriteTexture(int32_t a, int32_t b, bool mipmapped, const uint32_t* table) {
  CurrentTextureSprite = a;
  boundSprite = a;
  boundSecondSprite = b;
  boundMipmapped = mipmapped ? 1 : 0;
  auto textureOf = [&](int32_t s) -> uint32_t {
    if (table) return table[s];
    return mipmapped ? sprites[s].mipmappedTexture : sprites[s].texture;
  };
  // Must pick the same texture that the code below puts on unit 0.
  BoundTexture = a < 0 ? 0 : textureOf(b >= 0 && !OneTextureUnit() ? b : a);
  if (OneTextureUnit()) {
    if (a < 0) {
      MirrorEnableTexture(0, false);
      GlSetCached(kCacheColorMaterial, true);
    } else {
      MirrorBindTexture(0, textureOf(a));
      MirrorEnableTexture(0, true);
      MirrorTextureWrap(0, kWrapRepeat);
    }
    return;
  }
  if (a >= 0 && b >= 0) {
    MirrorBindTexture(1, textureOf(a));
    MirrorEnableTexture(1, true);
    MirrorTextureWrap(1, kWrapRepeat);
  } else {
    MirrorEnableTexture(1, false);
  }
  if (a < 0) {
    MirrorEnableTexture(0, false);
  } else {
    MirrorBindTexture(0, textureOf(b >= 0 ? b : a));
    MirrorEnableTexture(0, true);
    MirrorTextureWrap(0, kWrapRepeat);
  }
  // Unit 0 is left selected on the two-unit path, whichever units were changed above.
  MirrorSelectUnit(0);
}

// Only negative numbers are handled apart; any other s must lie within the table.
void SpriteTable::NoteSpriteBinding(int32_t s) {
  CurrentTextureSprite = s;
  boundSprite = s;
  boundSecondSprite = -1;
  boundMipmapped = 0;
  BoundTexture = s >= 0 ? sprites[s].texture : 0;
}

uint32_t SpriteTable::SpriteTexture(int32_t n, bool mipmapped) const {
  if (!ValidSprite(n)) return 0;
  return mipmapped ? sprites[n].mipmappedTexture : sprites[n].texture;
}

void SpriteTable::SetSpriteFrameSize(int32_t s, int32_t frameWidth, int32_t frameHeight) {
  if (!ValidSprite(s)) return;
  // Clamps where a plain cast would wrap: 40000 becomes 32767, not -25536.
  auto fit = [](int32_t v) { return int16_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v); };
  sprites[s].frameWidth = fit(frameWidth);
  sprites[s].frameHeight = fit(frameHeight);
}


namespace {

// The overlap of two placed rectangles, clamped to what an int can hold; false when it is
// empty or inverted.
bool Intersect(int64_t ax, int64_t ay, int64_t aw, int64_t ah, int64_t bx, int64_t by, int64_t bw, int64_t bh,
               int32_t& left, int32_t& top, int32_t& right, int32_t& bottom) {
  int64_t r = std::min(ax + aw, bx + bw), l = std::max(ax, bx);
  // Rectangles that merely touch pass with zero width or height, and SpritePixelOverlap then turns
  // them away. Spans 0 to 10 and 6 to 16 give left 6 and right 10, four columns.
  if (r < l) return false;
  int64_t b = std::min(ay + ah, by + bh), t = std::max(ay, by);
  if (b < t) return false;
  auto fit = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  left = fit(l), right = fit(r), top = fit(t), bottom = fit(b);
  return true;
}

}  // namespace

bool SpriteTable::SpritesCollide(int32_t a, int32_t b, int32_t ax, int32_t ay, int32_t bx, int32_t by) {
  if (!ValidSprite(a) || !ValidSprite(b)) return false;
  int32_t left, top, right, bottom;
  if (!Intersect(ax, ay, sprites[a].width, sprites[a].height, bx, by, sprites[b].width, sprites[b].height, left, top,
                 right, bottom))
    return false;
  return SpritePixelOverlap(a, ax, ay, b, bx, by, left, top, right, bottom);
}

bool SpriteTable::SpriteFramesCollide(int32_t a, int32_t frameA, int32_t ax, int32_t ay, int32_t b, int32_t frameB,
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
