// Screen grabs into sprites, the read-back of sprites and the saves of sprites and of the
// whole screen.
#include "frame/screen_grabs.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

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

void SetPixelStoreState() {
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glPixelStorei(GL_PACK_SKIP_ROWS, 0);
  glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
}

int32_t FrameBufferSampleBuffers = -1;

// Asked of the window's own frame buffer: a bound framebuffer object has alpha of its own.
void QueryFrameBuffer() {
  const int32_t bound = CurrentFramebufferBinding();
  if (bound) GlExt::glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
  GLint bits = 0, sampleBuffers = 0;
  glGetIntegerv(GL_ALPHA_BITS, &bits);
  glGetIntegerv(GL_SAMPLE_BUFFERS, &sampleBuffers);
  if (bound) GlExt::glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, GLuint(bound));
  FrameBufferAlphaBits = bits;
  FrameBufferSampleBuffers = sampleBuffers;
}

// How this frame buffer renders the key colour, read in the given format. The probe pixel
// is drawn in GL window coordinates with blending, the alpha test and anything else that
// would change or drop it switched off, then drawn back; every state it touches is restored.
void ProbeKeyColour(OpenGLLumivane& screen, uint32_t key, int32_t gx, int32_t gy, int32_t surfaceW, int32_t surfaceH,
                    GLenum format, uint8_t out[4]) {
  uint8_t saved[4] = {0, 0, 0, 255};
  glReadPixels(gx, gy, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, saved);
  screen.BindSpriteTexture(-1, -1, false, nullptr);
  glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_CURRENT_BIT | GL_VIEWPORT_BIT | GL_POINT_BIT);
  glDisable(GL_ALPHA_TEST);
  glDisable(GL_BLEND);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_LIGHTING);
  glDisable(GL_FOG);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_POINT_SMOOTH);
  glDisable(GL_COLOR_LOGIC_OP);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glPointSize(1.0f);
  glViewport(0, 0, surfaceW, surfaceH);
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  glOrtho(0, surfaceW, 0, surfaceH, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  auto point = [&](uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    glColor4ub(r, g, b, a);
    glBegin(GL_POINTS);
    glVertex2f(float(gx) + 0.5f, float(gy) + 0.5f);
    glEnd();
  };
  point(uint8_t(key & 255), uint8_t((key >> 8) & 255), uint8_t((key >> 16) & 255), 0);
  out[0] = out[1] = out[2] = 0;
  out[3] = 255;
  glReadPixels(gx, gy, 1, 1, format, GL_UNSIGNED_BYTE, out);
  point(saved[0], saved[1], saved[2], saved[3]);
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  glPopAttrib();
}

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
  GLint limit = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limit);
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

  SetPixelStoreState();
  if (r.texture != 0 && r.textureWidth == tw && r.textureHeight == th) {
    glBindTexture(GL_TEXTURE_2D, r.texture);
  } else {
    if (r.texture) glDeleteTextures(1, &r.texture);
    if (r.mipmappedTexture) glDeleteTextures(1, &r.mipmappedTexture);
    r.texture = 0;
    r.mipmappedTexture = 0;
    glGenTextures(1, &r.texture);
    glBindTexture(GL_TEXTURE_2D, r.texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, tw, th, 0, format, GL_UNSIGNED_BYTE, nullptr);
  }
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
  glReadBuffer(bound ? GL_COLOR_ATTACHMENT0_EXT : GL_BACK);

  if (surfaceHasAlpha && turns == 0 && (bound != 0 || windowCopies)) {
    // Key-coloured pixels already carry alpha 0 in such a frame buffer.
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, gx, gy, w, h);
    return true;
  }

  uint8_t* pixels = Sized(SpriteGrabScratch, gw, gh);
  glReadPixels(gx, gy, gw, gh, format, GL_UNSIGNED_BYTE, pixels);
  if (keyed && !surfaceHasAlpha) {
    uint8_t key[4] = {0, 0, 0, 0};
    if (drawingColourKey != 0) ProbeKeyColour(*this, drawingColourKey, gx, gy, glW, glH, format, key);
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
  glBindTexture(GL_TEXTURE_2D, r.texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, tw, th, 0, format, GL_UNSIGNED_BYTE, upload);
  return true;
}

namespace {

// Level 0 of a texture, the w x h corner from texel row 0, as glReadPixels would give it.
bool ReadTextureCorner(uint32_t texture, int32_t w, int32_t h, uint8_t* out) {
  GLint previous = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
  glBindTexture(GL_TEXTURE_2D, texture);
  GLint tw = 0, th = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &tw);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &th);
  bool ok = tw >= w && th >= h && tw > 0 && th > 0;
  if (ok) {
    uint8_t* level = static_cast<uint8_t*>(malloc(size_t(tw) * size_t(th) * 4));
    if (!level) FatalOutOfMemory();
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, level);
    for (int32_t row = 0; row < h; ++row)
      memcpy(out + size_t(row) * size_t(w) * 4, level + size_t(row) * size_t(tw) * 4, size_t(w) * 4);
    free(level);
  }
  glBindTexture(GL_TEXTURE_2D, GLuint(previous));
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
  SetPixelStoreState();
  bool read = false;
  if (FramebufferObjectsSupported) {
    RenderTarget target;
    if (target.Create(r.textureWidth, r.textureHeight, r.texture, false) && target.Begin()) {
      glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, image.pixels);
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
