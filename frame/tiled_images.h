// Tiled images: the background, the cross-fade layers, the screen under the line input.
#pragma once
#include <cstdint>

constexpr int32_t kTilesPerSide = 8;
// The side of a loaded picture's tiles, unless the texture limit is smaller.
constexpr int32_t kTiledImageTile = 512;
// The grab's first tile side, doubled up to the screen's larger side or the texture limit.
constexpr int32_t kScreenGrabFirstTile = 128;
