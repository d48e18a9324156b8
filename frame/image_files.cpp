#include "frame/image_files.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>
#include <png.h>

#include "platform/files.h"
#include "runtime/error_words.h"
#include "system/engine_log.h"
#include "system/file_stream.h"
#include "system/memory_files.h"

// libpng and libjpeg report fatal errors by longjmp: every function that calls into them
// keeps its state in plain records (no destructors between setjmp and the library calls)
// and frees it on both ways out.

namespace {

constexpr int32_t kMaxSide = 32767;
int64_t gPixelLimit = int64_t(kMaxSide) * kMaxSide;

// The whole contents of a disk or memory file. Disk files are read in one go and closed;
// a memory file's block stays referenced by the stream until Close.
struct SourceBytes {
  FileStream stream;
  uint8_t* owned = nullptr;
  const uint8_t* data = nullptr;
  size_t size = 0;

  SourceBytes() = default;
  SourceBytes(const SourceBytes&) = delete;
  SourceBytes& operator=(const SourceBytes&) = delete;
  ~SourceBytes() { Close(); }

  bool Open(const char* name) {
    Close();
    if (!stream.OpenRead(name)) return false;
    if (stream.memory) {
      data = stream.memory;
      size = size_t(stream.size);
      return true;
    }
    size = size_t(stream.size);
    owned = static_cast<uint8_t*>(malloc(size ? size : 1));
    bool ok = owned && stream.Read(owned, int32_t(size));
    stream.Close();
    if (!ok) {
      Close();
      return false;
    }
    data = owned;
    return true;
  }
  void Close() {
    stream.Close();
    free(owned);
    owned = nullptr;
    data = nullptr;
    size = 0;
  }
};

// Little-endian fields from a byte block; every read checks that the bytes are there.
struct ByteReader {
  const uint8_t* bytes;
  size_t size;
  size_t pos = 0;

