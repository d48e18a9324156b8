#include "render3d/mesh_drawing.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cmath>

#include "frame/gl_entry_points.h"
#include "frame/screen_object.h"
#include "render3d/cel_ramp.h"
#include "render3d/matrix_math.h"
#include "render3d/mesh_normals.h"
#include "render3d/renderer3d.h"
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

void PrepareDrawnVertices(GrowableArray<MeshVertex>& drawn, const GrowableArray<MeshVertex>& frameA,
                          const GrowableArray<MeshVertex>& frameB, float weight, const float textureOffset[2],
                          int32_t lightValues, const Vec3& lightObject, float celRowStep) {
  // Once a draw over every corner: the loops are kept free of the per-draw choices.
  MeshVertex* __restrict out = drawn.data;
  const MeshVertex* __restrict from = frameA.data;
  const MeshVertex* __restrict to = frameB.data;
  const int32_t n = drawn.count;
  const float du = textureOffset[0], dv = textureOffset[1];
  if (weight != 0.0f) {
    for (int32_t i = 0; i < n; ++i) {
      const MeshVertex& a = from[i];
      const MeshVertex& b = to[i];
      MeshVertex& o = out[i];
      o = a;
      o.position = {a.position.x + weight * (b.position.x - a.position.x),
                    a.position.y + weight * (b.position.y - a.position.y),
                    a.position.z + weight * (b.position.z - a.position.z)};
      o.normal = {a.normal.x + weight * (b.normal.x - a.normal.x), a.normal.y + weight * (b.normal.y - a.normal.y),
                  a.normal.z + weight * (b.normal.z - a.normal.z)};
      o.u += du;
      o.v += dv;
    }
  } else {
    for (int32_t i = 0; i < n; ++i) {
      MeshVertex& o = out[i];
      o = from[i];
      o.u += du;
      o.v += dv;
    }
  }
  if (lightValues == 0) return;
  for (int32_t i = 0; i < n; ++i) {
    MeshVertex& o = out[i];
    const Vec3 toLight =
        NormalisedIfLong({lightObject.x - o.position.x, lightObject.y - o.position.y, lightObject.z - o.position.z});
    if (lightValues == 1) {
      o.bumpColour = BumpColour(from[i].tangent, from[i].bitangent, o.normal, toLight);
    } else {
      CelCoordinates(o.normal, toLight, o.paletteIndex, celRowStep, o.bitangent.x, o.bitangent.y);
    }
  }
}

// ---- The GL half ----

