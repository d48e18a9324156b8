// The 2D state every frame starts from, and the few drawing operations the frame end uses.
#include <GL/gl.h>

#include <cstdlib>
#include <cstring>

#include "frame/gl_entry_points.h"
#include "frame/image_files.h"
#include "frame/rgba_image.h"
#include "frame/screen_object.h"
#include "runtime/error_words.h"

void OpenGLLumivane::Reset2DState() {
  SetViewport(0, 0, 0, 0);
  GlStateCacheSetUnknown();
  GlSetCached(kCacheDepthTest, false);
  GlSetCached(kCacheCullFace, false);
  glFrontFace(GL_CCW);
  GlSetCached(kCacheAlphaTest, true);
  glAlphaFunc(GL_GREATER, 0.05f);
  alphaTestThreshold = 0.05f;
  glColor4f(1, 1, 1, 1);
  GlSetCached(kCacheFog, false);
  GlSetCached(kCacheLineSmooth, false);
  GlSetCached(kCachePointSmooth, false);
  GlSetCached(kCacheStencilTest, false);
  GlSetCached(kCacheNormalize, false);
  GlSetCached(kCacheLighting, false);
  glShadeModel(GL_FLAT);
  GlSetCached(kCacheColorMaterial, false);
  GlSetCached(kCacheDither, false);
  GlSetCached(kCachePolygonSmooth, false);
  GlSetCached(kCachePolygonOffsetPoint, false);
  GlSetCached(kCacheAutoNormal, false);
  glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_FASTEST);
  glHint(GL_POLYGON_SMOOTH_HINT, GL_FASTEST);
  smoothFiltering = 1;
  BindSpriteTexture(-1, -1, false, nullptr);
  GlSetCached(kCacheBlend, false);
  alpha = 1.0f;
  glColor4f(1, 1, 1, 1);
}

void OpenGLLumivane::BindSpriteTexture(int32_t a, int32_t b, bool mipmapped, const uint32_t* table) {
  CurrentTextureSprite = a;
  boundSprite = a;
  boundSecondSprite = b;
  boundMipmapped = mipmapped ? 1 : 0;
  auto textureOf = [&](int32_t s) -> GLuint {
    if (table) return table[s];
    return mipmapped ? sprites[s].mipmappedTexture : sprites[s].texture;
  };
  auto bindRepeat = [](GLuint t) {
    glBindTexture(GL_TEXTURE_2D, t);
    glEnable(GL_TEXTURE_2D);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  };
  if (!GlExt::glActiveTextureARB) {
    if (a < 0) {
      glDisable(GL_TEXTURE_2D);
      GlSetCached(kCacheColorMaterial, true);
    } else {
      bindRepeat(textureOf(a));
    }
    return;
  }
  GlExt::glActiveTextureARB(GL_TEXTURE1_ARB);
  if (a >= 0 && b >= 0)
    bindRepeat(textureOf(a));
  else
    glDisable(GL_TEXTURE_2D);
  GlExt::glActiveTextureARB(GL_TEXTURE0_ARB);
  if (a < 0) {
    glDisable(GL_TEXTURE_2D);
    return;
  }
  bindRepeat(textureOf(b >= 0 ? b : a));
}

void OpenGLLumivane::SetAlphaTestThreshold(float t) {
  if (t < 1.0f) {
    GlSetCached(kCacheAlphaTest, true);
    glAlphaFunc(GL_GREATER, t);
    alphaTestThreshold = t;
  } else {
    GlSetCached(kCacheAlphaTest, false);
  }
}

void OpenGLLumivane::ApplySmoothFiltering() {
  GLint f = smoothFiltering ? GL_LINEAR : GL_NEAREST;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, f);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, f);
}

void OpenGLLumivane::DrawQuadArray(const float quad[16]) {
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(2, GL_FLOAT, 16, quad);
  const bool textured = CurrentTextureSprite >= 0;
  if (textured) {
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, 16, quad + 2);
  }
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
  if (textured) glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
}