  size_t Remaining() const { return size - pos; }
  bool Skip(uint64_t n) {
    if (n > Remaining()) return false;
    pos += size_t(n);
    return true;
  }
  bool U8(uint8_t& v) {
    if (Remaining() < 1) return false;
    v = bytes[pos++];
    return true;
  }
  bool U16(uint16_t& v) {
    if (Remaining() < 2) return false;
    v = uint16_t(bytes[pos] | bytes[pos + 1] << 8);
    pos += 2;
    return true;
  }
  bool U32(uint32_t& v) {
    if (Remaining() < 4) return false;
    v = uint32_t(bytes[pos]) | uint32_t(bytes[pos + 1]) << 8 | uint32_t(bytes[pos + 2]) << 16 |
        uint32_t(bytes[pos + 3]) << 24;
    pos += 4;
    return true;
  }
  bool S32(int32_t& v) {
    uint32_t u;
    if (!U32(u)) return false;
    v = int32_t(u);
    return true;
  }
};

bool SidesAcceptable(int64_t width, int64_t height) {
  return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide && width * height <= gPixelLimit;
}

inline void PutPixel(uint8_t* out, uint8_t r, uint8_t g, uint8_t b, int32_t key) {
  if (key != kNoColourKey && (uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16) == uint32_t(key)) {
    out[0] = out[1] = out[2] = out[3] = 0;
    return;
  }
  out[0] = r;
  out[1] = g;
  out[2] = b;
  out[3] = 255;
}

bool EqualsIgnoringCase(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Writers never touch memory names and leave an existing folder of the target's name alone.
bool BeginImageSave(const char* name, platform::PendingSave& save) {
  if (!name || !*name || IsMemoryFileName(name)) return false;
  if (platform::KindOfEntry(name) == platform::EntryKind::Folder) return false;
  return platform::BeginSave(name, save);
}

bool WritableImage(const uint8_t* pixels, int32_t width, int32_t height) {
  return pixels && width > 0 && height > 0;
}

// A complete RGBA buffer from a decoder replaces the image's pixels: no second pass, and a
// failed decode never reaches the image.
void InstallPixels(RgbaImage& image, uint8_t* pixels, int32_t width, int32_t height, uint8_t hasAlpha) {
  free(image.pixels);
  image.pixels = pixels;
  image.width = width;
  image.height = height;
  image.capacity = int32_t(int64_t(width) * height * 4);
  image.hasAlpha = hasAlpha;
}

// ---------------------------------------------------------------------------------------
// BMP

bool SaveBmpFile(const char* name, const uint8_t* pixels, int32_t width, int32_t height) {
  if (!WritableImage(pixels, width, height)) return false;
  const int64_t stride = (int64_t(width) * 3 + 3) & ~int64_t(3);
  const int64_t total = 54 + stride * height;
  if (total > int64_t(UINT32_MAX)) return false;  // the size field has 32 bits
  uint8_t* file = static_cast<uint8_t*>(calloc(size_t(total), 1));
  if (!file) return false;
  auto put16 = [&](int at, uint32_t v) {
    file[at] = uint8_t(v);
    file[at + 1] = uint8_t(v >> 8);
  };
  auto put32 = [&](int at, uint32_t v) {
    put16(at, v & 0xFFFF);
    put16(at + 2, v >> 16);
  };
  put16(0, 0x4D42);
  put32(2, uint32_t(total));
  put32(10, 54);
  put32(14, 40);
  put32(18, uint32_t(width));
  put32(22, uint32_t(height));
  put16(26, 1);
  put16(28, 24);
  put32(38, 10000);
  put32(42, 10000);
  for (int32_t r = 0; r < height; ++r) {
    const uint8_t* in = pixels + int64_t(height - 1 - r) * width * 4;
    uint8_t* out = file + 54 + int64_t(r) * stride;
    for (int32_t c = 0; c < width; ++c, in += 4, out += 3) {
      if (in[3] == 255) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
      } else {  // not opaque: the default drawing key 0x8000FF
        out[0] = 128;
        out[1] = 0;
        out[2] = 255;
      }
    }
  }
  platform::PendingSave save;
  bool ok = BeginImageSave(name, save);
  if (ok) {
    if (platform::WriteBytes(save.fd, file, total) == total) {
      ok = platform::CommitSave(save);
    } else {
      platform::AbandonSave(save);
      ok = false;
    }
  }
  free(file);
  return ok;
}

// ---------------------------------------------------------------------------------------
// PNG glue

struct PngReadGlue {
  png_structp png = nullptr;
  png_infop info = nullptr;
  SourceBytes source;
  size_t position = 0;
  bool failed = false;
};

PngReadGlue& ReadGlue() {
  static PngReadGlue glue;
  return glue;
}

void PngErrorCallback(png_structp png, png_const_charp) {
  // Errors only set the flag: the library's texts never reach the user.
  ReadGlue().failed = true;
  png_longjmp(png, 1);
}

void PngWarningCallback(png_structp, png_const_charp) {}

void PngReadCallback(png_structp png, png_bytep destination, size_t n) {
  PngReadGlue& g = ReadGlue();
  if (g.source.size - g.position < n) png_error(png, "short read");
  memcpy(destination, g.source.data + g.position, n);
  g.position += n;
}

struct PngWriteGlue {
  int fd = -1;
  bool failed = false;
  size_t used = 0;
  uint8_t buffer[65536];
};

bool FlushPngWrite(PngWriteGlue& out) {
  if (out.used && platform::WriteBytes(out.fd, out.buffer, int64_t(out.used)) != int64_t(out.used))
    out.failed = true;
  out.used = 0;
  return !out.failed;
}

void PngWriteErrorCallback(png_structp png, png_const_charp) {
  static_cast<PngWriteGlue*>(png_get_error_ptr(png))->failed = true;
  png_longjmp(png, 1);
}

void PngWriteCallback(png_structp png, png_bytep data, size_t n) {
  PngWriteGlue& out = *static_cast<PngWriteGlue*>(png_get_io_ptr(png));
  while (n > 0) {
    if (out.used == sizeof out.buffer && !FlushPngWrite(out)) png_error(png, "write failed");
    size_t piece = sizeof out.buffer - out.used;
    if (piece > n) piece = n;
    memcpy(out.buffer + out.used, data, piece);
    out.used += piece;
    data += piece;
    n -= piece;
  }
}

void PngFlushCallback(png_structp) {}

// The library part of a PNG save; false on any library or write error.
bool EncodePng(PngWriteGlue& out, const uint8_t* pixels, int32_t width, int32_t height) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &out, PngWriteErrorCallback, PngWarningCallback);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &out, PngWriteCallback, PngFlushCallback);
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int32_t r = 0; r < height; ++r) png_write_row(png, pixels + int64_t(r) * width * 4);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return !out.failed;
}

