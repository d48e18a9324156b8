// The 2D state every frame starts from, and the few drawing operations the frame end uses.
#include <GL/gl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "frame/draw_2d.h"
#include "frame/gl_entry_points.h"
#include "frame/image_files.h"
#include "frame/render_targets.h"
#include "frame/rgba_image.h"
#include "frame/screen_grabs.h"
#include "frame/screen_object.h"
#include "frame/tiled_images.h"
#include "platform/gl_calls.h"
#include "runtime/error_words.h"

namespace {

struct UnitMirror {
  int8_t enabled = -1;  // GL_TEXTURE_2D: -1 unknown
  bool boundKnown = false;
  uint32_t bound = 0;
};

struct TextureUnitsMirror {
  int activeUnit = -1;
  UnitMirror unit[2];
} Units;

// Filters and wrap modes are set in pairs by the 2D drawing; 0 = unknown.
struct TextureParams {
  int32_t filter = 0;
  int32_t wrap = 0;
};
std::unordered_map<uint32_t, TextureParams> KnownParams;

// Set while the mirror itself makes the call it is about to record.
bool MirrorIssuing = false;
struct OwnCall {
  OwnCall() { MirrorIssuing = true; }
  ~OwnCall() { MirrorIssuing = false; }
};

bool MirrorKnowsAnything() {
  return Units.activeUnit >= 0 || Units.unit[0].enabled >= 0 || Units.unit[1].enabled >= 0 ||
         Units.unit[0].boundKnown || Units.unit[1].boundKnown || !KnownParams.empty();
}

void Observe() {
  uint32_t mask = 0;
  if (SpriteBatchPending()) mask |= platform::kObserveEveryGlCall;
  if (MirrorKnowsAnything()) mask |= platform::kObserveTextureGlCalls;
  platform::ObserveGlCalls(mask);
}

void Forget(bool objectsToo) {
  Units = TextureUnitsMirror();
  if (objectsToo) KnownParams.clear();
  SpriteSetup = SpriteTextureSetup();
}

void OnGlCall(platform::GlCallEffect effect) {
  // Held-back sprites were meant for the state as it is now, and come before this call.
  if (SpriteBatchPending()) FlushSpriteBatch();
  if (effect != platform::GlCallEffect::kNone && !MirrorIssuing)
    Forget(effect == platform::GlCallEffect::kTextureObjects);
  Observe();
}

void Changed() {
  SpriteSetup = SpriteTextureSetup();
  FollowGlCalls();
}

bool OneUnitOnly() { return !GlExt::glActiveTextureARB; }

}  // namespace

SpriteTextureSetup SpriteSetup;

void FollowGlCalls() {
  platform::SetGlCallObserver(OnGlCall);
  Observe();
}

void ForgetTextureState(bool objectsToo) {
  Forget(objectsToo);
  Observe();
}

int MirrorActiveUnit() { return OneUnitOnly() ? 0 : Units.activeUnit; }

void MirrorSelectUnit(int unit) {
  if (OneUnitOnly() || Units.activeUnit == unit) return;
  {
    OwnCall own;
    GlExt::glActiveTextureARB(GLenum(GL_TEXTURE0_ARB + unit));
  }
  Units.activeUnit = unit;
  Changed();
}

void MirrorEnableTexture(int unit, bool on) {
  UnitMirror& u = Units.unit[unit];
  if (u.enabled == (on ? 1 : 0)) return;
  MirrorSelectUnit(unit);
  {
    OwnCall own;
    if (on)
      glEnable(GL_TEXTURE_2D);
    else
      glDisable(GL_TEXTURE_2D);
  }
  u.enabled = on ? 1 : 0;
  Changed();
}

void MirrorBindTexture(int unit, uint32_t name) {
  UnitMirror& u = Units.unit[unit];
  if (u.boundKnown && u.bound == name) return;
  MirrorSelectUnit(unit);
  {
    OwnCall own;
    glBindTexture(GL_TEXTURE_2D, name);
  }
  u.boundKnown = true;
  u.bound = name;
  Changed();
}