namespace {

constexpr GLsizei kStride = sizeof(MeshVertex);

bool BuffersUsable() {
  return GlExtensionListed("GL_ARB_vertex_buffer_object") && GlExt::glGenBuffersARB && GlExt::glBindBufferARB &&
         GlExt::glBufferDataARB;
}

bool MultitextureUsable() {
  return GlExtensionListed("GL_ARB_multitexture") && GlExt::glActiveTextureARB && GlExt::glClientActiveTextureARB &&
         GlExt::glMultiTexCoord2fARB;
}

// The DOT3 combiner token, 0 when bump combining is not available.
GLenum Dot3Token() {
  if (!GlExtensionListed("GL_ARB_texture_env_combine")) return 0;
  if (GlExtensionListed("GL_EXT_texture_env_dot3")) return 0x8740;  // GL_DOT3_RGB_EXT
  if (GlExtensionListed("GL_ARB_texture_env_dot3")) return GL_DOT3_RGB_ARB;
  return 0;
}

void SelectUnit(bool multitexture, int unit) {
  if (!multitexture) return;
  GlExt::glActiveTextureARB(GLenum(GL_TEXTURE0_ARB + unit));
  GlExt::glClientActiveTextureARB(GLenum(GL_TEXTURE0_ARB + unit));
}

// Frame 0's buffer: made and filled at its first use, bound on every later one.
void BindStaticBuffer(uint32_t& name, const MeshVertex* data, int32_t count) {
  const bool fresh = name == 0;
  if (fresh) GlExt::glGenBuffersARB(1, &name);
  GlExt::glBindBufferARB(GL_ARRAY_BUFFER_ARB, name);
  if (fresh) GlExt::glBufferDataARB(GL_ARRAY_BUFFER_ARB, GLsizeiptrARB(count) * kStride, data, GL_STATIC_DRAW_ARB);
}

// A texture number's GL name: from the object set's table, else the sprite's; 0 for none.
uint32_t TextureName(const OpenGLLumivane& screen, int32_t index, const uint32_t* table, int32_t tableCount) {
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

}  // namespace

void Lumivane3D::DrawMesh(MeshObjectX& mesh, int32_t frameA, int32_t frameB, float weight, bool loop,
                          const uint32_t* table, int32_t tableCount) {
  const RendererGlScope gl;
  if (mesh.frames.count <= 0 || mesh.frames[0].stream.count <= 0 || mesh.frames[0].triangles.count <= 0) return;
  FramePick pick = PickFrames(frameA, frameB, weight, loop, mesh.frames.count);
  // A frame shorter than frame 0 (a model file can hold one) is drawn as frame 0.
  const int32_t corners0 = mesh.frames[0].triangles.count;
  if (mesh.frames[pick.a].triangles.count < corners0) pick.a = 0;
  if (mesh.frames[pick.b].triangles.count < corners0) pick.b = 0;
  const MeshFrame& reference = mesh.frames[pick.b];

  const float* M = ModelMatrix();
  const bool shadowMode = specialLightOn && specialLightMode == 3;
  {
    const Vec3 c = TransformPoint(M, reference.centre);
    const float r = reference.radius * LongestAxis(M);
    for (const FrustumPlane& p : frustumPlanes)
      if (p.a * c.x + p.b * c.y + p.c * c.z + p.d < -r) {
        if (!shadowMode) return;  // a shadow volume may still be seen
        break;
      }
  }
  OpenGLLumivane& s = *screen;
  glColor4f(1.0f, 1.0f, 1.0f, s.Alpha());
  GlSetCached(kCacheColorMaterial, true);

  const bool multitexture = MultitextureUsable();
  const int32_t mode = specialLightOn ? specialLightMode : 0;
  GLenum dot3 = 0;
  if (mode == 2) {
    mesh.ComputeNormals(true, false, false);
    CreateCelTexture(mesh, s.BgraReadback());
  } else if (mode == 3) {
    mesh.ComputeNormals(true, false, false);
    BuildEdgeAdjacency(mesh);
  } else if (mode == 1) {
    mesh.ComputeNormals(true, autoNormals == 2, true);
    dot3 = Dot3Token();
  }
  if (mesh.renderVertices.count == 0) mesh.BuildTriangles();
  const int32_t count = mesh.renderVertices.count;
  if (count <= 0 || mesh.frames[0].triangles.count < count) return;

  float inverse[16];
  Vec3 lightObject = specialLightPosition;
  if (mode != 0) {
    if (!InvertLevelMatrix(M, inverse)) CopyMatrix(M, inverse);
    lightObject = TransformPoint(inverse, specialLightPosition);
  }
  if (mode == 3) {
    glPushMatrix();
    glMultMatrixf(M);
    ComputeSilhouette(mesh, reference.triangles, lightObject);
    s.BindSpriteTexture(-1, -1, false, nullptr);
    DrawShadowVolume(mesh, reference.triangles, lightObject, true);
    glPopMatrix();
    return;  // colour material stays on
  }

  // Values of the effect light need a second texture unit; bump also the DOT3 combiner.
  int32_t lightValues = 0;
  if (mode == 2 && multitexture) lightValues = 2;
  if (mode == 1 && multitexture && dot3 != 0) lightValues = 1;

  // Frame 0 drawn as it is keeps its buffer object: filled once, nothing is copied again.
  // Vertices that change from draw to draw (tweened, offset, lit, or another frame) go to GL
  // as client arrays: refilling a buffer object on every draw measured slower than letting
  // the driver take the array itself (bench/mesh_bench.cpp).
  bool buffered = false;
  const MeshVertex* source;
  if (mode == 0 && pick.weight == 0.0f && textureOffset[0] == 0.0f && textureOffset[1] == 0.0f) {
    source = mesh.frames[pick.a].triangles.data;
    if (pick.a == 0 && BuffersUsable()) {
      BindStaticBuffer(mesh.staticBuffer, source, count);
      buffered = true;
    }
  } else {
    PrepareDrawnVertices(mesh.renderVertices, mesh.frames[pick.a].triangles, mesh.frames[pick.b].triangles,
                         pick.weight, textureOffset, lightValues, lightObject, mesh.celRowStep);
    source = mesh.renderVertices.data;
  }
  const char* base = buffered ? nullptr : reinterpret_cast<const char*>(source);
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(3, GL_FLOAT, kStride, base + 0);

  bool coordsOnUnit[2] = {false, false};
  auto coordinates = [&](int unit, int offset) {
    SelectUnit(multitexture, unit);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, kStride, base + offset);
    coordsOnUnit[unit] = true;
  };
  auto bindUnit = [&](int unit, uint32_t name) {
    SelectUnit(multitexture, unit);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, name);
  };
  const int32_t first = s.BoundSprite(), second = s.BoundSecondSprite();
  bool colours = false;
  if (lightValues == 0) {
    const uint32_t firstName = TextureName(s, first, table, tableCount);
    if (first >= 0 && firstName != 0) {
      const uint32_t secondName = TextureName(s, second, table, tableCount);
      if (second >= 0 && multitexture && secondName != 0) {
        bindUnit(1, secondName);
        coordinates(1, 24);
      }
      bindUnit(0, firstName);
      coordinates(0, 24);
    }
    if (mesh.hasVertexColours) {
      glEnableClientState(GL_COLOR_ARRAY);
      glColorPointer(4, GL_FLOAT, kStride, base + 76);
      colours = true;
    }
  } else if (lightValues == 1) {
    SelectUnit(true, 1);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    coordinates(1, 24);
    SelectUnit(true, 0);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE_ARB);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB_ARB, GLint(dot3));
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB_ARB, GL_PRIMARY_COLOR_ARB);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB_ARB, GL_SRC_COLOR);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_RGB_ARB, GL_TEXTURE);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_RGB_ARB, GL_SRC_COLOR);
    coordinates(0, 24);
    glEnableClientState(GL_COLOR_ARRAY);
    glColorPointer(3, GL_FLOAT, kStride, base + 32);
    colours = true;
  } else {
    bindUnit(1, mesh.celTexture);
    coordinates(1, 56);
    const uint32_t firstName = TextureName(s, first, table, tableCount);
    if (first >= 0 && firstName != 0) {
      bindUnit(0, firstName);
      coordinates(0, 24);
    } else {
      SelectUnit(true, 0);
    }
  }

  glPushMatrix();
  glMultMatrixf(M);
  const bool normals = lightsMask != 0 || sphereMapping != 0;
  if (normals) {
    glEnableClientState(GL_NORMAL_ARRAY);
    glNormalPointer(GL_FLOAT, kStride, base + 12);
  }
  if (sphereMapping) {
    glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
    glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
    GlSetCached(kCacheTextureGenS, true);
    GlSetCached(kCacheTextureGenT, true);
  }
  glDrawArrays(GL_TRIANGLES, 0, count);
  if (sphereMapping) {
    GlSetCached(kCacheTextureGenS, false);
    GlSetCached(kCacheTextureGenT, false);
  }
  glDisableClientState(GL_VERTEX_ARRAY);
  if (colours) glDisableClientState(GL_COLOR_ARRAY);
  if (normals) glDisableClientState(GL_NORMAL_ARRAY);
  for (int unit = 1; unit >= 0; --unit)
    if (coordsOnUnit[unit]) {
      SelectUnit(multitexture, unit);
      glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
  SelectUnit(multitexture, 0);
  if (buffered) GlExt::glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);

  if (mode == 2 && cullMode != 0) DrawCelOutline(mesh, reference, inverse, multitexture);

  if (multitexture) {
    SelectUnit(true, 1);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    SelectUnit(true, 0);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  }
  glPopMatrix();
  GlSetCached(kCacheColorMaterial, false);
  glColor4f(1.0f, 1.0f, 1.0f, s.Alpha());
}

