// Screen grabs into sprites, the read-back of sprites and the saves of sprites and of the
// whole screen; the tiled images, loaded from files or grabbed from the window, and drawn.
#include "frame/screen_grabs.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "frame/draw_2d.h"
#include "frame/drawing_layer.h"
#include "frame/gl_entry_points.h"
#include "frame/image_files.h"
#include "frame/render_target.h"
#include "frame/rgba_image.h"
#include "frame/screen_window.h"
#include "frame/sprite_table.h"
#include "frame/tiled_images.h"
#include "frame/sprites.h"
#include "runtime/error_words.h"

int32_t FrameBufferAlphaBits = -1;

namespace {

// Reused across grabs, grown when needed, released at process exit.
struct ScratchImage {
  RgbaImage image;
  ~ScratchImage() { ReleaseImage(image); }
};
ScratchImage SpriteGrabScratch;
ScratchImage SpriteTurnScratch;
// The window grab's E x E tile buffer.
ScratchImage ScreenGrabScratch;

uint8_t* Sized(ScratchImage& scratch, int32_t w, int32_t h) {
  if (!ResizeImage(scratch.image, w, h)) FatalOutOfMemory();
  return scratch.image.pixels;
}

int32_t FrameBufferSampleBuffers = -1;

void QueryFrameBuffer() { WindowFrameBufferBits(FrameBufferAlphaBits, FrameBufferSampleBuffers); }

}  // namespace

bool WindowCopiesInsideGl() {
  if (FrameBufferAlphaBits < 0 || FrameBufferSampleBuffers < 0) QueryFrameBuffer();
  return FrameBufferSampleBuffers == 0;
}

void QuarterTurnPixels(const uint8_t* src, int32_t w, int32_t h, uint8_t* dst) {
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      memcpy(dst + (size_t(x) * size_t(h) + size_t(h - 1 - y)) * 4, src + (size_t(y) * size_t(w) + size_t(x)) * 4, 4);
}

void GrabWindowRect(int32_t orientation, int32_t W, int32_t H, int32_t x, int32_t y, int32_t w, int32_t h,
                    int32_t& gx, int32_t& gy, int32_t& gw, int32_t& gh) {
  switch (orientation) {
    case 1:
      gx = W - y - h, gy = H - x - w, gw = h, gh = w;
      break;
    case 2:
      gx = W - x - w, gy = y, gw = w, gh = h;
      break;
    case 3:
      gx = y, gy = x, gw = h, gh = w;
      break;
    default:
      gx = x, gy = H - y - h, gw = w, gh = h;
      break;
  }
}

void KeyOutPixels(uint8_t* pixels, size_t count, const uint8_t key[3]) {
  for (size_t i = 0; i < count; ++i) {
    uint8_t* p = pixels + i * 4;
    if (p[0] == key[0] && p[1] == key[1] && p[2] == key[2]) p[3] = 0;
  }
}

bool ScreenGrabs::GrabSprite(int32_t n, int32_t x, int32_t y, int32_t w, int32_t h) {
  return GrabSpriteArea(n, x, y, w, h, true);
}

