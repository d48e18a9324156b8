// Screen rectangles into sprites, sprites back into images, and the image saves.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "screen_context.h"

class Drawing2D;
class ScreenWindow;
class SpriteTable;
struct RgbaImage;

// GL_ALPHA_BITS of the window's frame buffer, -1 until the first grab asks.
extern int32_t FrameBufferAlphaBits;

// Whether the window's frame buffer can be copied into a texture inside GL: not when it is
// multisampled, where the copy does not resolve the samples (llvmpipe gives a quarter of
// the colour); the read-back does. Asked once, with the alpha bits.
bool WindowCopiesInsideGl();

// One quarter turn of an RGBA buffer: pixel (x, y) of the w x h source goes to
// (h - 1 - y, x) of the h x w destination. Rows are counted from the buffer's start.
void QuarterTurnPixels(const uint8_t* src, int32_t w, int32_t h, uint8_t* dst);

// The GL window rectangle (origin bottom left) that shows the screen rectangle
// (x, y, w, h) of a W x H window under an orientation; the size is turned for 1 and 3.
// Reading it and turning the pixels orientation times gives the rectangle upright.
void GrabWindowRect(int32_t orientation, int32_t W, int32_t H, int32_t x, int32_t y, int32_t w, int32_t h,
                    int32_t& gx, int32_t& gy, int32_t& gw, int32_t& gh);

// Alpha 0 for every 4-byte pixel whose first three bytes equal those of key.
void KeyOutPixels(uint8_t* pixels, size_t count, const uint8_t key[3]);

// A picture held as up to 8 x 8 textures; tile (column c, row r) is entry c x 8 + r. A
// zeroed record is an empty tiled image.
struct TiledImage {
  uint32_t texture[64];
  int16_t textureWidth[64];
  int16_t textureHeight[64];
  int16_t width[64];
  int16_t height[64];
  uint8_t tilesAcross;
  uint8_t tilesDown;
};

constexpr int kTiledImageCount = 8;

// The screen object's grabs, read-backs and saves, and its eight tiled images: 0 the
// background, 1 and 2 the cross-fade's layers, 3 the screen under the line input.
class ScreenGrabs {
 public:
  // Grabs go into the table's sprites, from the surface the window part measures; the tiled
  // images draw in the 2D drawing's state.
  ScreenGrabs(ScreenContext& context, SpriteTable& sprites, ScreenWindow& window, Drawing2D& drawing)
      : context(context), sprites(sprites), window(window), drawing(drawing) {}
  ScreenGrabs(const ScreenGrabs&) = delete;
  ScreenGrabs& operator=(const ScreenGrabs&) = delete;

  // Sprite numbers and tiled-image numbers are the callers' to check.
  bool GrabSprite(int32_t n, int32_t x, int32_t y, int32_t w, int32_t h);
  // keyed false: nothing becomes transparent (the fallback's copy of the window).
  bool GrabSpriteArea(int32_t n, int32_t x, int32_t y, int32_t w, int32_t h, bool keyed);
  // The sprite's image, top row first; false only for a sprite without size or texture.
  bool ReadSpritePixels(int32_t n, RgbaImage& image);
  // Saves through SaveImageFile; on failure `failure` says why.
  bool SaveSpriteImage(int32_t n, const char* name, std::string& failure);
  bool SaveScreenImage(const char* name, std::string& failure);
  // name is already resolved.
  bool LoadTiledImage(int32_t k, const char* name);
  void GrabScreenToTiledImage(int32_t k);
  void DrawTiledImage(int32_t k);
  // The tile quads of tiled image k in white of the alpha, the blend state left to the caller.
  void DrawTiledImageTiles(int32_t k, float alpha);
  void FreeTiledImage(int32_t k);
  void FreeAllTiledImages();
  // Tiled image k; k must be 0 to 7.
  const TiledImage& Tiled(int32_t k) const { return tiledImages[k]; }

 private:
  ScreenContext& context;
  SpriteTable& sprites;
  ScreenWindow& window;
  Drawing2D& drawing;
  TiledImage tiledImages[kTiledImageCount] = {};
};