// ---------------------------------------------------------------------------------------
// JPEG glue

constexpr int kMaxJpegScans = 500;  // a progressive file of thousands of scans is hostile

struct JpegErrors {
  jpeg_error_mgr base;
  jmp_buf jump;
};

void JpegErrorExit(j_common_ptr cinfo) { longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->jump, 1); }

void JpegSilentMessage(j_common_ptr) {}

void JpegEmitMessage(j_common_ptr cinfo, int level) {
  if (level >= 0) return;
  // Data that ends early would be filled in grey; a truncated file is a failed read.
  int code = cinfo->err->msg_code;
  if (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER) cinfo->err->error_exit(cinfo);
  cinfo->err->num_warnings++;
}

void JpegProgress(j_common_ptr cinfo) {
  if (cinfo->is_decompressor && reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxJpegScans)
    cinfo->err->error_exit(cinfo);
}

struct JpegDecodeState {
  jpeg_decompress_struct cinfo;
  JpegErrors errors;
  jpeg_progress_mgr progress;
  uint8_t* pixels;
  int32_t width, height;
  int32_t components;     // of the file
  int32_t outComponents;  // per pixel in pixels
};

// Decodes into a new buffer. With rgba, grey and colour files come out as RGBA straight
// from the library (no second pass); otherwise the rows hold the file's components.
// A file of an unsupported component count is logged and refused before decoding.
bool DecodeJpeg(const uint8_t* bytes, size_t size, bool rgba, JpegDecodeState& st) {
  memset(&st, 0, sizeof st);
  if (!bytes || size == 0) return false;
  st.cinfo.err = jpeg_std_error(&st.errors.base);
  st.errors.base.error_exit = JpegErrorExit;
  st.errors.base.output_message = JpegSilentMessage;
  st.errors.base.emit_message = JpegEmitMessage;
  if (setjmp(st.errors.jump)) {
    jpeg_destroy_decompress(&st.cinfo);
    free(st.pixels);
    st.pixels = nullptr;
    return false;
  }
  jpeg_create_decompress(&st.cinfo);
  st.progress.progress_monitor = JpegProgress;
  st.cinfo.progress = &st.progress;
  jpeg_mem_src(&st.cinfo, bytes, static_cast<unsigned long>(size));
  jpeg_read_header(&st.cinfo, TRUE);
  st.components = st.cinfo.num_components;
  if (st.components != 1 && st.components != 3 && st.components != 4) {
    char text[64];
    snprintf(text, sizeof text, "JPEG: Channels: %d not supported!\n", st.components);
    AppendErrorLog(text);
    jpeg_destroy_decompress(&st.cinfo);
    return false;
  }
  if (!SidesAcceptable(st.cinfo.image_width, st.cinfo.image_height) ||
      int64_t(st.cinfo.image_width) * st.cinfo.image_height * 4 > INT32_MAX) {
    jpeg_destroy_decompress(&st.cinfo);
    return false;
  }
  st.cinfo.do_fancy_upsampling = FALSE;
  if (rgba && st.components != 4) st.cinfo.out_color_space = JCS_EXT_RGBA;
  jpeg_start_decompress(&st.cinfo);
  st.width = int32_t(st.cinfo.output_width);
  st.height = int32_t(st.cinfo.output_height);
  st.outComponents = st.cinfo.output_components;
  const size_t stride = size_t(st.width) * size_t(st.outComponents);
  st.pixels = static_cast<uint8_t*>(malloc(stride * size_t(st.height)));
  if (!st.pixels) {
    jpeg_destroy_decompress(&st.cinfo);
    return false;
  }
  JSAMPROW rows[16];
  while (st.cinfo.output_scanline < st.cinfo.output_height) {
    JDIMENSION first = st.cinfo.output_scanline;
    JDIMENSION count = st.cinfo.output_height - first;
    if (count > 16) count = 16;
    for (JDIMENSION i = 0; i < count; ++i) rows[i] = st.pixels + (first + i) * stride;
    jpeg_read_scanlines(&st.cinfo, rows, count);
  }
  jpeg_finish_decompress(&st.cinfo);
  jpeg_destroy_decompress(&st.cinfo);
  return true;
}

