#include "render3d/collision_queries.h"

#include <cmath>
#include <utility>

#include "render3d/intersections.h"
#include "render3d/mesh_normals.h"
#include "render3d/object_slots.h"
#include "render3d/transform_stack.h"

int32_t LastHitVertex = -1;

int32_t LastHitFace() { return LastHitVertex / 3; }

namespace {

// Largest eigenvalue of a symmetric 3 x 3 matrix (row-major), by the trigonometric form.
double LargestSymmetricEigenvalue(const double s[9]) {
  double p1 = s[1] * s[1] + s[2] * s[2] + s[5] * s[5];
  double q = (s[0] + s[4] + s[8]) / 3.0;
  if (p1 == 0.0) return std::fmax(s[0], std::fmax(s[4], s[8]));
  double p2 = (s[0] - q) * (s[0] - q) + (s[4] - q) * (s[4] - q) + (s[8] - q) * (s[8] - q) + 2.0 * p1;
  double p = std::sqrt(p2 / 6.0);
  double b[9];
  for (int i = 0; i < 9; ++i) b[i] = (s[i] - (i % 4 == 0 ? q : 0.0)) / p;
  double det = b[0] * (b[4] * b[8] - b[5] * b[7]) - b[1] * (b[3] * b[8] - b[5] * b[6]) + b[2] * (b[3] * b[7] - b[4] * b[6]);
  double r = std::fmax(-1.0, std::fmin(1.0, det / 2.0));
  return q + 2.0 * p * std::cos(std::acos(r) / 3.0);
}

// The frame, when it exists and holds at least one triangle.
const MeshFrame* UsableFrame(const MeshObject& mesh, uint32_t frame) {
  if (frame >= uint32_t(mesh.frames.count)) return nullptr;
  const MeshFrame& f = mesh.frames[int32_t(frame)];
  return f.triangles.count >= 3 ? &f : nullptr;
}

void TriangleAt(const MeshFrame& f, int32_t k, Vec3 out[3]) {
  for (int i = 0; i < 3; ++i) out[i] = f.triangles[3 * k + i].position;
}

Vec3 Minus(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float Length(const Vec3& a) { return std::sqrt(Dot(a, a)); }

// Keeps the nearest hit ahead and the nearest behind; 0 is no hit, and earlier ones win ties.
void Combine(float d, float& best, float& back, int32_t index, int32_t& bestIndex, int32_t& backIndex) {
  if (d > 0.0f && (best == 0.0f || d < best)) {
    best = d;
    bestIndex = index;
  } else if (d < 0.0f && (back == 0.0f || d > back)) {
    back = d;
    backIndex = index;
  }
}

bool Orthogonal(const Vec3& a, const Vec3& b) {
  double d = double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z;
  return d * d <= 1e-10 * double(Dot(a, a)) * double(Dot(b, b));
}

Vec3 ToWorld(const float m[16], const Vec3& p) {
  return {float(double(m[0]) * p.x + double(m[4]) * p.y + double(m[8]) * p.z + m[12]),
          float(double(m[1]) * p.x + double(m[5]) * p.y + double(m[9]) * p.z + m[13]),
          float(double(m[2]) * p.x + double(m[6]) * p.y + double(m[10]) * p.z + m[14])};
}

// Triangle k of the frame where a query tests it: as stored, or moved into world space.
void PlacedTriangle(const MeshFrame& f, int32_t k, const float level[16], bool world, Vec3 out[3]) {
  TriangleAt(f, k, out);
  if (world)
    for (int i = 0; i < 3; ++i) out[i] = ToWorld(level, out[i]);
}

// Solves the n x n system g q = b (row-major, n <= 3) by elimination with row swaps; false
// when it is singular.
bool SolveSmall(int n, double g[9], double b[3], double q[3]) {
  for (int i = 0; i < n; ++i) {
    int pivot = i;
    for (int j = i + 1; j < n; ++j)
      if (std::fabs(g[3 * j + i]) > std::fabs(g[3 * pivot + i])) pivot = j;
    if (g[3 * pivot + i] == 0.0) return false;
    for (int c = 0; c < n; ++c) std::swap(g[3 * i + c], g[3 * pivot + c]);
    std::swap(b[i], b[pivot]);
    for (int j = i + 1; j < n; ++j) {
      double f = g[3 * j + i] / g[3 * i + i];
      for (int c = i; c < n; ++c) g[3 * j + c] -= f * g[3 * i + c];
      b[j] -= f * b[i];
    }
  }
  for (int i = n - 1; i >= 0; --i) {
    double v = b[i];
    for (int c = i + 1; c < n; ++c) v -= g[3 * i + c] * q[c];
    q[i] = v / g[3 * i + i];
  }
  return true;
}

// Squared world distance from p to the level's image of the box |q| <= h about the level's
// origin, a parallelepiped. The nearest point of the box has every coordinate at -h, at +h or
// free; for each of the 27 such choices the free ones solve the normal equations, and the
// least distance over the choices that stay inside the box is the answer.
double SquaredDistanceToPlacedBox(const float m[16], const Vec3& p, const double h[3]) {
  double l[9];  // the block, row-major
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) l[3 * r + c] = m[4 * c + r];
  const double d[3] = {double(p.x) - m[12], double(p.y) - m[13], double(p.z) - m[14]};
  double best = INFINITY;
  for (int choice = 0; choice < 27; ++choice) {
    int state[3] = {choice % 3, choice / 3 % 3, choice / 9};  // 0 free, 1 at -h, 2 at +h
    double q[3];
    int freeAxes[3], n = 0;
    for (int i = 0; i < 3; ++i) {
      q[i] = state[i] == 1 ? -h[i] : h[i];
      if (state[i] == 0) freeAxes[n++] = i;
    }
    // The rest of the way to p once the fixed coordinates are placed.
    double rest[3];
    for (int r = 0; r < 3; ++r) {
      rest[r] = d[r];
      for (int c = 0; c < 3; ++c)
        if (state[c] != 0) rest[r] -= l[3 * r + c] * q[c];
    }
    double g[9], b[3], x[3];
    for (int i = 0; i < n; ++i) {
      b[i] = 0.0;
      for (int r = 0; r < 3; ++r) b[i] += l[3 * r + freeAxes[i]] * rest[r];
      for (int j = 0; j < n; ++j) {
        g[3 * i + j] = 0.0;
        for (int r = 0; r < 3; ++r) g[3 * i + j] += l[3 * r + freeAxes[i]] * l[3 * r + freeAxes[j]];
      }
    }
    if (n > 0 && !SolveSmall(n, g, b, x)) continue;
    bool inside = true;
    for (int i = 0; i < n; ++i) {
      q[freeAxes[i]] = x[i];
      inside = inside && std::fabs(x[i]) <= h[freeAxes[i]];
    }
    if (!inside) continue;
    double s = 0.0;
    for (int r = 0; r < 3; ++r) {
      double e = d[r] - (l[3 * r] * q[0] + l[3 * r + 1] * q[1] + l[3 * r + 2] * q[2]);
      s += e * e;
    }
    best = std::fmin(best, s);
  }
  return best;
}

}  // namespace

