// Bitmap fonts: loading with proportional metrics, the built-in font, text width, cell size,
// free fonts and the text drawing, one triangle strip per string.
#include "frame/fonts.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "frame/draw_2d.h"
#include "frame/drawing_layer.h"
#include "frame/image_files.h"
#include "frame/rgba_image.h"
#include "frame/sprite_table.h"
#include "frame/sprites.h"

// Indexed by character code less 32. GlyphInk reads bits 0 to 29 of an entry and ignores the top
// two.
const uint32_t kBuiltinGlyphs[96] = {
    0x00000000, 0x08021080, 0x00002940, 0x15F57D40, 0x08E619C4, 0x14222140, 0x0ED114E0, 0x00001080,
    0x08210880, 0x04421040, 0x09575480, 0x08471080, 0x04400000, 0x00070000, 0x08000000, 0x04222100,
    0x00E5294E, 0x004210C4, 0x00E1390E, 0x00E4390E, 0x0084394A, 0x00E4384E, 0x00E5384E, 0x0042210E,
    0x00E5394E, 0x00E4394E, 0x00020080, 0x00220080, 0x00820888, 0x000701C0, 0x00222082, 0x0040310E,
    0x00E0B526, 0x00A5394E, 0x00E5194E, 0x00E5094E, 0x00E52946, 0x00E1384E, 0x0021384E, 0x00E5284E,
    0x00A5394A, 0x00E2108E, 0x00E5210C, 0x00A5194A, 0x00E10842, 0x015AD6BF, 0x00A5294E, 0x00E5294E,
    0x0021394E, 0x00F294A7, 0x00A5194E, 0x00E4384E, 0x0042108E, 0x00E5294A, 0x0045294A, 0x01FAD6B5,
    0x00A5114A, 0x0042394A, 0x00E1110E, 0x00610846, 0x01041041, 0x00621086, 0x00000144, 0x00E00000,
    0x00000082, 0x00E53000, 0x00E53842, 0x00E13800, 0x00E53908, 0x08273800, 0x00423888, 0x08873800,
    0x00A51842, 0x00421004, 0x04421004, 0x00A32842, 0x00421084, 0x015ABC00, 0x00A51800, 0x00E53800,
    0x04E51800, 0x10E53000, 0x00253800, 0x00E409C0, 0x00C23884, 0x00C52800, 0x00452800, 0x00EAD400,
    0x00A22800, 0x1C872800, 0x00E121C0, 0x00821888, 0x00421084, 0x00223082, 0x0002A800, 0x3F18C63F,
};

