#include "render3d/lights.h"

#include <cmath>

#include "frame/drawing_layer.h"
#include "frame/screen_object.h"
#include "render3d/mesh_normals.h"

namespace {

float Channel(int32_t colour, int shift) { return float((uint32_t(colour) >> shift) & 0xFF) / 255.0f; }

void SetColour3(int32_t colour) { SetColour(Channel(colour, 0), Channel(colour, 8), Channel(colour, 16), 1.0f); }

Vec3 Sum(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

bool IsZero(const Vec3& v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }

// glLineWidth with the low 16 bits of a width; GL refuses 0 and less, so those draw 1.
void LineWidthOfLowBits(int32_t width) {
  const int16_t low = int16_t(uint16_t(uint32_t(width) & 0xFFFF));
  SetLineWidth(low > 0 ? float(low) : 1.0f);
}

const float kX = 0.525731086730957f, kZ = 0.8506507873535156f;
const Vec3 kIcosahedron[12] = {{-kX, 0, kZ}, {kX, 0, kZ},  {-kX, 0, -kZ}, {kX, 0, -kZ}, {0, kZ, kX},  {0, kZ, -kX},
                               {0, -kZ, kX}, {0, -kZ, -kX}, {kZ, kX, 0},   {-kZ, kX, 0}, {kZ, -kX, 0}, {-kZ, -kX, 0}};
const int kIcosahedronFaces[20][3] = {{0, 4, 1},  {0, 9, 4},  {9, 5, 4},  {4, 5, 8},  {4, 8, 1},
                                      {8, 10, 1}, {8, 3, 10}, {5, 3, 8},  {5, 2, 3},  {2, 7, 3},
                                      {7, 10, 3}, {7, 6, 10}, {7, 11, 6}, {11, 0, 6}, {0, 1, 6},
                                      {6, 1, 10}, {9, 0, 11}, {9, 11, 2}, {9, 2, 5},  {7, 2, 11}};

const float kNoSpecular[4] = {0.0f, 0.0f, 0.0f, 1.0f};

// A light with neither position nor direction: straight along the view, from the front.
void PlaceFrontLight(int light, const float diffuse[4]) {
  const float position[4] = {0.0f, 0.0f, 1.0f, 0.0f};
  SetLightVector(light, kLightPosition, position);
  SetLightVector(light, kLightDiffuse, diffuse);
  SetLightVector(light, kLightSpecular, kNoSpecular);
  SetLightValue(light, kLightSpotCutoff, 180.0f);
}

// A cutoff of 180 shines along direction from afar, one above 90 from p all round, any other
// from p in a cone about direction (unit or zero).
void PlaceLight(int light, const float diffuse[4], const Vec3& p, const Vec3& direction, float cutoff) {
  if (cutoff == 180.0f) {
    SetLightValue(light, kLightSpotCutoff, 180.0f);
    const float position[4] = {-direction.x, -direction.y, -direction.z, 0.0f};
    SetLightVector(light, kLightPosition, position);
    SetLightVector(light, kLightDiffuse, diffuse);
    SetLightVector(light, kLightSpecular, kNoSpecular);
    return;
  }
  const float position[4] = {p.x, p.y, p.z, 1.0f};
  if (cutoff > 90.0f) {
    SetLightValue(light, kLightSpotCutoff, 180.0f);
    SetLightVector(light, kLightPosition, position);
    SetLightVector(light, kLightDiffuse, diffuse);
    SetLightVector(light, kLightSpecular, diffuse);
    return;
  }
  // GL refuses a negative cutoff and keeps the old one: not handing it over keeps the same
  // light without raising a GL error.
  if (cutoff >= 0.0f) SetLightValue(light, kLightSpotCutoff, cutoff);
  SetLightVector(light, kLightPosition, position);
  const float spotDirection[3] = {direction.x, direction.y, direction.z};
  SetLightVector(light, kLightSpotDirection, spotDirection);
  SetLightVector(light, kLightDiffuse, diffuse);
  SetLightVector(light, kLightSpecular, diffuse);
}

// One subdivided face of the unit icosahedron's sphere as line loops around centre.
void DrawSphereFaceWire(const Vec3* centre, float radius, const Vec3& a, const Vec3& b, const Vec3& c, int32_t depth) {
  if (depth == 0) {
    BeginPrimitive(kPrimLineLoop);
    for (const Vec3* v : {&a, &b, &c})
      PrimitiveVertex(centre->x + radius * v->x, centre->y + radius * v->y, centre->z + radius * v->z);
    EndPrimitive();
    return;
  }
  const Vec3 ab = NormalisedIfLong(Sum(a, b)), bc = NormalisedIfLong(Sum(b, c)), ca = NormalisedIfLong(Sum(c, a));
  DrawSphereFaceWire(centre, radius, a, ab, ca, depth - 1);
  DrawSphereFaceWire(centre, radius, b, bc, ab, depth - 1);
  DrawSphereFaceWire(centre, radius, c, ca, bc, depth - 1);
  DrawSphereFaceWire(centre, radius, ab, bc, ca, depth - 1);
}

// While the pass is on only the stencil buffer is written: each volume face inverts it.
void StartShadowPass() {
  SetShadeModel(kShadeFlat);
  SetColourWrites(false);
  GlSetCached(kCacheStencilTest, true);
  SetDepthWrites(false);
  SetStencilTest(kTestAlways, 0, 0);
  SetStencilActions(kStencilKeep, kStencilKeep, kStencilInvert);
}

}  // namespace

void Lights::SetLight(int32_t id, int32_t colour, float x, float y, float z, float dx, float dy, float dz,
                      float cutoff, bool debugDrawing) {
  const RendererGlScope gl;
  if (id < 0) {
    SetSpecialLight(id, colour, x, y, z, cutoff);
    return;
  }
  const int n = id & 7;
  const int light = n;
  if (cutoff == 0.0f) {
    SwitchLight(light, false);
    lightsMask = uint8_t(lightsMask & ~(1u << n));
    if (lightsMask == 0) GlSetCached(kCacheLighting, false);
    return;
  }
  GlSetCached(kCacheLighting, true);
  SwitchLight(light, true);
  lightsMask = uint8_t(lightsMask | (1u << n));
  SetColourMaterialDiffuse();
  SelectMatrixStack(kMatrixModelview);
  PushMatrix();
  const float diffuse[4] = {Channel(colour, 0), Channel(colour, 8), Channel(colour, 16), 1.0f};
  const Vec3 p = {x, y, z};
  if (IsZero(p) && IsZero({dx, dy, dz})) {
    PlaceFrontLight(light, diffuse);
    PopMatrix();
    return;
  }
  const Vec3 direction = NormalisedIfLong({dx, dy, dz});
  PlaceLight(light, diffuse, p, direction, cutoff);
  PopMatrix();
  if (!debugDrawing) return;
  DrawPoint(&p, 255 | 200 << 8 | 128 << 16, 40.0f);
  const bool spot = cutoff != 180.0f && !(cutoff > 90.0f);
  if (spot) {
    const Vec3 q = {x + 500.0f * direction.x, y + 500.0f * direction.y, z + 500.0f * direction.z};
    DrawLine(&p, &q, 225 | 170 << 8 | 108 << 16, 3.0f);
  }
}

void Lights::SetSpecialLight(int32_t id, int32_t colour, float x, float y, float z, float cutoff) {
  const bool on = std::fabs(cutoff) >= 0.00001f;
  specialLightOn = on ? 1 : 0;
  if (on) {
    specialLightColour = colour;
    specialLightPosition = {x, y, z};
  }
  if (id == -3) {
    specialLightMode = SpecialLightMode::kStencilShadows;
    SetShadowPass(on);
  } else {
    specialLightMode = id == -1 ? SpecialLightMode::kBumpMapping : SpecialLightMode::kCelShading;
  }
}

void Lights::SetCameraLight(int32_t id, int32_t colour) {
  const RendererGlScope gl;
  const Vec3& eye = CameraEye();
  SetLight(id, colour, eye.x, eye.y, eye.z, -eye.x, -eye.y, -eye.z, 180.0f, false);
}

void Lights::SwitchOffLights() {
  const RendererGlScope gl;
  for (int n = 0; n < 8; ++n)
    if (lightsMask & (1u << n)) SwitchLight(n, false);
  lightsMask = 0;
  specialLightOn = 0;
}

void Lights::SetFog(int32_t colour, int32_t mode, float startOrDensity, float end) {
  const RendererGlScope gl;
  if (colour == -1) {
    GlSetCached(kCacheFog, false);
    return;
  }
  GlSetCached(kCacheFog, true);
  if (mode != 0) {
    SetExponentialFog(startOrDensity);
  } else {
    if (startOrDensity == 0.0f && end == 0.0f) {
      startOrDensity = NearClip();
      end = FarClip();
    }
    SetLinearFog(startOrDensity, end);
  }
  const float fogColour[4] = {Channel(colour, 0), Channel(colour, 8), Channel(colour, 16), 0.0f};
  SetFogColour(fogColour);
}

void Lights::SetShadowPass(bool on) {
  if (uint8_t(on) == shadowPass) return;
  const RendererGlScope gl;
  shadowPass = on ? 1 : 0;
  if (on)
    StartShadowPass();
  else
    EndShadowPass();
}

void Lights::EndShadowPass() {
  SetCulledFace(kFaceBack);
  SetDepthWrites(true);
  SetDepthTestFunction(kTestLessOrEqual);
  SetColourWrites(true);
  // The pass may end in the middle of a 3D frame: what the 2D reset changes is put back.
  int32_t vx, vy, vw, vh;
  screen->Window().GetViewport(vx, vy, vw, vh);
  const bool fogOn = FogOn();
  DarkenShadowedPixels();
  SetShadeModel(kShadeSmooth);
  GlSetCached(kCacheDepthTest, true);
  SetDepthTestFunction(kTestLess);
  GlSetCached(kCacheStencilTest, false);
  ClearBuffers(kClearStencil);
  GlSetCached(kCacheCullFace, true);
  SetCulledFace(kFaceBack);
  SetCullMode(CullMode());
  screen->Window().RestoreViewportRecord(vx, vy, vw, vh);
  PlaceViewport();
  if (lightsMask != 0) GlSetCached(kCacheLighting, true);
  if (fogOn) GlSetCached(kCacheFog, true);
}

void Lights::DarkenShadowedPixels() {
  SelectMatrixStack(kMatrixProjection);
  PushMatrix();
  SelectMatrixStack(kMatrixModelview);
  PushMatrix();
  screen->Drawing().Reset2DState();
  GlSetCached(kCacheBlend, true);
  SetBlendFunc(kBlendSourceAlpha, kBlendOneMinusSourceAlpha);
  screen->Drawing().SetAlpha(0.5f);
  SetColour(1.0f, 1.0f, 1.0f, 0.5f);
  GlSetCached(kCacheStencilTest, true);
  SetStencilTest(kTestNotEqual, 0, ~0u);
  SetStencilActions(kStencilKeep, kStencilKeep, kStencilKeep);
  // Without a stencil buffer the test passes everywhere: nothing is known to be in shadow.
  if (StencilBits() > 0) {
    int32_t rx, ry, rw, rh;
    screen->Window().GetViewport(rx, ry, rw, rh);
    screen->Drawing().FillRect(0, 0, rw, rh, uint32_t(specialLightColour));
  }
  GlSetCached(kCacheBlend, false);
  screen->Drawing().SetAlpha(1.0f);
  SetColour(1.0f, 1.0f, 1.0f, 1.0f);
  SelectMatrixStack(kMatrixProjection);
  PopMatrix();
  SelectMatrixStack(kMatrixModelview);
  PopMatrix();
}

void Lights::DrawPoint(const Vec3* p, int32_t colour, float size) {
  const RendererGlScope gl;
  PushMatrix();
  GlSetCached(kCacheColorMaterial, true);
  SetColour3(colour);
  GlSetCached(kCachePointSmooth, true);
  if (lightsMask != 0) GlSetCached(kCacheLighting, false);
  screen->Sprites().BindSpriteTexture(-1, -1, false, nullptr);
  SetPointSize(size);
  BeginPrimitive(kPrimPoints);
  PrimitiveVertex(p->x, p->y, p->z);
  EndPrimitive();
  SetPointSize(1.0f);
  GlSetCached(kCachePointSmooth, false);
  SetColour(1.0f, 1.0f, 1.0f, screen->Drawing().Alpha());
  GlSetCached(kCacheColorMaterial, false);
  if (lightsMask != 0) GlSetCached(kCacheLighting, true);
  PopMatrix();
}

void Lights::DrawLine(const Vec3* p, const Vec3* q, int32_t colour, float width) {
  const RendererGlScope gl;
  PushMatrix();
  GlSetCached(kCacheColorMaterial, true);
  SetColour3(colour);
  GlSetCached(kCacheLineSmooth, true);
  if (lightsMask != 0) GlSetCached(kCacheLighting, false);
  screen->Sprites().BindSpriteTexture(-1, -1, false, nullptr);
  SetLineWidth(width);
  BeginPrimitive(kPrimLines);
  PrimitiveVertex(p->x, p->y, p->z);
  PrimitiveVertex(q->x, q->y, q->z);
  EndPrimitive();
  SetLineWidth(1.0f);
  GlSetCached(kCacheLineSmooth, false);
  SetColour(1.0f, 1.0f, 1.0f, screen->Drawing().Alpha());
  GlSetCached(kCacheColorMaterial, false);
  if (lightsMask != 0) GlSetCached(kCacheLighting, true);
  PopMatrix();
}

void Lights::DrawWireSphere(const Vec3* centre, float radius, int32_t colour, int32_t width) {
  const RendererGlScope gl;
  if (lightsMask != 0) GlSetCached(kCacheLighting, false);
  screen->Sprites().BindSpriteTexture(-1, -1, false, nullptr);
  GlSetCached(kCacheBlend, false);
  GlSetCached(kCacheColorMaterial, true);
  LineWidthOfLowBits(width);
  PushMatrix();
  SetColour3(colour);
  for (const auto& f : kIcosahedronFaces)
    DrawSphereFaceWire(centre, radius, kIcosahedron[f[0]], kIcosahedron[f[1]], kIcosahedron[f[2]], 1);
  SetLineWidth(1.0f);
  GlSetCached(kCacheColorMaterial, false);
  PopMatrix();
  if (lightsMask != 0) GlSetCached(kCacheLighting, true);
  SetColour(1.0f, 1.0f, 1.0f, screen->Drawing().Alpha());
}

void Lights::DrawWireBox(const Vec3* centre, const Vec3* a, const Vec3* b, const Vec3* d, int32_t colour,
                         int32_t width) {
  const RendererGlScope gl;
  screen->Sprites().BindSpriteTexture(-1, -1, false, nullptr);
  GlSetCached(kCacheBlend, false);
  GlSetCached(kCacheColorMaterial, true);
  LineWidthOfLowBits(width);
  PushMatrix();
  SetColour3(colour);
  if (lightsMask != 0) GlSetCached(kCacheLighting, false);
  // Corner (i, j, k) is centre + (2i - 1) a + (2j - 1) b + (2k - 1) d.
  auto corner = [&](int i, int j, int k) {
    const float si = i ? 1.0f : -1.0f, sj = j ? 1.0f : -1.0f, sk = k ? 1.0f : -1.0f;
    PrimitiveVertex(centre->x + si * a->x + sj * b->x + sk * d->x, centre->y + si * a->y + sj * b->y + sk * d->y,
               centre->z + si * a->z + sj * b->z + sk * d->z);
  };
  // From c - a - b - d: its three edges, then on round the corners, each edge once.
  static const int kEdges[12][6] = {
      {0, 0, 0, 1, 0, 0}, {0, 0, 0, 0, 1, 0}, {0, 0, 0, 0, 0, 1},  // c - a - b - d
      {1, 0, 0, 1, 1, 0}, {1, 0, 0, 1, 0, 1},                      // c + a - b - d
      {1, 1, 0, 0, 1, 0}, {1, 1, 0, 1, 1, 1},                      // c + a + b - d
      {1, 1, 1, 0, 1, 1}, {1, 1, 1, 1, 0, 1},                      // c + a + b + d
      {0, 1, 1, 0, 1, 0}, {0, 1, 1, 0, 0, 1},                      // c - a + b + d
      {0, 0, 1, 1, 0, 1},                                          // c - a - b + d
  };
  BeginPrimitive(kPrimLines);
  for (const auto& e : kEdges) {
    corner(e[0], e[1], e[2]);
    corner(e[3], e[4], e[5]);
  }
  EndPrimitive();
  SetLineWidth(1.0f);
  GlSetCached(kCacheColorMaterial, false);
  PopMatrix();
  if (lightsMask != 0) GlSetCached(kCacheLighting, true);
  SetColour(1.0f, 1.0f, 1.0f, screen->Drawing().Alpha());
}

void Lights::DrawAxes(float x, float y, float z) {
  const RendererGlScope gl;
  static const float kArrows[3][8][3] = {
      {{0, 0, 0}, {1, 0, 0}, {0.75f, 0.25f, 0}, {0.75f, -0.25f, 0}, {1, 0, 0}, {0.75f, 0, 0.25f}, {0.75f, 0, -0.25f}, {1, 0, 0}},
      {{0, 0, 0}, {0, 1, 0}, {0, 0.75f, 0.25f}, {0, 0.75f, -0.25f}, {0, 1, 0}, {0.25f, 0.75f, 0}, {-0.25f, 0.75f, 0}, {0, 1, 0}},
      {{0, 0, 0}, {0, 0, 1}, {0.25f, 0, 0.75f}, {-0.25f, 0, 0.75f}, {0, 0, 1}, {0, 0.25f, 0.75f}, {0, -0.25f, 0.75f}, {0, 0, 1}},
  };
  const bool textured = screen->Sprites().BoundSprite() >= 0;
  PushMatrix();
  LoadMatrix(View());
  GlSetCached(kCacheLineSmooth, true);
  if (textured) EnableSelectedTexture(false);
  if (lightsMask != 0) GlSetCached(kCacheLighting, false);
  TranslateMatrix(x, y, z);
  ScaleMatrix(20.0f, 20.0f, 20.0f);
  for (int axis = 0; axis < 3; ++axis) {
    SetColour(axis == 0 ? 1.0f : 0.0f, axis == 1 ? 1.0f : 0.0f, axis == 2 ? 1.0f : 0.0f, 1.0f);
    BeginPrimitive(kPrimLineStrip);
    for (const auto& p : kArrows[axis]) PrimitiveVertex(p[0], p[1], p[2]);
    EndPrimitive();
  }
  if (lightsMask != 0) GlSetCached(kCacheLighting, true);
  GlSetCached(kCacheLineSmooth, false);
  GlSetCached(kCacheColorMaterial, false);
  if (textured) EnableSelectedTexture(true);
  SetColour(1.0f, 1.0f, 1.0f, screen->Drawing().Alpha());
  PopMatrix();
}
