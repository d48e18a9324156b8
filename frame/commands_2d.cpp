// The 2D graphics commands over the one screen object.
#include "frame/commands_2d.h"

#include <cmath>
#include <cstring>

#include "frame/fonts.h"
#include "frame/frame_end.h"
#include "frame/image_files.h"
#include "frame/rgba_image.h"
#include "frame/screen_object.h"
#include "frame/sprites.h"
#include "runtime/error_words.h"
#include "runtime/number_text.h"
#include "runtime/program_calls.h"
#include "system/media_archive.h"
#include "system/program_objects.h"
#include "system/user_notices.h"

namespace {

constexpr int32_t kMediaNameRoom = 1024;

// Covers the whole sprite table and leaves the error word alone, unlike SpriteNumberOk, which
// stops below kFirstFontSprite and sets an error.
bool ValidSpriteNumber(int32_t n) { return n >= 0 && n < kSpriteCount; }

bool SpriteNumberOk(int32_t n) { return ProgramSpriteNumberOk(n); }

// A number out of range is reported as kErrorOutOfMemory, the same code that sprite and off-screen
// numbers give.
bool FontNumberOk(int32_t f) {
  if (ValidFontNumber(f)) return true;
  SetLastErrorCode(kErrorOutOfMemory);
  return false;
}

bool OffscreenNumberOk(int32_t n) {
  if (n >= 0 && n < kRenderTargetCount) return true;
  SetLastErrorCode(kErrorOutOfMemory);
  return false;
}

// Numbers of the program reach the screen object as f32 without leaving its range.
float ToF32(double v) {
  // NaN is the one value that differs from itself. The limits come before the cast because
  // converting a double beyond the f32 range is undefined in C++.
  if (v != v) return 0.0f;
  if (v > 3.4e38) return 3.4e38f;
  if (v < -3.4e38) return -3.4e38f;
  return float(v);
}

// ---- What the drawing commands make of the program's numbers ----
//
// A NaN or an infinity among the numbers of a drawing draws nothing. Finite numbers are
// brought into ranges where the drawing stays defined:
// - positions to +-2^30 pixels: the screen object adds a sprite's size (at most 32767) to
//   them in 32 bits, and no sprite placed that far, zoomed as far as it may be, reaches a
//   screen;
// - zooms to +-16384: a one-texel sprite then covers more than any screen, and the corners
//   stay finite f32;
// - angles to their remainder of a whole turn, so that a huge angle turns as far as its
//   value says instead of as far as its f32 rounding does;
// - frame numbers below 0 draw nothing (frames count from 0).
constexpr double kMaxPosition = 1073741824.0;  // 2^30
constexpr double kMaxZoom = 16384.0;

bool Finite(double v) { return std::isfinite(v); }

// NaN passes through unchanged, since both comparisons are false for it. Callers with
// floating-point input therefore test Finite first.
double ClampTo(double v, double limit) { return v < -limit ? -limit : (v > limit ? limit : v); }

// An int32 fits a double exactly, so only values beyond the limit change: 2000000000 becomes
// 1073741824.
int32_t Position(int32_t v) { return int32_t(ClampTo(double(v), kMaxPosition)); }
float PositionF32(double v) { return float(ClampTo(v, kMaxPosition)); }
float Zoom(double v) { return float(ClampTo(v, kMaxZoom)); }
// The remainder keeps the sign of the angle: 725 gives 5 and -450 gives -90.
float Angle(double v) { return float(std::fmod(v, 360.0)); }

// A polygon batch that met a NaN or an infinity draws nothing until the next one begins.
bool PolygonRefused = false;

// Puts the first byte lowest, which is the 0xAABBGGRR order of pixel arrays: the bytes 255, 128,
// 0, 255 give 0xFF0080FF. The work is done unsigned because shifting a large byte by 24 would
// overflow a signed int.
int32_t PackPixel(const uint8_t* p) {
  return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

// Fills the array with the image's pixels, one element each, top row first.
bool ImageToIntArray(const RgbaImage& image, IntArray& array) {
  // Multiplied in 64 bits: 65536 by 65536 would wrap to 0 in 32. An array index is an int32, so a
  // larger count is refused, and the array is not resized until the count has passed.
  const int64_t count = int64_t(image.width) * image.height;
  if (count <= 0 || count > INT32_MAX) return false;
  DimIntArrayExact(array, int32_t(count));
  for (int32_t i = 0; i < int32_t(count); ++i) NumberArrayAt(array, i) = PackPixel(image.pixels + size_t(i) * 4);
  return true;
}

// The common path of the sprite loaders. The error word is cleared first, so afterwards it speaks
// of this load alone. With emptyFrees set, an empty name means "free this sprite" and is no error.
void LoadSpriteFrom(const char* command, const EngineString& name, int32_t n, bool normalMap, bool emptyFrees) {
  ClearLastErrorCode();
  if (!SpriteNumberOk(n)) return;
  if (!EngineRunning(command)) {
    SetLastErrorCode(kErrorNoSuchFile);  // nothing was loaded, as for a file that did not read
    return;
  }
  // The old sprite goes before the new file is looked for, so a failed load does not bring it
  // back.
  ScreenObject->Sprites().DeleteSprite(n);
  if (emptyFrees && name.length == 0) return;
  EngineString resolved;
  const bool found = ResolveMediaName(name, resolved);
  SpriteTable& sprites = ScreenObject->Sprites();
  if (found && sprites.LoadSprite(n, resolved.data, int32_t(sprites.DrawingColourKey()), normalMap)) return;
  SetLastErrorCode(kErrorNoSuchFile);
  // A null path tells the report that the name was not found; otherwise the file was found but
  // could not be loaded.
  ReportPictureFailure(normalMap ? "normal map" : "sprite", name, found ? resolved.data : nullptr);
}

}  // namespace

// Numbers from kFirstFontSprite up are refused to the program even though the sprite table goes on
// beyond them. A refusal sets the error word, so call this only where a bad number is an error.
bool ProgramSpriteNumberOk(int32_t n) {
  if (n >= 0 && n < kFirstFontSprite) return true;
  SetLastErrorCode(kErrorOutOfMemory);
  return false;
}

bool ResolveMediaName(const EngineString& name, EngineString& resolved) {
  char* buffer = resolved.GetBuffer(kMediaNameRoom);
  // The path is written straight into the string's buffer, so its length is out of date until
  // SyncLength has run. The length test below has to stay after that call. An empty result counts
  // as not found.
  const bool found = ResolveMediaFile(DataArchive, name.data, buffer, true);
  resolved.SyncLength();
  return found && resolved.length > 0;
}

// Picks the reason from how far the load came: no resolved path, a JPEG held in memory, or a file
// that did not decode. An empty name is not reported.
void ReportPictureFailure(const char* loader, const EngineString& name, const char* resolved) {
  if (name.length == 0) return;
  ReportAssetFailure(loader, name.data,
                     !resolved                    ? "missing or unreadable"
                     : IsMemoryFileJpeg(resolved) ? "a JPEG picture, which is read from a disk file only, not from the "
                                                    "media archive"
                                                  : "not a BMP, PNG or JPEG picture that can be read (damaged, or too large)");
}

// ---- Text and fonts ----

void PrintText(const EngineString& text, double x, double y, int32_t kerning) {
  // EngineRunning is asked before ScreenObject is used, here and in the commands below, and is
  // given the command's own name. A NaN or infinite position draws nothing.
  if (!EngineRunning("PrintText") || !Finite(x) || !Finite(y)) return;
  ScreenObject->Text().PrintText(CurrentFont, text.data, PositionF32(x), PositionF32(y), 0.0f, kerning != 0);
}

int32_t TextWidth(const EngineString& text, int32_t kerning) {
  if (!EngineRunning("TextWidth")) return 0;
  return ScreenObject->Text().TextWidth(CurrentFont, text.data, kerning != 0);
}

int32_t TextWidthCopy(const EngineString& text, int32_t kerning) { return TextWidth(text, kerning); }

// A refused number sets the error word and leaves the current font selected.
void SelectFont(int32_t f) {
  if (FontNumberOk(f)) CurrentFont = f;
}

void LoadFont(const EngineString& name, int32_t f) {
  ClearLastErrorCode();
  if (!FontNumberOk(f)) return;
  if (!EngineRunning("LoadFont")) {
    SetLastErrorCode(kErrorNoSuchFile);
    return;
  }
  if (name.length == 0) {
    // How a program empties a font: no file, no error, the current font stays.
    ScreenObject->Text().LoadFont(f, "");
    return;
  }
  // The font becomes current before its file is read, so it stays selected when the load fails and
  // text then appears in the built-in font made at the end.
  CurrentFont = f;
  EngineString resolved;
  const bool found = ResolveMediaName(name, resolved);
  if (found && ScreenObject->Text().LoadFont(f, resolved.data)) return;
  SetLastErrorCode(kErrorNoSuchFile);
  ReportAssetFailure("font", name.data,
                     found ? "not a BMP or PNG picture that can be read (damaged, or too large); the built-in font "
                             "is used"
                           : "missing or unreadable; the built-in font is used");
  ScreenObject->Text().MakeBuiltinFont(f);
}

// When the engine is not running, w and h keep what the caller had in them, so set them
// beforehand. The other commands that answer through references do the same, except for the
// desktop size.
void GetFontCellSize(int32_t& w, int32_t& h) {
  if (!EngineRunning("GetFontCellSize")) return;
  ScreenObject->Text().GetFontCellSize(CurrentFont, w, h);
}

void GetFontCellSizeNumbers(double& w, double& h) {
  int32_t iw = 0, ih = 0;
  if (!EngineRunning("GetFontCellSizeNumbers")) return;
  ScreenObject->Text().GetFontCellSize(CurrentFont, iw, ih);
  w = iw;
  h = ih;
}

// -1 is the answer when the engine is not running; check for it before using the number.
int32_t FindFreeFont() { return EngineRunning("FindFreeFont") ? ScreenObject->Text().FindFreeFont() : -1; }

// ---- Sprites ----

void LoadSprite(const EngineString& name, int32_t n) { LoadSpriteFrom("LoadSprite", name, n, false, true); }

void LoadAnimation(const EngineString& name, int32_t n, int32_t frameWidth, int32_t frameHeight) {
  LoadSpriteFrom("LoadAnimation", name, n, false, true);
  // LoadSpriteFrom gives no result and may have returned early, so the screen object and the
  // number are tested again before the sprite's record is read.
  if (!ScreenObject || !ValidSpriteNumber(n)) return;
  if (ScreenObject->Sprites().Record(n).width > 0)
    ScreenObject->Sprites().SetSpriteFrameSize(n, frameWidth, frameHeight);
}

// An empty name does not free the sprite quietly here: it goes on to be resolved like any other
// name, after the old sprite has been deleted.
void LoadNormalMapSprite(const EngineString& name, int32_t n) {
  LoadSpriteFrom("LoadNormalMapSprite", name, n, true, false);
}

bool SpriteFromIntArray(const IntArray& array, int32_t n, int32_t w, int32_t h) {
  // The array must hold exactly one element per pixel, so 8 by 8 needs 64. In 32 bits, 65536 by
  // 65536 would wrap to 0 and match an empty array.
  if (int64_t(w) * int64_t(h) != int64_t(array.dim1)) return false;
  if (!SpriteNumberOk(n) || !EngineRunning("SpriteFromIntArray")) return false;
  // A size no texture can take is refused before the image is built; the sprite goes as the
  // refused upload would have it go.
  const ImageLimits limits = SpriteImageLimits();
  if (w > limits.maxWidth || h > limits.maxHeight || int64_t(w) * h > limits.maxPixels) {
    ScreenObject->Sprites().DeleteSprite(n);
    return false;
  }
  RgbaImage image;
  if (!ResizeImage(image, w, h)) return false;
  // The top byte of each element is taken as alpha. Values made with RgbColour have 0 there, so an
  // array built from them has alpha 0 throughout.
  image.hasAlpha = 1;
  const int32_t count = w * h;
  for (int32_t i = 0; i < count; ++i) {
    // The reverse of PackPixel: the low byte goes first, as red, and the top byte last, as alpha.
    const uint32_t e = uint32_t(NumberArrayAt(array, i));
    uint8_t* p = image.pixels + size_t(i) * 4;
    p[0] = uint8_t(e), p[1] = uint8_t(e >> 8), p[2] = uint8_t(e >> 16), p[3] = uint8_t(e >> 24);
  }
  SpriteTable& sprites = ScreenObject->Sprites();
  const bool ok = sprites.SetSpriteFromImage(n, image, int32_t(sprites.DrawingColourKey()), false);
  ReleaseImage(image);
  return ok;
}

bool SpriteToIntArray(IntArray& array, int32_t n) {
  if (!SpriteNumberOk(n) || !EngineRunning("SpriteToIntArray")) return false;
  int32_t w = 0, h = 0;
  ScreenObject->Sprites().GetSpriteSize(n, w, h);
  if (int64_t(w) * h <= 0) return false;
  RgbaImage image;
  // The pixels read back must have the sprite's own size, or the caller would index the array with
  // the wrong row length. If the read fails or the size differs, the array is left as it was.
  bool ok = ScreenObject->Grabs().ReadSpritePixels(n, image) && image.width == w && image.height == h;
  if (ok) ok = ImageToIntArray(image, array);
  ReleaseImage(image);
  return ok;
}

bool ImageFileToIntArray(const EngineString& name, int32_t& w, int32_t& h, IntArray& array) {
  EngineString resolved;
  if (!ResolveMediaName(name, resolved)) {
    SetLastErrorCode(kErrorNoSuchFile);
    ReportPictureFailure("picture", name, nullptr);
    return false;
  }
  // This command also works before there is a screen object. The key is then 0x8000FF, which is
  // red 255, green 0, blue 128.
  const int32_t key = ScreenObject ? int32_t(ScreenObject->Sprites().DrawingColourKey()) : 0x8000FF;
  RgbaImage image;
  bool ok = LoadImageFile(image, resolved.data, key, BudgetImageLimits());
  if (ok) {
    if (!image.hasAlpha) BleedColourKeyedPixels(image);
    // Width and height are handed out before the array is filled, so they can be set even when the
    // result is false.
    w = image.width;
    h = image.height;
    ok = ImageToIntArray(image, array);
  } else {
    ReportPictureFailure("picture", name, resolved.data);
  }
  ReleaseImage(image);
  return ok;
}

void GetSpriteSize(int32_t n, int32_t& w, int32_t& h) {
  if (!SpriteNumberOk(n) || !EngineRunning("GetSpriteSize")) return;
  ScreenObject->Sprites().GetSpriteSize(n, w, h);
}

void GetSpriteSizeNumbers(double n, double& w, double& h) {
  int32_t iw = 0, ih = 0;
  // A number too large for an int32 becomes the largest one, which the range check then refuses,
  // so it cannot wrap round to some other sprite.
  const int32_t s = SaturateToInt32(n);
  if (!SpriteNumberOk(s) || !EngineRunning("GetSpriteSizeNumbers")) return;
  ScreenObject->Sprites().GetSpriteSize(s, iw, ih);
  w = iw;
  h = ih;
}

// 0 stands for a refused number or an engine that is not running.
int32_t GetSpriteTextureId(int32_t n) {
  if (!SpriteNumberOk(n) || !EngineRunning("GetSpriteTextureId")) return 0;
  return int32_t(ScreenObject->Sprites().Record(n).texture);
}

void SetSpriteFrameSize(int32_t n, int32_t frameWidth, int32_t frameHeight) {
  if (!SpriteNumberOk(n) || !EngineRunning("SetSpriteFrameSize")) return;
  // A frame size is set only on a sprite that has a width; otherwise the call does nothing.
  if (ScreenObject->Sprites().Record(n).width > 0)
    ScreenObject->Sprites().SetSpriteFrameSize(n, frameWidth, frameHeight);
}

int32_t FindFreeSprite() { return EngineRunning("FindFreeSprite") ? ScreenObject->Sprites().FindFreeSprite() : -1; }

// GrabSprite, SaveScreenImage and SaveSpriteImage live with the screen-grab commands.

bool SpritesCollide(int32_t a, int32_t ax, int32_t ay, int32_t b, int32_t bx, int32_t by) {
  if (!SpriteNumberOk(a) || !SpriteNumberOk(b) || !EngineRunning("SpritesCollide")) return false;
  // The order changes here: the table takes both sprite numbers first and then the two positions.
  // SpriteFramesCollide passes its arguments on in the order it got them.
  return ScreenObject->Sprites().SpritesCollide(a, b, ax, ay, bx, by);
}

bool SpriteFramesCollide(int32_t a, int32_t frameA, int32_t ax, int32_t ay, int32_t b, int32_t frameB, int32_t bx,
                         int32_t by) {
  if (!SpriteNumberOk(a) || !SpriteNumberOk(b) || !EngineRunning("SpriteFramesCollide")) return false;
  return ScreenObject->Sprites().SpriteFramesCollide(a, frameA, ax, ay, b, frameB, bx, by);
}

void SetColourKey(int32_t colour) {
  if (EngineRunning("SetColourKey")) ScreenObject->Sprites().SetColourKey(uint32_t(colour));
}

// ---- Drawing ----

void DrawSprite(int32_t n, int32_t x, int32_t y) {
  if (SpriteNumberOk(n) && EngineRunning("DrawSprite"))
    ScreenObject->Drawing().DrawSprite(n, Position(x), Position(y));
}

void DrawSpriteStretched(int32_t n, int32_t x, int32_t y, int32_t w, int32_t h) {
  if (SpriteNumberOk(n) && EngineRunning("DrawSpriteStretched"))
    ScreenObject->Drawing().DrawSpriteStretched(n, x, y, w, h);
}

void DrawSpriteRotated(int32_t n, int32_t x, int32_t y, double angle) { DrawSpriteRotoZoom(n, x, y, angle, 1.0); }

void DrawSpriteRotoZoom(int32_t n, int32_t x, int32_t y, double angle, double zoom) {
  if (!SpriteNumberOk(n) || !EngineRunning("DrawSpriteRotoZoom") || !Finite(angle) || !Finite(zoom)) return;
  ScreenObject->Drawing().DrawSpriteRotoZoom(n, Position(x), Position(y), Angle(angle), Zoom(zoom));
}

// Stretches the sprite so that its centre stays put. A sprite of 64 by 32 at (100, 100) with zoom
// 2 becomes 128 by 64 and has grown by 64 and 32, so half of that moves the corner to (68, 84).
// The centre was at (132, 116) and still is.
void DrawSpriteZoomed(int32_t n, int32_t x, int32_t y, double zoomX, double zoomY) {
  if (!SpriteNumberOk(n) || !EngineRunning("DrawSpriteZoomed") || !Finite(zoomX) || !Finite(zoomY)) return;
  // Clamped before the multiplication, to the same limit as the other zooms. The products below
  // are saturated as well, so the casts to int32 stay defined.
  zoomX = ClampTo(zoomX, kMaxZoom);
  zoomY = ClampTo(zoomY, kMaxZoom);
  const double W = ScreenObject->Sprites().Record(n).width, H = ScreenObject->Sprites().Record(n).height;
  const int32_t zw = SaturateToInt32(W * zoomX), zh = SaturateToInt32(H * zoomY);
  // The growth is negative for a zoom below 1, which moves the corner inwards. A zoom of -1 on a
  // width of 64 gives a growth of -128, so at x = 100 the left edge becomes 164 and the width -64,
  // which spans back to 100.
  const int32_t dx = SaturateToInt32(W * zoomX - W), dy = SaturateToInt32(H * zoomY - H);
  // Scaled about the unscaled centre.
  const int32_t left = SaturateToInt32(double(x) - double(dx / 2)), top = SaturateToInt32(double(y) - double(dy / 2));
  ScreenObject->Drawing().DrawSpriteStretched(n, left, top, zw, zh);
}

void DrawSpriteFrame(int32_t n, int32_t frame, int32_t x, int32_t y) {
  if (SpriteNumberOk(n) && EngineRunning("DrawSpriteFrame") && frame >= 0)
    ScreenObject->Drawing().DrawSpriteFrame(n, frame, Position(x), Position(y));
}

void DrawSpriteFrameRotoZoom(int32_t n, int32_t frame, int32_t x, int32_t y, double angle, double zoom) {
  if (!SpriteNumberOk(n) || !EngineRunning("DrawSpriteFrameRotoZoom") || frame < 0 || !Finite(angle) ||
      !Finite(zoom))
    return;
  ScreenObject->Drawing().DrawSpriteFrameRotoZoom(n, frame, Position(x), Position(y), Angle(angle), Zoom(zoom));
}

void DrawSpriteFrameStretched(int32_t n, int32_t frame, int32_t x, int32_t y, int32_t w, int32_t h) {
  if (SpriteNumberOk(n) && EngineRunning("DrawSpriteFrameStretched") && frame >= 0)
    ScreenObject->Drawing().DrawSpriteFrameStretched(n, frame, x, y, w, h);
}

void DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t colour) {
  if (EngineRunning("DrawLine")) ScreenObject->Drawing().DrawLine(x1, y1, x2, y2, uint32_t(colour));
}

