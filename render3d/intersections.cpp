/*
 * Decides whether segments, rays, spheres, boxes and cones meet a triangle or polygon, and maps
 * points between object space and the window. The segment and sphere tests work first against the
 * plane through the first three corners, then hand a point in that plane to the angle-sum test;
 * the sphere test falls back on the edges. Projection applies the model-view matrix, the
 * projection matrix and the divide by w, and unprojection inverts the product of the two matrices.
 * Results depend on the arguments alone.
 */
#include "render3d/intersections.h"

#include <cmath>

#include "render3d/mesh_normals.h"

namespace {

inline Vec3 Sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 Add(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 Mul(const Vec3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline float Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 Cross(const Vec3& a, const Vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Lengths below the square root of 1e-7 count as 0.
inline float LengthOf(const Vec3& v) {
  float sq = Dot(v, v);
  return sq > 1e-7f ? float(std::sqrt(double(sq))) : 0.0f;
}

// Column-major: element [column * 4 + row].
void Transform(const float m[16], const float in[4], float out[4]) {
  for (int r = 0; r < 4; ++r) out[r] = m[r] * in[0] + m[4 + r] * in[1] + m[8 + r] * in[2] + m[12 + r] * in[3];
}

// Gives a * b, so b acts on a point first. Elements of out are written while a and b are still
// being read, so out must be a separate array.
void Multiply(const float a[16], const float b[16], float out[16]) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r)
      out[c * 4 + r] = a[r] * b[c * 4] + a[4 + r] * b[c * 4 + 1] + a[8 + r] * b[c * 4 + 2] + a[12 + r] * b[c * 4 + 3];
}

// Adjugate over determinant; false for a singular matrix.
bool Invert(const float src[16], float out[16]) {
  // The cofactors are differences of triple products that can nearly cancel, so they are summed in
  // double precision and rounded only when stored.
  double m[16], inv[16];
  for (int i = 0; i < 16; ++i) m[i] = src[i];
  inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
           m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
  inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
           m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
  inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
           m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
  inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
            m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
  inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
           m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
  inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
           m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
  inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
           m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
  inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
            m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
  inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
           m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
  inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
           m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
  inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
            m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
  inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
            m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
  inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
           m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
  inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
           m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
  inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
            m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
  inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
            m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
  double det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
  // Only an exact 0 counts as singular, and out is then left unwritten, so the caller has to
  // supply a fallback.
  if (det == 0.0) return false;
  for (int i = 0; i < 16; ++i) out[i] = float(inv[i] / det);
  return true;
}

}  // namespace

// The result is not limited to the stretch between a and b: t is a signed distance along dir and
// may lie before a or beyond b. Callers wanting a true segment hit must check the sides first, as
// SegmentHitsTriangle does.
void SegmentPlaneIntersection(Vec3& out, const Vec3& n, const Vec3& a, const Vec3& b, float d) {
  Vec3 dir = NormalisedIfLong(Sub(b, a));
  float denom = Dot(n, dir);
  if (denom != 0.0f) {
    float t = -(Dot(n, a) + d) / denom;
    out = Add(a, Mul(dir, t));
  } else {
    out = a;
  }
}

// Angles are unsigned, so the corner order may run either way round. The point should lie in the
// polygon's plane, because seen from off the plane the sum falls short of a full turn even above
// the middle. A count of 0 leaves the sum at 0 and gives false.
bool PointInPolygon(const Vec3& p, const Vec3* vertices, int32_t count) {
  float sum = 0.0f;
  for (int32_t i = 0; i < count; ++i) {
    Vec3 a = Sub(vertices[i], p);
    Vec3 b = Sub(vertices[(i + 1) % count], p);
    float la = LengthOf(a), lb = LengthOf(b);
    float angle = 0.0f;
    // A corner that coincides with p has no direction, so the two edges meeting there add nothing.
    if (la * lb > 1e-8f) {
      // Rounding can push the cosine just past +-1, where acos has no value.
      float cosine = Dot(a, b) / (la * lb);
      if (cosine > 1.0f) cosine = 1.0f;
      if (cosine < -1.0f) cosine = -1.0f;
      angle = float(std::acos(double(cosine)));
    }
    sum += angle;
  }
  return sum >= 6.2203536f;
}

// Reads three vertices for the plane whatever count says; count only sets how many corners the
// polygon test walks.
bool SegmentHitsTriangle(const Vec3* vertices, const Vec3& a, const Vec3& b, int32_t count) {
  Vec3 n = NormalisedIfLong(Cross(Sub(vertices[2], vertices[0]), Sub(vertices[1], vertices[0])));
  float d = -Dot(n, vertices[0]);
  // The two factors are the signed distances of the ends. A product of 0 or more means both ends
  // on one side, or an end exactly on the plane, and neither counts as a hit.
  if ((Dot(n, a) + d) * (Dot(n, b) + d) >= 0.0f) return false;
  Vec3 p;
  SegmentPlaneIntersection(p, n, a, b, d);
  return PointInPolygon(p, vertices, count);
}

// The signed distance is written for every outcome. A sphere just touching the plane, where the
// distance equals r or -r, gets 0, the same answer as one wholly behind.
int32_t ClassifySpherePlane(const Vec3& c, const Vec3& n, const Vec3& p, float r, float& distance) {
  distance = Dot(n, c) - Dot(n, p);
  if (std::fabs(distance) < r) return 1;
  if (distance > r) return 2;
  return 0;
}

bool SphereTouchesPolygonEdges(const Vec3& c, const Vec3* vertices, int32_t count, float r) {
  if (count <= 0) return false;
  for (int32_t i = 0; i < count; ++i) {
    const Vec3& a = vertices[i];
    const Vec3& b = vertices[(i + 1) % count];
    Vec3 dir = NormalisedIfLong(Sub(b, a));
    // LengthOf turns very short edges into 0, which sends them to the branch that treats the edge
    // as its first corner.
    float len = LengthOf(Sub(b, a));
    Vec3 q;
    if (len < 1e-8f) {
      q = a;
    } else {
      float t = Dot(dir, Sub(c, a));
      // Clamping t to the edge makes q the nearest point of the edge itself and not of its endless
      // line.
      q = t <= 0.0f ? a : t >= len ? b : Add(a, Mul(dir, t));
    }
    // Strict, so a sphere that only touches an edge is not a hit.
    if (r > LengthOf(Sub(c, q))) return true;
  }
  return false;
}

bool SphereHitsTriangle(const Vec3* tri, const Vec3& c, int32_t count, float r) {
  Vec3 n = NormalisedIfLong(Cross(Sub(tri[2], tri[0]), Sub(tri[1], tri[0])));
  float dist = Dot(n, c) - Dot(n, tri[0]);
  // Written as a negated comparison so that a distance that is not a number is also rejected.
  if (!(std::fabs(dist) < r)) return false;
  // Dropping the centre onto the plane gives the middle of the circle the sphere cuts there. If
  // that middle is outside the polygon, the circle can still reach in across an edge, which the
  // last test covers.
  Vec3 p = Sub(c, Mul(n, dist));
  if (PointInPolygon(p, tri, count)) return true;
  return SphereTouchesPolygonEdges(c, tri, count, r);
}

bool BoxHitsTriangle(const Vec3& c, const Vec3& a1, const Vec3& a2, const Vec3& a3, const Vec3& t0, const Vec3& t1,
                     const Vec3& t2) {
  // The half axes must be perpendicular to one another, since they serve as the box's face normals
  // among the candidate axes below: three of the box, the triangle's normal, and nine products of
  // a box axis with an edge.
  Vec3 e0 = Sub(t1, t0), e1 = Sub(t2, t1), e2 = Sub(t0, t2);
  const Vec3 axes[13] = {a1,
                         a2,
                         a3,
                         Cross(Sub(t1, t0), Sub(t2, t0)),
                         Cross(a1, e0),
                         Cross(a1, e1),
                         Cross(a1, e2),
                         Cross(a2, e0),
                         Cross(a2, e1),
                         Cross(a2, e2),
                         Cross(a3, e0),
                         Cross(a3, e1),
                         Cross(a3, e2)};
  for (const Vec3& l : axes) {
    // Half the box's extent along l. The axes need no unit length because the box and triangle
    // intervals scale alike, and a zero axis, from an edge parallel to a box axis, gives zeros
    // throughout and separates nothing.
    float r = std::fabs(Dot(a1, l)) + std::fabs(Dot(a2, l)) + std::fabs(Dot(a3, l));
    float centre = Dot(c, l);
    float p0 = Dot(t0, l), p1 = Dot(t1, l), p2 = Dot(t2, l);
    float high = std::fmax(p0, std::fmax(p1, p2));
    float low = std::fmin(p0, std::fmin(p1, p2));
    // Both comparisons are strict, so intervals that share just an end still overlap and touching
    // counts as a hit.
    if (high < centre - r) return false;
    if (low > centre + r) return false;
  }
  return true;
}

float RayTriangleDistance(const Vec3* tri, const Vec3& p, const Vec3& q) {
  Vec3 e1 = Sub(tri[1], tri[0]), e2 = Sub(tri[2], tri[0]);
  Vec3 n = Cross(e1, e2);
  if (n.x == 0.0f && n.y == 0.0f && n.z == 0.0f) return 0.0f;
  Vec3 dir = Sub(q, p);
  float denom = Dot(n, dir);
  if (denom == 0.0f) return 0.0f;
  // Not limited to 0 to 1: a plane behind P gives a negative t and one beyond Q gives more than 1,
  // so the caller must apply its own range.
  float t = -Dot(n, Sub(p, tri[0])) / denom;
  Vec3 w = Sub(Add(p, Mul(dir, t)), tri[0]);
  float uu = Dot(e1, e1), uv = Dot(e1, e2), vv = Dot(e2, e2);
  float wu = Dot(w, e1), wv = Dot(w, e2);
  // Solves w = s * e1 + r * e2 from its dot products with both edges. This determinant is minus
  // the squared length of n, hence the zero-normal check above has to come before the divisions.
  float d = uv * uv - uu * vv;
  float s = (uv * wv - vv * wu) / d;
  if (s < 0.0f || s > 1.0f) return 0.0f;
  float r = (uv * wu - uu * wv) / d;
  if (r < 0.0f || s + r > 1.0f) return 0.0f;
  return t;
}

// The axis must have unit length, since its products are compared with squared distances. The
// tests run from cheap to costly: corners, edges, then the face pierced by the axis.
bool ConeHitsTriangle(const Vec3& axis, const Vec3& apex, float cosA, const Vec3* tri) {
  const float k = cosA * cosA;
  Vec3 d0 = Sub(tri[0], apex);
  Vec3 edge0 = Sub(tri[1], tri[0]);
  Vec3 edge1 = Sub(tri[2], tri[0]);
  Vec3 delta[3] = {d0, Add(d0, edge0), Add(d0, edge1)};
  float a[3], c[3];
  bool flagged[3];
  for (int i = 0; i < 3; ++i) {
    a[i] = Dot(axis, delta[i]);
    // Not negative when the corner's angle to the axis line is within the half-angle. With axis
    // (0, 0, 1), cosA 0.5 and a corner at (1, 0, 1) from the apex, a is 1 and c is 1 - 2 * 0.25 =
    // 0.5, so it is inside. Squaring loses the direction, which is why the sign of a is checked
    // too.
    c[i] = a[i] * a[i] - Dot(delta[i], delta[i]) * k;
  }
  for (int i = 0; i < 3; ++i) {
    if (a[i] >= 0.0f && c[i] >= 0.0f) return true;
    // Marks a corner ahead of the apex but outside the cone; an unmarked one that gets past this
    // loop is behind the apex.
    flagged[i] = a[i] >= 0.0f && c[i] < 0.0f;
  }
  // An edge from corner i, along e, whose start lies at delta[i]; c of the start corner.
  auto edgeHits = [&](int i, int j, const Vec3& e, float ci) {
    if (!flagged[i] && !flagged[j]) return false;
    float ae = a[j] - a[i];
    // Along the edge, c is q2 * t * t + 2 * q1 * t + ci for t from 0 to 1. It has a peak between
    // two outside points only when q2 is negative.
    float q2 = ae * ae - Dot(e, e) * k;
    if (!(q2 < 0.0f)) return false;
    float q1 = ae * a[i] - Dot(e, delta[i]) * k;
    bool tested;
    // The peak lies at t = -q1 / q2. Multiplying through by the negative q2 flips the comparisons
    // and avoids a division. Where one end is behind the apex, the condition with ae requires the
    // peak to be ahead of it, or the mirrored cone would count.
    if (!flagged[i])
      tested = q1 <= -q2 && q2 * a[i] <= q1 * ae;
    else if (!flagged[j])
      tested = q1 >= 0.0f && q2 * a[i] <= q1 * ae;
    else
      tested = q1 >= 0.0f && q1 <= -q2;
    // The peak value ci - q1 * q1 / q2 is at least 0 exactly when this holds, q2 being negative.
    return tested && ci * q2 <= q1 * q1;
  };
  if (edgeHits(0, 1, edge0, c[0])) return true;
  if (edgeHits(0, 2, edge1, c[0])) return true;
  if (edgeHits(1, 2, Sub(edge1, edge0), c[1])) return true;
  if (flagged[0] || flagged[1] || flagged[2]) {
    Vec3 n = Cross(edge0, edge1);
    float nA = Dot(axis, n);
    float nD = Dot(n, d0);
    // The axis meets the triangle's plane at apex + axis * nD / nA; behind the apex that point
    // is outside the cone, so only the forward half of the axis may hit the face.
    if ((nA > 0.0f && nD < 0.0f) || (nA < 0.0f && nD > 0.0f)) return false;
    // This is nA times the vector from the first corner to the point where the axis meets the
    // plane. Keeping the factor avoids dividing by nA.
    Vec3 u = Sub(Mul(axis, nD), Mul(d0, nA));
    Vec3 w = Cross(n, u);
    // If that point is s * edge0 + r * edge1 from the first corner, w1 is s * nn * nA and w0 is -r
    // * nn * nA. The checks below are therefore s >= 0, r >= 0 and s + r <= 1, with the
    // comparisons turned round for a negative nA.
    float w0 = Dot(w, edge0), w1 = Dot(w, edge1);
    float nn = Dot(n, n);
    if (nA < 0.0f) {
      if (w0 < 0.0f || w1 > 0.0f) return false;
      return nn * nA <= w1 - w0;
    }
    if (w0 > 0.0f || w1 < 0.0f) return false;
    return w1 - w0 <= nn * nA;
  }
  return false;
}

bool SphereHitsAlignedBox(const Vec3& p, float rr, float hx, float hy, float hz) {
  float s = 0.0f;
  const float v[3] = {p.x, p.y, p.z};
  const float h[3] = {hx, hy, hz};
  // Adds the squared overshoot on the axes where p lies outside the box. A centre inside leaves 0,
  // so it hits even with rr of 0.
  for (int i = 0; i < 3; ++i) {
    if (v[i] < -h[i])
      s += (v[i] + h[i]) * (v[i] + h[i]);
    else if (v[i] > h[i])
      s += (v[i] - h[i]) * (v[i] - h[i]);
  }
  return s <= rr;
}

bool ProjectToWindow(float x, float y, float z, float& wx, float& wy, float& wz, const int32_t viewport[4],
                     const float projection[16], const float modelView[16]) {
  const float object[4] = {x, y, z, 1.0f};
  float eye[4], clip[4];
  Transform(modelView, object, eye);
  Transform(projection, eye, clip);
  // Only w of exactly 0 is refused, with the outputs untouched. A point with negative w is still
  // divided and given a window position.
  if (clip[3] == 0.0f) return false;
  float nx = clip[0] / clip[3], ny = clip[1] / clip[3], nz = clip[2] / clip[3];
  wx = float(viewport[0]) + (nx + 1.0f) * float(viewport[2]) * 0.5f;
  // y runs down from the top of the window, and so does the viewport's y.
  wy = float(viewport[1]) + float(viewport[3]) * (1.0f - ny) * 0.5f;
  wz = (nz + 1.0f) * 0.5f;
  return true;
}

bool UnprojectFromWindow(float wx, float wy, float wz, float& x, float& y, float& z, const int32_t viewport[4],
                         const float projection[16], const float modelView[16]) {
  float m[16], inverse[16];
  Multiply(projection, modelView, m);
  // A singular product is replaced by the identity, so the caller gets normalised device
  // coordinates back instead of a failure.
  if (!Invert(m, inverse))
    for (int i = 0; i < 16; ++i) inverse[i] = (i % 5 == 0) ? 1.0f : 0.0f;
  // Undoes the viewport mapping, so the viewport's width and height must not be 0. Here y grows
  // upwards, unlike the result of ProjectToWindow, whose y must be mirrored within the viewport
  // before it is passed in.
  const float in[4] = {2.0f * (wx - float(viewport[0])) / float(viewport[2]) - 1.0f,
                       2.0f * (wy - float(viewport[1])) / float(viewport[3]) - 1.0f, 2.0f * wz - 1.0f, 1.0f};
  float o[4];
  Transform(inverse, in, o);
  if (o[3] == 0.0f) return false;
  x = o[0] / o[3];
  y = o[1] / o[3];
  z = o[2] / o[3];
  return true;
}
