#include "render3d/mesh_drawing.h"

#include <climits>
#include <cmath>

#include "frame/drawing_layer.h"
#include "frame/gl_entry_points.h"
#include "frame/screen_object.h"
#include "render3d/cel_ramp.h"
#include "render3d/matrix_math.h"
#include "render3d/mesh_normals.h"
#include "render3d/shadow_volumes.h"

FramePick PickFrames(int32_t a, int32_t b, float weight, bool loop, int32_t frameCount) {
  int64_t first = a, second = b;
  float w = weight;
  if (loop) {
    if (w > 1.0f || w < 0.0f) w = std::fabs(std::fmod(w, 1.0f));
    float f = float(int64_t(b) - int64_t(a)) * w + float(a);
    if (!(std::fabs(f) < 1e18f)) f = float(a);  // NaN weights draw frame a
    const int64_t k = int64_t(f);
    if (a < b) {
      first = k + 1;
      second = k;
      w = 1.0f - (f - float(k));
    } else if (b < a) {
      first = k;
      second = k + 1;
      w = f - float(k);
    } else {
      first = second = a;
      w = 0.0f;
    }
  }
  // Clamped in 64 bits, so k + 1 at the top of the range cannot wrap.
  const int64_t last = frameCount > 0 ? frameCount - 1 : 0;
  auto clamp = [last](int64_t n) { return int32_t(n < 0 ? 0 : n > last ? last : n); };
  return {clamp(first), clamp(second), w};
}

bool InvertLevelMatrix(const float m[16], float out[16]) {
  float a[16], inv[16];
  for (int i = 0; i < 16; ++i) {
    a[i] = m[i];
    inv[i] = (i % 5 == 0) ? 1.0f : 0.0f;
  }
  for (int i = 0; i < 4; ++i) {
    int pivot = i;
    // The last row below whose entry beats the diagonal one.
    for (int j = i + 1; j < 4; ++j)
      if (std::fabs(a[4 * j + i]) > std::fabs(a[4 * i + i])) pivot = j;
    if (pivot != i)
      for (int c = 0; c < 4; ++c) {
        float t = a[4 * i + c];
        a[4 * i + c] = a[4 * pivot + c];
        a[4 * pivot + c] = t;
        t = inv[4 * i + c];
        inv[4 * i + c] = inv[4 * pivot + c];
        inv[4 * pivot + c] = t;
      }
    const float p = a[4 * i + i];
    if (p == 0.0f) return false;
    for (int c = 0; c < 4; ++c) {
      a[4 * i + c] /= p;
      inv[4 * i + c] /= p;
    }
    for (int r = 0; r < 4; ++r) {
      if (r == i) continue;
      const float f = a[4 * r + i];
      for (int c = 0; c < 4; ++c) {
        a[4 * r + c] -= f * a[4 * i + c];
        inv[4 * r + c] -= f * inv[4 * i + c];
      }
    }
  }
  for (int i = 0; i < 16; ++i) out[i] = inv[i];
  return true;
}

Vec3 TransformPoint(const float m[16], const Vec3& p) {
  return {m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12], m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
          m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]};
}

namespace {

float Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

}  // namespace

Vec3 BumpColour(const Vec3& tangent, const Vec3& bitangent, const Vec3& normal, const Vec3& toLight) {
  return {Dot(tangent, toLight) * 0.5f + 0.5f, Dot(bitangent, toLight) * 0.5f + 0.5f,
          Dot(normal, toLight) * 0.5f + 0.5f};
}

void CelCoordinates(const Vec3& normal, const Vec3& toLight, uint8_t paletteIndex, float rowStep, float& u, float& v) {
  float d = Dot(NormalisedIfLong(normal), toLight);
  if (!(d >= 0.05f)) d = 0.05f;
  if (d > 0.95f) d = 0.95f;
  u = d;
  v = (float(paletteIndex) + 0.5f) * rowStep;
}