void DrawPixel(int32_t x, int32_t y, int32_t colour) {
  if (EngineRunning("DrawPixel")) ScreenObject->Drawing().DrawPixel(x, y, uint32_t(colour));
}

void FillRect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t colour) {
  if (EngineRunning("FillRect")) ScreenObject->Drawing().FillRect(x, y, w, h, uint32_t(colour));
}

// 0 is also the value of a black pixel, so the result alone does not show that the engine was not
// running.
int32_t ReadPixel(int32_t x, int32_t y) {
  return EngineRunning("ReadPixel") ? int32_t(ScreenObject->Drawing().ReadPixel(x, y)) : 0;
}

void BeginPolygon(int32_t n, int32_t mode) {
  // A negative number is a valid choice here and skips the check, which would set an error for it.
  // Each such number is passed on as -1.
  if (n >= 0 && !SpriteNumberOk(n)) return;
  PolygonRefused = false;
  if (EngineRunning("BeginPolygon")) ScreenObject->Drawing().BeginPolygon(n < 0 ? -1 : n, mode);
}

void AddPolygonVertex(double x, double y, double tx, double ty, int32_t colour) {
  if (!EngineRunning("AddPolygonVertex")) return;
  if (!Finite(x) || !Finite(y) || !Finite(tx) || !Finite(ty)) {
    // One bad vertex refuses the whole batch, not just itself. Vertices already added stay with
    // the drawing, and it is EndPolygon that is held back.
    PolygonRefused = true;
    return;
  }
  // Texture coordinates are not pixels, so they are only kept within the f32 range and not held to
  // the position limit.
  ScreenObject->Drawing().AddPolygonVertex(PositionF32(x), PositionF32(y), ToF32(tx), ToF32(ty), uint32_t(colour));
}