void Lumivane3D::DrawCelOutline(MeshObjectX& mesh, const MeshFrame& reference, const float inverse[16],
                                bool multitexture) {
  // Reckoned in object units from the object-space eye distance, so a uniformly scaled
  // object keeps the same outline width on screen.
  const Vec3 eye = TransformPoint(inverse, cameraEye);
  const Vec3 d = {eye.x - reference.centre.x, eye.y - reference.centre.y, eye.z - reference.centre.z};
  const float d2 = d.x * d.x + d.y * d.y + d.z * d.z;
  const float distance = d2 > 1e-7f ? std::sqrt(d2) : 0.0f;
  float offset = fovTangent * distance * 0.003f;
  if (offset > 0.5f * reference.radius) return;
  if (offset < 1e-7f) offset = 1e-7f;
  const int32_t mode = cullMode;
  SetCullMode(-mode);
  const int32_t count = mesh.renderVertices.count;
  for (int32_t i = 0; i < count; ++i) {
    MeshVertex& v = mesh.renderVertices[i];
    v.position.x += v.normal.x * offset;
    v.position.y += v.normal.y * offset;
    v.position.z += v.normal.z * offset;
  }
  const char* base = reinterpret_cast<const char*>(mesh.renderVertices.data);
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(3, GL_FLOAT, kStride, base);
  if (multitexture) {
    SelectUnit(true, 1);
    glDisable(GL_TEXTURE_2D);
    SelectUnit(true, 0);
  }
  glDisable(GL_TEXTURE_2D);
  GlSetCached(kCacheLighting, false);
  GlSetCached(kCacheColorMaterial, true);
  glColor3f(0.0f, 0.0f, 0.0f);
  glDepthFunc(GL_LEQUAL);
  glDrawArrays(GL_TRIANGLES, 0, count);
  glDepthFunc(GL_LESS);
  glDisableClientState(GL_VERTEX_ARRAY);
  OpenGLLumivane& s = *screen;
  s.BindSpriteTexture(s.BoundSprite(), s.BoundSecondSprite(), s.BoundMipmapped(), nullptr);
  SetCullMode(-cullMode);
}

