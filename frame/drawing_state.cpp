// The 2D state every frame starts from, and the few drawing operations the frame end uses.
#include <GL/gl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "frame/draw_2d.h"
#include "frame/drawing_layer.h"
#include "frame/gl_entry_points.h"
#include "frame/image_files.h"
#include "frame/render_targets.h"
#include "frame/rgba_image.h"
#include "frame/screen_grabs.h"
#include "frame/screen_object.h"
#include "frame/tiled_images.h"
#include "runtime/error_words.h"

// Puts GL and the object's own fields into the state 2D drawing starts from: no depth, cull, fog,
// light or stencil work, an alpha test at 0.05, opaque white and texturing off.
void OpenGLLumivane::Reset2DState() {
  SetViewport(0, 0, 0, 0);
  // This has to come before the cached settings: it forgets what the layer believes GL holds, so
  // the calls below reach GL even where the old record already agreed with them.
  DrawingStateUnknown();
  GlSetCached(kCacheDepthTest, false);
  GlSetCached(kCacheCullFace, false);
  SetFrontFace(GL_CCW);
  GlSetCached(kCacheAlphaTest, true);
  SetAlphaFunc(0.05f);
  // Kept beside GL's reference because DrawTiledImage switches the test off and later restores it
  // from this field.
  alphaTestThreshold = 0.05f;
  SetColour(1, 1, 1, 1);
  GlSetCached(kCacheFog, false);
  GlSetCached(kCacheLineSmooth, false);
  GlSetCached(kCachePointSmooth, false);
  GlSetCached(kCacheStencilTest, false);
  GlSetCached(kCacheNormalize, false);
  GlSetCached(kCacheLighting, false);
  SetShadeModel(GL_FLAT);
  GlSetCached(kCacheColorMaterial, false);
  GlSetCached(kCacheDither, false);
  GlSetCached(kCachePolygonSmooth, false);
  GlSetCached(kCachePolygonOffsetPoint, false);
  GlSetCached(kCacheAutoNormal, false);
  SetFastestHints();
  smoothFiltering = 1;
  BindSpriteTexture(-1, -1, false, nullptr);
  GlSetCached(kCacheBlend, false);
  alpha = 1.0f;
  SetColour(1, 1, 1, 1);
}

// Makes sprite a the texture to draw with, optionally combined with a second sprite b; a negative
// a turns texturing off. Sprite numbers index table, or sprites when table is null, without a
// range check, so the caller must pass valid ones.
void OpenGLLumivane::BindSpriteTexture(int32_t a, int32_t b, bool mipmapped, const uint32_t* table) {
  CurrentTextureSprite = a;
  boundSprite = a;
  boundSecondSprite = b;
  boundMipmapped = mipmapped ? 1 : 0;
  auto textureOf = [&](int32_t s) -> GLuint {
    if (table) return table[s];
    return mipmapped ? sprites[s].mipmappedTexture : sprites[s].texture;
  };
  // Follows what unit 0 ends up with: for a = 3, b = 7 that is sprite 7's texture on two units,
  // but sprite 3's where there is only one unit and b is ignored.
  BoundTexture = a < 0 ? 0 : textureOf(b >= 0 && !OneTextureUnit() ? b : a);
  if (OneTextureUnit()) {
    if (a < 0) {
      MirrorEnableTexture(0, false);
      GlSetCached(kCacheColorMaterial, true);
    } else {
      MirrorBindTexture(0, textureOf(a));
      MirrorEnableTexture(0, true);
      MirrorTextureWrap(0, GL_REPEAT);
    }
    return;
  }
  // With two sprites the first goes to unit 1 and the second to unit 0, so a = 3, b = 7 leaves 3
  // on unit 1. A single sprite sits on unit 0 with unit 1 switched off.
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
    MirrorTextureWrap(0, GL_REPEAT);
  }
  // The work above may leave unit 1 selected; later calls that act on the selected unit expect
  // unit 0.
  MirrorSelectUnit(0);
}

void OpenGLLumivane::SetAlphaTestThreshold(float t) {
  // A threshold of 1 or more only switches the test off; alphaTestThreshold and GL's reference
  // keep their last values.
  if (t < 1.0f) {
    GlSetCached(kCacheAlphaTest, true);
    SetAlphaFunc(t);
    alphaTestThreshold = t;
  } else {
    GlSetCached(kCacheAlphaTest, false);
  }
}

void OpenGLLumivane::ApplySmoothFiltering() { MirrorTextureFilter(-1, smoothFiltering ? GL_LINEAR : GL_NEAREST); }

