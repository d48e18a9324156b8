// Screen grabs into sprites, the read-back of sprites and the saves of sprites and of the
// whole screen.
#include "frame/screen_grabs.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "frame/drawing_layer.h"
#include "frame/gl_entry_points.h"
#include "frame/image_files.h"
#include "frame/render_targets.h"
#include "frame/rgba_image.h"
#include "frame/screen_object.h"
#include "frame/sprites.h"
#include "runtime/error_words.h"

int32_t FrameBufferAlphaBits = -1;

namespace {

// Reused across grabs, grown when needed, released at process exit.
struct ScratchImage {
  RgbaImage image;
  ~ScratchImage() { ReleaseImage(image); }
};
ScratchImage SpriteGrabScratch;
ScratchImage SpriteTurnScratch;

uint8_t* Sized(ScratchImage& scratch, int32_t w, int32_t h) {
  if (!ResizeImage(scratch.image, w, h)) FatalOutOfMemory();
  return scratch.image.pixels;
}

int32_t FrameBufferSampleBuffers = -1;

void QueryFrameBuffer() { WindowFrameBufferBits(FrameBufferAlphaBits, FrameBufferSampleBuffers); }

}  // namespace

bool WindowCopiesInsideGl() {
  if (FrameBufferAlphaBits < 0 || FrameBufferSampleBuffers < 0) QueryFrameBuffer();
  return FrameBufferSampleBuffers == 0;
}

void QuarterTurnPixels(const uint8_t* src, int32_t w, int32_t h, uint8_t* dst) {
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      memcpy(dst + (size_t(x) * size_t(h) + size_t(h - 1 - y)) * 4, src + (size_t(y) * size_t(w) + size_t(x)) * 4, 4);
}

void GrabWindowRect(int32_t orientation, int32_t W, int32_t H, int32_t x, int32_t y, int32_t w, int32_t h,
                    int32_t& gx, int32_t& gy, int32_t& gw, int32_t& gh) {
  switch (orientation) {
    case 1:
      gx = W - y - h, gy = H - x - w, gw = h, gh = w;
      break;
    case 2:
      gx = W - x - w, gy = y, gw = w, gh = h;
      break;
    case 3:
      gx = y, gy = x, gw = h, gh = w;
      break;
    default:
      gx = x, gy = H - y - h, gw = w, gh = h;
      break;
  }
}

void KeyOutPixels(uint8_t* pixels, size_t count, const uint8_t key[3]) {
  for (size_t i = 0; i < count; ++i) {
    uint8_t* p = pixels + i * 4;
    if (p[0] == key[0] && p[1] == key[1] && p[2] == key[2]) p[3] = 0;
  }
}

void OpenGLLumivane::DrawingSurfaceSize(int32_t& w, int32_t& h) const {
  if (currentOffscreen >= 0 && currentOffscreen < kRenderTargetCount) {
    const int32_t s = renderTargets[currentOffscreen].sprite;
    const bool valid = s >= 0 && s < kSpriteCount;
    w = valid ? sprites[s].width : 0;
    h = valid ? sprites[s].height : 0;
  } else if (orientation == 1 || orientation == 3) {
    w = height;
    h = width;
  } else {
    w = width;
    h = height;
  }
}

bool OpenGLLumivane::GrabSprite(int32_t n, int32_t x, int32_t y, int32_t w, int32_t h) {
  return GrabSpriteArea(n, x, y, w, h, true);
}

