// Image files: the own BMP reader and writer, PNG through libpng, JPEG through libjpeg.
// The BMP and PNG readers take a disk name or a registered memory-file name; a JPEG named
// by a memory-file name is refused (LoadJpegImage, LoadJpegFile), while LoadJpegMemory
// reads JPEG bytes a caller already holds. Readers return false for anything they cannot
// read completely; they never set the error words.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "rgba_image.h"

// No format reader accepts a side above this.
constexpr int32_t kMaxImageSide = 32767;

// The largest picture a caller can use. A reader refuses a file whose header asks for more,
// before it allocates anything for the pixels; with cut set, a wider or higher picture gives
// its top-left maxWidth x maxHeight part instead. maxPixels bounds the picture as read.
struct ImageLimits {
  int32_t maxWidth;
  int32_t maxHeight;
  int64_t maxPixels;
  bool cut;
};

// The pixel budget: the setting BRINDLE_IMAGE_PIXEL_BUDGET, 64 M pixels (256 MiB of RGBA)
// by default.
int64_t ImagePixelBudget();
// Any side the formats allow within the pixel budget: for callers that make no texture.
ImageLimits BudgetImageLimits();
// Replaces the budget for the rest of the process (tests and fuzzing); 0 or less gives it back
// to the setting.
void SetImagePixelLimit(int64_t pixels);

// Each reader takes the caller's limits; without them, those of BudgetImageLimits.
bool LoadBmpImage(RgbaImage& image, const char* name, int32_t key, const ImageLimits& limits);
bool LoadBmpImage(RgbaImage& image, const char* name, int32_t key);
bool LoadPngImage(RgbaImage& image, const char* name, int32_t key, const ImageLimits& limits);
bool LoadPngImage(RgbaImage& image, const char* name, int32_t key);
// CMYK and YCCK files arrive as RGB (inverted values when the file carries the Adobe marker).
bool LoadJpegImage(RgbaImage& image, const char* name, const ImageLimits& limits);
bool LoadJpegImage(RgbaImage& image, const char* name);
// BMP, then PNG, then JPEG (which keys nothing): the first reader that takes the file.
bool LoadImageFile(RgbaImage& image, const char* name, int32_t key, const ImageLimits& limits);
// PNG when the name ends in ".png", JPEG when it ends in "jpg" (any case), else BMP.
// The file is written beside the target and renamed over it only when complete.
bool SaveImageFile(const char* name, const RgbaImage& image);
// The same; on failure `failure` says why, as a user can read it.
bool SaveImageFile(const char* name, const RgbaImage& image, std::string& failure);

// A memory-file name whose bytes begin as a JPEG's: the JPEG reader refuses it, as JPEG is
// read from disk files only, and a caller telling the refusal names that as its cause.
bool IsMemoryFileJpeg(const char* name);

// JPEG from a block in memory: for loaders that already hold the bytes, and for fuzzing.
bool LoadJpegMemory(RgbaImage& image, const uint8_t* bytes, size_t size, const ImageLimits& limits);
bool LoadJpegMemory(RgbaImage& image, const uint8_t* bytes, size_t size);

// The PNG glue. One read at a time: PngReadHeader discards whatever an earlier read left.
// channels is 1 (grey), 3 (RGB) or 4 (RGBA), all 8-bit. Pictures beyond the budget are refused.
bool PngReadHeader(const char* name, int32_t& width, int32_t& height, int32_t& rowBytes, int32_t& channels);
// Points rows[i] at buffer + i x rowBytes and decodes the whole image; false on any error.
bool PngReadRows(uint8_t* buffer, uint8_t** rows);
void PngReadEnd();
// pixels: RGBA, top row first. Writes 8-bit RGBA, not interlaced.
bool SavePngFile(const char* name, const uint8_t* pixels, int32_t width, int32_t height);

// Decodes a JPEG disk file into a new malloc'd buffer of width x height x components bytes,
// the file's own components (CMYK as stored).
bool LoadJpegFile(const char* name, int32_t& width, int32_t& height, int32_t& components, uint8_t*& pixels,
                  const ImageLimits& limits);
bool LoadJpegFile(const char* name, int32_t& width, int32_t& height, int32_t& components, uint8_t*& pixels);
// pixels: 4 bytes a pixel read as blue, green, red and an ignored byte. Quality 80, baseline.
bool SaveJpegFile(const char* name, const uint8_t* pixels, int32_t width, int32_t height);