void OpenGLLumivane::DrawTiledImage(int32_t k) {
  if (k < 0 || k >= kTiledImageCount) return;
  TiledImage& img = tiledImages[k];
  // Zero tiles across marks an empty slot, as FreeTiledImage leaves it.
  if (img.tilesAcross == 0) return;
  GlSetCached(kCacheBlend, false);
  alpha = 1.0f;
  SetColour(1, 1, 1, 1);
  GlSetCached(kCacheAlphaTest, false);
  // The tiles' records bind and enable their textures on unit 0 alone.
  CurrentTextureSprite = 0;
  DrawTiledImageTiles(k, 1.0f);
  // Texturing is left off and blending disabled with opaque white, whatever was set before the
  // call; the caller has to set its own again.
  BindSpriteTexture(-1, -1, false, nullptr);
  ApplySmoothFiltering();
  GlSetCached(kCacheBlend, false);
  alpha = 1.0f;
  SetColour(1, 1, 1, 1);
  SetAlphaTestThreshold(alphaTestThreshold);
}

void OpenGLLumivane::FreeTiledImage(int32_t k) {
  if (k < 0 || k >= kTiledImageCount) return;
  TiledImage& img = tiledImages[k];
  // The textures go first, since the memset wipes the only names kept for them here.
  for (uint32_t& t : img.texture) DeleteTexture(t);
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
  const int32_t limit = TextureSizeLimit();
  const int32_t W = width, H = height;
  // The tile edge doubles until one tile covers the longer side or the texture limit is reached.
  // Starting from 256, a 1000 x 700 window would get a single 1024 tile.
  int32_t E = kScreenGrabFirstTile;
  while (E < std::max(W, H) && E < limit) E *= 2;
  const GLenum format = bgraReadback ? GL_BGRA : GL_RGBA;
  const bool copy = bgraReadback && WindowCopiesInsideGl();
  // The grab reads the window, framebuffer 0, so a bound offscreen target is put aside here and
  // bound again at the end.
  const int32_t bound = CurrentFramebufferBinding();
  if (bound) BindFramebuffer(0);
  SetReadBuffer(false);
  ResetPixelStore();
  bool used[64] = {};
  int32_t across = 0, down = 0;
  // Eight tiles a side at most: a window larger than that is cut.
  for (int32_t r = 0; r < kTilesPerSide && int64_t(r) * E < H; ++r) {
    int32_t columns = 0;
    for (int32_t c = 0; c < kTilesPerSide && int64_t(c) * E < W; ++c) {
      // Tiles are numbered down the columns: with eight a side, column 2, row 1 is tile 17.
      const int32_t i = c * kTilesPerSide + r;
      used[i] = true;
      PrepareCopyTexture(img.texture[i], img.textureWidth[i] == E && img.textureHeight[i] == E, E, E, format);
      const int32_t x0 = c * E, y0 = r * E;
      // GL counts rows from the bottom, the tiles from the top. With E = 4096 and H = 5000, row 0
      // reads 4096 rows from y = 904 and row 1 the remaining 904 from y = 0.
      const int32_t w = std::min(E, W - x0), h = std::min(E, H - y0);
      if (copy) {
        CopyFrameToTexture(img.texture[i], x0, H - y0 - h, w, h);
      } else {
        if (!ResizeImage(ScreenGrabScratch.image, E, E)) FatalOutOfMemory();
        // Rows of E pixels: the rectangle lands in the buffer's first rows and columns.
        ReadFramePixels(x0, H - y0 - h, w, h, GL_RGBA, E, ScreenGrabScratch.image.pixels);
        ReplaceTextureImage(img.texture[i], E, E, GL_RGBA, ScreenGrabScratch.image.pixels);
      }
      // The texture is E x E even at the right and bottom edges; width and height record how much
      // of it is picture. The next grab compares the texture sizes with its own E.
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
    DeleteTexture(img.texture[i]);
    // Zero sizes match no tile edge, so a later grab that needs this tile prepares its texture
    // anew.
    img.textureWidth[i] = img.textureHeight[i] = img.width[i] = img.height[i] = 0;
  }
  img.tilesAcross = uint8_t(across);
  img.tilesDown = uint8_t(down);
  if (bound) BindFramebuffer(uint32_t(bound));
}

void OpenGLLumivane::EndOffscreen() {
  // Called with no target current, this skips the closing work and still resets the viewport. The
  // fallback is asked first, so a target's own End runs only when the fallback is inactive and a
  // binding was saved.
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