void NewPolygonStrip() {
  if (EngineRunning("NewPolygonStrip")) ScreenObject->Drawing().NewPolygonStrip();
}

void EndPolygon() {
  if (ScreenObject && !PolygonRefused) ScreenObject->Drawing().EndPolygon();
}

// The sign chooses the blending and the size gives the alpha. -0.5 mixes with the background at
// alpha 0.5, 0.5 adds to it at alpha 0.5, and 0 turns blending off with alpha 1. Sizes above 1
// count as 1, and NaN acts as 0.
void SetAlphaMode(double value) {
  if (!EngineRunning("SetAlphaMode")) return;
  const float v = ToF32(value);
  ScreenObject->Drawing().SetBlending(v == 0.0f ? 0 : v > 0.0f ? 1 : -1);
  const float magnitude = std::fabs(v);
  ScreenObject->Drawing().SetAlpha(v == 0.0f ? 1.0f : (magnitude < 1.0f ? magnitude : 1.0f));
  // The GL state is changed at once, beside the values stored in the drawing object, so the two
  // have to be kept in step.
  GlSetCached(kCacheBlend, v != 0.0f);
  if (v != 0.0f) SetBlendFunc(kBlendSourceAlpha, v > 0.0f ? kBlendOne : kBlendOneMinusSourceAlpha);
  // Alpha is read back from the drawing object, so this has to follow SetAlpha.
  SetColour(1.0f, 1.0f, 1.0f, ScreenObject->Drawing().Alpha());
}

