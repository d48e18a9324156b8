// The image readers over memory blocks (BMP and PNG through registered memory names, as the
// engine hands them archive entries; JPEG through its memory entry), each checked against
// a decode of its own: a small model of the BMP layout, and libpng and libjpeg called plainly.
// For every input and several caller limits:
// - what the reader delivers never passes the limits, and is the top-left part of the file's
//   picture exactly when the caller asked for a cut;
// - the reader takes the file exactly when the plain decode reads the part it needs, but for
//   files it may refuse by a rule of its own (a PNG the library warned about or whose chunk
//   passes the end, a JPEG of several scans), and then every pixel is the plain decode's
//   (grey widened, the colour key applied, CMYK inked).
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "frame/image_files.h"
#include "system/memory_files.h"

#if defined(FUZZ_PNG)
#include <png.h>
#elif defined(FUZZ_JPEG)
// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on
#endif

namespace {

void Check(bool ok) {
  if (!ok) abort();
}

constexpr int64_t kPixelLimit = int64_t(1) << 22;  // a short input must not ask for gigabytes
constexpr int32_t kKey = 0x8000FF;

// The part of a width x height picture a caller with these limits gets; false for none.
bool Planned(const ImageLimits& l, int64_t width, int64_t height, int64_t& w, int64_t& h) {
  if (width < 1 || height < 1 || width > kMaxImageSide || height > kMaxImageSide) return false;
  if ((width > l.maxWidth || height > l.maxHeight) && !l.cut) return false;
  w = width < l.maxWidth ? width : l.maxWidth;
  h = height < l.maxHeight ? height : l.maxHeight;
  return w >= 1 && h >= 1 && w * h <= l.maxPixels && w * h * 4 <= INT32_MAX;
}

// A decode of the whole file by the reference: RGBA rows, and how far it got.
struct Reference {
  bool header = false;       // the picture's size and kind are known
  int64_t width = 0, height = 0;
  std::vector<uint8_t> rgba;  // width x height x 4; empty when too large to hold
  int64_t goodRows = 0;       // rows of rgba read before a failure, from the top
  bool complete = false;      // every row and the end of the file read without fault
  bool mayRefuse = false;     // the reader may refuse by a policy of its own
  uint8_t hasAlpha = 0;
};

void PutRgb(uint8_t* out, uint8_t r, uint8_t g, uint8_t b, bool keyed) {
  if (keyed && (uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16) == uint32_t(kKey)) {
    out[0] = out[1] = out[2] = out[3] = 0;
    return;
  }
  out[0] = r;
  out[1] = g;
  out[2] = b;
  out[3] = 255;
}

#if defined(FUZZ_BMP)

uint32_t Le(const uint8_t* p, int n) {
  uint32_t v = 0;
  for (int i = n; i-- > 0;) v = v << 8 | p[i];
  return v;
}

// The layout as the engine documents it: "BM", a 12- or 40-byte header, an optional plain
// bit-field mask, the palette filling the gap up to the pixel data, rows padded to four
// bytes, bottom row first unless the height is negative.
void DecodeReference(const uint8_t* d, size_t n, Reference& r) {
  if (n < 18 || d[0] != 'B' || d[1] != 'M') return;
  const uint32_t offset = Le(d + 10, 4), headerSize = Le(d + 14, 4);
  int64_t width, height;
  uint32_t bits, compression = 0;
  size_t entry;
  if (headerSize == 12 && n >= 26) {
    width = Le(d + 18, 2);
    height = Le(d + 20, 2);
    bits = Le(d + 24, 2);
    entry = 3;
  } else if (headerSize == 40 && n >= 54) {
    width = int32_t(Le(d + 18, 4));
    height = int32_t(Le(d + 22, 4));
    bits = Le(d + 28, 2);
    compression = Le(d + 30, 4);
    entry = 4;
  } else {
    return;
  }
  const bool topDown = height < 0;
  if (topDown) height = -height;
  if (width < 1 || height < 1 || width > kMaxImageSide || height > kMaxImageSide) return;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return;
  uint64_t start = 14 + uint64_t(headerSize);
  if (compression == 3) {
    if (n < start + 12) return;
    const uint32_t red = Le(d + start, 4), green = Le(d + start + 4, 4), blue = Le(d + start + 8, 4);
    if (!((bits == 16 && red == 0x7C00 && green == 0x03E0 && blue == 0x1F) ||
          (bits == 32 && red == 0xFF0000 && green == 0xFF00 && blue == 0xFF)))
      return;
    start += 12;
  } else if (compression != 0) {
    return;
  }
  const uint64_t paletteBytes = offset > start ? offset - start : 0;
  const uint64_t entries = paletteBytes / entry;
  if (entries > (uint64_t(1) << bits)) return;
  if (start + paletteBytes > n) return;
  const uint64_t stride = (uint64_t(width) * bits + 31) / 32 * 4;
  const uint64_t rowsAt = start + paletteBytes;
  if (stride * uint64_t(height) > n - rowsAt) return;
  r.header = true;
  r.width = width;
  r.height = height;
  if (width * height > kPixelLimit) return;
  r.rgba.assign(size_t(width * height * 4), 0);
  // Rows in picture order; a palette index past the palette ends the good rows there.
  for (int64_t y = 0; y < height; ++y) {
    const uint8_t* row = d + rowsAt + uint64_t(topDown ? y : height - 1 - y) * stride;
    for (int64_t x = 0; x < width; ++x) {
      uint8_t* out = &r.rgba[size_t((y * width + x) * 4)];
      if (bits <= 8) {
        const uint64_t bit = uint64_t(x) * bits;
        const unsigned index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
        if (index >= entries) {
          // A bad index counts only in the columns the caller gets: note the first per row.
          r.rgba[size_t((y * width + x) * 4) + 3] = 1;  // marker, never compared (see below)
          continue;
        }
        const uint8_t* e = d + start + index * entry;
        PutRgb(out, e[2], e[1], e[0], true);
      } else if (bits == 16) {
        const unsigned v = row[2 * x] | row[2 * x + 1] << 8;
        PutRgb(out, uint8_t((v >> 10 & 31) * 255 / 31), uint8_t((v >> 5 & 31) * 255 / 31),
               uint8_t((v & 31) * 255 / 31), true);
      } else {
        const size_t at = size_t(x) * (bits / 8);
        PutRgb(out, row[at + 2], row[at + 1], row[at], true);
      }
    }
  }
  r.goodRows = height;
  r.complete = true;
}

// Palette indices past the palette make the file unreadable only where the caller looks.
bool BadIndexInPart(const uint8_t* d, size_t, const Reference& r, int64_t w, int64_t h) {
  const uint32_t bits = Le(d + 14, 4) == 12 ? Le(d + 24, 2) : Le(d + 28, 2);
  if (bits > 8) return false;
  for (int64_t y = 0; y < h; ++y)
    for (int64_t x = 0; x < w; ++x)
      if (r.rgba[size_t((y * r.width + x) * 4) + 3] == 1) return true;
  return false;
}

#elif defined(FUZZ_PNG)

struct PngMemory {
  const uint8_t* bytes;
  size_t size, at;
  jmp_buf jump;
  bool warned;
};

void PngFail(png_structp png, png_const_charp) { longjmp(static_cast<PngMemory*>(png_get_error_ptr(png))->jump, 1); }
void PngWarned(png_structp png, png_const_charp) { static_cast<PngMemory*>(png_get_error_ptr(png))->warned = true; }

// Whether a chunk, walked from the signature to IEND, claims more bytes than the file holds.
bool ChunkPastTheEnd(const uint8_t* d, size_t n) {
  for (size_t at = 8; at + 8 <= n;) {
    const uint64_t length = uint64_t(d[at]) << 24 | uint64_t(d[at + 1]) << 16 | uint64_t(d[at + 2]) << 8 | d[at + 3];
    if (length + 12 > n - at) return true;
    if (memcmp(d + at + 4, "IEND", 4) == 0) return false;
    at += size_t(length) + 12;
  }
  return false;
}
void PngFeed(png_structp png, png_bytep out, size_t n) {
  PngMemory* m = static_cast<PngMemory*>(png_get_io_ptr(png));
  if (n > m->size - m->at) png_error(png, "end of data");
  memcpy(out, m->bytes + m->at, n);
  m->at += n;
}

// libpng as its manual has it: 8-bit samples, palettes and transparency expanded, whole
// rows through the library's own interlace handling, and no chunk kept that the pixels do not
// need. What the library only warns about, and a chunk that claims more than the file holds,
// the reader may refuse.
void DecodeReference(const uint8_t* d, size_t n, Reference& r) {
  PngMemory mem{d, n, 0, {}, false};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &mem, PngFail, PngWarned);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return;
  }
  // Outside the jump: a longjmp skips destructors.
  std::vector<png_bytep> rows;
  std::vector<uint8_t> raw;
  volatile int64_t good = 0;
  volatile int stage = 0;  // 1: header known, 2: rows, 3: end read
  volatile bool interlaced = false;
  if (setjmp(mem.jump) == 0) {
    png_set_user_limits(png, kMaxImageSide, kMaxImageSide);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_set_read_fn(png, &mem, PngFeed);
    png_read_info(png, info);
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_packing(png);
    const int passes = png_set_interlace_handling(png);
    interlaced = passes > 1;
    png_read_update_info(png, info);
    const int channels = png_get_channels(png, info);
    if ((channels == 1 || channels == 3 || channels == 4) && png_get_bit_depth(png, info) == 8) {
      r.width = png_get_image_width(png, info);
      r.height = png_get_image_height(png, info);
      r.hasAlpha = channels == 4;
      stage = 1;
      if (r.width * r.height <= kPixelLimit) {
        const size_t rowBytes = png_get_rowbytes(png, info);
        raw.resize(rowBytes * size_t(r.height));
        rows.resize(size_t(r.height));
        for (int64_t y = 0; y < r.height; ++y) rows[size_t(y)] = raw.data() + size_t(y) * rowBytes;
        r.rgba.assign(size_t(r.width * r.height * 4), 0);
        stage = 2;
        auto convert = [&](int64_t y) {
          for (int64_t x = 0; x < r.width; ++x) {
            const uint8_t* s = rows[size_t(y)] + x * channels;
            uint8_t* out = &r.rgba[size_t((y * r.width + x) * 4)];
            if (channels == 4)
              memcpy(out, s, 4);
            else if (channels == 3)
              PutRgb(out, s[0], s[1], s[2], true);
            else
              PutRgb(out, s[0], s[0], s[0], false);
          }
        };
        if (passes == 1) {
          for (int64_t y = 0; y < r.height; ++y) {
            png_read_row(png, rows[size_t(y)], nullptr);
            convert(y);
            good = y + 1;
          }
        } else {
          png_read_image(png, rows.data());
          for (int64_t y = 0; y < r.height; ++y) convert(y);
          good = r.height;
        }
        png_read_end(png, nullptr);
        stage = 3;
      }
    }
  }
  r.header = stage >= 1;
  r.goodRows = good;
  r.complete = stage == 3;
  // An interlaced file is read to its end whatever part is used.
  if (interlaced && !r.complete) r.goodRows = 0;
  r.mayRefuse = mem.warned || ChunkPastTheEnd(d, n);
  png_destroy_read_struct(&png, &info, nullptr);
}