// Output straight to the save's file, every write checked.
struct JpegSink {
  jpeg_destination_mgr base;
  int fd;
  bool failed;
  uint8_t buffer[65536];
};

void JpegSinkInit(j_compress_ptr cinfo) {
  JpegSink* sink = reinterpret_cast<JpegSink*>(cinfo->dest);
  sink->base.next_output_byte = sink->buffer;
  sink->base.free_in_buffer = sizeof sink->buffer;
}

boolean JpegSinkEmpty(j_compress_ptr cinfo) {
  JpegSink* sink = reinterpret_cast<JpegSink*>(cinfo->dest);
  if (platform::WriteBytes(sink->fd, sink->buffer, int64_t(sizeof sink->buffer)) != int64_t(sizeof sink->buffer)) {
    sink->failed = true;
    cinfo->err->error_exit(reinterpret_cast<j_common_ptr>(cinfo));
  }
  sink->base.next_output_byte = sink->buffer;
  sink->base.free_in_buffer = sizeof sink->buffer;
  return TRUE;
}

void JpegSinkTerm(j_compress_ptr cinfo) {
  JpegSink* sink = reinterpret_cast<JpegSink*>(cinfo->dest);
  int64_t n = int64_t(sizeof sink->buffer - sink->base.free_in_buffer);
  if (n > 0 && platform::WriteBytes(sink->fd, sink->buffer, n) != n) {
    sink->failed = true;
    cinfo->err->error_exit(reinterpret_cast<j_common_ptr>(cinfo));
  }
}

struct JpegEncodeState {
  jpeg_compress_struct cinfo;
  JpegErrors errors;
  JpegSink sink;
};

// order: JCS_EXT_BGRX or JCS_EXT_RGBX, four bytes a pixel.
bool EncodeJpeg(JpegEncodeState& st, int fd, const uint8_t* pixels, int32_t width, int32_t height, J_COLOR_SPACE order) {
  memset(&st, 0, sizeof st);
  st.cinfo.err = jpeg_std_error(&st.errors.base);
  st.errors.base.error_exit = JpegErrorExit;
  st.errors.base.output_message = JpegSilentMessage;
  if (setjmp(st.errors.jump)) {
    jpeg_destroy_compress(&st.cinfo);
    return false;
  }
  jpeg_create_compress(&st.cinfo);
  st.sink.fd = fd;
  st.sink.base.init_destination = JpegSinkInit;
  st.sink.base.empty_output_buffer = JpegSinkEmpty;
  st.sink.base.term_destination = JpegSinkTerm;
  st.cinfo.dest = &st.sink.base;
  st.cinfo.image_width = JDIMENSION(width);
  st.cinfo.image_height = JDIMENSION(height);
  st.cinfo.input_components = 4;
  st.cinfo.in_color_space = order;
  jpeg_set_defaults(&st.cinfo);
  jpeg_set_quality(&st.cinfo, 80, TRUE);
  jpeg_start_compress(&st.cinfo, TRUE);
  while (st.cinfo.next_scanline < st.cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(pixels + int64_t(st.cinfo.next_scanline) * width * 4);
    jpeg_write_scanlines(&st.cinfo, &row, 1);
  }
  jpeg_finish_compress(&st.cinfo);
  jpeg_destroy_compress(&st.cinfo);
  return !st.sink.failed;
}