namespace {

inline Vec3 Tween(const Vec3& a, const Vec3& b, float weight) {
  return {a.x + weight * (b.x - a.x), a.y + weight * (b.y - a.y), a.z + weight * (b.z - a.z)};
}

// Frame A's corner tweened towards frame B's: position and normal, not renormalised.
inline void TweenCorner(const MeshVertex& a, const MeshVertex& b, float weight, Vec3& position, Vec3& normal) {
  position = Tween(a.position, b.position, weight);
  normal = Tween(a.normal, b.normal, weight);
}

Vec3 TowardsLight(const Vec3& light, const Vec3& position) {
  return NormalisedIfLong({light.x - position.x, light.y - position.y, light.z - position.z});
}

}  // namespace

void PrepareDrawnVertices(GrowableArray<MeshVertex>& drawn, const GrowableArray<MeshVertex>& frameA,
                          const GrowableArray<MeshVertex>& frameB, float weight, const float textureOffset[2],
                          SpecialLightMode lightValues, const Vec3& lightObject, float celRowStep,
                          const DrawnDirections& directions) {
  // Once a draw over every corner: the loops are kept free of the per-draw choices.
  MeshVertex* __restrict out = drawn.data;
  const MeshVertex* __restrict from = frameA.data;
  const MeshVertex* __restrict to = frameB.data;
  const Vec3* __restrict normalsA = directions.normalsA;
  const Vec3* __restrict normalsB = directions.normalsB;
  const int32_t n = drawn.count;
  const float du = textureOffset[0], dv = textureOffset[1];
  if (weight != 0.0f) {
    for (int32_t i = 0; i < n; ++i) {
      MeshVertex& o = out[i];
      o = from[i];
      o.position = Tween(from[i].position, to[i].position, weight);
      o.normal = normalsA ? Tween(normalsA[i], normalsB[i], weight) : Tween(from[i].normal, to[i].normal, weight);
      o.u += du;
      o.v += dv;
    }
  } else {
    for (int32_t i = 0; i < n; ++i) {
      MeshVertex& o = out[i];
      o = from[i];
      if (normalsA) o.normal = normalsA[i];
      o.u += du;
      o.v += dv;
    }
  }
  if (lightValues == SpecialLightMode::kNone) return;
  const Vec3* __restrict tangents = directions.tangentsA;
  const Vec3* __restrict bitangents = directions.bitangentsA;
  for (int32_t i = 0; i < n; ++i) {
    MeshVertex& o = out[i];
    const Vec3 toLight = TowardsLight(lightObject, o.position);
    if (lightValues == SpecialLightMode::kBumpMapping) {
      o.bumpColour = tangents ? BumpColour(tangents[i], bitangents[i], o.normal, toLight)
                              : BumpColour(from[i].tangent, from[i].bitangent, o.normal, toLight);
    } else {
      CelCoordinates(o.normal, toLight, o.paletteIndex, celRowStep, o.bitangent.x, o.bitangent.y);
    }
  }
}

int32_t StaticBlockFloats(int32_t corners, bool colours) { return corners * (colours ? 12 : 8); }

void PackStaticBlocks(const GrowableArray<MeshVertex>& corners, bool colours, float* out) {
  const int32_t n = corners.count;
  float* positions = out;
  float* normals = positions + 3 * n;
  float* uvs = normals + 3 * n;
  float* rgba = uvs + 2 * n;
  for (int32_t i = 0; i < n; ++i) {
    const MeshVertex& c = corners[i];
    positions[3 * i] = c.position.x, positions[3 * i + 1] = c.position.y, positions[3 * i + 2] = c.position.z;
    normals[3 * i] = c.normal.x, normals[3 * i + 1] = c.normal.y, normals[3 * i + 2] = c.normal.z;
    uvs[2 * i] = c.u, uvs[2 * i + 1] = c.v;
    if (!colours) continue;
    rgba[4 * i] = c.red, rgba[4 * i + 1] = c.green, rgba[4 * i + 2] = c.blue, rgba[4 * i + 3] = c.alpha;
  }
}

int32_t CompactStride(bool colours, bool cel) { return 8 + (colours ? 4 : cel ? 2 : 0); }

