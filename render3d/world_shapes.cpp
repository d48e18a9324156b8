#include "render3d/world_shapes.h"

#include "frame/drawing_layer.h"
#include "frame/screen_object.h"
#include "render3d/mesh_normals.h"

namespace {

void SetColour3(int32_t colour) {
  SetColour(ColourChannel(colour, 0), ColourChannel(colour, 8), ColourChannel(colour, 16), 1.0f);
}

Vec3 Sum(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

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

}  // namespace

namespace {

// A smoothed point or line of one colour in world space: the colour material on, lighting off
// while any GL light is on, no texture, and the size, smoothing and colour back as they were.
void DrawSmoothed(const RendererContext& context, DrawPrimitive primitive, int smoothing, void (*setSize)(float),
                  float size, int32_t colour, const Vec3* const* corners, int count) {
  const RendererGlScope gl;
  PushMatrix();
  GlSetCached(kCacheColorMaterial, true);
  SetColour3(colour);
  GlSetCached(smoothing, true);
  if (context.lightsMask != 0) GlSetCached(kCacheLighting, false);
  context.screen->Sprites().BindSpriteTexture(-1, -1, false, nullptr);
  setSize(size);
  BeginPrimitive(primitive);
  for (int i = 0; i < count; ++i) PrimitiveVertex(corners[i]->x, corners[i]->y, corners[i]->z);
  EndPrimitive();
  setSize(1.0f);
  GlSetCached(smoothing, false);
  SetColour(1.0f, 1.0f, 1.0f, context.screen->Drawing().Alpha());
  GlSetCached(kCacheColorMaterial, false);
  if (context.lightsMask != 0) GlSetCached(kCacheLighting, true);
  PopMatrix();
}

// A wire shape's state: lighting off while any GL light is on, no texture, no blending, the
// colour material at the shape's colour and the width's low bits; EndWire puts back the width,
// the lighting and a white colour at the drawing alpha.
void BeginWire(const RendererContext& context, int32_t colour, int32_t width) {
  if (context.lightsMask != 0) GlSetCached(kCacheLighting, false);
  context.screen->Sprites().BindSpriteTexture(-1, -1, false, nullptr);
  GlSetCached(kCacheBlend, false);
  GlSetCached(kCacheColorMaterial, true);
  LineWidthOfLowBits(width);
  PushMatrix();
  SetColour3(colour);
}

void EndWire(const RendererContext& context) {
  SetLineWidth(1.0f);
  GlSetCached(kCacheColorMaterial, false);
  PopMatrix();
  if (context.lightsMask != 0) GlSetCached(kCacheLighting, true);
  SetColour(1.0f, 1.0f, 1.0f, context.screen->Drawing().Alpha());
}

}  // namespace

void WorldShapes::DrawPoint(const Vec3* p, int32_t colour, float size) {
  const Vec3* corners[] = {p};
  DrawSmoothed(context, kPrimPoints, kCachePointSmooth, SetPointSize, size, colour, corners, 1);
}

void WorldShapes::DrawLine(const Vec3* p, const Vec3* q, int32_t colour, float width) {
  const Vec3* corners[] = {p, q};
  DrawSmoothed(context, kPrimLines, kCacheLineSmooth, SetLineWidth, width, colour, corners, 2);
}

void WorldShapes::DrawWireSphere(const Vec3* centre, float radius, int32_t colour, int32_t width) {
  const RendererGlScope gl;
  BeginWire(context, colour, width);
  for (const auto& f : kIcosahedronFaces)
    DrawSphereFaceWire(centre, radius, kIcosahedron[f[0]], kIcosahedron[f[1]], kIcosahedron[f[2]], 1);
  EndWire(context);
}

void WorldShapes::DrawWireBox(const Vec3* centre, const Vec3* a, const Vec3* b, const Vec3* d, int32_t colour,
                         int32_t width) {
  const RendererGlScope gl;
  BeginWire(context, colour, width);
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
  EndWire(context);
}

void WorldShapes::DrawAxes(float x, float y, float z) {
  const RendererGlScope gl;
  static const float kArrows[3][8][3] = {
      {{0, 0, 0}, {1, 0, 0}, {0.75f, 0.25f, 0}, {0.75f, -0.25f, 0}, {1, 0, 0}, {0.75f, 0, 0.25f}, {0.75f, 0, -0.25f}, {1, 0, 0}},
      {{0, 0, 0}, {0, 1, 0}, {0, 0.75f, 0.25f}, {0, 0.75f, -0.25f}, {0, 1, 0}, {0.25f, 0.75f, 0}, {-0.25f, 0.75f, 0}, {0, 1, 0}},
      {{0, 0, 0}, {0, 0, 1}, {0.25f, 0, 0.75f}, {-0.25f, 0, 0.75f}, {0, 0, 1}, {0, 0.25f, 0.75f}, {0, -0.25f, 0.75f}, {0, 0, 1}},
  };
  const bool textured = context.screen->Sprites().BoundSprite() >= 0;
  PushMatrix();
  LoadMatrix(camera.View());
  GlSetCached(kCacheLineSmooth, true);
  if (textured) EnableSelectedTexture(false);
  if (context.lightsMask != 0) GlSetCached(kCacheLighting, false);
  TranslateMatrix(x, y, z);
  ScaleMatrix(20.0f, 20.0f, 20.0f);
  for (int axis = 0; axis < 3; ++axis) {
    SetColour(axis == 0 ? 1.0f : 0.0f, axis == 1 ? 1.0f : 0.0f, axis == 2 ? 1.0f : 0.0f, 1.0f);
    BeginPrimitive(kPrimLineStrip);
    for (const auto& p : kArrows[axis]) PrimitiveVertex(p[0], p[1], p[2]);
    EndPrimitive();
  }
  if (context.lightsMask != 0) GlSetCached(kCacheLighting, true);
  GlSetCached(kCacheLineSmooth, false);
  GlSetCached(kCacheColorMaterial, false);
  if (textured) EnableSelectedTexture(true);
  SetColour(1.0f, 1.0f, 1.0f, context.screen->Drawing().Alpha());
  PopMatrix();
}