void SetAlphaTestThreshold(double value) {
  if (EngineRunning("SetAlphaTestThreshold")) ScreenObject->Drawing().SetAlphaTestThreshold(ToF32(value));
}

void SetSmoothFiltering(int32_t flag) {
  if (EngineRunning("SetSmoothFiltering")) ScreenObject->Drawing().SetSmoothFiltering(flag != 0);
}

void SetClearColour(int32_t colour) {
  if (!EngineRunning("SetClearColour")) return;
  // Tiled image 0 is given up whenever a clear colour is set, even for kNoClearColour, which is
  // passed on unchanged as -1.
  ScreenObject->Grabs().FreeTiledImage(0);
  ScreenObject->Drawing().SetClearColour(colour);
}

// UseScreenAsBackground and LoadBackgroundImage live with the screen-grab commands.

// ---- Screen, viewport and timing ----

void GetScreenSize(int32_t& w, int32_t& h) {
  if (EngineRunning("GetScreenSize")) ScreenObject->Window().DrawingSurfaceSize(w, h);
}

void GetScreenSizeNumbers(double& w, double& h) {
  int32_t iw = 0, ih = 0;
  if (!EngineRunning("GetScreenSizeNumbers")) return;
  GetScreenSize(iw, ih);
  w = iw;
  h = ih;
}

