// Bitmap fonts: a font is one image of 16 cell columns kept as a sprite of the screen
// object, with per-character metrics beside it.
#pragma once
#include <cstdint>

#include "screen_context.h"
#include "sprites.h"

class Drawing2D;
class SpriteTable;
struct RgbaImage;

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

// The screen object's fonts: the glyph metrics of fonts 0 to 31, whose images are sprites
// kFirstFontSprite + f, and the text drawing.
class Fonts {
 public:
  // A font's image is a sprite of the table; text is drawn with the 2D drawing's alpha.
  Fonts(ScreenContext& context, SpriteTable& sprites, Drawing2D& drawing)
      : context(context), sprites(sprites), drawing(drawing) {}
  Fonts(const Fonts&) = delete;
  Fonts& operator=(const Fonts&) = delete;

  // Font numbers outside 0 to 31 are ignored by all of these. name is already resolved.
  bool LoadFont(int32_t f, const char* name);
  void MakeBuiltinFont(int32_t f);
  int32_t TextWidth(int32_t f, const char* text, bool proportional) const;
  void GetFontCellSize(int32_t f, int32_t& w, int32_t& h) const;
  int32_t FindFreeFont() const;
  // Top-left corner at (x, y); the text ends at its first character of index 0.
  void PrintText(int32_t f, const char* text, float x, float y, float z, bool proportional);
  // Camera-facing text in the 3D scene; size 0 prints flat at the projected point.
  void PrintTextBillboard(int32_t font, const char* text, float x, float y, float z, float size);

  // The metrics of character c (0 to 255) of font f; f must be a font number.
  const GlyphMetrics& Glyph(int32_t f, int32_t c) const { return glyphMetrics[f][c & 255]; }
  // Metrics measured elsewhere for font f, whose image is already its sprite.
  void SetGlyphMetrics(int32_t f, const GlyphMetrics metrics[256]);

 private:
  ScreenContext& context;
  SpriteTable& sprites;
  Drawing2D& drawing;
  GlyphMetrics glyphMetrics[kFontCount][256] = {};
};
