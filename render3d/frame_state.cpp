#include "render3d/frame_state.h"

#include "frame/drawing_layer.h"
#include "frame/gl_entry_points.h"
#include "frame/screen_object.h"
#include "render3d/matrix_math.h"

void FrameState::SetCullMode(int32_t mode) {
  const RendererGlScope gl;
  cullMode = int8_t(uint8_t(mode & 0xFF));
  switch (mode) {
    case 0: GlSetCached(kCacheCullFace, false); break;
    case 1:
      SetFrontFace(kWindingClockwise);
      GlSetCached(kCacheCullFace, true);
      break;
    case -1:
      GlSetCached(kCacheCullFace, true);
      SetFrontFace(kWindingCounterClockwise);
      break;
    default: break;
  }
}

void FrameState::SetDepthTest(bool on) {
  const RendererGlScope gl;
  if (on) {
    GlSetCached(kCacheDepthTest, true);
    SetDepthTestFunction(kTestLess);
  } else {
    GlSetCached(kCacheDepthTest, false);
  }
}

void FrameState::PlaceViewport() {
  const RendererGlScope gl;
  const ScreenWindow& s = context.screen->Window();
  int32_t vx, vy, vw, vh;
  s.GetViewport(vx, vy, vw, vh);
  int32_t placed[4];
  PlacedViewport(vx, vy, vw, vh, s.DrawingOffscreen(), s.OffscreenImageHeight(), s.Orientation(), s.Width(),
                 s.Height(), placed);
  SetViewportRect(placed[0], placed[1], placed[2], placed[3]);
}

namespace {

// Both texture units as a new context has them: nothing enabled or generated, modulating,
// identity texture matrices, no texture-coordinate array; unit 0 selected.
void ResetTextureUnits() {
  const bool multitexture =
      GlExtensionListed("GL_ARB_multitexture") && MultitextureEntries();
  GlSetCached(kCacheTextureGenS, false);
  GlSetCached(kCacheTextureGenT, false);
  for (int unit = multitexture ? 1 : 0; unit >= 0; --unit) {
    if (multitexture) {
      UseTextureUnit(unit);
    }
    EnableUnitTexture(unit, false);
    ModulateSelectedUnit();
    EnableTexCoordArray(false);
    SelectMatrixStack(kMatrixTexture);
    LoadIdentityMatrix();
  }
  SelectMatrixStack(kMatrixModelview);
}

// Materials as a mesh draw leaves them (colour material driving the diffuse colour alone, as
// the lights set it, from white) and the rest as a new context has them: whatever an earlier
// frame's colours left in them would light this one.
void ResetMaterials() {
  GlSetCached(kCacheColorMaterial, false);
  SetColourMaterialDiffuse();
  const float ambient[4] = {0.2f, 0.2f, 0.2f, 1.0f}, diffuse[4] = {1.0f, 1.0f, 1.0f, 1.0f},
                none[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  SetMaterialVector(kLightAmbient, ambient);
  SetMaterialVector(kLightDiffuse, diffuse);
  SetMaterialVector(kLightSpecular, none);
  SetMaterialVector(kMaterialEmission, none);
  SetMaterialValue(kMaterialShininess, 0.0f);
  // A spot cutoff GL refuses keeps the one before: never one of an earlier frame.
  for (int n = 0; n < 8; ++n) SetLightValue(n, kLightSpotCutoff, 180.0f);
}

}  // namespace

void FrameState::ResetFrameGlState() {
  const RendererGlScope gl;
  // Culling, the depth buffer, the stencil and the colour writes: a shadow volume leaves the
  // front faces culled, a shadow pass masks and stencil operations of its own.
  GlSetCached(kCacheCullFace, true);
  SetCulledFace(kFaceBack);
  SetFrontFace(kWindingCounterClockwise);
  GlSetCached(kCacheFog, false);
  GlSetCached(kCacheLineSmooth, false);
  GlSetCached(kCachePointSmooth, false);
  GlSetCached(kCachePolygonSmooth, false);
  GlSetCached(kCachePolygonOffsetPoint, false);
  GlSetCached(kCacheAutoNormal, false);
  SetNicestHints();
  GlSetCached(kCacheStencilTest, false);
  SetStencilWriteMask(~0u);
  SetStencilTest(kTestAlways, 0, ~0u);
  SetStencilActions(kStencilKeep, kStencilKeep, kStencilKeep);
  SetColourWrites(true);
  GlSetCached(kCacheNormalize, false);
  GlSetCached(kCacheLighting, false);
  SetShadeModel(kShadeSmooth);
  GlSetCached(kCacheDither, true);
  SetLightTwoSided(false);
  GlSetCached(kCacheDepthTest, true);
  SetDepthTestFunction(kTestLess);
  SetDepthWrites(true);
  SetDepthClamp(false);  // only shadow volumes are drawn clamped
  ResetMaterials();
  ResetTextureUnits();
  // No array left on, none read from a buffer object.
  EnableVertexArray(false);
  EnableNormalArray(false);
  EnableColourArray(false);
  if (GlExtensionListed("GL_ARB_vertex_buffer_object") && BufferEntries()) BindArrayBuffer(0);
  SetLineWidth(1.0f);
  SetPointSize(1.0f);
  SetNormal(0.0f, 0.0f, 1.0f);
  // Blending and the alpha test as the program's alpha mode and threshold have them, and
  // the current colour of the drawing alpha.
  context.screen->Drawing().ApplyAlphaMode();
}