bool ScreenGrabs::GrabSpriteArea(int32_t n, int32_t x, int32_t y, int32_t w, int32_t h, bool keyed) {
  if (n < 0 || n >= kSpriteCount) return false;
  sprites.SetSpriteFrameSize(n, 0, 0);
  sprites.FreeAlphaMask(n);

  // Only what the screen shows can be read: the rectangle is cut to it.
  int32_t surfaceW, surfaceH;
  window.DrawingSurfaceSize(surfaceW, surfaceH);
  const int32_t limit = TextureSizeLimit();
  int64_t x0 = std::max<int64_t>(x, 0), y0 = std::max<int64_t>(y, 0);
  int64_t x1 = std::min<int64_t>(int64_t(x) + w, surfaceW), y1 = std::min<int64_t>(int64_t(y) + h, surfaceH);
  if (limit > 0) {
    x1 = std::min<int64_t>(x1, x0 + limit);
    y1 = std::min<int64_t>(y1, y0 + limit);
  }
  x1 = std::min<int64_t>(x1, x0 + INT16_MAX / 2);
  y1 = std::min<int64_t>(y1, y0 + INT16_MAX / 2);
  if (x1 <= x0 || y1 <= y0) {
    sprites.DeleteSprite(n);
    return true;
  }
  x = int32_t(x0), y = int32_t(y0), w = int32_t(x1 - x0), h = int32_t(y1 - y0);
  const int32_t tw = PowerOfTwoTextureSize(w), th = PowerOfTwoTextureSize(h);
  const uint32_t format = context.bgraReadback ? kPixelsBgra : kPixelsRgba;

  ResetPixelStore();
  const uint32_t texture = sprites.PrepareSpriteForCopy(n, w, h, format);

  const bool windowCopies = WindowCopiesInsideGl();
  const int32_t bound = CurrentFramebufferBinding();
  const bool surfaceHasAlpha = bound != 0 || FrameBufferAlphaBits > 0;
  int32_t gx, gy, gw, gh, turns = 0;
  if (context.DrawingOffscreen()) {
    // An off-screen screen is never turned; its rows count from its image's bottom.
    gx = x, gy = window.OffscreenImageHeight() - y - h, gw = w, gh = h;
  } else {
    turns = (context.orientation >= 1 && context.orientation <= 3) ? context.orientation : 0;
    GrabWindowRect(turns, context.width, context.height, x, y, w, h, gx, gy, gw, gh);
  }
  SetReadBuffer(bound != 0);

  if (surfaceHasAlpha && turns == 0 && (bound != 0 || windowCopies)) {
    // Key-coloured pixels already carry alpha 0 in such a frame buffer.
    CopyFrameToTexture(texture, gx, gy, w, h);
    return true;
  }

  uint8_t* pixels = Sized(SpriteGrabScratch, gw, gh);
  ReadFramePixels(gx, gy, gw, gh, format, 0, pixels);
  if (keyed && !surfaceHasAlpha) {
    // The key as the frame buffer keeps it, learned with the context: drawing it now to
    // find out would change the frame and the state later drawing relies on.
    uint8_t key[3];
    WindowKeptColour(sprites.DrawingColourKey(), format == kPixelsBgra, key);
    KeyOutPixels(pixels, size_t(gw) * size_t(gh), key);
  }
  ScratchImage* current = &SpriteGrabScratch;
  ScratchImage* other = &SpriteTurnScratch;
  int32_t cw = gw, ch = gh;
  for (int32_t i = 0; i < turns; ++i) {
    uint8_t* dst = Sized(*other, ch, cw);
    QuarterTurnPixels(current->image.pixels, cw, ch, dst);
    std::swap(cw, ch);
    std::swap(current, other);
  }
  const uint8_t* upload = current->image.pixels;
  if (cw != tw || ch != th) {
    uint8_t* padded = Sized(*other, tw, th);
    for (int32_t row = 0; row < ch; ++row)
      memcpy(padded + size_t(row) * size_t(tw) * 4, current->image.pixels + size_t(row) * size_t(cw) * 4,
             size_t(cw) * 4);
    upload = padded;
  }
  ReplaceTextureImage(texture, tw, th, format, upload);
  return true;
}

namespace {

// Level 0 of a texture, the w x h corner from texel row 0, as glReadPixels would give it.
bool ReadTextureCorner(uint32_t texture, int32_t w, int32_t h, uint8_t* out) {
  int32_t tw = 0, th = 0;
  TextureLevelSize(texture, tw, th);
  bool ok = tw >= w && th >= h && tw > 0 && th > 0;
  if (ok) {
    uint8_t* level = static_cast<uint8_t*>(malloc(size_t(tw) * size_t(th) * 4));
    if (!level) FatalOutOfMemory();
    ReadTextureLevel(texture, kPixelsRgba, 4, level);
    for (int32_t row = 0; row < h; ++row)
      memcpy(out + size_t(row) * size_t(w) * 4, level + size_t(row) * size_t(tw) * 4, size_t(w) * 4);
    free(level);
  }
  return ok;
}

}  // namespace