namespace {

// The size fits 16 by 8 cells of 8 pixels. Being wider than tall also matters: FontCharacterCount
// then takes it as a 128-character font.
constexpr int32_t kBuiltinWidth = 128;
constexpr int32_t kBuiltinHeight = 64;

// Ink of a glyph at cell position (l, m): the 5 x 6 glyph sits one pixel in from the cell's
// top left corner.
bool GlyphInk(uint32_t glyph, int32_t l, int32_t m) {
  // The range check lets the outline test probe neighbours outside the glyph, such as l - 1 = -1,
  // without a negative or wrapped shift. Inside it, position (3, 2) reads bit 5 * 1 + 2 = 7.
  if (l < 1 || l > 5 || m < 1 || m > 6) return false;
  return (glyph >> (5 * (m - 1) + (l - 1))) & 1u;
}

// The metrics are bytes while a cell may be wider: a 300-pixel cell would otherwise wrap to 44,
// and is stored as 255.
uint8_t SaturateU8(int32_t v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// Any cached capability that GL reports on is switched off for the drawing; Restore puts
// back exactly those.
struct CapabilitySuspension {
  int index;
  bool wasOn;
  explicit CapabilitySuspension(int cacheIndex) : index(cacheIndex), wasOn(CapabilityOn(cacheIndex)) {
    if (wasOn) {
      GlStateCache[index] = 1;  // GL's answer wins over a stale mirror
      GlSetCached(index, false);
    }
  }
  // No destructor does this, so whoever creates a suspension must reach Restore on every path out.
  void Restore() const {
    if (wasOn) GlSetCached(index, true);
  }
};

// Column-major means m[12] to m[14] hold the translation. out must not overlap in, which is still
// read after out[0] is written.
void MultiplyColumnMajor(const float m[16], const float in[4], float out[4]) {
  for (int i = 0; i < 4; ++i) out[i] = m[i] * in[0] + m[4 + i] * in[1] + m[8 + i] * in[2] + m[12 + i] * in[3];
}

}  // namespace

bool MakeBuiltinFontImage(RgbaImage& image) {
  if (!ResizeImage(image, kBuiltinWidth, kBuiltinHeight)) return false;
  image.hasAlpha = 1;
  for (int32_t k = 0; k < 6; ++k) {
    for (int32_t column = 0; column < 16; ++column) {
      const uint32_t glyph = kBuiltinGlyphs[column + 16 * k];
      // The first two cell rows stay free for characters 0 to 31, so a glyph lands in the cell of
      // its own code. "A" (65) is entry 33: k = 2 and column = 1 give left 8 and top 32, which is
      // row 65 / 16 = 4.
      const int32_t left = 8 * column, top = 16 + 8 * k;
      // Cell column 7 stays transparent: it spaces the characters.
      for (int32_t m = 0; m < 8; ++m) {
        for (int32_t l = 0; l < 7; ++l) {
          // Ink is white; a pixel with ink directly left, right, above or below is dark outline;
          // diagonal neighbours do not count. Anything else is skipped, so the background is
          // whatever ResizeImage left there.
          uint8_t value;
          if (GlyphInk(glyph, l, m))
            value = 255;
          else if (GlyphInk(glyph, l + 1, m) || GlyphInk(glyph, l - 1, m) || GlyphInk(glyph, l, m - 1) ||
                   GlyphInk(glyph, l, m + 1))
            value = 8;
          else
            continue;
          uint8_t* p = image.pixels + (size_t(top + m) * kBuiltinWidth + size_t(left + l)) * 4;
          p[0] = p[1] = p[2] = value;
          p[3] = 255;
        }
      }
    }
  }
  return true;
}

void ComputeGlyphMetrics(const RgbaImage& image, int32_t textureWidth, GlyphMetrics metrics[256]) {
  const int32_t count = FontCharacterCount(image.width, image.height);
  const int32_t cellWidth = image.width / 16;
  const int32_t cellHeight = count == 256 ? image.height / 16 : image.height / 8;
  // Texture coordinates are fractions of the texture, which can be wider than the image: pixel 50
  // of a 100-pixel image in a 128-pixel texture is 50 / 128. The fallback to 1 avoids dividing by
  // zero.
  const float tw = float(textureWidth > 0 ? textureWidth : 1);
  auto inkColumn = [&](int32_t cellLeft, int32_t cellTop, int32_t x) {
    for (int32_t y = 0; y < cellHeight; ++y) {
      const uint8_t* p = image.pixels + (size_t(cellTop + y) * size_t(image.width) + size_t(cellLeft + x)) * 4;
      if (p[3] != 0) return true;
    }
    return false;
  };
  for (int32_t c = 0; c < count; ++c) {
    const int32_t cc = c % 16, cr = c / 16;
    const int32_t cellLeft = cc * cellWidth, cellTop = cr * cellHeight;
    // -1 stands for no ink found yet; the scan stops at the first column that has some.
    int32_t left = -1;
    for (int32_t x = 0; x < cellWidth && left < 0; ++x)
      if (inkColumn(cellLeft, cellTop, x)) left = x;
    int32_t width;
    if (left < 0) {
      left = 0;
      width = cellWidth;
    } else {
      int32_t inkWidth = 0;
      // Scans inwards from the right edge. It is sure to find ink, at the latest in column left
      // itself.
      for (int32_t x = cellWidth - 1; x >= left; --x)
        if (inkColumn(cellLeft, cellTop, x)) {
          inkWidth = x - left + 1;
          break;
        }
      // In an 8-pixel cell, ink in columns 2 to 4 gives 3 + 1 = 4, while ink in 5 to 7 reaches the
      // edge and stays 3, so the drawn part never runs into the next cell.
      width = inkWidth + (left + inkWidth < cellWidth ? 1 : 0);
    }
    GlyphMetrics& g = metrics[c];
    g.left = SaturateU8(left);
    g.width = SaturateU8(width);
    g.u0 = float(cellLeft + left) / tw;
    g.u1 = float(cellLeft + left + width) / tw;
    // "j" (106) comes after the space (32), so this overwrites metrics already measured for the
    // space. Its left is kept.
    if (c == 'j') {
      // The space takes the advance of "j", drawn from the empty top-left cell.
      GlyphMetrics& space = metrics[int(' ')];
      space.width = g.width;
      space.u0 = 0.0f;
      space.u1 = g.u1 - g.u0;
    }
    // Fills the upper half of the table for fonts that have only 128 cells. Entry 160 was copied
    // before "j" changed the space, but the text methods reduce the byte to 32 first and so never
    // read it.
    if (count == 128) metrics[c + 128] = g;
  }
}

// Tries BMP, then PNG. A null, empty or unreadable name deletes the font's sprite, so a failed
// load also removes the font that was there, while its old metrics stay in the table.
bool Fonts::LoadFont(int32_t f, const char* name) {
  if (!ValidFontNumber(f)) return false;
  const int32_t n = kFirstFontSprite + f;
  RgbaImage image;
  const int32_t key = int32_t(sprites.LoadingColourKey());
  const ImageLimits limits = SpriteImageLimits();
  const bool read = name && name[0] &&
                    (LoadBmpImage(image, name, key, limits) || LoadPngImage(image, name, key, limits));
  if (!read) {
    ReleaseImage(image);
    sprites.DeleteSprite(n);
    return false;
  }
  // Measured before the image is released, and against the power-of-two texture width rather than
  // the image's own.
  ComputeGlyphMetrics(image, PowerOfTwoTextureSize(image.width), glyphMetrics[f]);
  const bool ok = sprites.SetSpriteFromImage(n, image, key, false);
  ReleaseImage(image);
  return ok;
}

void Fonts::MakeBuiltinFont(int32_t f) {
  if (!ValidFontNumber(f)) return;
  const int32_t n = kFirstFontSprite + f;
  RgbaImage image;
  if (!MakeBuiltinFontImage(image)) return;
  // Metrics are written only once the picture is in place, so a failure here leaves the old ones.
  const bool ok = sprites.ReplaceFontImage(n, image);
  ReleaseImage(image);
  if (!ok) return;
  const int32_t cell = kBuiltinWidth / 16;
  // Every character advances a full 8-pixel cell, so proportional and fixed text come out the same
  // width. Codes 128 to 255 repeat the columns of the lower half: 65 and 193 both get u0 = 8 /
  // 128.
  for (int32_t c = 0; c < 256; ++c) {
    GlyphMetrics& g = glyphMetrics[f][c];
    g.left = 0;
    g.width = uint8_t(cell);
    g.u0 = float((c % 16) * cell) / float(kBuiltinWidth);
    g.u1 = float(cell + (c % 16) * cell) / float(kBuiltinWidth);
  }
}

void Fonts::SetGlyphMetrics(int32_t f, const GlyphMetrics metrics[256]) {
  if (!ValidFontNumber(f)) return;
  for (int32_t c = 0; c < 256; ++c) glyphMetrics[f][c] = metrics[c];
}

int32_t Fonts::TextWidth(int32_t f, const char* text, bool proportional) const {
  if (!ValidFontNumber(f) || !text) return 0;
  const SpriteRecord& r = sprites.Record(kFirstFontSprite + f);
  // The count is 128 even for a font without an image (0 x 0), so the modulo below never divides
  // by zero.
  const int32_t count = FontCharacterCount(r.width, r.height);
  // Measured as drawn: the text ends at the first character of index 0.
  int64_t total = 0;
  for (const char* p = text; *p; ++p) {
    // The cast keeps bytes above 127 from turning negative: 0xC8 is 200, which a 128-character
    // font measures as 200 % 128 = 72.
    const int32_t c = int32_t(uint8_t(*p)) % count;
    if (c == 0) break;
    total += proportional ? glyphMetrics[f][c].width : (r.width >> 4);
  }
  return int32_t(total > INT32_MAX ? INT32_MAX : total);
}

void Fonts::GetFontCellSize(int32_t f, int32_t& w, int32_t& h) const {
  if (!ValidFontNumber(f)) {
    w = h = 0;
    return;
  }
  const SpriteRecord& r = sprites.Record(kFirstFontSprite + f);
  w = r.width / 16;
  // A square image counts as 8 rows: 256 x 256 gives cells 32 high.
  h = r.width < r.height ? r.height / 16 : r.height / 8;
}

int32_t Fonts::FindFreeFont() const {
  // Searches from the highest number down. An image under 16 pixels wide has no whole cell, so its
  // font still counts as free.
  for (int32_t f = kFontCount - 1; f >= 0; --f)
    if (sprites.Record(kFirstFontSprite + f).width / 16 == 0) return f;
  return -1;
}

void Fonts::PrintText(int32_t f, const char* text, float x, float y, float z, bool proportional) {
  if (!ValidFontNumber(f) || !text || !text[0]) return;
  size_t length = strlen(text);
  if (length > size_t(INT32_MAX / 6)) length = size_t(INT32_MAX / 6);  // six vertices each must fit the count
  const int32_t n = kFirstFontSprite + f;
  // The font's texture is bound as BindSpriteTexture binds it (wrap repeat, filters as they
  // are); GL gets it with the glyphs' record.
  sprites.NoteSpriteBinding(n);
  const SpriteRecord& r = sprites.Record(n);
  FlatState state;
  state.texture = r.texture;
  state.wrap = kWrapRepeat;
  const FlatColour colour = WhiteWithAlpha(drawing.Alpha());
  int32_t count, cellHeight, lastRow;
  float dv;
  // Texture v runs upwards, so the image's top row of cells has the highest v. With 8 rows and
  // vMax 1, "A" in row 4 spans (7 - 4) / 8 = 0.375 to 0.5.
  if (r.width < r.height) {
    count = 256, cellHeight = r.height >> 4, dv = r.vMax / 16.0f, lastRow = 15;
  } else {
    count = 128, cellHeight = r.height >> 3, dv = r.vMax / 8.0f, lastRow = 7;
  }
  const float H = float(cellHeight);
  // Starts on a whole pixel; the advances are whole numbers too, so each later character also
  // does.
  const float Y = std::ceil(y);
  float X = std::ceil(x);
  // The text ends at its first character of index 0.
  size_t drawn = 0;
  while (drawn < length && uint8_t(text[drawn]) % count != 0) ++drawn;
  // Leaves before Add, so text that starts with a character of index 0 queues no vertices.
  if (drawn == 0) return;
  // Reserves six vertices per character, all of which the loop must fill before QueueDone. The cap
  // on length keeps the product within int32_t.
  FlatVertex* out = QueueBatch().Add(state, int32_t(drawn) * 6);
  for (size_t i = 0; i < drawn; ++i, out += 6) {
    const int32_t c = int32_t(uint8_t(text[i])) % count;
    const float vBottom = dv * float(lastRow - c / 16), vTop = vBottom + dv;
    float u0, u1, advance;
    if (proportional) {
      const GlyphMetrics& g = glyphMetrics[f][c];
      u0 = g.u0, u1 = g.u1, advance = float(g.width);
    } else {
      // uMax is the part of the texture the image covers, so a sixteenth of it is one cell even
      // when the texture is wider.
      u0 = float(c % 16) * r.uMax / 16.0f, u1 = u0 + r.uMax / 16.0f, advance = float(r.width >> 4);
    }
    // Each character starts where the last one ended, as in one strip of the whole text.
    const FlatCorner corners[4] = {
        {X, Y + H, u0, vBottom}, {X, Y, u0, vTop}, {X + advance, Y + H, u1, vBottom}, {X + advance, Y, u1, vTop}};
    PutGlyph(out, corners, z, colour);
    X += advance;
  }
  QueueDone();
}

void Fonts::PrintTextBillboard(int32_t font, const char* text, float x, float y, float z, float size) {
  // These checks come before the suspensions, so returning here leaves nothing to restore.
  if (font < 0 || font > 31 || !text || !text[0] || !context.cameraView) return;
  const int32_t n = kFirstFontSprite + font;
  const SpriteRecord& r = sprites.Record(n);
  const size_t length = std::min(strlen(text), size_t(INT32_MAX / 4));  // 4 vertices each must fit the count
  const CapabilitySuspension culling(kCacheCullFace);
  const CapabilitySuspension lighting(kCacheLighting);
  const float* mv = context.cameraView;
  // Size 0 projects the point by hand through view and projection, then prints flat text there in
  // pixels.
  if (size == 0.0f) {
    const float point[4] = {x, y, z, 1.0f};
    float eye[4], clip[4];
    MultiplyColumnMajor(mv, point, eye);
    MultiplyColumnMajor(context.cameraProjection, eye, clip);
    // A zero w cannot be divided by, so such a point prints nothing.
    if (clip[3] != 0.0f) {
      const float nx = clip[0] / clip[3], ny = clip[1] / clip[3], nz = clip[2] / clip[3];
      const float sx = (nx + 1.0f) * float(context.viewportWidth) / 2.0f;
      // Clip space has y upwards and the screen has it downwards: ny = 1 maps to 0 and ny = -1 to
      // the viewport height.
      const float sy = float(context.viewportHeight) - (ny + 1.0f) * float(context.viewportHeight) / 2.0f;
      PushFlatProjection(context.viewportWidth, context.viewportHeight);
      const float cellWidth = float(r.width / 16);
      // Centres the text on the point with fixed cell widths, which is why PrintText is told not
      // to space proportionally. The shift up by height / 8 is one cell in an 8-row font and two
      // in a 16-row one.
      PrintText(font, text, sx - cellWidth * float(length) / 2.0f, sy - float(r.height) / 8.0f, -nz, false);
      PopFlatProjection();
    }
  } else {
    const float scale = float(r.width / 16) * size;
    // The first two rows of the view matrix's rotation are the camera's right and up axes in world
    // space, so quads built from them face the camera. Both use the same scale, making each
    // character as high as it is wide.
    const float right[3] = {mv[0] * scale, mv[4] * scale, mv[8] * scale};
    const float up[3] = {mv[1] * scale, mv[5] * scale, mv[9] * scale};
    sprites.BindSpriteTexture(n, -1, false, nullptr);
    // Crisp as the font's 2D text, whatever filter an earlier drawing left on its texture.
    MirrorTextureFilter(0, kFilterNearest);
    const float du = r.uMax / 16.0f;
    const bool tall = r.height > r.width;
    const int32_t rows = tall ? 16 : 8, modulo = tall ? 256 : 128;
    const float dv = r.vMax / float(rows);
    const float half = float(length) / 2.0f;
    // Starts half the text's length to the left: 3 characters begin 1.5 cells before the point.
    // Nothing is taken off along up, so the point lies on the bottom edge.
    float a[3] = {x - right[0] * half, y - right[1] * half, z - right[2] * half};
    VertexArray<TextVertex>& textVertices = drawing.TextVertices();
    textVertices.SetCount(int32_t(length) * 4);
    for (size_t i = 0; i < length; ++i) {
      // Unlike PrintText, a character of index 0 does not end the text here; it takes up a cell
      // like the others.
      const int32_t k = int32_t(uint8_t(text[i])) % modulo;
      const float u = float(k % 16) * du, v = float(rows - 1 - k / 16) * dv;
      const float b[3] = {a[0] + right[0], a[1] + right[1], a[2] + right[2]};
      textVertices[i * 4 + 0] = {a[0], a[1], a[2], u, v};
      textVertices[i * 4 + 1] = {b[0], b[1], b[2], u + du, v};
      textVertices[i * 4 + 2] = {b[0] + up[0], b[1] + up[1], b[2] + up[2], u + du, v + dv};
      textVertices[i * 4 + 3] = {a[0] + up[0], a[1] + up[1], a[2] + up[2], u, v + dv};
      // The next quad starts from the very floats that ended this one, so no gap can open between
      // neighbours.
      for (int j = 0; j < 3; ++j) a[j] = b[j];
    }
    drawing.DrawVertexArray(kPrimQuads);
  }
  culling.Restore();
  lighting.Restore();
}