void PrepareCompactVertices(float* out, const GrowableArray<MeshVertex>& frameA,
                            const GrowableArray<MeshVertex>& frameB, int32_t count, float weight,
                            const float textureOffset[2], bool colours, bool cel, const Vec3& lightObject,
                            float celRowStep, const DrawnDirections& directions) {
  const int32_t stride = CompactStride(colours, cel);
  const MeshVertex* __restrict from = frameA.data;
  const MeshVertex* __restrict to = frameB.data;
  const Vec3* __restrict normalsA = directions.normalsA;
  const Vec3* __restrict normalsB = directions.normalsB;
  const float du = textureOffset[0], dv = textureOffset[1];
  for (int32_t i = 0; i < count; ++i, out += stride) {
    const MeshVertex& a = from[i];
    Vec3 position = a.position, normal = normalsA ? normalsA[i] : a.normal;
    if (weight != 0.0f) {
      TweenCorner(a, to[i], weight, position, normal);
      if (normalsA) normal = Tween(normalsA[i], normalsB[i], weight);
    }
    out[0] = position.x, out[1] = position.y, out[2] = position.z;
    out[3] = normal.x, out[4] = normal.y, out[5] = normal.z;
    out[6] = a.u + du, out[7] = a.v + dv;
    if (colours) out[8] = a.red, out[9] = a.green, out[10] = a.blue, out[11] = a.alpha;
    if (cel) CelCoordinates(normal, TowardsLight(lightObject, position), a.paletteIndex, celRowStep, out[8], out[9]);
  }
}

// ---- The GL half ----