bool ScreenGrabs::ReadSpritePixels(int32_t n, RgbaImage& image) {
  if (n < 0 || n >= kSpriteCount) return false;
  const SpriteRecord& r = sprites.Record(n);
  if (r.width <= 0 || r.height <= 0 || r.texture == 0) return false;
  const int32_t w = r.width, h = r.height;
  if (!ResizeImage(image, w, h)) return false;
  image.hasAlpha = 1;
  ResetPixelStore();
  bool read = false;
  if (FramebufferObjectsSupported) {
    RenderTarget target;
    if (target.Create(r.textureWidth, r.textureHeight, r.texture, false) && target.Begin()) {
      ReadFramePixels(0, 0, w, h, kPixelsRgba, 0, image.pixels);
      target.End();
      read = true;
    }
  }
  // Without a framebuffer object the texture itself is read: never a blank image passed off
  // as the sprite.
  if (!read && !ReadTextureCorner(r.texture, w, h, image.pixels)) return false;
  const size_t rowBytes = size_t(w) * 4;
  uint8_t* swap = static_cast<uint8_t*>(malloc(rowBytes));
  if (!swap) FatalOutOfMemory();
  for (int32_t row = 0; row < h / 2; ++row) {
    uint8_t* a = image.pixels + size_t(row) * rowBytes;
    uint8_t* b = image.pixels + size_t(h - 1 - row) * rowBytes;
    memcpy(swap, a, rowBytes);
    memcpy(a, b, rowBytes);
    memcpy(b, swap, rowBytes);
  }
  free(swap);
  return true;
}

bool ScreenGrabs::SaveSpriteImage(int32_t n, const char* name, std::string& failure) {
  RgbaImage image;
  failure = "the sprite has no picture";
  bool ok = ReadSpritePixels(n, image) && SaveImageFile(name, image, failure);
  ReleaseImage(image);
  return ok;
}

bool ScreenGrabs::SaveScreenImage(const char* name, std::string& failure) {
  const int32_t n = sprites.FindFreeSprite();
  if (n < 0) {
    failure = "no free sprite to grab the screen into";
    return false;
  }
  int32_t w, h;
  window.DrawingSurfaceSize(w, h);
  GrabSprite(n, 0, 0, w, h);
  RgbaImage image;
  failure = "the screen could not be read";
  const bool ok = ReadSpritePixels(n, image) && SaveImageFile(name, image, failure);
  ReleaseImage(image);
  sprites.DeleteSprite(n);
  return ok;
}

void ScreenGrabs::DrawTiledImage(int32_t k) {
  if (k < 0 || k >= kTiledImageCount) return;
  TiledImage& img = tiledImages[k];
  if (img.tilesAcross == 0) return;
  GlSetCached(kCacheBlend, false);
  drawing.SetAlpha(1.0f);
  SetColour(1, 1, 1, 1);
  GlSetCached(kCacheAlphaTest, false);
  // The tiles' records bind and enable their textures on unit 0 alone.
  CurrentTextureSprite = 0;
  DrawTiledImageTiles(k, 1.0f);
  sprites.BindSpriteTexture(-1, -1, false, nullptr);
  drawing.ApplySmoothFiltering();
  GlSetCached(kCacheBlend, false);
  drawing.SetAlpha(1.0f);
  SetColour(1, 1, 1, 1);
  drawing.SetAlphaTestThreshold(drawing.AlphaTestThreshold());
}

void ScreenGrabs::FreeTiledImage(int32_t k) {
  if (k < 0 || k >= kTiledImageCount) return;
  TiledImage& img = tiledImages[k];
  for (uint32_t& t : img.texture) DeleteTexture(t);
  memset(&img, 0, sizeof img);
}


// The whole window, whatever is bound for drawing; what k held before is reused or released.
void ScreenGrabs::GrabScreenToTiledImage(int32_t k) {
  if (k < 0 || k >= kTiledImageCount || context.width < 1 || context.height < 1) return;
  TiledImage& img = tiledImages[k];
  const int32_t limit = TextureSizeLimit();
  const int32_t W = context.width, H = context.height;
  int32_t E = kScreenGrabFirstTile;
  while (E < std::max(W, H) && E < limit) E *= 2;
  const uint32_t format = context.bgraReadback ? kPixelsBgra : kPixelsRgba;
  const bool copy = context.bgraReadback && WindowCopiesInsideGl();
  const int32_t bound = CurrentFramebufferBinding();
  if (bound) BindFramebuffer(0);
  SetReadBuffer(false);
  ResetPixelStore();
  bool used[64] = {};
  int32_t across = 0, down = 0;
  // Eight tiles a side at most: a window larger than that is cut.
  for (int32_t r = 0; r < kTilesPerSide && int64_t(r) * E < H; ++r) {
    int32_t columns = 0;
    for (int32_t c = 0; c < kTilesPerSide && int64_t(c) * E < W; ++c) {
      const int32_t i = c * kTilesPerSide + r;
      used[i] = true;
      PrepareCopyTexture(img.texture[i], img.textureWidth[i] == E && img.textureHeight[i] == E, E, E, format);
      const int32_t x0 = c * E, y0 = r * E;
      const int32_t w = std::min(E, W - x0), h = std::min(E, H - y0);
      if (copy) {
        CopyFrameToTexture(img.texture[i], x0, H - y0 - h, w, h);
      } else {
        if (!ResizeImage(ScreenGrabScratch.image, E, E)) FatalOutOfMemory();
        // Rows of E pixels: the rectangle lands in the buffer's first rows and columns.
        ReadFramePixels(x0, H - y0 - h, w, h, kPixelsRgba, E, ScreenGrabScratch.image.pixels);
        ReplaceTextureImage(img.texture[i], E, E, kPixelsRgba, ScreenGrabScratch.image.pixels);
      }
      img.textureWidth[i] = img.textureHeight[i] = int16_t(E);
      img.width[i] = int16_t(w);
      img.height[i] = int16_t(h);
      ++columns;
    }
    across = columns;
    down = r + 1;
  }
  // Tiles the new grid does not use would otherwise be lost to every later release.
  for (int32_t i = 0; i < 64; ++i) {
    if (used[i]) continue;
    DeleteTexture(img.texture[i]);
    img.textureWidth[i] = img.textureHeight[i] = img.width[i] = img.height[i] = 0;
  }
  img.tilesAcross = uint8_t(across);
  img.tilesDown = uint8_t(down);
  if (bound) BindFramebuffer(uint32_t(bound));
}

