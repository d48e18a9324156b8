/*
 * Turns a process-wide brightness ramp and a mesh's palette into one small texture, with the ramp
 * along the columns and the palette down the rows. CreateCelTexture drives it: it sizes the rows,
 * fills an empty ramp with the default, sizes the columns, then tints the texels and uploads them.
 * Replacing the ramp leaves textures already made unchanged.
 */
#include "render3d/cel_ramp.h"

#include "frame/drawing_layer.h"

GrowableArray<uint8_t> CelRamp;

const uint8_t kDefaultCelRamp[kDefaultCelRampLength] = {100, 160, 160, 160, 160, 160, 160, 207,
                                                        255, 255, 255, 255, 255, 255, 255, 255};

void CelRampStaticInit(bool release) {
  CelRamp.Clear(release);
  CelRamp.growBy = 128;
  CelRamp.minCapacity = 512;
}

void EnsureCelRamp() {
  if (CelRamp.count > 0) return;
  for (uint8_t b : kDefaultCelRamp) CelRamp.Append(b);
}

void ReplaceCelRamp(const uint8_t* bytes, int32_t len) {
  CelRamp.Clear(false);
  // One byte of 255 keeps the ramp non-empty, so EnsureCelRamp will not bring the default back.
  if (len <= 0 || !bytes) {
    CelRamp.Append(255);
    return;
  }
  CelRamp.Reserve(len);
  for (int32_t i = 0; i < len; ++i) CelRamp.Append(bytes[i]);
}

int32_t CelTextureRows(int32_t paletteCount) {
  int32_t rows = 1;
  while (rows < paletteCount) {
    rows *= 2;
    // 16385 would double to 32768, so the count itself comes back; 16384 is the largest power
    // returned.
    if (rows > 32767) return paletteCount;
  }
  return rows;
}

int32_t CelTextureWidth(int32_t rampLength) {
  const int64_t need = int64_t(rampLength) * 4;
  int32_t width = 64;
  while (width < need && width < 512) width *= 2;
  return width;
}

void CelTexels(const uint32_t* palette, int32_t paletteCount, const uint8_t* ramp, int32_t rampLength, int32_t width,
               int32_t rows, bool bgra, uint8_t* out) {
  for (int32_t r = 0; r < rows; ++r) {
    // An empty palette makes one row of the start-code kind.
    const uint32_t c = paletteCount <= 0 ? 0xFFFFFFFFu : r < paletteCount ? palette[r] : palette[0];
    for (int32_t x = 0; x < width; ++x) {
      // Scales the column to a ramp index below rampLength, in 64 bits so the product cannot
      // overflow: column 28 of 64 with 16 bytes reads byte 7.
      const uint32_t k = ramp[int64_t(x) * rampLength / width];
      uint32_t red = k, green = k, blue = k;
      // The four values from 0xFFFFFFFC up are codes, not colours, and keep the untinted grey.
      if (c <= 0xFFFFFFFBu) {
        red = (c & 255) * k / 255;
        green = ((c >> 8) & 255) * k / 255;
        blue = ((c >> 16) & 255) * k / 255;
      }
      uint8_t* p = out + (size_t(r) * width + x) * 4;
      p[0] = uint8_t(bgra ? blue : red);
      p[1] = uint8_t(green);
      p[2] = uint8_t(bgra ? red : blue);
      p[3] = 255;
    }
  }
}

void CreateCelTexture(MeshObjectX& mesh, bool bgra) {
  if (mesh.celTexture != 0) return;
  const int32_t rows = CelTextureRows(mesh.palette.count);
  mesh.celRowStep = 1.0f / float(rows);
  EnsureCelRamp();
  const int32_t width = CelTextureWidth(CelRamp.count);
  const int64_t bytes = int64_t(width) * rows * 4;
  // The limit also keeps the byte count within int32_t for SetCount.
  if (bytes > 0x40000000) return;  // a palette of millions of colours: no GL could hold the texture
  GrowableArray<uint8_t> texels;
  texels.SetCount(int32_t(bytes));
  CelTexels(mesh.palette.data, mesh.palette.count, CelRamp.data, CelRamp.count, width, rows, bgra, texels.data);
  ResetPixelStore();
  PrepareTexture(mesh.celTexture, kWrapClampToEdge, kFilterLinear, kFilterLinear);
  // Rows are palette entries: the ramp runs along s and ends at its edges, t wraps.
  SetTextureWrapT(kWrapRepeat);
  UploadTextureLevel(0, width, rows, bgra ? kPixelsBgra : kPixelsRgba, texels.data);
}