namespace {

// Sets a pair of parameters of the texture bound on the unit (-1: the selected one).
void MirrorParameterPair(int unit, GLenum first, GLenum second, int32_t value, int32_t TextureParams::*field) {
  if (unit < 0) unit = MirrorActiveUnit();
  if (unit < 0 || !Units.unit[unit].boundKnown) {
    // Which texture this reaches is not known: the mirror forgets, as for any such call.
    glTexParameteri(GL_TEXTURE_2D, first, value);
    glTexParameteri(GL_TEXTURE_2D, second, value);
    return;
  }
  TextureParams& p = KnownParams[Units.unit[unit].bound];
  if (p.*field == value) return;
  MirrorSelectUnit(unit);
  {
    OwnCall own;
    glTexParameteri(GL_TEXTURE_2D, first, value);
    glTexParameteri(GL_TEXTURE_2D, second, value);
  }
  p.*field = value;
  Changed();
}

}  // namespace

void MirrorTextureFilter(int unit, int32_t filter) {
  MirrorParameterPair(unit, GL_TEXTURE_MIN_FILTER, GL_TEXTURE_MAG_FILTER, filter, &TextureParams::filter);
}

void MirrorTextureWrap(int unit, int32_t wrap) {
  MirrorParameterPair(unit, GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, wrap, &TextureParams::wrap);
}

void OpenGLLumivane::Reset2DState() {
  SetViewport(0, 0, 0, 0);
  GlStateCacheSetUnknown();
  ForgetTextureState(false);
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
  BindSpriteTextureWrapped(a, b, mipmapped, table, GL_REPEAT);
}