#elif defined(FUZZ_JPEG)

struct JpegErrors {
  jpeg_error_mgr base;
  jmp_buf jump;
  int64_t troubleRow;  // first output row whose decode ran out of data or hit a marker
};

void JpegFail(j_common_ptr c) { longjmp(reinterpret_cast<JpegErrors*>(c->err)->jump, 1); }
void JpegQuiet(j_common_ptr) {}
void JpegNote(j_common_ptr c, int level) {
  JpegErrors* e = reinterpret_cast<JpegErrors*>(c->err);
  const int code = c->err->msg_code;
  if (level < 0 && (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER) && e->troubleRow < 0)
    e->troubleRow = c->is_decompressor ? reinterpret_cast<j_decompress_ptr>(c)->output_scanline : 0;
}

// libjpeg as its manual has it: grey, RGB or CMYK out, plain upsampling, a row at a time;
// data that runs out is noted where it happened.
void DecodeReference(const uint8_t* d, size_t n, Reference& r) {
  if (n == 0) return;
  jpeg_decompress_struct c;
  JpegErrors err;
  memset(&c, 0, sizeof c);
  c.err = jpeg_std_error(&err.base);
  err.base.error_exit = JpegFail;
  err.base.output_message = JpegQuiet;
  err.base.emit_message = JpegNote;
  err.troubleRow = -1;
  std::vector<uint8_t> row;
  volatile int stage = 0;
  volatile int64_t good = 0;
  if (setjmp(err.jump) == 0) {
    jpeg_create_decompress(&c);
    c.mem->max_memory_to_use = 256L << 20;
    jpeg_mem_src(&c, d, static_cast<unsigned long>(n));
    jpeg_read_header(&c, TRUE);
    const int comps = c.num_components;
    if (comps == 1 || comps == 3 || comps == 4) {
      r.width = c.image_width;
      r.height = c.image_height;
      r.mayRefuse = c.progressive_mode || c.comps_in_scan < c.num_components;
      stage = 1;
      if (r.width * r.height <= kPixelLimit && r.width >= 1 && r.height >= 1) {
        c.do_fancy_upsampling = FALSE;
        c.out_color_space = comps == 1 ? JCS_GRAYSCALE : comps == 3 ? JCS_RGB : JCS_CMYK;
        jpeg_start_decompress(&c);
        stage = 2;
        r.rgba.assign(size_t(r.width * r.height * 4), 0);
        row.resize(size_t(r.width) * size_t(comps));
        const bool inverted = c.saw_Adobe_marker;
        while (c.output_scanline < c.output_height && err.troubleRow < 0) {
          JSAMPROW p = row.data();
          const int64_t y = c.output_scanline;
          jpeg_read_scanlines(&c, &p, 1);
          if (err.troubleRow >= 0) break;
          for (int64_t x = 0; x < r.width; ++x) {
            const uint8_t* s = row.data() + x * comps;
            uint8_t* out = &r.rgba[size_t((y * r.width + x) * 4)];
            if (comps == 1) {
              PutRgb(out, s[0], s[0], s[0], false);
            } else if (comps == 3) {
              PutRgb(out, s[0], s[1], s[2], false);
            } else {
              // Ink (255: full) to light, the way the engine documents it.
              const unsigned k = inverted ? s[3] : 255u - s[3];
              for (int i = 0; i < 3; ++i) out[i] = uint8_t(((inverted ? s[i] : 255u - s[i]) * k + 127) / 255);
              out[3] = 255;
            }
          }
          good = y + 1;
        }
        if (err.troubleRow < 0) {
          jpeg_finish_decompress(&c);
          if (err.troubleRow < 0) stage = 3;
        }
      }
    }
  }
  r.header = stage >= 1;
  r.goodRows = err.troubleRow >= 0 && err.troubleRow < good ? err.troubleRow : good;
  r.complete = stage == 3;
  jpeg_destroy_decompress(&c);
}