int32_t GetOrientation() { return EngineRunning("GetOrientation") ? ScreenObject->Context().orientation : 0; }

void SetOrientation(int32_t o) {
  if (!EngineRunning("SetOrientation")) return;
  // Limited to 0..3, not wrapped: 7 becomes 3 and -2 becomes 0. It is stored before the viewport
  // is set again below, so that call already finds the new orientation.
  ScreenObject->Context().orientation = o < 0 ? 0 : o > 3 ? 3 : o;
  CallUp(ProgramCalls.leaveShadowPass);
  ScreenObject->Window().SetViewport(0, 0, 0, 0);
}

// Needs no running engine: the size comes from the shared desktop words, so w and h are always
// written.
void GetDesktopSize(int32_t& w, int32_t& h) {
  w = DesktopWidth;
  h = DesktopHeight;
}

void GetDesktopSizeNumbers(double& w, double& h) {
  w = DesktopWidth;
  h = DesktopHeight;
}

void SetViewport(int32_t x, int32_t y, int32_t w, int32_t h) {
  // Called before the engine test, so it happens even when the viewport itself is not changed.
  CallUp(ProgramCalls.leaveShadowPass);
  if (EngineRunning("SetViewport")) ScreenObject->Window().SetViewport(x, y, w, h);
}