bool ScreenGrabs::LoadTiledImage(int32_t k, const char* name) {
  if (k < 0 || k >= kTiledImageCount || !name || !name[0]) return false;
  const int32_t limit = TextureSizeLimit();
  RgbaImage image;
  if (!LoadImageFile(image, name, kNoColourKey, TiledImageLimitsFor(limit)) || image.width <= 0 || image.height <= 0) {
    ReleaseImage(image);
    return false;
  }
  const int32_t tile = TiledImageTileSide();
  FreeTiledImage(k);
  TiledImage& img = tiledImages[k];
  // A picture wider or higher than eight tiles is cut at the eighth.
  for (int32_t r = 0; r < kTilesPerSide && int64_t(r) * tile < image.height; ++r) {
    int32_t columns = 0;
    for (int32_t c = 0; c < kTilesPerSide && int64_t(c) * tile < image.width; ++c) {
      const int32_t i = c * kTilesPerSide + r;
      if (!CreateTextureFromImage(image, c * tile, r * tile, tile, tile, img.texture[i], nullptr, false, false)) {
        // Nothing half-made stays behind.
        FreeTiledImage(k);
        ReleaseImage(image);
        return false;
      }
      img.textureWidth[i] = img.textureHeight[i] = int16_t(tile);
      img.width[i] = img.height[i] = int16_t(tile);
      ++columns;
    }
    img.tilesAcross = uint8_t(std::max<int32_t>(img.tilesAcross, columns));
    img.tilesDown = uint8_t(r + 1);
  }
  ReleaseImage(image);
  return true;
}

void ScreenGrabs::DrawTiledImageTiles(int32_t k, float alpha) {
  if (k < 0 || k >= kTiledImageCount) return;
  const TiledImage& img = tiledImages[k];
  const int32_t step = img.textureWidth[0];
  for (int32_t c = 0; c < img.tilesAcross && c < kTilesPerSide; ++c) {
    for (int32_t r = 0; r < img.tilesDown && r < kTilesPerSide; ++r) {
      const int32_t i = c * kTilesPerSide + r;
      if (img.texture[i] == 0) continue;
      // Each tile on its own texture, nearest filtering, clamped as a quad array clamps.
      FlatState state;
      state.texture = img.texture[i];
      state.filter = kFilterNearest;
      state.wrap = kWrapClampToEdge;
      const float x = float(c * step), y = float(r * step);
      const float w = img.width[i], h = img.height[i];
      const float tw = img.textureWidth[i] ? img.textureWidth[i] : 1, th = img.textureHeight[i] ? img.textureHeight[i] : 1;
      const FlatCorner quad[4] = {{x, y + h, 0, 0}, {x + w, y + h, w / tw, 0}, {x + w, y, w / tw, h / th}, {x, y, 0, h / th}};
      QueueBatch().AddFan(state, quad, WhiteWithAlpha(alpha));
    }
  }
  QueueDone();
}

void ScreenGrabs::FreeAllTiledImages() {
  for (int32_t k = 0; k < kTiledImageCount; ++k) FreeTiledImage(k);
}
