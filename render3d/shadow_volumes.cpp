#include "render3d/shadow_volumes.h"

#include <GL/gl.h>

#include <cmath>

#include "frame/screen_object.h"

namespace {

int32_t TriangleCount(const MeshObjectX& mesh) {
  if (mesh.frames.count <= 0) return 0;
  return mesh.frames[0].triangles.count / 3;
}

bool SamePoint(const Vec3& a, const Vec3& b) {
  return std::fabs(a.x - b.x) < 1e-5f && std::fabs(a.y - b.y) < 1e-5f && std::fabs(a.z - b.z) < 1e-5f;
}

Vec3 Sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

void CornerAtInfinity(const Vec3& p, const Vec3& light) {
  glVertex4f(p.x - light.x, p.y - light.y, p.z - light.z, 0.0f);
}

void CornerAt(const Vec3& p) { glVertex3f(p.x, p.y, p.z); }

// The volume's faces run clockwise seen from outside, in object space; a modelview that
// mirrors (a negative determinant) turns them counter-clockwise on the screen.
GLenum VolumeFrontFace() {
  GLfloat m[16];
  glGetFloatv(GL_MODELVIEW_MATRIX, m);
  const double det = double(m[0]) * (double(m[5]) * m[10] - double(m[9]) * m[6]) -
                     double(m[4]) * (double(m[1]) * m[10] - double(m[9]) * m[2]) +
                     double(m[8]) * (double(m[1]) * m[6] - double(m[5]) * m[2]);
  return det < 0.0 ? GL_CCW : GL_CW;
}

}  // namespace

void BuildEdgeAdjacency(MeshObjectX& mesh) {
  if (mesh.edges.count > 0 || mesh.frames.count <= 0) return;
  const GrowableArray<MeshVertex>& corners = mesh.frames[0].triangles;
  const int32_t n = corners.count / 3;
  if (n <= 0) return;
  mesh.edges.SetCount(3 * n);
  for (int32_t k = 0; k < 3 * n; ++k) mesh.edges[k] = {-1, 0};
  // Corners at one point within the tolerance share the index of its first corner.
  GrowableArray<int32_t> canonical;
  canonical.SetCount(3 * n);
  for (int32_t i = 0; i < 3 * n; ++i) {
    int32_t j = 0;
    while (j < i && !SamePoint(corners[j].position, corners[i].position)) ++j;
    canonical[i] = j < i ? canonical[j] : i;
  }
  for (int32_t i = 0; i + 1 < n; ++i) {
    for (int32_t e = 0; e < 3; ++e) {
      if (mesh.edges[3 * i + e].neighbour != -1) continue;
      const int32_t a = canonical[3 * i + e], b = canonical[3 * i + (e + 1) % 3];
      for (int32_t l = i + 1; l < n; ++l)
        for (int32_t f = 0; f < 3; ++f) {
          const int32_t c = canonical[3 * l + f], d = canonical[3 * l + (f + 1) % 3];
          if ((a == c && b == d) || (a == d && b == c)) {
            mesh.edges[3 * i + e].neighbour = l;
            mesh.edges[3 * l + f].neighbour = i;
          }
        }
    }
  }
}

void ComputeSilhouette(MeshObjectX& mesh, const GrowableArray<MeshVertex>& corners, const Vec3& light) {
  int32_t n = TriangleCount(mesh);
  if (corners.count / 3 < n) n = corners.count / 3;
  mesh.litTriangles.SetCount(n);
  for (int32_t t = 0; t < n; ++t) {
    const Vec3& a = corners[3 * t].position;
    const Vec3& b = corners[3 * t + 1].position;
    const Vec3& c = corners[3 * t + 2].position;
    const Vec3 u = Sub(a, b), v = Sub(c, b);
    const Vec3 m = {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
    const float third = 0.33333334f;
    const Vec3 centroid = {(a.x + b.x + c.x) * third, (a.y + b.y + c.y) * third, (a.z + b.z + c.z) * third};
    const Vec3 toLight = Sub(light, centroid);
    mesh.litTriangles[t] = m.x * toLight.x + m.y * toLight.y + m.z * toLight.z >= 0.0f ? 1 : 0;
  }
  // Edges beyond the lit flags (a frame shorter than frame 0) are no silhouette.
  for (int32_t k = 0; k < mesh.edges.count; ++k) {
    const int32_t t = k / 3;
    const int32_t across = mesh.edges[k].neighbour;
    const bool lit = t < n && mesh.litTriangles[t] != 0;
    const bool openSide = across < 0 || across >= n || mesh.litTriangles[across] == 0;
    mesh.edges[k].silhouette = lit && openSide ? 1 : 0;
  }
}

void DrawShadowVolume(MeshObjectX& mesh, const GrowableArray<MeshVertex>& corners, const Vec3& light, bool caps) {
  int32_t n = mesh.litTriangles.count;
  if (corners.count / 3 < n) n = corners.count / 3;
  GlSetCached(kCacheCullFace, false);
  glDisable(GL_TEXTURE_2D);
  GlSetCached(kCacheLighting, false);
  glDepthFunc(GL_LESS);
  // Front and back must mean outside and inside of the volume, whatever winding the program's
  // cull mode chose; its own winding comes back afterwards.
  GLint programFront = GL_CCW;
  glGetIntegerv(GL_FRONT_FACE, &programFront);
  glFrontFace(VolumeFrontFace());
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 0) {
      GlSetCached(kCacheCullFace, true);
      glStencilFunc(GL_ALWAYS, 0, 0xFFFFFFFFu);
      glStencilOp(GL_KEEP, GL_KEEP, GL_INCR);
      glCullFace(GL_BACK);
    } else {
      glStencilOp(GL_KEEP, GL_KEEP, GL_DECR);
      glCullFace(GL_FRONT);
    }
    glBegin(GL_QUADS);
    for (int32_t t = 0; t < n; ++t) {
      if (mesh.litTriangles[t] == 0) continue;
      for (int32_t e = 0; e < 3; ++e) {
        if (3 * t + e >= mesh.edges.count || mesh.edges[3 * t + e].silhouette == 0) continue;
        const Vec3& p = corners[3 * t + e].position;
        const Vec3& q = corners[3 * t + (e + 1) % 3].position;
        CornerAt(q);
        CornerAt(p);
        CornerAtInfinity(p, light);
        CornerAtInfinity(q, light);
      }
    }
    glEnd();
    if (!caps) continue;
    glBegin(GL_TRIANGLES);
    for (int32_t t = 0; t < n; ++t)
      for (int32_t c = 0; c < 3; ++c) {
        const Vec3& p = corners[3 * t + c].position;
        if (mesh.litTriangles[t]) {
          CornerAt(p);
        } else {
          CornerAtInfinity(p, light);
        }
      }
    glEnd();
  }
  glFrontFace(GLenum(programFront));
}
