// The tile sizes of tiled images and the limits of the pictures they are loaded from.
#include "frame/tiled_images.h"

#include <algorithm>

#include "frame/drawing_layer.h"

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