void OpenGLLumivane::BindSpriteTextureWrapped(int32_t a, int32_t b, bool mipmapped, const uint32_t* table,
                                              int32_t wrap) {
  CurrentTextureSprite = a;
  boundSprite = a;
  boundSecondSprite = b;
  boundMipmapped = mipmapped ? 1 : 0;
  auto textureOf = [&](int32_t s) -> GLuint {
    if (table) return table[s];
    return mipmapped ? sprites[s].mipmappedTexture : sprites[s].texture;
  };
  if (!GlExt::glActiveTextureARB) {
    if (a < 0) {
      MirrorEnableTexture(0, false);
      GlSetCached(kCacheColorMaterial, true);
    } else {
      MirrorBindTexture(0, textureOf(a));
      MirrorEnableTexture(0, true);
      MirrorTextureWrap(0, wrap);
    }
    return;
  }
  if (a >= 0 && b >= 0) {
    MirrorBindTexture(1, textureOf(a));
    MirrorEnableTexture(1, true);
    MirrorTextureWrap(1, GL_REPEAT);
  } else {
    MirrorEnableTexture(1, false);
  }
  if (a < 0) {
    MirrorEnableTexture(0, false);
  } else {
    MirrorBindTexture(0, textureOf(b >= 0 ? b : a));
    MirrorEnableTexture(0, true);
    MirrorTextureWrap(0, wrap);
  }
  MirrorSelectUnit(0);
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

void OpenGLLumivane::ApplySmoothFiltering() { MirrorTextureFilter(-1, smoothFiltering ? GL_LINEAR : GL_NEAREST); }

void OpenGLLumivane::DrawQuadArray(const float quad[16]) {
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(2, GL_FLOAT, 16, quad);
  const bool textured = CurrentTextureSprite >= 0;
  if (textured) {
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, 16, quad + 2);
  }
  MirrorTextureWrap(-1, GL_CLAMP_TO_EDGE);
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
  if (GlExt::glActiveTextureARB) MirrorEnableTexture(1, false);
  MirrorEnableTexture(0, true);
  MirrorSelectUnit(0);
  CurrentTextureSprite = 0;
  DrawTiledImageTiles(k);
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

namespace {
// The grab's E x E tile buffer; reused, released at process exit.
struct ScreenGrabBuffer {
  RgbaImage image;
  ~ScreenGrabBuffer() { ReleaseImage(image); }
} ScreenGrabScratch;
}  // namespace

// The whole window, whatever is bound for drawing; what k held before is reused or released.
void OpenGLLumivane::GrabScreenToTiledImage(int32_t k) {
  if (k < 0 || k >= kTiledImageCount || width < 1 || height < 1) return;
  TiledImage& img = tiledImages[k];
  GLint limit = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limit);
  const int32_t W = width, H = height;
  int32_t E = kScreenGrabFirstTile;
  while (E < std::max(W, H) && E < limit) E *= 2;
  const GLenum format = bgraReadback ? GL_BGRA : GL_RGBA;
  const bool copy = bgraReadback && WindowCopiesInsideGl();
  const int32_t bound = CurrentFramebufferBinding();
  if (bound) GlExt::glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
  glReadBuffer(GL_BACK);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glPixelStorei(GL_PACK_SKIP_ROWS, 0);
  glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
  bool used[64] = {};
  int32_t across = 0, down = 0;
  // Eight tiles a side at most: a window larger than that is cut.
  for (int32_t r = 0; r < kTilesPerSide && int64_t(r) * E < H; ++r) {
    int32_t columns = 0;
    for (int32_t c = 0; c < kTilesPerSide && int64_t(c) * E < W; ++c) {
      const int32_t i = c * kTilesPerSide + r;
      used[i] = true;
      if (img.texture[i] != 0 && img.textureWidth[i] == E && img.textureHeight[i] == E) {
        glBindTexture(GL_TEXTURE_2D, img.texture[i]);
      } else {
        if (img.texture[i] != 0) glDeleteTextures(1, &img.texture[i]);
        img.texture[i] = 0;
        glGenTextures(1, &img.texture[i]);
        glBindTexture(GL_TEXTURE_2D, img.texture[i]);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, E, E, 0, format, GL_UNSIGNED_BYTE, nullptr);
      }
      const int32_t x0 = c * E, y0 = r * E;
      const int32_t w = std::min(E, W - x0), h = std::min(E, H - y0);
      if (copy) {
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, x0, H - y0 - h, w, h);
      } else {
        if (!ResizeImage(ScreenGrabScratch.image, E, E)) FatalOutOfMemory();
        // Rows of E pixels: the rectangle lands in the buffer's first rows and columns.
        glPixelStorei(GL_PACK_ROW_LENGTH, E);
        glReadPixels(x0, H - y0 - h, w, h, GL_RGBA, GL_UNSIGNED_BYTE, ScreenGrabScratch.image.pixels);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, E, E, 0, GL_RGBA, GL_UNSIGNED_BYTE, ScreenGrabScratch.image.pixels);
      }
      img.textureWidth[i] = img.textureHeight[i] = int16_t(E);
      img.width[i] = int16_t(w);
      img.height[i] = int16_t(h);
      ++columns;
    }
    across = columns;
    down = r + 1;
  }
  // Tiles the new grid does not use would otherwise be lost to every later release.
  for (int32_t i = 0; i < 64; ++i) {
    if (used[i]) continue;
    if (img.texture[i] != 0) glDeleteTextures(1, &img.texture[i]);
    img.texture[i] = 0;
    img.textureWidth[i] = img.textureHeight[i] = img.width[i] = img.height[i] = 0;
  }
  img.tilesAcross = uint8_t(across);
  img.tilesDown = uint8_t(down);
  if (bound) GlExt::glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, GLuint(bound));
}

void OpenGLLumivane::EndOffscreen() {
  if (currentOffscreen >= 0 && currentOffscreen < kRenderTargetCount) {
    RenderTarget& t = renderTargets[currentOffscreen];
    if (OffscreenFallbackActive)
      EndOffscreenFallback(*this);
    else if (FramebufferObjectsSupported && t.savedBinding != -1)
      t.End();  // the drawing is already in the sprite's texture
  }
  currentOffscreen = -1;
  if (window) SetViewport(0, 0, 0, 0);  // no window, no context to set it on
}
