// Bitmap fonts: a font is one image of 16 cell columns kept as a sprite of the screen
// object, with per-character metrics beside it.
#pragma once
#include <cstdint>

struct RgbaImage;

constexpr int32_t kFontCount = 32;
// Font f lives in sprite kFirstFontSprite + f.
constexpr int32_t kFirstFontSprite = 65504;

struct GlyphMetrics {
  uint8_t left;   // first ink column within the cell
  uint8_t width;  // advance: ink width, plus one column of spacing when the cell has room
  float u0;       // texture coordinates of the drawn part's left and right edges
  float u1;
};

inline bool ValidFontNumber(int32_t f) { return uint32_t(f) < uint32_t(kFontCount); }

// The 5 x 6 glyphs of the characters 32 to 127: bit 5 x row + column set where there is ink.
extern const uint32_t kBuiltinGlyphs[96];

// Draws the built-in glyphs, white with a dark outline, into a 128 x 64 image (8 x 8 cells,
// characters 32 to 127 in cell rows 2 to 7). False only when the image cannot be sized.
bool MakeBuiltinFontImage(RgbaImage& image);

// Proportional metrics of every character of a font image (ink is alpha other than 0).
// textureWidth is the width of the texture the image is uploaded into.
void ComputeGlyphMetrics(const RgbaImage& image, int32_t textureWidth, GlyphMetrics metrics[256]);

// The character grid of a font image: 256 characters in 16 rows when it is narrower than
// it is tall, else 128 in 8 rows.
inline int32_t FontCharacterCount(int32_t width, int32_t height) { return width < height ? 256 : 128; }