LevelInverse::LevelInverse(const float m[16]) {
  // Row-major copy of the upper block: element (r, c) is m[4c + r].
  double l[9];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) l[3 * r + c] = m[4 * c + r];
  t[0] = m[12];
  t[1] = m[13];
  t[2] = m[14];
  double c0 = l[4] * l[8] - l[5] * l[7], c1 = l[5] * l[6] - l[3] * l[8], c2 = l[3] * l[7] - l[4] * l[6];
  double det = l[0] * c0 + l[1] * c1 + l[2] * c2;
  if (!std::isfinite(det) || det == 0.0) return;
  a[0] = c0 / det;
  a[1] = (l[2] * l[7] - l[1] * l[8]) / det;
  a[2] = (l[1] * l[5] - l[2] * l[4]) / det;
  a[3] = c1 / det;
  a[4] = (l[0] * l[8] - l[2] * l[6]) / det;
  a[5] = (l[2] * l[3] - l[0] * l[5]) / det;
  a[6] = c2 / det;
  a[7] = (l[1] * l[6] - l[0] * l[7]) / det;
  a[8] = (l[0] * l[4] - l[1] * l[3]) / det;
  double s[9], g[9];  // a transposed times a, and the block's own columns' products
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      s[3 * r + c] = a[r] * a[c] + a[3 + r] * a[3 + c] + a[6 + r] * a[6 + c];
      g[3 * r + c] = l[r] * l[c] + l[3 + r] * l[3 + c] + l[6 + r] * l[6 + c];
    }
  stretch = std::sqrt(std::fmax(0.0, LargestSymmetricEigenvalue(s)));
  worldStretch = std::sqrt(std::fmax(0.0, LargestSymmetricEigenvalue(g)));
  valid = std::isfinite(stretch) && std::isfinite(worldStretch);
  // Columns of one length at right angles, to what single-precision levels keep of a turn.
  const double mean = (g[0] + g[4] + g[8]) / 3.0, tolerance = 1e-5 * mean;
  similar = std::fabs(g[0] - mean) <= tolerance && std::fabs(g[4] - mean) <= tolerance &&
            std::fabs(g[8] - mean) <= tolerance && std::fabs(g[1]) <= tolerance && std::fabs(g[2]) <= tolerance &&
            std::fabs(g[5]) <= tolerance;
}