bool WriteJpeg(const char* name, const uint8_t* pixels, int32_t width, int32_t height, J_COLOR_SPACE order) {
  if (!WritableImage(pixels, width, height)) return false;
  platform::PendingSave save;
  if (!BeginImageSave(name, save)) return false;
  JpegEncodeState* st = static_cast<JpegEncodeState*>(malloc(sizeof(JpegEncodeState)));
  bool ok = st && EncodeJpeg(*st, save.fd, pixels, width, height, order);
  free(st);
  if (ok) return platform::CommitSave(save);
  platform::AbandonSave(save);
  return false;
}

}  // namespace

void SetImagePixelLimit(int64_t pixels) { gPixelLimit = pixels; }

// ---------------------------------------------------------------------------------------

bool LoadBmpImage(RgbaImage& image, const char* name, int32_t key) {
  SourceBytes source;
  if (!name || !*name || !source.Open(name)) return false;
  ByteReader in{source.data, source.size};

  uint8_t b, m;
  uint16_t reserved1, reserved2;
  uint32_t fileSize, offset, headerSize;
  if (!in.U8(b) || b != 'B' || !in.U8(m) || m != 'M' || !in.U32(fileSize) || !in.U16(reserved1) ||
      !in.U16(reserved2) || !in.U32(offset) || !in.U32(headerSize))
    return false;

  int64_t width, height;
  uint16_t planes, bits;
  uint32_t compression = 0;
  size_t entrySize;
  if (headerSize == 12) {
    uint16_t w, h;
    if (!in.U16(w) || !in.U16(h) || !in.U16(planes) || !in.U16(bits)) return false;
    width = w;
    height = h;
    entrySize = 3;
  } else if (headerSize == 40) {
    int32_t w, h, xPerMetre, yPerMetre;
    uint32_t imageSize, coloursUsed, coloursImportant;
    if (!in.S32(w) || !in.S32(h) || !in.U16(planes) || !in.U16(bits) || !in.U32(compression) ||
        !in.U32(imageSize) || !in.S32(xPerMetre) || !in.S32(yPerMetre) || !in.U32(coloursUsed) ||
        !in.U32(coloursImportant))
      return false;
    width = w;
    height = h;
    entrySize = 4;
  } else {
    return false;
  }
  const bool topDown = height < 0;
  if (topDown) height = -height;
  if (!SidesAcceptable(width, height)) return false;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;

  uint64_t headerEnd = 14 + uint64_t(headerSize);
  if (compression == 3) {
    // Bit fields are accepted only where they spell the plain layout.
    uint32_t red, green, blue;
    if (!in.U32(red) || !in.U32(green) || !in.U32(blue)) return false;
    bool plain = (bits == 16 && red == 0x7C00 && green == 0x03E0 && blue == 0x001F) ||
                 (bits == 32 && red == 0xFF0000 && green == 0xFF00 && blue == 0xFF);
    if (!plain) return false;
    headerEnd += 12;
  } else if (compression != 0) {
    return false;
  }

  // The palette is whatever lies between the header and the pixel data.
  uint8_t palette[256][3];
  uint64_t paletteBytes = offset > headerEnd ? offset - headerEnd : 0;
  uint64_t entries = paletteBytes / entrySize;
  if (entries > (uint64_t(1) << bits)) return false;
  if (paletteBytes > in.Remaining()) return false;
  if (bits <= 8) {
    for (uint64_t i = 0; i < entries; ++i) {
      const uint8_t* e = in.bytes + in.pos + i * entrySize;
      palette[i][0] = e[2];
      palette[i][1] = e[1];
      palette[i][2] = e[0];
    }
  }
  in.Skip(paletteBytes);

  const int64_t stride = (width * bits + 31) / 32 * 4;
  if (uint64_t(stride * height) > in.Remaining()) return false;
  const uint8_t* rows = in.bytes + in.pos;

  // Every palette index must name an entry the file holds; checked before the image changes.
  if (bits <= 8 && entries < (uint64_t(1) << bits)) {
    for (int64_t r = 0; r < height; ++r) {
      const uint8_t* row = rows + r * stride;
      for (int64_t c = 0; c < width; ++c) {
        unsigned index = bits == 8 ? row[c] : bits == 4 ? (row[c >> 1] >> ((c & 1) ? 0 : 4)) & 15 : (row[c >> 3] >> (7 - (c & 7))) & 1;
        if (index >= entries) return false;
      }
    }
  }

  if (!ResizeImage(image, int32_t(width), int32_t(height))) return false;
  for (int64_t r = 0; r < height; ++r) {
    const uint8_t* row = rows + (topDown ? r : height - 1 - r) * stride;
    uint8_t* out = image.pixels + r * width * 4;
    for (int64_t c = 0; c < width; ++c, out += 4) {
      switch (bits) {
        case 1: {
          const uint8_t* e = palette[(row[c >> 3] >> (7 - (c & 7))) & 1];
          PutPixel(out, e[0], e[1], e[2], key);
          break;
        }
        case 4: {
          const uint8_t* e = palette[(row[c >> 1] >> ((c & 1) ? 0 : 4)) & 15];
          PutPixel(out, e[0], e[1], e[2], key);
          break;
        }
        case 8: {
          const uint8_t* e = palette[row[c]];
          PutPixel(out, e[0], e[1], e[2], key);
          break;
        }
        case 16: {
          unsigned v = unsigned(row[2 * c]) | unsigned(row[2 * c + 1]) << 8;
          PutPixel(out, uint8_t(((v >> 10) & 31) * 255 / 31), uint8_t(((v >> 5) & 31) * 255 / 31),
                   uint8_t((v & 31) * 255 / 31), key);
          break;
        }
        case 24:
          PutPixel(out, row[3 * c + 2], row[3 * c + 1], row[3 * c], key);
          break;
        default:
          PutPixel(out, row[4 * c + 2], row[4 * c + 1], row[4 * c], key);
          break;
      }
    }
  }
  image.hasAlpha = 0;
  return true;
}