void GetViewport(int32_t& x, int32_t& y, int32_t& w, int32_t& h) {
  if (EngineRunning("GetViewport")) ScreenObject->Window().GetViewport(x, y, w, h);
}

void GetViewportNumbers(double& x, double& y, double& w, double& h) {
  int32_t ix = 0, iy = 0, iw = 0, ih = 0;
  if (!EngineRunning("GetViewportNumbers")) return;
  ScreenObject->Window().GetViewport(ix, iy, iw, ih);
  x = ix, y = iy, w = iw, h = ih;
}

void CreateOffscreen(int32_t n, int32_t sprite, int32_t w, int32_t h) {
  // The checks run from left to right and stop at the first failure. Both the target number and
  // the sprite number must be in range, and a bad one sets the error word.
  if (!OffscreenNumberOk(n) || !SpriteNumberOk(sprite) || !EngineRunning("CreateOffscreen")) return;
  ScreenObject->Targets().CreateOffscreen(n, sprite, w, h);
}

void UseOffscreen(int32_t n) {
  if (!EngineRunning("UseOffscreen")) return;
  // A negative number ends off-screen drawing and is no error. A number that is too large sets the
  // error word and leaves the current target in use.
  if (n < 0)
    ScreenObject->Targets().EndOffscreen();
  else if (OffscreenNumberOk(n))
    ScreenObject->Targets().UseOffscreen(n);
}