Vec3 LevelInverse::Direction(const Vec3& v) const {
  return {float(a[0] * v.x + a[1] * v.y + a[2] * v.z), float(a[3] * v.x + a[4] * v.y + a[5] * v.z),
          float(a[6] * v.x + a[7] * v.y + a[8] * v.z)};
}

Vec3 LevelInverse::Point(const Vec3& p) const {
  double x = p.x - t[0], y = p.y - t[1], z = p.z - t[2];
  return {float(a[0] * x + a[1] * y + a[2] * z), float(a[3] * x + a[4] * y + a[5] * z),
          float(a[6] * x + a[7] * y + a[8] * z)};
}

bool MeshHitsBoxAt(const float level[16], const MeshObject& mesh, uint32_t frame, const Vec3& centre, const Vec3& a1,
                   const Vec3& a2, const Vec3& a3) {
  LastHitVertex = -1;
  const MeshFrame* f = UsableFrame(mesh, frame);
  LevelInverse inverse(level);
  if (!f || !inverse.valid) return false;
  Vec3 c = inverse.Point(centre);
  Vec3 b1 = inverse.Direction(a1), b2 = inverse.Direction(a2), b3 = inverse.Direction(a3);
  // The box lies within the sum of its half-axis lengths of its centre, whatever their angles.
  float reach = Length(b1) + Length(b2) + Length(b3) + f->radius;
  Vec3 w = Minus(c, f->centre);
  if (Dot(w, w) > reach * reach) return false;
  // Under a turned non-uniform scale the box's image is a slanted parallelepiped, whose face
  // normals are not its axes; the separating-axis test then runs in world space instead.
  bool square = Orthogonal(b1, b2) && Orthogonal(b1, b3) && Orthogonal(b2, b3);
  int32_t n = f->triangles.count / 3;
  for (int32_t k = 0; k < n; ++k) {
    Vec3 t[3];
    TriangleAt(*f, k, t);
    bool hit = square ? BoxHitsTriangle(c, b1, b2, b3, t[0], t[1], t[2])
                      : BoxHitsTriangle(centre, a1, a2, a3, ToWorld(level, t[0]), ToWorld(level, t[1]),
                                        ToWorld(level, t[2]));
    if (hit) {
      LastHitVertex = 3 * k;
      return true;
    }
  }
  return false;
}

bool MeshHitsSphereAt(const float level[16], const MeshObject& mesh, uint32_t frame, float radius, float x, float y,
                      float z) {
  LastHitVertex = -1;
  const MeshFrame* f = UsableFrame(mesh, frame);
  LevelInverse inverse(level);
  if (!f || !inverse.valid) return false;
  Vec3 c = inverse.Point({x, y, z});
  // In object space the sphere lies within radius x stretch of c, whatever the level.
  float reach = float(radius * inverse.stretch);
  Vec3 w = Minus(c, f->centre);
  if ((reach + f->radius) * (reach + f->radius) < Dot(w, w)) return false;
  // Under a non-uniform level that is an ellipsoid, not a sphere: the triangles go to the world.
  const bool world = !inverse.similar;
  Vec3 at = world ? Vec3{x, y, z} : c;
  float r = world ? radius : reach;
  Vec3 firstCorner = world ? ToWorld(level, f->triangles[0].position) : f->triangles[0].position;
  Vec3 first = Minus(at, firstCorner);
  if (r * r >= Dot(first, first)) return true;
  int32_t n = f->triangles.count / 3;
  for (int32_t k = 0; k < n; ++k) {
    Vec3 t[3];
    PlacedTriangle(*f, k, level, world, t);
    if (SphereHitsTriangle(t, at, 3, r)) {
      LastHitVertex = 3 * k;
      return true;
    }
  }
  return false;
}

