#include "render3d/shadow_volumes.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <utility>

#include "frame/drawing_layer.h"
#include "frame/screen_object.h"
#include "render3d/index_table.h"
#include "render3d/mesh_normals.h"

namespace {

int32_t TriangleCount(const MeshObjectX& mesh) {
  if (mesh.frames.count <= 0) return 0;
  return mesh.frames[0].triangles.count / 3;
}

bool SamePoint(const Vec3& a, const Vec3& b) {
  return std::fabs(a.x - b.x) < 1e-5f && std::fabs(a.y - b.y) < 1e-5f && std::fabs(a.z - b.z) < 1e-5f;
}

Vec3 Sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

// Cells of 2^-12 units, about 24 times the tolerance, placed so that whole and round
// coordinates sit mid-cell. A point's partners lie in its own cell or, when it is within
// 5% of a side, also in the one beyond that side, on each axis. Clamped far out, where
// only equal coordinates match anyway.
constexpr double kCellsPerUnit = 4096.0;
constexpr double kCellLimit = 1152921504606846976.0;  // 2^60

struct CellSpan {
  int64_t home, side;  // side == home: none needed
};

CellSpan CellsOf(float v) {
  const double s = std::clamp(double(v) * kCellsPerUnit + 0.5, -kCellLimit, kCellLimit);
  const double home = std::floor(s), within = s - home;
  const int64_t cell = int64_t(home);
  return {cell, within < 0.05 ? cell - 1 : within > 0.95 ? cell + 1 : cell};
}

uint64_t CellKey(int64_t x, int64_t y, int64_t z) {
  uint64_t k = uint64_t(x) * 0x9E3779B97F4A7C15u;
  k = (k ^ (k >> 29) ^ uint64_t(y)) * 0xBF58476D1CE4E5B9u;
  return (k ^ (k >> 31) ^ uint64_t(z)) * 0x94D049BB133111EBu;
}

// vertexOf[i] for the first count corners: the vertex of the first earlier corner within
// the tolerance, or a new one; gives the number of vertices. Vertices stand for the
// canonical corners, numbered as they first appear. The cells hold one record per distinct
// position, oldest first; a corner at a position already held takes its vertex.
int32_t CornerVertices(const GrowableArray<MeshVertex>& corners, int32_t count, GrowableArray<int32_t>& vertexOf) {
  struct Held {
    Vec3 position;
    int32_t corner, vertex, next;
  };
  struct Chain {
    int32_t first, last;
  };
  IndexTable chainOf;
  GrowableArray<Chain> chains;
  GrowableArray<Held> held;
  chains.Reserve(count);
  held.Reserve(count);
  int32_t vertices = 0;
  for (int32_t i = 0; i < count; ++i) {
    const Vec3& p = corners[i].position;
    // A corner with a coordinate that is not finite is within the tolerance of nothing.
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
      vertexOf[i] = vertices++;
      continue;
    }
    const CellSpan cx = CellsOf(p.x), cy = CellsOf(p.y), cz = CellsOf(p.z);
    const uint64_t homeKey = CellKey(cx.home, cy.home, cz.home);
    const int32_t home = chainOf.Find(homeKey);
    int32_t same = -1;
    for (int32_t h = home < 0 ? -1 : chains[home].first; h >= 0 && same < 0; h = held[h].next) {
      const Vec3& q = held[h].position;
      if (q.x == p.x && q.y == p.y && q.z == p.z) same = h;
    }
    if (same >= 0) {
      vertexOf[i] = held[same].vertex;
      continue;
    }
    int32_t earliest = i, vertex = -1;
    for (int c = 0; c < 8; ++c) {
      if (((c & 1) && cx.side == cx.home) || ((c & 2) && cy.side == cy.home) || ((c & 4) && cz.side == cz.home))
        continue;
      const int32_t chain = c == 0 ? home : chainOf.Find(CellKey(c & 1 ? cx.side : cx.home, c & 2 ? cy.side : cy.home,
                                                                 c & 4 ? cz.side : cz.home));
      if (chain < 0) continue;
      for (int32_t h = chains[chain].first; h >= 0 && held[h].corner < earliest; h = held[h].next)
        if (SamePoint(held[h].position, p)) {
          earliest = held[h].corner;
          vertex = held[h].vertex;
        }
    }
    vertexOf[i] = vertex >= 0 ? vertex : vertices++;
    const int32_t h = held.count;
    held.Append({p, i, vertexOf[i], -1});
    if (home < 0) {
      chainOf.Insert(homeKey, chains.count);
      chains.Append({h, h});
    } else {
      held[chains[home].last].next = h;
      chains[home].last = h;
    }
  }
  return vertices;
}