bool OpenGLLumivane::GrabSpriteArea(int32_t n, int32_t x, int32_t y, int32_t w, int32_t h, bool keyed) {
  if (n < 0 || n >= kSpriteCount) return false;
  SpriteRecord& r = sprites[n];
  r.frameWidth = r.frameHeight = 0;
  alphaMasks.Free(n);

  // Only what the screen shows can be read: the rectangle is cut to it.
  int32_t surfaceW, surfaceH;
  DrawingSurfaceSize(surfaceW, surfaceH);
  const int32_t limit = TextureSizeLimit();
  int64_t x0 = std::max<int64_t>(x, 0), y0 = std::max<int64_t>(y, 0);
  int64_t x1 = std::min<int64_t>(int64_t(x) + w, surfaceW), y1 = std::min<int64_t>(int64_t(y) + h, surfaceH);
  if (limit > 0) {
    x1 = std::min<int64_t>(x1, x0 + limit);
    y1 = std::min<int64_t>(y1, y0 + limit);
  }
  x1 = std::min<int64_t>(x1, x0 + INT16_MAX / 2);
  y1 = std::min<int64_t>(y1, y0 + INT16_MAX / 2);
  if (x1 <= x0 || y1 <= y0) {
    DeleteSprite(n);
    return true;
  }
  x = int32_t(x0), y = int32_t(y0), w = int32_t(x1 - x0), h = int32_t(y1 - y0);
  const int32_t tw = PowerOfTwoTextureSize(w), th = PowerOfTwoTextureSize(h);
  const GLenum format = bgraReadback ? GL_BGRA : GL_RGBA;

  ResetPixelStore();
  const bool reuse = r.texture != 0 && r.textureWidth == tw && r.textureHeight == th;
  if (!reuse) DeleteTexture(r.mipmappedTexture);
  PrepareCopyTexture(r.texture, reuse, tw, th, format);
  r.textureWidth = int16_t(tw);
  r.textureHeight = int16_t(th);
  r.width = int16_t(w);
  r.height = int16_t(h);
  r.uMax = float(w) / float(tw);
  r.vMax = float(h) / float(th);

  const bool windowCopies = WindowCopiesInsideGl();
  const int32_t bound = CurrentFramebufferBinding();
  const bool surfaceHasAlpha = bound != 0 || FrameBufferAlphaBits > 0;
  int32_t gx, gy, gw, gh, turns = 0;
  int32_t glW = width, glH = height;  // the GL surface, for the key probe
  if (currentOffscreen != -1) {
    // An off-screen screen is never turned; its rows count from its image's bottom.
    const int32_t s = renderTargets[currentOffscreen].sprite;
    const int32_t imageHeight = (s >= 0 && s < kSpriteCount) ? sprites[s].height : 0;
    gx = x, gy = imageHeight - y - h, gw = w, gh = h;
    if (bound) {
      glW = renderTargets[currentOffscreen].width;
      glH = renderTargets[currentOffscreen].height;
    }
  } else {
    turns = (orientation >= 1 && orientation <= 3) ? orientation : 0;
    GrabWindowRect(turns, width, height, x, y, w, h, gx, gy, gw, gh);
  }
  SetReadBuffer(bound != 0);

  if (surfaceHasAlpha && turns == 0 && (bound != 0 || windowCopies)) {
    // Key-coloured pixels already carry alpha 0 in such a frame buffer.
    CopyFrameToTexture(r.texture, gx, gy, w, h);
    return true;
  }

  uint8_t* pixels = Sized(SpriteGrabScratch, gw, gh);
  ReadFramePixels(gx, gy, gw, gh, format, 0, pixels);
  if (keyed && !surfaceHasAlpha) {
    uint8_t key[4] = {0, 0, 0, 0};
    if (drawingColourKey != 0) {
      // Nothing bound for drawing may show through the probe.
      BindSpriteTexture(-1, -1, false, nullptr);
      ProbeKeyColour(drawingColourKey, gx, gy, glW, glH, format, key);
    }
    KeyOutPixels(pixels, size_t(gw) * size_t(gh), key);
  }
  ScratchImage* current = &SpriteGrabScratch;
  ScratchImage* other = &SpriteTurnScratch;
  int32_t cw = gw, ch = gh;
  for (int32_t i = 0; i < turns; ++i) {
    uint8_t* dst = Sized(*other, ch, cw);
    QuarterTurnPixels(current->image.pixels, cw, ch, dst);
    std::swap(cw, ch);
    std::swap(current, other);
  }
  const uint8_t* upload = current->image.pixels;
  if (cw != tw || ch != th) {
    uint8_t* padded = Sized(*other, tw, th);
    for (int32_t row = 0; row < ch; ++row)
      memcpy(padded + size_t(row) * size_t(tw) * 4, current->image.pixels + size_t(row) * size_t(cw) * 4,
             size_t(cw) * 4);
    upload = padded;
  }
  ReplaceTextureImage(r.texture, tw, th, format, upload);
  return true;
}

namespace {

// Level 0 of a texture, the w x h corner from texel row 0, as glReadPixels would give it.
bool ReadTextureCorner(uint32_t texture, int32_t w, int32_t h, uint8_t* out) {
  int32_t tw = 0, th = 0;
  TextureLevelSize(texture, tw, th);
  bool ok = tw >= w && th >= h && tw > 0 && th > 0;
  if (ok) {
    uint8_t* level = static_cast<uint8_t*>(malloc(size_t(tw) * size_t(th) * 4));
    if (!level) FatalOutOfMemory();
    ReadTextureLevel(texture, GL_RGBA, 4, level);
    for (int32_t row = 0; row < h; ++row)
      memcpy(out + size_t(row) * size_t(w) * 4, level + size_t(row) * size_t(tw) * 4, size_t(w) * 4);
    free(level);
  }
  return ok;
}

}  // namespace

bool OpenGLLumivane::ReadSpritePixels(int32_t n, RgbaImage& image) {
  if (n < 0 || n >= kSpriteCount) return false;
  const SpriteRecord& r = sprites[n];
  if (r.width <= 0 || r.height <= 0 || r.texture == 0) return false;
  const int32_t w = r.width, h = r.height;
  if (!ResizeImage(image, w, h)) return false;
  image.hasAlpha = 1;
  ResetPixelStore();
  bool read = false;
  if (FramebufferObjectsSupported) {
    RenderTarget target;
    if (target.Create(r.textureWidth, r.textureHeight, r.texture, false) && target.Begin()) {
      ReadFramePixels(0, 0, w, h, GL_RGBA, 0, image.pixels);
      target.End();
      read = true;
    }
  }
  // Without a framebuffer object the texture itself is read: never a blank image passed off
  // as the sprite.
  if (!read && !ReadTextureCorner(r.texture, w, h, image.pixels)) return false;
  const size_t rowBytes = size_t(w) * 4;
  uint8_t* swap = static_cast<uint8_t*>(malloc(rowBytes));
  if (!swap) FatalOutOfMemory();
  for (int32_t row = 0; row < h / 2; ++row) {
    uint8_t* a = image.pixels + size_t(row) * rowBytes;
    uint8_t* b = image.pixels + size_t(h - 1 - row) * rowBytes;
    memcpy(swap, a, rowBytes);
    memcpy(a, b, rowBytes);
    memcpy(b, swap, rowBytes);
  }
  free(swap);
  return true;
}

bool OpenGLLumivane::SaveSpriteImage(int32_t n, const char* name) {
  RgbaImage image;
  bool ok = ReadSpritePixels(n, image) && SaveImageFile(name, image);
  ReleaseImage(image);
  return ok;
}

bool OpenGLLumivane::SaveScreenImage(const char* name) {
  const int32_t n = FindFreeSprite();
  if (n < 0) return false;
  int32_t w, h;
  DrawingSurfaceSize(w, h);
  GrabSprite(n, 0, 0, w, h);
  RgbaImage image;
  const bool ok = ReadSpritePixels(n, image) && SaveImageFile(name, image);
  ReleaseImage(image);
  DeleteSprite(n);
  return ok;
}