bool IsFullscreen() { return EngineRunning("IsFullscreen") && ScreenObject->Window().Fullscreen(); }

void LimitFrameRate(double fps) {
  // Saturated, because casting a double outside the int32 range is undefined. The fraction is
  // lost, as the rate is kept as a whole number.
  if (EngineRunning("LimitFrameRate")) ScreenObject->Window().SetFrameRate(SaturateToInt32(fps));
}

double FrameDuration() {
  const double d = FrameStamp - PreviousFrameStamp;
  // The result is above 0 in every case, so programs can divide by it. Stamps of 1000 and 1016
  // give 16; two equal stamps give 1.
  return d > 0 ? d : 1.0;
}

void SetScreenMode(int32_t w, int32_t h, int32_t full) {
  // A size the screen cannot take leaves everything as it is.
  if (ScreenObject && !ScreenObject->Window().ScreenModeAllowed(w, h)) return;
  // The settings are written even without a screen object, and then nothing else happens. With
  // one, the mode is changed right after, and FollowScreenWindow has to come last because it
  // follows the changed window.
  ProjectSettings.width = w;
  ProjectSettings.height = h;
  ProjectSettings.fullscreen = full;
  if (!ScreenObject) return;
  ScreenObject->Window().ChangeScreenMode(w, h, 0, full);
  FollowScreenWindow();
}