#endif

void CheckAgainstReference(const uint8_t* data, size_t size, const Reference& ref, const ImageLimits& l, bool ok,
                           const RgbaImage& image) {
  int64_t w = 0, h = 0;
  const bool planned = ref.header && Planned(l, ref.width, ref.height, w, h);
  if (ok) {
    // Never past the caller's limits, and the whole picture unless a cut was asked for.
    Check(planned);
    Check(image.width == w && image.height == h);
    Check(image.width <= l.maxWidth && image.height <= l.maxHeight && int64_t(image.width) * image.height <= l.maxPixels);
    Check(image.pixels != nullptr && image.capacity >= image.width * image.height * 4);
  }
  if (!planned || ref.rgba.empty()) {
    // Too large for the reference to hold, or refused: only the bounds can be checked.
    if (!ref.header) Check(!ok);
    return;
  }
  // Needed: the rows of the part; the file's end too when the part is the whole picture.
  bool readable = ref.goodRows >= h && (h < ref.height ? true : ref.complete);
#if defined(FUZZ_BMP)
  readable = readable && !BadIndexInPart(data, size, ref, w, h);
#else
  (void)data;
  (void)size;
#endif
  // The one difference allowed: a file the reader refuses by a rule of its own.
  if (readable != ok) Check(readable && ref.mayRefuse);
  if (!ok) return;
  Check(image.hasAlpha == ref.hasAlpha);
  for (int64_t y = 0; y < h; ++y)
    Check(memcmp(image.pixels + y * w * 4, &ref.rgba[size_t(y * ref.width * 4)], size_t(w * 4)) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool limited = [] {
    SetImagePixelLimit(kPixelLimit);
    return true;
  }();
  (void)limited;
  if (size > (1u << 20)) return 0;
  Reference ref;
  DecodeReference(data, size, ref);
  // Whole; cut to a small top-left part as the tiled images read it; refused past a bound.
  const ImageLimits limits[3] = {BudgetImageLimits(), ImageLimits{29, 11, kPixelLimit, true},
                                 ImageLimits{40, 40, 900, false}};
  for (const ImageLimits& l : limits) {
    RgbaImage image;
    bool ok;
#if defined(FUZZ_JPEG)
    ok = LoadJpegMemory(image, data, size, l);
#else
    auto block = NewMemoryBlock(int32_t(size));
    if (!block) return 0;
    if (size) memcpy(block->bytes.get(), data, size);
    EngineString name = RegisterMemoryFile(block);
#if defined(FUZZ_BMP)
    ok = LoadBmpImage(image, name.c_str(), kKey, l);
#else
    ok = LoadPngImage(image, name.c_str(), kKey, l);
#endif
    WithdrawMemoryFile(name.c_str());
#endif
    CheckAgainstReference(data, size, ref, l, ok, image);
    ReleaseImage(image);
  }
  return 0;
}
