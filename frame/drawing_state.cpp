// The 2D state every frame starts from, and the few drawing operations the frame end uses.
#include <GL/gl.h>

#include <cstring>

#include "frame/gl_entry_points.h"
#include "frame/screen_object.h"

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

// The built-in font arrives with the font code.
void OpenGLLumivane::MakeBuiltinFont(int32_t) {}