void OpenGLLumivane::DrawTiledImage(int32_t k) {
  if (k < 0 || k >= kTiledImageCount) return;
  TiledImage& img = tiledImages[k];
  if (img.tilesAcross == 0) return;
  GlSetCached(kCacheBlend, false);
  alpha = 1.0f;
  glColor4f(1, 1, 1, 1);
  GlSetCached(kCacheAlphaTest, false);
  if (GlExt::glActiveTextureARB) {
    GlExt::glActiveTextureARB(GL_TEXTURE1_ARB);
    glDisable(GL_TEXTURE_2D);
    GlExt::glActiveTextureARB(GL_TEXTURE0_ARB);
  }
  glEnable(GL_TEXTURE_2D);
  CurrentTextureSprite = 0;
  const int t = img.textureWidth[0];
  for (int c = 0; c < img.tilesAcross; ++c) {
    for (int r = 0; r < img.tilesDown; ++r) {
      int i = c * 8 + r;
      if (i >= 64) continue;
      glBindTexture(GL_TEXTURE_2D, img.texture[i]);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
      float x = float(c * t), y = float(r * t);
      float w = img.width[i], h = img.height[i];
      float tw = img.textureWidth[i] ? img.textureWidth[i] : 1, th = img.textureHeight[i] ? img.textureHeight[i] : 1;
      const float quad[16] = {x, y + h, 0, 0, x + w, y + h, w / tw, 0, x + w, y, w / tw, h / th, x, y, 0, h / th};
      DrawQuadArray(quad);
    }
  }
  BindSpriteTexture(-1, -1, false, nullptr);
  ApplySmoothFiltering();
  GlSetCached(kCacheBlend, false);
  alpha = 1.0f;
  glColor4f(1, 1, 1, 1);
  SetAlphaTestThreshold(alphaTestThreshold);
}

void OpenGLLumivane::FreeTiledImage(int32_t k) {
  if (k < 0 || k >= kTiledImageCount) return;
  TiledImage& img = tiledImages[k];
  for (uint32_t& t : img.texture) {
    if (t) glDeleteTextures(1, &t);
    t = 0;
  }
  memset(&img, 0, sizeof img);
}

// The screen grab arrives with the tiled-image loader; until then the image stays empty.
void OpenGLLumivane::GrabScreenToTiledImage(int32_t k) { FreeTiledImage(k); }

// Off-screen drawing arrives with the render targets; the window is the only target so far.
void OpenGLLumivane::EndOffscreen() { currentOffscreen = -1; }

// Render targets, tiled-image files and screen grabs arrive with their own code; until
// then these do nothing and report failure where they have a result.
void OpenGLLumivane::CreateOffscreen(int32_t, int32_t, int32_t, int32_t) {}
void OpenGLLumivane::UseOffscreen(int32_t) {}
bool OpenGLLumivane::LoadTiledImage(int32_t, const char*) { return false; }
bool OpenGLLumivane::GrabSprite(int32_t, int32_t, int32_t, int32_t, int32_t) { return false; }
bool OpenGLLumivane::SaveScreenImage(const char*) { return false; }

// Read from the texture itself, which also serves a context without framebuffer objects.
bool OpenGLLumivane::ReadSpritePixels(int32_t n, RgbaImage& image) {
  if (n < 0 || n >= kSpriteCount) return false;
  const SpriteRecord& r = sprites[n];
  if (r.texture == 0 || r.width <= 0 || r.height <= 0) return false;
  GLint previous = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
  glBindTexture(GL_TEXTURE_2D, r.texture);
  GLint tw = 0, th = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &tw);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &th);
  bool ok = tw >= r.width && th >= r.height && ResizeImage(image, r.width, r.height);
  if (ok) {
    uint8_t* texels = static_cast<uint8_t*>(malloc(size_t(tw) * size_t(th) * 4));
    if (!texels) FatalOutOfMemory();
    GLint packAlignment = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    glPixelStorei(GL_PACK_ALIGNMENT, packAlignment);
    // Texel row 0 holds the image's bottom row.
    for (int32_t y = 0; y < r.height; ++y)
      memcpy(image.pixels + size_t(y) * size_t(r.width) * 4, texels + size_t(r.height - 1 - y) * size_t(tw) * 4,
             size_t(r.width) * 4);
    free(texels);
    image.hasAlpha = 1;
  }
  glBindTexture(GL_TEXTURE_2D, GLuint(previous));
  return ok;
}

bool OpenGLLumivane::SaveSpriteImage(int32_t n, const char* name) {
  RgbaImage image;
  const bool ok = ReadSpritePixels(n, image) && SaveImageFile(name, image);
  ReleaseImage(image);
  return ok;
}
