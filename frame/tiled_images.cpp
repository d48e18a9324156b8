// Tiled images: pictures larger than one texture held as a grid of up to 8 x 8 tiles, and
// the cross-fade between two of them.
#include "frame/tiled_images.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>

#include "frame/draw_2d.h"
#include "frame/drawing_layer.h"
#include "frame/gl_entry_points.h"
#include "frame/image_files.h"
#include "frame/rgba_image.h"
#include "frame/screen_object.h"
#include "frame/sprites.h"

namespace {

int32_t TileSideFor(int32_t textureLimit) {
  return textureLimit > 0 ? std::min<int32_t>(textureLimit, kTiledImageTile) : kTiledImageTile;
}

}  // namespace

int32_t TiledImageTileSide() { return TileSideFor(TextureSizeLimit()); }

ImageLimits TiledImageLimitsFor(int32_t textureLimit) {
  const int32_t side = std::min<int32_t>(kTilesPerSide * TileSideFor(textureLimit), kMaxImageSide);
  return ImageLimits{side, side, ImagePixelBudget(), true};
}

bool OpenGLLumivane::LoadTiledImage(int32_t k, const char* name) {
  if (k < 0 || k >= kTiledImageCount || !name || !name[0]) return false;
  const int32_t limit = TextureSizeLimit();
  RgbaImage image;
  if (!LoadImageFile(image, name, kNoColourKey, TiledImageLimitsFor(limit)) || image.width <= 0 || image.height <= 0) {
    ReleaseImage(image);
    return false;
  }
  const int32_t tile = TileSideFor(limit);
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

void OpenGLLumivane::DrawTiledImageTiles(int32_t k, float alpha) {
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
      state.filter = GL_NEAREST;
      state.wrap = GL_CLAMP_TO_EDGE;
      const float x = float(c * step), y = float(r * step);
      const float w = img.width[i], h = img.height[i];
      const float tw = img.textureWidth[i] ? img.textureWidth[i] : 1, th = img.textureHeight[i] ? img.textureHeight[i] : 1;
      const FlatCorner quad[4] = {{x, y + h, 0, 0}, {x + w, y + h, w / tw, 0}, {x + w, y, w / tw, h / th}, {x, y, 0, h / th}};
      QueueBatch().AddFan(state, quad, WhiteWithAlpha(alpha));
    }
  }
  QueueDone();
}

void OpenGLLumivane::FreeAllSprites() {
  for (int32_t n = 0; n < kSpriteCount - 1; ++n) DeleteSprite(n);
  for (int32_t k = 0; k < kTiledImageCount; ++k) FreeTiledImage(k);
}