namespace {

constexpr int32_t kRecord = sizeof(MeshVertex);

bool BuffersUsable() {
  return GlExtensionListed("GL_ARB_vertex_buffer_object") && BufferEntries();
}

bool MultitextureUsable() {
  return GlExtensionListed("GL_ARB_multitexture") && MultitextureEntries();
}

// The DOT3 combiner token, 0 when bump combining is not available.
uint32_t Dot3Token() {
  if (!GlExtensionListed("GL_ARB_texture_env_combine")) return 0;
  if (GlExtensionListed("GL_EXT_texture_env_dot3")) return kDot3RgbExt;
  if (GlExtensionListed("GL_ARB_texture_env_dot3")) return kDot3Rgb;
  return 0;
}

void SelectUnit(bool multitexture, int unit) {
  if (!multitexture) return;
  UseTextureUnit(unit);
}

void BindUnit(bool multitexture, int unit, uint32_t name) {
  SelectUnit(multitexture, unit);
  EnableUnitTexture(unit, true);
  BindUnitTexture(unit, name);
}

// Frame 0's buffer, in blocks: made and filled at its first use, bound on every later one.
void BindStaticBuffer(MeshObjectX& mesh, GrowableArray<float>& scratch) {
  const bool fresh = mesh.staticBuffer == 0;
  if (fresh) mesh.staticBuffer = MakeArrayBuffer();
  BindArrayBuffer(mesh.staticBuffer);
  if (!fresh) return;
  const GrowableArray<MeshVertex>& corners = mesh.frames[0].triangles;
  scratch.SetCount(StaticBlockFloats(corners.count, mesh.hasVertexColours != 0));
  PackStaticBlocks(corners, mesh.hasVertexColours != 0, scratch.data);
  FillArrayBuffer(int64_t(scratch.count) * int64_t(sizeof(float)), scratch.data);
}

// A texture number's GL name: from the object set's table, else the sprite's; 0 for none.
uint32_t TextureName(const SpriteTable& screen, int32_t index, const uint32_t* table, int32_t tableCount) {
  if (index < 0) return 0;
  if (table) return index < tableCount ? table[index] : 0;
  return screen.SpriteTexture(index, screen.BoundMipmapped());
}

float LongestAxis(const float m[16]) {
  float k = 0.0f;
  for (int c = 0; c < 3; ++c) {
    const float len = std::sqrt(m[4 * c] * m[4 * c] + m[4 * c + 1] * m[4 * c + 1] + m[4 * c + 2] * m[4 * c + 2]);
    if (len > k) k = len;
  }
  return k;
}

// How far the outline stands out, in object units from the object-space eye distance, so a
// uniformly scaled object keeps the same outline width on screen; negative when it would
// stand out more than half the object's radius (no outline then).
float CelOutlineOffset(const float inverse[16], const Vec3& cameraEye, const MeshFrame& reference, float fovTangent) {
  const Vec3 eye = TransformPoint(inverse, cameraEye);
  const Vec3 d = {eye.x - reference.centre.x, eye.y - reference.centre.y, eye.z - reference.centre.z};
  const float d2 = d.x * d.x + d.y * d.y + d.z * d.z;
  const float distance = d2 > 1e-7f ? std::sqrt(d2) : 0.0f;
  const float offset = fovTangent * distance * 0.003f;
  if (offset > 0.5f * reference.radius) return -1.0f;
  return offset < 1e-7f ? 1e-7f : offset;
}

bool HasFrameZeroTriangles(const MeshObjectX& mesh) {
  return mesh.frames.count > 0 && mesh.frames[0].stream.count > 0 && mesh.frames[0].triangles.count > 0;
}

// A frame shorter than frame 0 (a model file can hold one) is drawn as frame 0.
FramePick FramesToDraw(const MeshObjectX& mesh, int32_t a, int32_t b, float weight, bool loop) {
  FramePick pick = PickFrames(a, b, weight, loop, mesh.frames.count);
  const int32_t corners0 = mesh.frames[0].triangles.count;
  if (mesh.frames[pick.a].triangles.count < corners0) pick.a = 0;
  if (mesh.frames[pick.b].triangles.count < corners0) pick.b = 0;
  return pick;
}

// The directions kept apart for frames A and B of a draw.
DrawnDirections Pointing(const CornerDirections& kept, const FramePick& pick) {
  DrawnDirections d;
  const int32_t a = kept.firstCorner[pick.a], b = kept.firstCorner[pick.b];
  if (kept.withNormals) d.normalsA = kept.normals.data + a, d.normalsB = kept.normals.data + b;
  if (kept.withTangents) d.tangentsA = kept.tangents.data + a, d.bitangentsA = kept.bitangents.data + a;
  return d;
}

// What a special light shades with that the mesh lacks, made apart from it at the first need
// (and again when the frames or the smoothing asked for changed), so the mesh stays as it
// was for every other draw: flat normals for cel shading; normals as the objects' automatic
// normals make them and tangents for bump mapping.
DrawnDirections KeptDirections(MeshObjectX& mesh, CornerDirections& kept, bool normals, bool smooth, bool tangents,
                               const FramePick& pick) {
  normals = normals && !mesh.normalsDone;
  tangents = tangents && !mesh.tangentsDone;
  if (!normals && !tangents) return {};
  if (!kept.Fit(mesh.frames, normals, smooth, tangents))
    ComputeCornerDirections(mesh.frames, normals, smooth, tangents, kept);
  return Pointing(kept, pick);
}

}  // namespace

struct MeshDrawing::MeshDraw {
  MeshObjectX& mesh;
  const uint32_t* table;
  int32_t tableCount;
  FramePick pick;
  const MeshFrame& reference;  // frame B
  const float* model;          // the current level's composed matrix
  SpecialLightMode mode;       // the special light's, kNone while it is off
  bool multitexture = false;
  uint32_t dot3 = 0;  // 0 without DOT3 combining
  // What the drawn vertices carry for the light: its values need a second texture unit, and
  // bump mapping the DOT3 combiner too.
  SpecialLightMode lightValues = SpecialLightMode::kNone;
  int32_t count = 0;
  float inverse[16];  // of model, set with the light
  Vec3 lightObject = {0.0f, 0.0f, 0.0f};
  bool buffered = false;
  // Where each array of the drawn vertices starts and its stride in bytes: in a buffer object
  // (from 0), or in memory; position and normal always, the others as the record holds them.
  struct Array {
    const char* at = nullptr;
    int32_t stride = 0;
  };
  Array position, normal, uv, colour, bump, cel;
  // Normals (and bump mapping's tangents) kept apart from the mesh, for a mesh without its own.
  DrawnDirections directions;
  bool coordsOnUnit[2] = {false, false};
  bool colours = false;
  bool normals = false;