// ---------------------------------------------------------------------------------------

void PngReadEnd() {
  PngReadGlue& g = ReadGlue();
  if (g.png) png_destroy_read_struct(&g.png, g.info ? &g.info : nullptr, nullptr);
  g.png = nullptr;
  g.info = nullptr;
  g.source.Close();
  g.position = 0;
}

bool PngReadHeader(const char* name, int32_t& width, int32_t& height, int32_t& rowBytes, int32_t& channels) {
  PngReadGlue& g = ReadGlue();
  g.failed = false;
  PngReadEnd();
  if (!name || !*name || !g.source.Open(name)) return false;
  // Only bytes 1 to 3 are looked at here; the library checks the whole signature.
  if (g.source.size < 4 || g.source.data[1] != 'P' || g.source.data[2] != 'N' || g.source.data[3] != 'G') {
    PngReadEnd();
    return false;
  }
  g.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngErrorCallback, PngWarningCallback);
  if (g.png) g.info = png_create_info_struct(g.png);
  if (!g.png || !g.info) {
    PngReadEnd();
    return false;
  }
  if (setjmp(png_jmpbuf(g.png))) {
    PngReadEnd();
    g.failed = true;
    return false;
  }
  png_set_user_limits(g.png, kMaxSide, kMaxSide);
  png_set_read_fn(g.png, nullptr, PngReadCallback);
  png_read_info(g.png, g.info);
  if (!SidesAcceptable(png_get_image_width(g.png, g.info), png_get_image_height(g.png, g.info))) {
    PngReadEnd();
    return false;
  }
  const int colourType = png_get_color_type(g.png, g.info);
  const int depth = png_get_bit_depth(g.png, g.info);
  if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(g.png);
  if (colourType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(g.png);
  if (png_get_valid(g.png, g.info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(g.png);
  if (depth == 16) png_set_strip_16(g.png);
  if (depth < 8) png_set_packing(g.png);
  png_set_interlace_handling(g.png);
  png_read_update_info(g.png, g.info);
  if (g.failed) {
    PngReadEnd();
    return false;
  }

  const int outChannels = png_get_channels(g.png, g.info);
  const int outDepth = png_get_bit_depth(g.png, g.info);
  const int outType = png_get_color_type(g.png, g.info);
  bool ok = outChannels == 1 || outChannels == 3 || outChannels == 4;
  if (ok && outDepth != 8) {
    char text[1200];
    snprintf(text, sizeof text, "File %s has bit depth %d.\n", name, outDepth);
    PrintStdout(EngineString(text));
    PrintStdout(EngineString("Only bit depth of 8 is supported."));
    ok = false;
  }
  if (ok && outType != PNG_COLOR_TYPE_GRAY && outType != PNG_COLOR_TYPE_RGB && outType != PNG_COLOR_TYPE_RGB_ALPHA) {
    char text[1200];
    snprintf(text, sizeof text, "File %s has unsupported color type.\n", name);
    PrintStdout(EngineString(text));
    PrintStdout(EngineString("Types GRAY, RGB and RGB_ALPHA are supported."));
    ok = false;
  }
  if (!ok) {
    PngReadEnd();
    return false;
  }
  width = int32_t(png_get_image_width(g.png, g.info));
  height = int32_t(png_get_image_height(g.png, g.info));
  rowBytes = int32_t(png_get_rowbytes(g.png, g.info));
  channels = outChannels;
  return true;
}

bool PngReadRows(uint8_t* buffer, uint8_t** rows) {
  PngReadGlue& g = ReadGlue();
  if (!g.png || g.failed) return false;
  const size_t rowBytes = png_get_rowbytes(g.png, g.info);
  const png_uint_32 height = png_get_image_height(g.png, g.info);
  for (png_uint_32 i = 0; i < height; ++i) rows[i] = buffer + size_t(i) * rowBytes;
  if (setjmp(png_jmpbuf(g.png))) {
    g.failed = true;
    return false;
  }
  png_read_image(g.png, rows);
  png_read_end(g.png, nullptr);
  return !g.failed;
}

bool LoadPngImage(RgbaImage& image, const char* name, int32_t key) {
  int32_t width, height, rowBytes, channels;
  if (!PngReadHeader(name, width, height, rowBytes, channels)) return false;
  uint8_t** rows = static_cast<uint8_t**>(malloc(size_t(height) * sizeof(uint8_t*)));
  if (channels == 4 && int64_t(rowBytes) * height <= INT32_MAX) {
    // RGBA rows are the image's own layout: decode straight into its new buffer.
    uint8_t* pixels = static_cast<uint8_t*>(malloc(size_t(rowBytes) * size_t(height)));
    bool ok = rows && pixels && PngReadRows(pixels, rows);
    if (ok) {
      InstallPixels(image, pixels, width, height, 1);
      pixels = nullptr;
    }
    free(pixels);
    free(rows);
    PngReadEnd();
    return ok;
  }
  uint8_t* buffer = static_cast<uint8_t*>(malloc(size_t(rowBytes) * size_t(height) + 72));
  bool ok = rows && buffer && PngReadRows(buffer, rows) && ResizeImage(image, width, height);
  if (ok) {
    image.hasAlpha = channels == 4 ? 1 : 0;
    for (int32_t r = 0; r < height; ++r) {
      const uint8_t* in = rows[r];
      uint8_t* out = image.pixels + int64_t(r) * width * 4;
      if (channels == 4) {
        memcpy(out, in, size_t(width) * 4);
      } else if (channels == 3) {
        for (int32_t c = 0; c < width; ++c, in += 3, out += 4) PutPixel(out, in[0], in[1], in[2], key);
      } else {
        for (int32_t c = 0; c < width; ++c, out += 4) out[0] = out[1] = out[2] = in[c], out[3] = 255;
      }
    }
  }
  free(rows);
  free(buffer);
  PngReadEnd();
  return ok;
}

bool SavePngFile(const char* name, const uint8_t* pixels, int32_t width, int32_t height) {
  if (!WritableImage(pixels, width, height)) return false;
  platform::PendingSave save;
  if (!BeginImageSave(name, save)) return false;
  // Its own state: a read that failed earlier has no say in a write.
  PngWriteGlue* out = static_cast<PngWriteGlue*>(malloc(sizeof(PngWriteGlue)));
  bool ok = out != nullptr;
  if (ok) {
    out->fd = save.fd;
    out->failed = false;
    out->used = 0;
    ok = EncodePng(*out, pixels, width, height) && FlushPngWrite(*out);
  }
  free(out);
  if (ok) return platform::CommitSave(save);
  platform::AbandonSave(save);
  return false;
}

// ---------------------------------------------------------------------------------------

bool LoadJpegFile(const char* name, int32_t& width, int32_t& height, int32_t& components, uint8_t*& pixels) {
  // Disk files only: a memory name is never read as JPEG.
  if (!name || !*name || IsMemoryFileName(name)) return false;
  SourceBytes source;
  if (!source.Open(name)) return false;
  JpegDecodeState st;
  if (!DecodeJpeg(source.data, source.size, false, st)) return false;
  width = st.width;
  height = st.height;
  components = st.outComponents;
  pixels = st.pixels;
  return true;
}

bool LoadJpegMemory(RgbaImage& image, const uint8_t* bytes, size_t size) {
  JpegDecodeState st;
  if (!DecodeJpeg(bytes, size, true, st)) return false;
  // Four components (CMYK) arrive as they are and count as RGBA.
  InstallPixels(image, st.pixels, st.width, st.height, st.components == 4 ? 1 : 0);
  return true;
}

bool LoadJpegImage(RgbaImage& image, const char* name) {
  if (!name || !*name || IsMemoryFileName(name)) return false;
  SourceBytes source;
  if (!source.Open(name)) return false;
  return LoadJpegMemory(image, source.data, source.size);
}

bool SaveJpegFile(const char* name, const uint8_t* pixels, int32_t width, int32_t height) {
  return WriteJpeg(name, pixels, width, height, JCS_EXT_BGRX);
}

// ---------------------------------------------------------------------------------------

bool SaveImageFile(const char* name, const RgbaImage& image) {
  if (!name) return false;
  const size_t n = strlen(name);
  const bool png = n > 4 && name[n - 4] == '.' && EqualsIgnoringCase(name + n - 3, "png", 3);
  const bool jpeg = !png && n >= 3 && EqualsIgnoringCase(name + n - 3, "jpg", 3);
  if (image.capacity < int64_t(image.width) * image.height * 4) return false;
  if (png) return SavePngFile(name, image.pixels, image.width, image.height);
  // The JPEG writer takes the image's own byte order, so the image is never touched.
  if (jpeg) return WriteJpeg(name, image.pixels, image.width, image.height, JCS_EXT_RGBX);
  return SaveBmpFile(name, image.pixels, image.width, image.height);
}
