// Tiled images: the background, the cross-fade layers, the screen under the line input.
#pragma once
#include <cstdint>

#include "image_files.h"

constexpr int32_t kTilesPerSide = 8;
// The side of a loaded picture's tiles, unless the texture limit is smaller.
constexpr int32_t kTiledImageTile = 512;
// The side of a loaded picture's tiles in the current context.
int32_t TiledImageTileSide();
// A loaded picture is cut at eight tiles a side: readers deliver no more than that part, for
// a given texture limit (0 or less: none known).
ImageLimits TiledImageLimitsFor(int32_t textureLimit);
// The grab's first tile side, doubled up to the screen's larger side or the texture limit.
constexpr int32_t kScreenGrabFirstTile = 128;