  MeshDraw(MeshObjectX& m, const uint32_t* t, int32_t n, FramePick p, const float* level, SpecialLightMode lightMode)
      : mesh(m), table(t), tableCount(n), pick(p), reference(m.frames[p.b]), model(level), mode(lightMode) {}

  // Whole MeshVertex records at base.
  void Records(const MeshVertex* records) {
    const char* base = reinterpret_cast<const char*>(records);
    position = {base, kRecord}, normal = {base + 12, kRecord}, uv = {base + 24, kRecord};
    bump = {base + 32, kRecord}, cel = {base + 56, kRecord}, colour = {base + 76, kRecord};
  }
  // Frame 0's blocks in the bound buffer object.
  void StaticBlocks(int32_t corners) {
    const char* base = nullptr;
    const size_t n = size_t(corners) * sizeof(float);
    position = {base, 12}, normal = {base + 3 * n, 12}, uv = {base + 6 * n, 8}, colour = {base + 8 * n, 16};
  }
  // Compact records of stride floats at base: position, normal, u, v, then colour or cel.
  void Compact(const float* records, int32_t stride) {
    const char* base = reinterpret_cast<const char*>(records);
    const int32_t bytes = int32_t(stride) * int32_t(sizeof(float));
    position = {base, bytes}, normal = {base + 12, bytes}, uv = {base + 24, bytes};
    colour = {base + 32, bytes}, cel = {base + 32, bytes};
  }
  // The texture-coordinate array of a unit.
  void Coordinates(int unit, const Array& a) {
    SelectUnit(multitexture, unit);
    EnableTexCoordArray(true);
    SetTexCoordArray( a.stride, a.at);
    coordsOnUnit[unit] = true;
  }
  void ColourArray(int32_t components, const Array& a) {
    EnableColourArray(true);
    SetColourArray(components, a.stride, a.at);
    colours = true;
  }
};

void MeshDrawing::DrawMesh(MeshObjectX& mesh, int32_t frameA, int32_t frameB, float weight, bool loop,
                           const uint32_t* table, int32_t tableCount) {
  const RendererGlScope gl;
  if (!HasFrameZeroTriangles(mesh)) return;
  MeshDraw draw(mesh, table, tableCount, FramesToDraw(mesh, frameA, frameB, weight, loop), transforms.ModelMatrix(),
                lights.ActiveSpecialLight());
  // Outside the frustum a shadow volume may still be seen.
  if (!InView(draw) && draw.mode != SpecialLightMode::kStencilShadows) return;
  SetColour(1.0f, 1.0f, 1.0f, context.screen->Drawing().Alpha());
  GlSetCached(kCacheColorMaterial, true);
  if (!PrepareMesh(draw)) return;
  LightInObjectSpace(draw);
  if (draw.mode == SpecialLightMode::kStencilShadows) {
    DrawShadowVolumePass(draw);  // instead of the mesh; colour material stays on
    return;
  }
  SetVertexArrays(draw);
  SetTextureUnits(draw);
  PushMatrix();  // popped by EndDraw: the outline is drawn in the same place
  MultiplyMatrix(draw.model);
  DrawTriangles(draw);
  DisableVertexArrays(draw);
  if (draw.mode == SpecialLightMode::kCelShading && frame.CullMode() != 0) DrawCelOutline(draw);
  EndDraw(draw);
}

bool MeshDrawing::InView(const MeshDraw& draw) const {
  const Vec3 c = TransformPoint(draw.model, draw.reference.centre);
  return SphereInPlanes(camera.FrustumPlanes(), c.x, c.y, c.z, draw.reference.radius * LongestAxis(draw.model));
}