float MeshRayDistanceAt(const float level[16], const MeshObject& mesh, uint32_t frame, float sx, float sy, float sz,
                        float dx, float dy, float dz) {
  const MeshFrame* f = UsableFrame(mesh, frame);
  if (!f) return 0.0f;
  LevelInverse inverse(level);
  if (!inverse.valid) {
    LastHitVertex = -1;
    return 0.0f;
  }
  // Normalised in world space, so the parameter along Q' - S' is a world distance.
  Vec3 d = NormalisedIfLong({dx, dy, dz});
  Vec3 s = {sx, sy, sz};
  Vec3 q = {sx + d.x, sy + d.y, sz + d.z};
  Vec3 s1 = inverse.Point(s), q1 = inverse.Point(q);
  float best = 0.0f, back = 0.0f;
  int32_t bestIndex = -1, backIndex = -1;
  int32_t n = f->triangles.count / 3;
  for (int32_t k = 0; k < n; ++k) {
    Vec3 t[3];
    TriangleAt(*f, k, t);
    Combine(RayTriangleDistance(t, s1, q1), best, back, 3 * k, bestIndex, backIndex);
  }
  if (best != 0.0f) {
    LastHitVertex = bestIndex;
    return best;
  }
  LastHitVertex = backIndex;
  return back;
}

int32_t MeshHitsConeAt(const float level[16], const MeshObject& mesh, uint32_t frame, float vx, float vy, float vz,
                       float ax, float ay, float az, float halfAngleDegrees) {
  const MeshFrame* f = UsableFrame(mesh, frame);
  LevelInverse inverse(level);
  if (!f || !inverse.valid) return 0;
  // A non-uniform level bends the cone's angle in object space: the triangles go to the world.
  const bool world = !inverse.similar;
  Vec3 axis = NormalisedIfLong({ax, ay, az});
  Vec3 v = world ? Vec3{vx, vy, vz} : inverse.Point({vx, vy, vz});
  Vec3 d = world ? axis : NormalisedIfLong(inverse.Direction(axis));
  Vec3 centre = world ? ToWorld(level, f->centre) : f->centre;
  float radius = world ? float(f->radius * inverse.worldStretch) : f->radius;
  float angle = halfAngleDegrees * 0.017453292f;
  // The bounding sphere is out of reach when its centre lies further than its radius from the
  // cone: |perp| cos a - p sin a bounds that distance from below, for points ahead and behind.
  if (std::fabs(angle) < 1.5707963f) {
    Vec3 w = Minus(centre, v);
    float p = Dot(d, w);
    Vec3 perp = {w.x - d.x * p, w.y - d.y * p, w.z - d.z * p};
    if (Length(perp) * std::cos(angle) - p * std::sin(std::fabs(angle)) > radius) return 0;
  }
  float cosA = std::cos(angle);
  int32_t n = f->triangles.count / 3;
  for (int32_t k = 0; k < n; ++k) {
    Vec3 t[3];
    PlacedTriangle(*f, k, level, world, t);
    if (ConeHitsTriangle(d, v, cosA, t)) return 1;
  }
  return 0;
}

bool SphereHitsBoxAt(const float level[16], float x, float y, float z, float radius, float hx, float hy, float hz) {
  LevelInverse inverse(level);
  if (!inverse.valid) return false;
  Vec3 c = inverse.Point({x, y, z});
  if (inverse.similar) {
    float r = float(radius * inverse.stretch);
    return SphereHitsAlignedBox(c, r * r, hx, hy, hz);
  }
  // Under a non-uniform level the sphere's image is an ellipsoid; the box's image, measured
  // in the world, answers exactly.
  const double h[3] = {std::fabs(double(hx)), std::fabs(double(hy)), std::fabs(double(hz))};
  return SquaredDistanceToPlacedBox(level, {x, y, z}, h) <= double(radius) * radius;
}

bool SlotHitsBoxAt(const float level[16], const ObjectSlot& slot, uint32_t frame, const Vec3& centre, const Vec3& a1,
                   const Vec3& a2, const Vec3& a3) {
  for (int32_t i = 0; i < slot.meshes.count; ++i)
    if (MeshHitsBoxAt(level, slot.meshes[i], frame, centre, a1, a2, a3)) return true;
  return false;
}

