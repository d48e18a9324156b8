#include "frame/image_files.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>
#include <png.h>

#include "platform/files.h"
#include "platform/settings.h"
#include "runtime/error_words.h"
#include "system/engine_log.h"
#include "system/file_stream.h"
#include "system/memory_files.h"

// libpng and libjpeg report fatal errors by longjmp: every function that calls into them
// keeps its state in plain records (no destructors between setjmp and the library calls)
// and frees it on both ways out.

namespace {

constexpr int64_t kDefaultPixelBudget = int64_t(64) << 20;
int64_t gPixelLimit = 0;  // 0: the setting decides

// A disk or memory file read piece by piece where it is needed: a disk file is never held
// whole, so a reader that refuses from the header has read little more than the header.
struct ImageSource {
  FileStream stream;
  const uint8_t* bytes = nullptr;  // a memory file's or a caller's block
  int64_t size = 0;

  ImageSource() = default;
  ImageSource(const ImageSource&) = delete;
  ImageSource& operator=(const ImageSource&) = delete;

  bool Open(const char* name) {
    Close();
    if (!name || !*name || !stream.OpenRead(name)) return false;
    bytes = stream.memory;
    size = stream.Size();
    return true;
  }
  void OpenBytes(const uint8_t* data, size_t n) {
    Close();
    bytes = data;
    size = int64_t(n);
  }
  void Close() {
    stream.Close();
    bytes = nullptr;
    size = 0;
  }
  // Exactly n bytes at the position, or false.
  bool ReadAt(int64_t at, void* destination, size_t n) {
    if (at < 0 || at > size || n > uint64_t(size - at)) return false;
    if (n == 0) return true;
    if (bytes) {
      memcpy(destination, bytes + at, n);
      return true;
    }
    stream.Seek(int32_t(at), StreamOrigin::Begin);
    return stream.Read(destination, int32_t(n));
  }
};

// The part of a width x height picture a reader delivers under the limits; false when the
// caller can use none of it. The capacity field of the image bounds every picture as well.
bool PlanPicture(const ImageLimits& limits, int64_t width, int64_t height, int32_t& w, int32_t& h) {
  if (width <= 0 || height <= 0 || width > kMaxImageSide || height > kMaxImageSide) return false;
  if (width > limits.maxWidth) {
    if (!limits.cut) return false;
    width = limits.maxWidth;
  }
  if (height > limits.maxHeight) {
    if (!limits.cut) return false;
    height = limits.maxHeight;
  }
  if (width < 1 || height < 1 || width * height > limits.maxPixels || width * height * 4 > INT32_MAX) return false;
  w = int32_t(width);
  h = int32_t(height);
  return true;
}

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
// On failure `failure` says why.
bool BeginImageSave(const char* name, platform::PendingSave& save, std::string& failure) {
  if (!name || !*name || IsMemoryFileName(name)) {
    failure = !name || !*name ? "no file name" : "a memory file cannot be written";
    return false;
  }
  if (platform::KindOfEntry(name) == platform::EntryKind::Folder) {
    failure = "a folder of that name is in the way";
    return false;
  }
  if (platform::BeginSave(name, save)) return true;
  failure = save.failure;
  return false;
}

// The end of a picture's save: the file replaces the old one when it was written whole;
// otherwise it goes, and `failure` says why (a failed write, else the encoder).
bool EndImageSave(platform::PendingSave& save, bool written, std::string& failure) {
  if (written && platform::CommitSave(save)) return true;
  if (!written) platform::AbandonSave(save);
  failure = save.failure.empty() ? std::string("the picture could not be encoded") : save.failure;
  return false;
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

bool SaveBmpFile(const char* name, const uint8_t* pixels, int32_t width, int32_t height, std::string& failure) {
  if (!WritableImage(pixels, width, height)) {
    failure = "the picture has no pixels";
    return false;
  }
  const int64_t stride = (int64_t(width) * 3 + 3) & ~int64_t(3);
  const int64_t total = 54 + stride * height;
  if (total > int64_t(UINT32_MAX)) {  // the size field has 32 bits
    failure = "the picture is too large for a BMP file";
    return false;
  }
  uint8_t* file = static_cast<uint8_t*>(calloc(size_t(total), 1));
  if (!file) {
    failure = "out of memory";
    return false;
  }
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
  bool ok = BeginImageSave(name, save, failure);
  if (ok) ok = EndImageSave(save, platform::WriteSave(save, file, total), failure);
  free(file);
  return ok;
}

// ---------------------------------------------------------------------------------------
// PNG glue

// What the library is given of the file: the signature and the chunks a picture is made of,
// each whole. Every other ancillary chunk (text, profiles, private data) is stepped over
// without being read, so its length or its compressed contents cost nothing; a chunk whose
// data and check would pass the end of the file ends the read before the library sees it.
struct PngChunkWalk {
  int64_t at = 0;          // the next byte of the file handed out
  int64_t left = 8;        // bytes of the signature or of the chunk being handed out
  bool imageData = false;  // an IDAT was handed out
  bool skippedAfterImageData = false;
};

struct PngReadGlue {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ImageSource source;
  PngChunkWalk walk;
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

bool IsLetter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Ancillary chunks (a lower-case first letter) other than the transparency the pixels need.
// A type that is not four letters goes to the library, which refuses it.
bool UnusedPngChunk(const uint8_t* type) {
  for (int i = 0; i < 4; ++i)
    if (!IsLetter(type[i])) return false;
  return (type[0] & 0x20) != 0 && memcmp(type, "tRNS", 4) != 0;
}

void PngReadCallback(png_structp png, png_bytep destination, size_t n) {
  PngReadGlue& g = ReadGlue();
  PngChunkWalk& w = g.walk;
  while (n > 0) {
    if (w.left == 0) {
      uint8_t head[8];
      if (!g.source.ReadAt(w.at, head, 8)) png_error(png, "short read");
      const uint64_t length = uint64_t(head[0]) << 24 | uint64_t(head[1]) << 16 | uint64_t(head[2]) << 8 | head[3];
      if (length + 12 > uint64_t(g.source.size - w.at)) png_error(png, "chunk past the end of the file");
      const bool imageData = memcmp(head + 4, "IDAT", 4) == 0;
      // Image data resumed after a chunk that the library never saw: it would refuse that.
      if (imageData && w.skippedAfterImageData) png_error(png, "image data after other chunks");
      if (UnusedPngChunk(head + 4)) {
        w.skippedAfterImageData = w.skippedAfterImageData || w.imageData;
        w.at += int64_t(length) + 12;
        continue;
      }
      w.imageData = w.imageData || imageData;
      w.left = int64_t(length) + 12;
    }
    const size_t piece = uint64_t(w.left) < n ? size_t(w.left) : n;
    if (!g.source.ReadAt(w.at, destination, piece)) png_error(png, "short read");
    w.at += int64_t(piece);
    w.left -= int64_t(piece);
    destination += piece;
    n -= piece;
  }
}

struct PngWriteGlue {
  platform::PendingSave* save = nullptr;
  bool failed = false;
  size_t used = 0;
  uint8_t buffer[65536];
};

bool FlushPngWrite(PngWriteGlue& out) {
  if (out.used && !platform::WriteSave(*out.save, out.buffer, int64_t(out.used))) out.failed = true;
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
// The scans of a file visit each block this many times at most, on average over the picture:
// the usual progressions visit a block 6 to 10 times, one scan per coefficient 64 times.
// Beyond that a file makes the decoder work far more than its picture is worth.
constexpr int64_t kJpegVisitsPerBlock = 64;

struct JpegErrors {
  jpeg_error_mgr base;
  jmp_buf jump;
};

void JpegErrorExit(j_common_ptr cinfo) { longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->jump, 1); }

void JpegSilentMessage(j_common_ptr) {}

void JpegEmitMessage(j_common_ptr cinfo, int level) {
  if (level >= 0) return;
  // Data that ends early would be filled in grey; a truncated file is a failed read. A scan
  // that refines what no earlier scan gave (or refines it twice) is not a picture either.
  int code = cinfo->err->msg_code;
  if (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER || code == JWRN_BOGUS_PROGRESSION)
    cinfo->err->error_exit(cinfo);
  cinfo->err->num_warnings++;
}

// Counts the blocks each scan will visit, as each scan begins, and stops the file before the
// scan that would take the count past its bound.
struct JpegWork {
  jpeg_progress_mgr base;
  int scan;        // the last scan counted
  int64_t visits;  // blocks visited by the scans so far
  int64_t bound;
};

void JpegProgress(j_common_ptr common) {
  if (!common->is_decompressor) return;
  j_decompress_ptr cinfo = reinterpret_cast<j_decompress_ptr>(common);
  JpegWork* work = reinterpret_cast<JpegWork*>(cinfo->progress);
  if (cinfo->input_scan_number == work->scan) return;
  work->scan = cinfo->input_scan_number;
  work->visits += int64_t(cinfo->MCUs_per_row) * cinfo->MCU_rows_in_scan * cinfo->blocks_in_MCU;
  if (work->scan > kMaxJpegScans || work->visits > work->bound) common->err->error_exit(common);
}

int64_t JpegBlocks(const jpeg_decompress_struct& cinfo) {
  int64_t blocks = 0;
  for (int i = 0; i < cinfo.num_components; ++i)
    blocks += int64_t(cinfo.comp_info[i].width_in_blocks) * cinfo.comp_info[i].height_in_blocks;
  return blocks;
}

// A file of several scans (progressive, or one component a scan) keeps every coefficient of
// the whole picture until its last scan, two bytes a sample, whatever part of it is used.
// Larger than this it is refused from the header; the library is held to it as well.
constexpr int64_t kJpegCoefficientBytes = int64_t(192) << 20;
constexpr int64_t kJpegLibraryBytes = kJpegCoefficientBytes + (int64_t(32) << 20);

// Feeds the decompressor from a disk file piece by piece.
struct JpegFileSource {
  jpeg_source_mgr base;
  ImageSource* source;
  int64_t position;
  JOCTET buffer[16384];
};

void JpegSourceInit(j_decompress_ptr) {}
void JpegSourceTerm(j_decompress_ptr) {}

boolean JpegSourceFill(j_decompress_ptr cinfo) {
  static const JOCTET kEnd[2] = {0xFF, JPEG_EOI};
  JpegFileSource* src = reinterpret_cast<JpegFileSource*>(cinfo->src);
  int64_t n = src->source->size - src->position;
  if (n > int64_t(sizeof src->buffer)) n = int64_t(sizeof src->buffer);
  if (n <= 0) {
    // As the memory source does: a warning (which ends the read here), then an end marker.
    WARNMS(cinfo, JWRN_JPEG_EOF);
    src->base.next_input_byte = kEnd;
    src->base.bytes_in_buffer = 2;
    return TRUE;
  }
  if (!src->source->ReadAt(src->position, src->buffer, size_t(n))) ERREXIT(cinfo, JERR_FILE_READ);
  src->position += n;
  src->base.next_input_byte = src->buffer;
  src->base.bytes_in_buffer = size_t(n);
  return TRUE;
}

void JpegSourceSkip(j_decompress_ptr cinfo, long count) {
  JpegFileSource* src = reinterpret_cast<JpegFileSource*>(cinfo->src);
  if (count <= 0) return;
  if (size_t(count) <= src->base.bytes_in_buffer) {
    src->base.next_input_byte += count;
    src->base.bytes_in_buffer -= size_t(count);
    return;
  }
  src->position += int64_t(count) - int64_t(src->base.bytes_in_buffer);
  if (src->position > src->source->size) src->position = src->source->size;
  src->base.bytes_in_buffer = 0;
}

enum class JpegOutput { Rgba, FileComponents };

struct JpegDecodeState {
  jpeg_decompress_struct cinfo;
  JpegErrors errors;
  JpegWork work;
  JpegFileSource fileSource;
  uint8_t* pixels;
  uint8_t* scratch;
  int32_t width, height;  // as delivered: the part the limits allow
  int32_t components;     // of the file
  int32_t outComponents;  // per pixel in pixels
};

// The coefficient buffer the library keeps for a file of several scans; 0 for one scan.
int64_t JpegWholePictureBytes(const jpeg_decompress_struct& cinfo) {
  if (!cinfo.progressive_mode && cinfo.comps_in_scan >= cinfo.num_components) return 0;
  int64_t total = 0;
  for (int i = 0; i < cinfo.num_components; ++i) {
    const jpeg_component_info& c = cinfo.comp_info[i];
    const int64_t across = (int64_t(c.width_in_blocks) + c.h_samp_factor - 1) / c.h_samp_factor * c.h_samp_factor;
    const int64_t down = (int64_t(c.height_in_blocks) + c.v_samp_factor - 1) / c.v_samp_factor * c.v_samp_factor;
    total += across * down * int64_t(sizeof(JBLOCK));
  }
  return total;
}

// Ink values of CMYK (255 full ink) to RGB, as the usual conversion rounds it; files with the
// Adobe marker store the inverted values.
void CmykToRgba(const uint8_t* in, uint8_t* out, int32_t count, bool inverted) {
  for (int32_t i = 0; i < count; ++i, in += 4, out += 4) {
    const unsigned k = inverted ? in[3] : 255u - in[3];
    for (int c = 0; c < 3; ++c) {
      const unsigned clear = inverted ? in[c] : 255u - in[c];
      out[c] = uint8_t((clear * k + 127) / 255);
    }
    out[3] = 255;
  }
}

// Decodes into a new buffer the part of the picture the limits allow. Rgba: grey and colour
// come out as RGBA straight from the library, CMYK and YCCK converted to RGB; FileComponents:
// rows hold the file's components. A file of an unsupported component count is logged and
// refused before decoding.
bool DecodeJpeg(ImageSource& source, const ImageLimits& limits, JpegOutput output, JpegDecodeState& st) {
  memset(&st, 0, sizeof st);
  if (source.size == 0) return false;
  st.cinfo.err = jpeg_std_error(&st.errors.base);
  st.errors.base.error_exit = JpegErrorExit;
  st.errors.base.output_message = JpegSilentMessage;
  st.errors.base.emit_message = JpegEmitMessage;
  if (setjmp(st.errors.jump)) {
    jpeg_destroy_decompress(&st.cinfo);
    free(st.pixels);
    free(st.scratch);
    st.pixels = st.scratch = nullptr;
    return false;
  }
  jpeg_create_decompress(&st.cinfo);
  st.cinfo.mem->max_memory_to_use = long(kJpegLibraryBytes);
  st.work.base.progress_monitor = JpegProgress;
  st.work.bound = INT64_MAX;  // until the header gives the picture's blocks
  st.cinfo.progress = &st.work.base;
  if (source.bytes) {
    jpeg_mem_src(&st.cinfo, source.bytes, static_cast<unsigned long>(source.size));
  } else {
    st.fileSource.source = &source;
    st.fileSource.base.init_source = JpegSourceInit;
    st.fileSource.base.fill_input_buffer = JpegSourceFill;
    st.fileSource.base.skip_input_data = JpegSourceSkip;
    st.fileSource.base.resync_to_restart = jpeg_resync_to_restart;
    st.fileSource.base.term_source = JpegSourceTerm;
    st.cinfo.src = &st.fileSource.base;
  }
  jpeg_read_header(&st.cinfo, TRUE);
  st.components = st.cinfo.num_components;
  if (st.components != 1 && st.components != 3 && st.components != 4) {
    char text[64];
    snprintf(text, sizeof text, "JPEG: Channels: %d not supported!\n", st.components);
    AppendErrorLog(text);
    jpeg_destroy_decompress(&st.cinfo);
    return false;
  }
  if (!PlanPicture(limits, st.cinfo.image_width, st.cinfo.image_height, st.width, st.height) ||
      JpegWholePictureBytes(st.cinfo) > kJpegCoefficientBytes) {
    jpeg_destroy_decompress(&st.cinfo);
    return false;
  }
  st.work.bound = JpegBlocks(st.cinfo) * kJpegVisitsPerBlock;
  const bool cmyk = output == JpegOutput::Rgba && st.components == 4;
  st.cinfo.do_fancy_upsampling = FALSE;
  if (output == JpegOutput::Rgba) st.cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  jpeg_start_decompress(&st.cinfo);
  const int32_t fileComponents = st.cinfo.output_components;
  st.outComponents = output == JpegOutput::Rgba ? 4 : fileComponents;
  const size_t stride = size_t(st.width) * size_t(st.outComponents);
  st.pixels = static_cast<uint8_t*>(malloc(stride * size_t(st.height)));
  if (!st.pixels) {
    jpeg_destroy_decompress(&st.cinfo);
    return false;
  }
  const JDIMENSION rowsWanted = JDIMENSION(st.height);
  if (!cmyk && JDIMENSION(st.width) == st.cinfo.output_width) {
    // The library's rows are the image's rows.
    JSAMPROW rows[16];
    while (st.cinfo.output_scanline < rowsWanted) {
      JDIMENSION first = st.cinfo.output_scanline;
      JDIMENSION count = rowsWanted - first;
      if (count > 16) count = 16;
      for (JDIMENSION i = 0; i < count; ++i) rows[i] = st.pixels + (first + i) * stride;
      if (jpeg_read_scanlines(&st.cinfo, rows, count) == 0) JpegErrorExit(reinterpret_cast<j_common_ptr>(&st.cinfo));
    }
  } else {
    st.scratch = static_cast<uint8_t*>(malloc(size_t(st.cinfo.output_width) * size_t(fileComponents)));
    if (!st.scratch) {
      jpeg_destroy_decompress(&st.cinfo);
      free(st.pixels);
      st.pixels = nullptr;
      return false;
    }
    const bool inverted = st.cinfo.saw_Adobe_marker;
    while (st.cinfo.output_scanline < rowsWanted) {
      uint8_t* out = st.pixels + st.cinfo.output_scanline * stride;
      JSAMPROW row = st.scratch;
      if (jpeg_read_scanlines(&st.cinfo, &row, 1) != 1) JpegErrorExit(reinterpret_cast<j_common_ptr>(&st.cinfo));
      if (cmyk)
        CmykToRgba(st.scratch, out, st.width, inverted);
      else
        memcpy(out, st.scratch, stride);
    }
    free(st.scratch);
    st.scratch = nullptr;
  }
  // Rows below a cut are never decoded; the file is only read that far.
  if (st.cinfo.output_scanline == st.cinfo.output_height) jpeg_finish_decompress(&st.cinfo);
  jpeg_destroy_decompress(&st.cinfo);
  return true;
}

// Output straight to the save's file, every write checked.
struct JpegSink {
  jpeg_destination_mgr base;
  platform::PendingSave* save;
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
  if (!platform::WriteSave(*sink->save, sink->buffer, int64_t(sizeof sink->buffer))) {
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
  if (n > 0 && !platform::WriteSave(*sink->save, sink->buffer, n)) {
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
bool EncodeJpeg(JpegEncodeState& st, platform::PendingSave& save, const uint8_t* pixels, int32_t width, int32_t height, J_COLOR_SPACE order) {
  memset(&st, 0, sizeof st);
  st.cinfo.err = jpeg_std_error(&st.errors.base);
  st.errors.base.error_exit = JpegErrorExit;
  st.errors.base.output_message = JpegSilentMessage;
  if (setjmp(st.errors.jump)) {
    jpeg_destroy_compress(&st.cinfo);
    return false;
  }
  jpeg_create_compress(&st.cinfo);
  st.sink.save = &save;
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

bool WriteJpeg(const char* name, const uint8_t* pixels, int32_t width, int32_t height, J_COLOR_SPACE order,
               std::string& failure) {
  if (!WritableImage(pixels, width, height)) {
    failure = "the picture has no pixels";
    return false;
  }
  platform::PendingSave save;
  if (!BeginImageSave(name, save, failure)) return false;
  JpegEncodeState* st = static_cast<JpegEncodeState*>(malloc(sizeof(JpegEncodeState)));
  bool ok = st && EncodeJpeg(*st, save, pixels, width, height, order);
  free(st);
  return EndImageSave(save, ok, failure);
}

}  // namespace

void SetImagePixelLimit(int64_t pixels) { gPixelLimit = pixels > 0 ? pixels : 0; }

int64_t ImagePixelBudget() {
  if (gPixelLimit > 0) return gPixelLimit;
  // Past the largest picture the sides allow, a budget would change nothing.
  return platform::NumberSetting("BRINDLE_IMAGE_PIXEL_BUDGET", kDefaultPixelBudget, 1,
                                 int64_t(kMaxImageSide) * kMaxImageSide);
}

ImageLimits BudgetImageLimits() { return ImageLimits{kMaxImageSide, kMaxImageSide, ImagePixelBudget(), false}; }

// ---------------------------------------------------------------------------------------

namespace {

// Palette index of column c in a row of 1, 4 or 8 bits a pixel.
inline unsigned PaletteIndex(const uint8_t* row, int64_t c, unsigned bits) {
  return bits == 8 ? row[c] : bits == 4 ? (row[c >> 1] >> ((c & 1) ? 0 : 4)) & 15 : (row[c >> 3] >> (7 - (c & 7))) & 1;
}

}  // namespace

bool LoadBmpImage(RgbaImage& image, const char* name, int32_t key, const ImageLimits& limits) {
  ImageSource source;
  if (!name || !*name || !source.Open(name)) return false;
  // The fields up to the bit masks of the longest header read; the rest is read where needed.
  uint8_t head[14 + 40 + 12];
  const size_t headBytes = source.size < int64_t(sizeof head) ? size_t(source.size) : sizeof head;
  if (!source.ReadAt(0, head, headBytes)) return false;
  ByteReader in{head, headBytes};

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
  int32_t outWidth, outHeight;
  if (!PlanPicture(limits, width, height, outWidth, outHeight)) return false;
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
  if (paletteBytes > uint64_t(source.size) - headerEnd) return false;
  if (bits <= 8 && entries > 0) {
    uint8_t raw[256 * 4];
    if (!source.ReadAt(int64_t(headerEnd), raw, size_t(entries * entrySize))) return false;
    for (uint64_t i = 0; i < entries; ++i) {
      const uint8_t* e = raw + i * entrySize;
      palette[i][0] = e[2];
      palette[i][1] = e[1];
      palette[i][2] = e[0];
    }
  }

  const int64_t rowsAt = int64_t(headerEnd + paletteBytes);
  const int64_t stride = (width * bits + 31) / 32 * 4;
  if (stride * height > source.size - rowsAt) return false;
  // Of each file row only the bytes of the columns delivered are read.
  const size_t used = size_t((int64_t(outWidth) * bits + 7) / 8);
  uint8_t* scratch = source.bytes ? nullptr : static_cast<uint8_t*>(malloc(used));
  if (!source.bytes && !scratch) return false;
  auto fileRow = [&](int64_t r) -> const uint8_t* {
    const int64_t at = rowsAt + (topDown ? r : height - 1 - r) * stride;
    if (source.bytes) return source.bytes + at;
    return source.ReadAt(at, scratch, used) ? scratch : nullptr;
  };

  // Every palette index delivered must name an entry the file holds; checked before the
  // image changes.
  if (bits <= 8 && entries < (uint64_t(1) << bits)) {
    for (int64_t r = 0; r < outHeight; ++r) {
      const uint8_t* row = fileRow(r);
      bool good = row != nullptr;
      for (int64_t c = 0; good && c < outWidth; ++c) good = PaletteIndex(row, c, bits) < entries;
      if (!good) {
        free(scratch);
        return false;
      }
    }
  }

  if (!ResizeImage(image, outWidth, outHeight)) {
    free(scratch);
    return false;
  }
  for (int64_t r = 0; r < outHeight; ++r) {
    const uint8_t* row = fileRow(r);
    if (!row) {
      // The file changed under us: what is read so far is all there is.
      free(scratch);
      return false;
    }
    uint8_t* out = image.pixels + r * outWidth * 4;
    for (int64_t c = 0; c < outWidth; ++c, out += 4) {
      switch (bits) {
        case 1:
        case 4:
        case 8: {
          const uint8_t* e = palette[PaletteIndex(row, c, bits)];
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
  free(scratch);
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
}

namespace {

struct PngHeader {
  int32_t width, height;        // of the file
  int32_t outWidth, outHeight;  // the part the limits allow
  int32_t rowBytes, channels;
  bool interlaced;
};

// Opens a PNG, reads its header and asks for 8-bit rows of 1, 3 or 4 channels. With
// deinterlace the library hands out whole rows of an interlaced file; without it the
// caller takes the rows of each pass as they come.
bool PngOpen(const char* name, const ImageLimits& limits, bool deinterlace, PngHeader& header) {
  PngReadGlue& g = ReadGlue();
  g.failed = false;
  PngReadEnd();
  if (!name || !*name || !g.source.Open(name)) return false;
  // Only bytes 1 to 3 are looked at here; the library checks the whole signature.
  uint8_t signature[4];
  if (!g.source.ReadAt(0, signature, 4) || signature[1] != 'P' || signature[2] != 'N' || signature[3] != 'G') {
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
  png_set_user_limits(g.png, kMaxImageSide, kMaxImageSide);
  // What the library calls benign is a damaged file here (a bad length, data past the image's
  // end); and it keeps none of the chunks it is not told about.
  png_set_benign_errors(g.png, 0);
  png_set_keep_unknown_chunks(g.png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  g.walk = PngChunkWalk{};
  png_set_read_fn(g.png, nullptr, PngReadCallback);
  png_read_info(g.png, g.info);
  if (!PlanPicture(limits, png_get_image_width(g.png, g.info), png_get_image_height(g.png, g.info),
                   header.outWidth, header.outHeight)) {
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
  header.interlaced = png_get_interlace_type(g.png, g.info) != PNG_INTERLACE_NONE;
  if (deinterlace) png_set_interlace_handling(g.png);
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
  header.width = int32_t(png_get_image_width(g.png, g.info));
  header.height = int32_t(png_get_image_height(g.png, g.info));
  header.rowBytes = int32_t(png_get_rowbytes(g.png, g.info));
  header.channels = outChannels;
  return true;
}

// count pixels of an 8-bit row of 1, 3 or 4 channels into RGBA pixels step pixels apart.
void PngPixelsToRgba(const uint8_t* in, int32_t channels, int32_t count, uint8_t* out, int32_t step, int32_t key) {
  const size_t advance = size_t(step) * 4;
  if (channels == 4) {
    for (int32_t c = 0; c < count; ++c, in += 4, out += advance) memcpy(out, in, 4);
  } else if (channels == 3) {
    for (int32_t c = 0; c < count; ++c, in += 3, out += advance) PutPixel(out, in[0], in[1], in[2], key);
  } else {
    for (int32_t c = 0; c < count; ++c, ++in, out += advance) out[0] = out[1] = out[2] = in[0], out[3] = 255;
  }
}

// The rows of an opened PNG into pixels (outWidth x outHeight RGBA). Interlaced files come
// pass by pass and each pixel goes straight to its place; rows below a cut are not decoded
// unless a later pass needs the stream beyond them.
bool PngDecodeInto(const PngHeader& header, uint8_t* pixels, uint8_t* scratch, int32_t key) {
  PngReadGlue& g = ReadGlue();
  if (setjmp(png_jmpbuf(g.png))) {
    g.failed = true;
    return false;
  }
  const size_t outStride = size_t(header.outWidth) * 4;
  if (!header.interlaced) {
    const bool direct = header.channels == 4 && header.outWidth == header.width;
    for (int32_t r = 0; r < header.outHeight; ++r) {
      uint8_t* out = pixels + size_t(r) * outStride;
      png_read_row(g.png, direct ? out : scratch, nullptr);
      if (!direct) PngPixelsToRgba(scratch, header.channels, header.outWidth, out, 1, key);
    }
    if (header.outHeight == header.height) png_read_end(g.png, nullptr);
    return !g.failed;
  }
  for (int pass = 0; pass < 7; ++pass) {
    const png_uint_32 columns = PNG_PASS_COLS(png_uint_32(header.width), pass);
    const png_uint_32 rows = PNG_PASS_ROWS(png_uint_32(header.height), pass);
    if (columns == 0 || rows == 0) continue;  // the library skips such passes too
    const int32_t used = int32_t(PNG_PASS_COLS(png_uint_32(header.outWidth), pass));
    const int32_t x0 = int32_t(PNG_PASS_START_COL(pass)), step = 1 << PNG_PASS_COL_SHIFT(pass);
    for (png_uint_32 j = 0; j < rows; ++j) {
      png_read_row(g.png, scratch, nullptr);
      const png_uint_32 y = PNG_ROW_FROM_PASS_ROW(j, pass);
      if (y < png_uint_32(header.outHeight) && used > 0)
        PngPixelsToRgba(scratch, header.channels, used, pixels + size_t(y) * outStride + size_t(x0) * 4, step, key);
    }
  }
  png_read_end(g.png, nullptr);
  return !g.failed;
}

}  // namespace

bool PngReadHeader(const char* name, int32_t& width, int32_t& height, int32_t& rowBytes, int32_t& channels) {
  PngHeader header;
  if (!PngOpen(name, BudgetImageLimits(), true, header)) return false;
  width = header.width;
  height = header.height;
  rowBytes = header.rowBytes;
  channels = header.channels;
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

bool LoadPngImage(RgbaImage& image, const char* name, int32_t key, const ImageLimits& limits) {
  PngHeader header;
  if (!PngOpen(name, limits, false, header)) return false;
  // A fresh buffer that replaces the image's only when the whole part is decoded.
  uint8_t* pixels = static_cast<uint8_t*>(malloc(size_t(header.outWidth) * size_t(header.outHeight) * 4));
  uint8_t* scratch = static_cast<uint8_t*>(malloc(size_t(header.rowBytes)));
  bool ok = pixels && scratch && PngDecodeInto(header, pixels, scratch, key);
  if (ok) {
    InstallPixels(image, pixels, header.outWidth, header.outHeight, header.channels == 4 ? 1 : 0);
    pixels = nullptr;
  }
  free(pixels);
  free(scratch);
  PngReadEnd();
  return ok;
}

namespace {

bool WritePng(const char* name, const uint8_t* pixels, int32_t width, int32_t height, std::string& failure) {
  if (!WritableImage(pixels, width, height)) {
    failure = "the picture has no pixels";
    return false;
  }
  platform::PendingSave save;
  if (!BeginImageSave(name, save, failure)) return false;
  // Its own state: a read that failed earlier has no say in a write.
  PngWriteGlue* out = static_cast<PngWriteGlue*>(malloc(sizeof(PngWriteGlue)));
  bool ok = out != nullptr;
  if (ok) {
    out->save = &save;
    out->failed = false;
    out->used = 0;
    ok = EncodePng(*out, pixels, width, height) && FlushPngWrite(*out);
  }
  free(out);
  return EndImageSave(save, ok, failure);
}

}  // namespace

bool SavePngFile(const char* name, const uint8_t* pixels, int32_t width, int32_t height) {
  std::string failure;
  return WritePng(name, pixels, width, height, failure);
}

// ---------------------------------------------------------------------------------------

bool LoadJpegFile(const char* name, int32_t& width, int32_t& height, int32_t& components, uint8_t*& pixels,
                  const ImageLimits& limits) {
  // Disk files only: a memory name is never read as JPEG.
  if (!name || !*name || IsMemoryFileName(name)) return false;
  ImageSource source;
  if (!source.Open(name)) return false;
  JpegDecodeState st;
  if (!DecodeJpeg(source, limits, JpegOutput::FileComponents, st)) return false;
  width = st.width;
  height = st.height;
  components = st.outComponents;
  pixels = st.pixels;
  return true;
}

namespace {

bool LoadJpegFrom(RgbaImage& image, ImageSource& source, const ImageLimits& limits) {
  JpegDecodeState st;
  if (!DecodeJpeg(source, limits, JpegOutput::Rgba, st)) return false;
  InstallPixels(image, st.pixels, st.width, st.height, 0);
  return true;
}

}  // namespace

bool LoadJpegMemory(RgbaImage& image, const uint8_t* bytes, size_t size, const ImageLimits& limits) {
  if (!bytes) return false;
  ImageSource source;
  source.OpenBytes(bytes, size);
  return LoadJpegFrom(image, source, limits);
}

bool LoadJpegImage(RgbaImage& image, const char* name, const ImageLimits& limits) {
  if (!name || !*name || IsMemoryFileName(name)) return false;
  ImageSource source;
  if (!source.Open(name)) return false;
  return LoadJpegFrom(image, source, limits);
}

bool IsMemoryFileJpeg(const char* name) {
  if (!name || !IsMemoryFileName(name)) return false;
  const MemoryBlockRef block = LookupMemoryFile(name);
  return block && block->size >= 3 && block->bytes[0] == 0xFF && block->bytes[1] == 0xD8 && block->bytes[2] == 0xFF;
}

bool LoadImageFile(RgbaImage& image, const char* name, int32_t key, const ImageLimits& limits) {
  return LoadBmpImage(image, name, key, limits) || LoadPngImage(image, name, key, limits) ||
         LoadJpegImage(image, name, limits);
}

bool LoadBmpImage(RgbaImage& image, const char* name, int32_t key) {
  return LoadBmpImage(image, name, key, BudgetImageLimits());
}

bool LoadPngImage(RgbaImage& image, const char* name, int32_t key) {
  return LoadPngImage(image, name, key, BudgetImageLimits());
}

bool LoadJpegImage(RgbaImage& image, const char* name) { return LoadJpegImage(image, name, BudgetImageLimits()); }

bool LoadJpegMemory(RgbaImage& image, const uint8_t* bytes, size_t size) {
  return LoadJpegMemory(image, bytes, size, BudgetImageLimits());
}

bool LoadJpegFile(const char* name, int32_t& width, int32_t& height, int32_t& components, uint8_t*& pixels) {
  return LoadJpegFile(name, width, height, components, pixels, BudgetImageLimits());
}

bool SaveJpegFile(const char* name, const uint8_t* pixels, int32_t width, int32_t height) {
  std::string failure;
  return WriteJpeg(name, pixels, width, height, JCS_EXT_BGRX, failure);
}

// ---------------------------------------------------------------------------------------

bool SaveImageFile(const char* name, const RgbaImage& image) {
  std::string failure;
  return SaveImageFile(name, image, failure);
}

bool SaveImageFile(const char* name, const RgbaImage& image, std::string& failure) {
  failure.clear();
  if (!name) {
    failure = "no file name";
    return false;
  }
  const size_t n = strlen(name);
  const bool png = n > 4 && name[n - 4] == '.' && EqualsIgnoringCase(name + n - 3, "png", 3);
  const bool jpeg = !png && n >= 3 && EqualsIgnoringCase(name + n - 3, "jpg", 3);
  if (image.capacity < int64_t(image.width) * image.height * 4) {
    failure = "the picture has no pixels";
    return false;
  }
  if (png) return WritePng(name, image.pixels, image.width, image.height, failure);
  // The JPEG writer takes the image's own byte order, so the image is never touched.
  if (jpeg) return WriteJpeg(name, image.pixels, image.width, image.height, JCS_EXT_RGBX, failure);
  return SaveBmpFile(name, image.pixels, image.width, image.height, failure);
}