// What the mode needs of the mesh, made at its first need; then the drawn vertices' count.
bool MeshDrawing::PrepareMesh(MeshDraw& draw) {
  MeshObjectX& mesh = draw.mesh;
  draw.multitexture = MultitextureUsable();
  switch (draw.mode) {
    case SpecialLightMode::kCelShading:
      draw.directions = KeptDirections(mesh, mesh.celDirections, true, false, false, draw.pick);
      CreateCelTexture(mesh, context.screen->Window().BgraReadback());
      break;
    case SpecialLightMode::kStencilShadows:
      // The volumes are made of positions alone.
      BuildEdgeAdjacency(mesh);
      break;
    case SpecialLightMode::kBumpMapping:
      draw.directions = KeptDirections(mesh, mesh.bumpDirections, true, objects.AutoNormals() == 2, true, draw.pick);
      draw.dot3 = Dot3Token();
      break;
    case SpecialLightMode::kNone: break;
  }
  if (mesh.renderVertices.count == 0) mesh.BuildTriangles();
  draw.count = mesh.renderVertices.count;
  if (draw.count <= 0 || mesh.frames[0].triangles.count < draw.count) return false;
  // The compact records of every corner must be countable (a mesh of 16 GB of corners).
  if (int64_t(draw.count) * CompactStride(true, false) > INT32_MAX) return false;
  if (draw.multitexture && draw.mode == SpecialLightMode::kCelShading) draw.lightValues = draw.mode;
  if (draw.multitexture && draw.mode == SpecialLightMode::kBumpMapping && draw.dot3 != 0) draw.lightValues = draw.mode;
  return true;
}

// A singular level places the light with the level itself.
void MeshDrawing::LightInObjectSpace(MeshDraw& draw) {
  draw.lightObject = lights.SpecialLightPosition();
  if (draw.mode == SpecialLightMode::kNone) return;
  if (!InvertLevelMatrix(draw.model, draw.inverse)) CopyMatrix(draw.model, draw.inverse);
  draw.lightObject = TransformPoint(draw.inverse, lights.SpecialLightPosition());
}

// The volume of the reference frame, made or drawn from the store.
void MeshDrawing::DrawShadowVolumePass(MeshDraw& draw) {
  PushMatrix();
  MultiplyMatrix(draw.model);
  context.screen->Sprites().BindSpriteTexture(-1, -1, false, nullptr);
  DrawStoredShadowVolume(draw.mesh, draw.pick.b, draw.reference.triangles, draw.lightObject);
  PopMatrix();
}

// Frame 0 drawn as it is keeps its buffer object, in compact blocks: filled once, nothing is
// copied again; another frame drawn as it is (or frame 0 without buffer objects) is read
// where it is stored. Vertices that change from draw to draw (tweened, offset, lit) are made
// in the renderer's compact records, or whole records for bump mapping, whose tangents and
// bump colour the others do not read; they go to GL as client arrays: refilling a buffer
// object on every draw measured slower than letting the driver take the array itself
// (bench/mesh_bench.cpp).
void MeshDrawing::SetVertexArrays(MeshDraw& draw) {
  MeshObjectX& mesh = draw.mesh;
  const FramePick& pick = draw.pick;
  const GrowableArray<MeshVertex>& frameA = mesh.frames[pick.a].triangles;
  if (draw.mode == SpecialLightMode::kNone && pick.weight == 0.0f && textureOffset[0] == 0.0f &&
      textureOffset[1] == 0.0f) {
    if (pick.a == 0 && BuffersUsable()) {
      BindStaticBuffer(mesh, drawnVertices);
      draw.StaticBlocks(draw.count);
      draw.buffered = true;
    } else {
      draw.Records(frameA.data);
    }
  } else if (draw.lightValues == SpecialLightMode::kBumpMapping) {
    PrepareDrawnVertices(mesh.renderVertices, frameA, mesh.frames[pick.b].triangles, pick.weight, textureOffset,
                         draw.lightValues, draw.lightObject, mesh.celRowStep, draw.directions);
    draw.Records(mesh.renderVertices.data);
  } else {
    const bool cel = draw.lightValues == SpecialLightMode::kCelShading;
    const bool colours = !cel && mesh.hasVertexColours != 0;
    const int32_t stride = CompactStride(colours, cel);
    drawnVertices.SetCount(draw.count * stride);
    PrepareCompactVertices(drawnVertices.data, frameA, mesh.frames[pick.b].triangles, draw.count, pick.weight,
                           textureOffset, colours, cel, draw.lightObject, mesh.celRowStep, draw.directions);
    draw.Compact(drawnVertices.data, stride);
  }
  EnableVertexArray(true);
  SetVertexArray(3, draw.position.stride, draw.position.at);
}