void Lumivane3D::DrawObject(int32_t slot, int32_t frameA, int32_t frameB, float weight, bool loop) {
  const RendererGlScope gl;
  if (slot < 0 || slot >= slots.count) return;
  ObjectSlot& s = slots[slot];
  if (!s.isObjectSet) {
    if (s.meshes.count > 0) DrawMesh(s.meshes[0], frameA, frameB, weight, loop, nullptr, 0);
    return;
  }
  for (int32_t i = 0; i < s.meshes.count; ++i) {
    MeshObjectX& mesh = s.meshes[i];
    if (s.textures.count > 0) {
      // Numbers past the set's textures (a set file can name them) bind nothing.
      const int32_t a = mesh.textureA < s.textures.count ? mesh.textureA : -1;
      const int32_t b = mesh.textureB < s.textures.count ? mesh.textureB : -1;
      screen->BindSpriteTexture(a, b, false, s.textures.data);
    } else {
      screen->BindSpriteTexture(-1, -1, false, nullptr);
    }
    DrawMesh(mesh, frameA, frameB, weight, loop, s.textures.data, s.textures.count);
  }
}

void Lumivane3D::SetCelRamp(const uint8_t* bytes, int32_t len) {
  const RendererGlScope gl;
  ReplaceCelRamp(bytes, len);
  for (int32_t i = 0; i < slots.count; ++i)
    for (int32_t m = 0; m < slots[i].meshes.count; ++m) {
      MeshObjectX& mesh = slots[i].meshes[m];
      if (mesh.celTexture != 0) {
        glDeleteTextures(1, &mesh.celTexture);
        mesh.celTexture = 0;
      }
    }
}