bool SlotHitsSphereAt(const float level[16], const ObjectSlot& slot, uint32_t frame, float radius, float x, float y,
                      float z) {
  for (int32_t i = 0; i < slot.meshes.count; ++i)
    if (MeshHitsSphereAt(level, slot.meshes[i], frame, radius, x, y, z)) return true;
  return false;
}

float SlotRayDistanceAt(const float level[16], const ObjectSlot& slot, uint32_t frame, float sx, float sy, float sz,
                        float dx, float dy, float dz) {
  float best = 0.0f, back = 0.0f;
  int32_t unused1 = 0, unused2 = 0;
  for (int32_t i = 0; i < slot.meshes.count; ++i)
    Combine(MeshRayDistanceAt(level, slot.meshes[i], frame, sx, sy, sz, dx, dy, dz), best, back, 0, unused1, unused2);
  return best != 0.0f ? best : back;
}

int32_t SlotHitsConeAt(const float level[16], const ObjectSlot& slot, uint32_t frame, float vx, float vy, float vz,
                       float ax, float ay, float az, float halfAngleDegrees) {
  for (int32_t i = 0; i < slot.meshes.count; ++i)
    if (MeshHitsConeAt(level, slot.meshes[i], frame, vx, vy, vz, ax, ay, az, halfAngleDegrees)) return 1;
  return 0;
}

// ---- The part: the current level's matrix against the slots' meshes ----

bool CollisionQueries::MeshHitsBox(const MeshObject& mesh, uint32_t frame, const Vec3& centre, const Vec3& a1,
                                   const Vec3& a2, const Vec3& a3) {
  return MeshHitsBoxAt(transforms.ModelMatrix(), mesh, frame, centre, a1, a2, a3);
}

bool CollisionQueries::ObjectHitsBox(int32_t slot, uint32_t frame, const Vec3& centre, const Vec3& a1, const Vec3& a2,
                                     const Vec3& a3) {
  const ObjectSlot* s = objects.SlotAt(slot);
  return s && SlotHitsBoxAt(transforms.ModelMatrix(), *s, frame, centre, a1, a2, a3);
}

bool CollisionQueries::MeshHitsSphere(const MeshObject& mesh, uint32_t frame, float radius, float x, float y, float z) {
  return MeshHitsSphereAt(transforms.ModelMatrix(), mesh, frame, radius, x, y, z);
}

bool CollisionQueries::ObjectHitsSphere(int32_t slot, uint32_t frame, float radius, float x, float y, float z) {
  const ObjectSlot* s = objects.SlotAt(slot);
  return s && SlotHitsSphereAt(transforms.ModelMatrix(), *s, frame, radius, x, y, z);
}

float CollisionQueries::MeshRayDistance(const MeshObject& mesh, uint32_t frame, float sx, float sy, float sz, float dx,
                                        float dy, float dz) {
  return MeshRayDistanceAt(transforms.ModelMatrix(), mesh, frame, sx, sy, sz, dx, dy, dz);
}

float CollisionQueries::ObjectRayDistance(int32_t slot, uint32_t frame, float sx, float sy, float sz, float dx,
                                          float dy, float dz) {
  const ObjectSlot* s = objects.SlotAt(slot);
  return s ? SlotRayDistanceAt(transforms.ModelMatrix(), *s, frame, sx, sy, sz, dx, dy, dz) : 0.0f;
}

int32_t CollisionQueries::MeshHitsCone(const MeshObject& mesh, uint32_t frame, float vx, float vy, float vz, float ax,
                                       float ay, float az, float halfAngle) {
  return MeshHitsConeAt(transforms.ModelMatrix(), mesh, frame, vx, vy, vz, ax, ay, az, halfAngle);
}

int32_t CollisionQueries::ObjectHitsCone(int32_t slot, uint32_t frame, float vx, float vy, float vz, float ax, float ay,
                                         float az, float halfAngle) {
  const ObjectSlot* s = objects.SlotAt(slot);
  return s ? SlotHitsConeAt(transforms.ModelMatrix(), *s, frame, vx, vy, vz, ax, ay, az, halfAngle) : 0;
}

bool CollisionQueries::SphereHitsBox(float x, float y, float z, float radius, float hx, float hy, float hz) {
  return SphereHitsBoxAt(transforms.ModelMatrix(), x, y, z, radius, hx, hy, hz);
}