// By what the drawn vertices carry for the light.
void MeshDrawing::SetTextureUnits(MeshDraw& draw) {
  if (draw.lightValues == SpecialLightMode::kBumpMapping)
    SetBumpTextures(draw);
  else if (draw.lightValues == SpecialLightMode::kCelShading)
    SetCelTextures(draw);
  else
    SetPlainTextures(draw);
}

// The bound pair, the second on unit 1 when there is one, and the vertex colours.
void MeshDrawing::SetPlainTextures(MeshDraw& draw) {
  const SpriteTable& s = context.screen->Sprites();
  const int32_t first = s.BoundSprite(), second = s.BoundSecondSprite();
  const uint32_t firstName = TextureName(s, first, draw.table, draw.tableCount);
  if (first >= 0 && firstName != 0) {
    const uint32_t secondName = TextureName(s, second, draw.table, draw.tableCount);
    if (second >= 0 && draw.multitexture && secondName != 0) {
      BindUnit(draw.multitexture, 1, secondName);
      draw.Coordinates(1, draw.uv);
    }
    BindUnit(draw.multitexture, 0, firstName);
    draw.Coordinates(0, draw.uv);
  }
  if (draw.mesh.hasVertexColours) draw.ColourArray(4, draw.colour);
}

// The pair stays as BindSpriteTexture put it: the normal map on unit 0 under the DOT3
// combiner, the texture modulated on top on unit 1; the light comes in the colours.
void MeshDrawing::SetBumpTextures(MeshDraw& draw) {
  SelectUnit(true, 1);
  ModulateSelectedUnit();
  draw.Coordinates(1, draw.uv);
  SelectUnit(true, 0);
  CombineSelectedUnitDot3(draw.dot3);
  draw.Coordinates(0, draw.uv);
  draw.ColourArray(3, draw.bump);
}

// The ramp on unit 1, the first texture on unit 0, no colours.
void MeshDrawing::SetCelTextures(MeshDraw& draw) {
  const SpriteTable& s = context.screen->Sprites();
  BindUnit(draw.multitexture, 1, draw.mesh.celTexture);
  draw.Coordinates(1, draw.cel);
  const int32_t first = s.BoundSprite();
  const uint32_t firstName = TextureName(s, first, draw.table, draw.tableCount);
  if (first >= 0 && firstName != 0) {
    BindUnit(draw.multitexture, 0, firstName);
    draw.Coordinates(0, draw.uv);
  } else {
    SelectUnit(true, 0);
  }
}

// Under the level matrix, which the caller has pushed.
void MeshDrawing::DrawTriangles(MeshDraw& draw) {
  draw.normals = lights.LightsMask() != 0 || sphereMapping != 0;
  if (draw.normals) {
    EnableNormalArray(true);
    SetNormalArray( draw.normal.stride, draw.normal.at);
  }
  if (sphereMapping) {
    SetSphereMapGeneration();
    GlSetCached(kCacheTextureGenS, true);
    GlSetCached(kCacheTextureGenT, true);
  }
  DrawArrays(kPrimTriangles, 0, draw.count);
  if (sphereMapping) {
    GlSetCached(kCacheTextureGenS, false);
    GlSetCached(kCacheTextureGenT, false);
  }
}

// Every array the draw enabled, unit 0 left active, the array buffer unbound.
void MeshDrawing::DisableVertexArrays(MeshDraw& draw) {
  EnableVertexArray(false);
  if (draw.colours) EnableColourArray(false);
  if (draw.normals) EnableNormalArray(false);
  for (int unit = 1; unit >= 0; --unit)
    if (draw.coordsOnUnit[unit]) {
      SelectUnit(draw.multitexture, unit);
      EnableTexCoordArray(false);
    }
  SelectUnit(draw.multitexture, 0);
  if (draw.buffered) BindArrayBuffer(0);
}