VolumeCorner At(const Vec3& p) { return {p.x, p.y, p.z, 1.0f}; }
VolumeCorner AtInfinity(const Vec3& p, const Vec3& light) { return {p.x - light.x, p.y - light.y, p.z - light.z, 0.0f}; }

// The corners of the last volume drawn, kept so that every draw after the largest allocates
// nothing: the silhouette quads first, then the caps.
GrowableArray<VolumeCorner> VolumeCorners;

// The volume's faces run clockwise seen from outside, in object space; a modelview that
// mirrors (a negative determinant) turns them counter-clockwise on the screen.
FaceWinding VolumeFrontFace(const float m[16]) {
  const double det = double(m[0]) * (double(m[5]) * m[10] - double(m[9]) * m[6]) -
                     double(m[4]) * (double(m[1]) * m[10] - double(m[9]) * m[2]) +
                     double(m[8]) * (double(m[1]) * m[6] - double(m[5]) * m[2]);
  return det < 0.0 ? kWindingCounterClockwise : kWindingClockwise;
}

}  // namespace

void BuildEdgeAdjacency(MeshObjectX& mesh) {
  if (mesh.edges.count > 0 || mesh.frames.count <= 0) return;
  const GrowableArray<MeshVertex>& corners = mesh.frames[0].triangles;
  const int32_t n = corners.count / 3;
  if (n <= 0) return;
  mesh.edges.SetCount(3 * n);
  for (int32_t k = 0; k < 3 * n; ++k) mesh.edges[k] = {-1, 0};
  GrowableArray<int32_t> vertexOf;
  vertexOf.SetCount(3 * n);
  const int32_t vertices = CornerVertices(corners, 3 * n, vertexOf);

  // Edges with the same two vertices, in either direction, form a group. The edges of its
  // first triangle point at its last triangle, all others back at the first: what matching
  // each edge with every edge of every later triangle, keeping the last match, comes to.
  // The edges are bucketed by their lower vertex, in order; within a bucket the higher
  // vertex tells the groups apart.
  GrowableArray<int32_t> start, fill, byLower, upper, seen, first, last;
  start.SetCount(vertices + 1);
  for (int32_t v = 0; v <= vertices; ++v) start[v] = 0;
  auto ends = [&vertexOf](int32_t k) {
    const int32_t a = vertexOf[k], b = vertexOf[k - k % 3 + (k % 3 + 1) % 3];
    return a < b ? std::pair{a, b} : std::pair{b, a};
  };
  for (int32_t k = 0; k < 3 * n; ++k) ++start[ends(k).first + 1];
  for (int32_t v = 0; v < vertices; ++v) start[v + 1] += start[v];
  fill.SetCount(vertices);
  byLower.SetCount(3 * n);
  upper.SetCount(3 * n);
  for (int32_t v = 0; v < vertices; ++v) fill[v] = start[v];
  for (int32_t k = 0; k < 3 * n; ++k) {
    const auto [a, b] = ends(k);
    byLower[fill[a]] = k;
    upper[fill[a]++] = b;
  }
  // seen[b]: the last bucket that met b as its higher vertex.
  seen.SetCount(vertices);
  first.SetCount(vertices);
  last.SetCount(vertices);
  for (int32_t v = 0; v < vertices; ++v) seen[v] = -1;
  for (int32_t a = 0; a < vertices; ++a) {
    for (int32_t at = start[a]; at < start[a + 1]; ++at) {
      const int32_t b = upper[at];
      if (seen[b] != a) {
        seen[b] = a;
        first[b] = byLower[at] / 3;
      }
      last[b] = byLower[at] / 3;
    }
    for (int32_t at = start[a]; at < start[a + 1]; ++at) {
      const int32_t k = byLower[at], b = upper[at];
      if (k / 3 != first[b])
        mesh.edges[k].neighbour = first[b];
      else if (last[b] != first[b])
        mesh.edges[k].neighbour = last[b];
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

namespace {

// The middle of the box around the lit triangles' corners and the farthest corner from it;
// a radius of -1 for a corner that is not finite, which no test can place.
VolumeBounds LitBounds(const MeshObjectX& mesh, const GrowableArray<MeshVertex>& corners, int32_t n) {
  double lo[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, hi[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  for (int32_t t = 0; t < n; ++t) {
    if (mesh.litTriangles[t] == 0) continue;
    for (int32_t c = 0; c < 3; ++c) {
      const Vec3& p = corners[3 * t + c].position;
      const double v[3] = {p.x, p.y, p.z};
      for (int k = 0; k < 3; ++k) {
        if (!std::isfinite(v[k])) return {{0.0f, 0.0f, 0.0f}, -1.0f};
        lo[k] = std::min(lo[k], v[k]);
        hi[k] = std::max(hi[k], v[k]);
      }
    }
  }
  if (lo[0] > hi[0]) return {};
  const Vec3 centre = {float((lo[0] + hi[0]) / 2), float((lo[1] + hi[1]) / 2), float((lo[2] + hi[2]) / 2)};
  double farthest = 0.0;
  for (int32_t t = 0; t < n; ++t) {
    if (mesh.litTriangles[t] == 0) continue;
    for (int32_t c = 0; c < 3; ++c) {
      const Vec3& p = corners[3 * t + c].position;
      const double dx = double(p.x) - centre.x, dy = double(p.y) - centre.y, dz = double(p.z) - centre.z;
      farthest = std::max(farthest, dx * dx + dy * dy + dz * dz);
    }
  }
  return {centre, float(std::sqrt(farthest) * (1.0 + 1e-6))};
}

bool InvertMatrix(const double m[16], double out[16]) {
  double a[4][8];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      a[r][c] = m[c * 4 + r];
      a[r][c + 4] = r == c ? 1.0 : 0.0;
    }
  for (int c = 0; c < 4; ++c) {
    int pivot = c;
    for (int r = c + 1; r < 4; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
    if (!(std::fabs(a[pivot][c]) > 1e-300)) return false;
    for (int k = 0; k < 8; ++k) std::swap(a[c][k], a[pivot][k]);
    const double p = a[c][c];
    for (int k = 0; k < 8; ++k) a[c][k] /= p;
    for (int r = 0; r < 4; ++r) {
      if (r == c) continue;
      const double f = a[r][c];
      for (int k = 0; k < 8; ++k) a[r][k] -= f * a[c][k];
    }
  }
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out[c * 4 + r] = a[r][c + 4];
  return true;
}

// Counted in front of what a pixel shows, the count starts at the near plane: it holds
// wherever the near plane's rectangle lies outside the volume. The rectangle reaches into the
// volume only where a segment from the light to the rectangle passes the lit triangles, so a
// sphere around them wholly outside a face of the pyramid of the light and the rectangle
// leaves the rectangle clear. Object space, under the GL matrices in force (modelview given);
// true when in doubt.
bool NearPlaneMayMeetVolume(const VolumeBounds& bounds, const Vec3& light, const float modelview[16]) {
  if (!(bounds.radius >= 0.0f)) return true;
  float projection[16];
  ReadProjection(projection);
  double clip[16], object[16];
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) {
      double sum = 0.0;
      for (int k = 0; k < 4; ++k) sum += double(projection[k * 4 + r]) * modelview[c * 4 + k];
      clip[c * 4 + r] = sum;
    }
  if (!InvertMatrix(clip, object)) return true;
  // The rectangle's corners in turn round it, then the light.
  double corner[5][3];
  static const double kNdc[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  for (int i = 0; i < 4; ++i) {
    double p[4];
    for (int r = 0; r < 4; ++r)
      p[r] = object[r] * kNdc[i][0] + object[4 + r] * kNdc[i][1] - object[8 + r] + object[12 + r];
    if (!(std::fabs(p[3]) > 1e-300)) return true;
    for (int k = 0; k < 3; ++k) corner[i][k] = p[k] / p[3];
  }
  corner[4][0] = light.x, corner[4][1] = light.y, corner[4][2] = light.z;
  double inside[3] = {0, 0, 0}, size = 0.0;
  for (const auto& p : corner)
    for (int k = 0; k < 3; ++k) inside[k] += p[k] / 5;
  for (const auto& p : corner)
    size = std::max(size, std::fabs(p[0] - inside[0]) + std::fabs(p[1] - inside[1]) + std::fabs(p[2] - inside[2]));
  if (!std::isfinite(size) || size <= 0.0) return true;
  // The rectangle's face, then one face through the light and each of its sides.
  static const int kFaces[5][3] = {{0, 1, 2}, {4, 0, 1}, {4, 1, 2}, {4, 2, 3}, {4, 3, 0}};
  const double centre[3] = {bounds.centre.x, bounds.centre.y, bounds.centre.z};
  for (const auto& f : kFaces) {
    const double* a = corner[f[0]];
    const double u[3] = {corner[f[1]][0] - a[0], corner[f[1]][1] - a[1], corner[f[1]][2] - a[2]};
    const double v[3] = {corner[f[2]][0] - a[0], corner[f[2]][1] - a[1], corner[f[2]][2] - a[2]};
    double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (!(length > 0.0)) return true;
    for (double& x : n) x /= length;
    auto distance = [&](const double* p) { return n[0] * (p[0] - a[0]) + n[1] * (p[1] - a[1]) + n[2] * (p[2] - a[2]); };
    const double toInside = distance(inside);
    // A light (nearly) in the near plane leaves no pyramid to place the sphere by.
    if (std::fabs(toInside) < 1e-6 * size) return true;
    const double d = toInside > 0.0 ? distance(centre) : -distance(centre);
    if (d < -(double(bounds.radius) + 1e-6 * size)) return false;
  }
  return true;
}

// The volume's corners into out: the quad of each silhouette edge of a lit triangle, then the
// caps: each lit triangle where it is and again at infinity, wound the other way. The lit
// triangles alone thus close the volume, whether the mesh is closed or not; for a closed mesh
// the far cap covers what its unlit triangles at infinity would. False when they are more
// than GL can be handed in one go. bounds gets a sphere around the lit triangles.
bool BuildVolumeCorners(const MeshObjectX& mesh, const GrowableArray<MeshVertex>& corners, const Vec3& light, bool caps,
                        GrowableArray<VolumeCorner>& out, int32_t& quadCorners, int32_t& capCorners,
                        VolumeBounds& bounds) {
  int32_t n = mesh.litTriangles.count;
  if (corners.count / 3 < n) n = corners.count / 3;
  int32_t quads = 0, lit = 0;
  for (int32_t t = 0; t < n; ++t) {
    if (mesh.litTriangles[t] == 0) continue;
    ++lit;
    for (int32_t e = 0; e < 3; ++e) quads += 3 * t + e < mesh.edges.count && mesh.edges[3 * t + e].silhouette != 0;
  }
  const int64_t quadTotal = 4 * int64_t(quads), capTotal = caps ? 6 * int64_t(lit) : 0;
  if (quadTotal + capTotal > INT32_MAX) return false;
  quadCorners = int32_t(quadTotal);
  capCorners = int32_t(capTotal);
  out.SetCount(quadCorners + capCorners);
  VolumeCorner* at = out.data;
  for (int32_t t = 0; t < n && quads > 0; ++t) {
    if (mesh.litTriangles[t] == 0) continue;
    for (int32_t e = 0; e < 3; ++e) {
      if (3 * t + e >= mesh.edges.count || mesh.edges[3 * t + e].silhouette == 0) continue;
      const Vec3& p = corners[3 * t + e].position;
      const Vec3& q = corners[3 * t + (e + 1) % 3].position;
      *at++ = At(q);
      *at++ = At(p);
      *at++ = AtInfinity(p, light);
      *at++ = AtInfinity(q, light);
    }
  }
  for (int32_t t = 0; t < n && caps; ++t) {
    if (mesh.litTriangles[t] == 0) continue;
    for (int32_t c = 0; c < 3; ++c) *at++ = At(corners[3 * t + c].position);
    for (int32_t c = 2; c >= 0; --c) *at++ = AtInfinity(corners[3 * t + c].position, light);
  }
  bounds = LitBounds(mesh, corners, n);
  return true;
}

// The two passes over corners at where (in memory, or at an offset into the bound buffer).
// While the near plane lies clear of the volume, each pixel counts the faces in front of what
// it shows, front faces up, then back faces down, as the volumes were always counted. Once
// the near plane may reach into it, the closed volume is counted behind what the pixel shows
// instead, with depths clamped so that the far plane clips none of it: back faces up, then
// front faces down. Either way a pixel ends at the number of volumes around what it shows.
// Without caps, or without depth clamping, the count is always taken in front.
void DrawVolumePasses(const VolumeCorner* where, int32_t quadCorners, int32_t capCorners, const VolumeBounds& bounds,
                      const Vec3& light) {
  float modelview[16];
  ReadModelview(modelview);
  const bool behind = capCorners > 0 && DepthClampListed() && NearPlaneMayMeetVolume(bounds, light, modelview);
  GlSetCached(kCacheCullFace, false);
  EnableSelectedTexture(false);
  GlSetCached(kCacheLighting, false);
  SetDepthTestFunction(kTestLess);
  if (behind) SetDepthClamp(true);
  // Front and back must mean outside and inside of the volume, whatever winding the program's
  // cull mode chose; its own winding comes back afterwards.
  const FaceWinding programFront = FrontFaceWinding();
  SetFrontFace(VolumeFrontFace(modelview));
  EnableVertexArray(true);
  SetVertexArray(4, sizeof(VolumeCorner), where);
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 0) {
      GlSetCached(kCacheCullFace, true);
      SetStencilTest(kTestAlways, 0, 0xFFFFFFFFu);
    }
    // Counting up first: a count never goes below 0 before it is done.
    const StencilAction count = pass == 0 ? kStencilIncrement : kStencilDecrement;
    if (behind) {
      SetStencilActions(kStencilKeep, count, kStencilKeep);
      SetCulledFace(pass == 0 ? kFaceFront : kFaceBack);
    } else {
      SetStencilActions(kStencilKeep, kStencilKeep, count);
      SetCulledFace(pass == 0 ? kFaceBack : kFaceFront);
    }
    if (quadCorners > 0) DrawArrays(kPrimQuads, 0, int32_t(quadCorners));
    if (capCorners > 0) DrawArrays(kPrimTriangles, int32_t(quadCorners), int32_t(capCorners));
  }
  EnableVertexArray(false);
  SetFrontFace(programFront);
  if (!behind) return;
  SetDepthClamp(false);
  // Points, lines and billboards drawn later in the pass meet the stencil state either way of
  // counting leaves behind: decrementing where the depth test passes, front faces culled.
  SetStencilActions(kStencilKeep, kStencilKeep, kStencilDecrement);
  SetCulledFace(kFaceFront);
}

}  // namespace

void DrawShadowVolume(MeshObjectX& mesh, const GrowableArray<MeshVertex>& corners, const Vec3& light, bool caps) {
  int32_t quadCorners = 0, capCorners = 0;
  VolumeBounds bounds;
  if (!BuildVolumeCorners(mesh, corners, light, caps, VolumeCorners, quadCorners, capCorners, bounds)) return;
  DrawVolumePasses(VolumeCorners.data, quadCorners, capCorners, bounds, light);
}

void DrawStoredShadowVolume(MeshObjectX& mesh, int32_t frame, const GrowableArray<MeshVertex>& corners,
                            const Vec3& light) {
  const StoredVolume* v = FindStoredVolume(mesh.volumeKey, frame, corners.count, light);
  if (!v) {
    ComputeSilhouette(mesh, corners, light);
    int32_t quadCorners = 0, capCorners = 0;
    VolumeBounds bounds;
    if (!BuildVolumeCorners(mesh, corners, light, true, VolumeCorners, quadCorners, capCorners, bounds)) return;
    v = KeepVolume(mesh.volumeKey, frame, corners.count, light, VolumeCorners, quadCorners, capCorners, bounds);
    if (!v) {
      DrawVolumePasses(VolumeCorners.data, quadCorners, capCorners, bounds, light);
      return;
    }
  }
  if (v->buffer == 0) {
    DrawVolumePasses(v->corners.data, v->quadCorners, v->capCorners, v->bounds, light);
    return;
  }
  BindArrayBuffer(v->buffer);
  DrawVolumePasses(nullptr, v->quadCorners, v->capCorners, v->bounds, light);
  BindArrayBuffer(0);
}
