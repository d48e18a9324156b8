// Sprites and their textures: the record of the sprite table, the power-of-two upload, the
// CPU-built mipmaps and the mask tests that the collision checks run on.
#pragma once
#include <cstdint>

#include "image_files.h"

struct RgbaImage;

struct SpriteRecord {
  uint32_t texture;
  uint32_t mipmappedTexture;
  float uMax;
  float vMax;
  int16_t textureWidth;
  int16_t textureHeight;
  int16_t width;
  int16_t height;
  int16_t frameWidth;
  int16_t frameHeight;
};

// The sprite table's numbers: 0 to 65536, font f in kFirstFontSprite + f.
constexpr int kSpriteCount = 65537;
constexpr int32_t kFontCount = 32;
constexpr int32_t kFirstFontSprite = 65504;

// Uploads the region (x, y, w, h) of the image as a power-of-two RGBA8 texture, the
// region's bottom row in texel row 0, the rest transparent black. w or h 0 reaches the
// image's right or bottom edge. A texture name of 0 gets a new name; any other name is
// kept. With mipmappedTexture a mipmapped copy is made under a new name. False, with
// nothing touched, for an empty region or one wider or higher than the texture limit.
bool CreateTextureFromImage(const RgbaImage& image, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t& texture,
                            uint32_t* mipmappedTexture, bool normalMap, bool nearest);

// 16 for lengths up to 16, else the smallest power of two not below n.
int32_t PowerOfTwoTextureSize(int32_t n);

// The largest image a texture can be made from: sides whose power-of-two size fits the
// texture limit of the current context, within the pixel budget. Readers refuse larger ones
// from the header instead of decoding what the upload would refuse.
ImageLimits SpriteImageLimits();
// The same for a given texture limit (0 or less: none known).
ImageLimits SpriteImageLimitsFor(int32_t textureLimit);

// Halves an RGBA buffer of w x h in place, averaging pairs, until it is square; returns the
// side, min(w, h).
int32_t SquareForMipmaps(uint8_t* buffer, int32_t w, int32_t h);
// One mipmap step: dst (side / 2 squared) gets the rounded mean of each 2 x 2 block of src.
void DownsampleMipmapLevel(const uint8_t* src, int32_t side, uint8_t* dst);

// The top-left corner and size of animation frame f within a sprite's image, as the
// collision test lays frames out: rows of width / frameWidth frames (at least one); the
// whole image when frameWidth is 0.
void SpriteFrameRect(const SpriteRecord& record, int32_t frame, int32_t& fx, int32_t& fy, int32_t& fw, int32_t& fh);

// Whether a sprite's mask is solid at (lx, ly) of its image (0, 0 = top left). Points
// outside the image are never solid, whatever the frame sizes ask for.
bool MaskSolidAt(const uint8_t* mask, const SpriteRecord& record, int64_t lx, int64_t ly);