void MeshDrawing::DrawCelOutline(MeshDraw& draw) {
  const float offset = CelOutlineOffset(draw.inverse, camera.CameraEye(), draw.reference, camera.FovTangent());
  if (offset < 0.0f) return;
  const int32_t mode = frame.CullMode();
  frame.SetCullMode(-mode);
  // The drawn vertices, pushed out along their normals where they are: a cel draw always
  // draws copies made for it, never a frame as it is stored.
  char* at = const_cast<char*>(draw.position.at);
  for (int32_t i = 0; i < draw.count; ++i, at += draw.position.stride) {
    float* v = reinterpret_cast<float*>(at);
    v[0] += v[3] * offset;
    v[1] += v[4] * offset;
    v[2] += v[5] * offset;
  }
  EnableVertexArray(true);
  SetVertexArray(3, draw.position.stride, draw.position.at);
  if (draw.multitexture) {
    SelectUnit(true, 1);
    EnableUnitTexture(1, false);
    SelectUnit(true, 0);
  }
  EnableUnitTexture(0, false);
  GlSetCached(kCacheLighting, false);
  GlSetCached(kCacheColorMaterial, true);
  SetColour(0.0f, 0.0f, 0.0f, 1.0f);
  SetDepthTestFunction(kTestLessOrEqual);
  DrawArrays(kPrimTriangles, 0, draw.count);
  SetDepthTestFunction(kTestLess);
  EnableVertexArray(false);
  SpriteTable& s = context.screen->Sprites();
  s.BindSpriteTexture(s.BoundSprite(), s.BoundSecondSprite(), s.BoundMipmapped(), nullptr);
  frame.SetCullMode(-frame.CullMode());
}

// Both units back to modulating, the level matrix popped, colour material off.
void MeshDrawing::EndDraw(const MeshDraw& draw) {
  if (draw.multitexture) {
    SelectUnit(true, 1);
    ModulateSelectedUnit();
    SelectUnit(true, 0);
    ModulateSelectedUnit();
  }
  PopMatrix();
  GlSetCached(kCacheColorMaterial, false);
  SetColour(1.0f, 1.0f, 1.0f, context.screen->Drawing().Alpha());
}

void MeshDrawing::DrawObject(int32_t slot, int32_t frameA, int32_t frameB, float weight, bool loop) {
  const RendererGlScope gl;
  ObjectSlot* s = objects.SlotAt(slot);
  if (!s) return;
  if (!s->isObjectSet) {
    if (s->meshes.count > 0) DrawMesh(s->meshes[0], frameA, frameB, weight, loop, nullptr, 0);
    return;
  }
  for (int32_t i = 0; i < s->meshes.count; ++i) {
    MeshObjectX& mesh = s->meshes[i];
    if (s->textures.count > 0) {
      // Numbers past the set's textures (a set file can name them) bind nothing.
      const int32_t a = mesh.textureA < s->textures.count ? mesh.textureA : -1;
      const int32_t b = mesh.textureB < s->textures.count ? mesh.textureB : -1;
      context.screen->Sprites().BindSpriteTexture(a, b, false, s->textures.data);
    } else {
      context.screen->Sprites().BindSpriteTexture(-1, -1, false, nullptr);
    }
    DrawMesh(mesh, frameA, frameB, weight, loop, s->textures.data, s->textures.count);
  }
}

void MeshDrawing::SetCelRamp(const uint8_t* bytes, int32_t len) {
  const RendererGlScope gl;
  ReplaceCelRamp(bytes, len);
  for (int32_t i = 0; i < objects.Slots().count; ++i) {
    ObjectSlot& slot = objects.Slot(i);
    for (int32_t m = 0; m < slot.meshes.count; ++m) {
      MeshObjectX& mesh = slot.meshes[m];
      if (mesh.celTexture != 0) {
        DeleteTexture(mesh.celTexture);
      }
    }
  }
}

void MeshDrawing::SetTextureOffset(float u, float v) {
  textureOffset[0] = u;
  textureOffset[1] = v;
}
