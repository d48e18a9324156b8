/*
 * Computes palettes, normals, tangents, bounds and scaling for a mesh's frames. The normal pass
 * walks a stream of start codes and vertices through a window of three corners, adds each
 * triangle's directions to sums shared by key, then writes the normalised sums back to the stream.
 * Triangle corners are separate data, which bounds read and which a normal pass leaves stale until
 * they are rebuilt. The directions for special lights come from the same pass run on copies of the
 * streams.
 */
#include "render3d/mesh_normals.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "render3d/index_table.h"
#include "render3d/mesh_building.h"
#include "runtime/error_words.h"
#include "runtime/slot_storage.h"

const Vec3 kVertexNormals[kVertexNormalCount] = {
#include "render3d/vertex_normal_table.inc"
};

namespace {

inline Vec3 Sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 Add(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 Mul(const Vec3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline Vec3 Cross(const Vec3& a, const Vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

}  // namespace

int32_t NearestNormalIndex(const Vec3& input) {
  Vec3 n = NormalisedIfLong(input);
  float best = 10000.0f;
  int32_t index = 0;
  for (int32_t i = 0; i < kVertexNormalCount; ++i) {
    // For a unit n this is about 1 minus the cosine of the angle to the entry: 0 for the same
    // direction, 0.5 at 60 degrees, 2 for the opposite one. NaN fails the comparison below and
    // leaves index 0.
    float d = std::fabs(Dot(n, Sub(n, kVertexNormals[i])));
    if (d <= best) {
      best = d;
      index = i;
      // An exact hit ends the search, so a zero vector stops at entry 0 before the tie rule moves
      // it on.
      if (d == 0.0f) break;
    }
  }
  return index;
}

uint32_t TruncatedLowBits(double v) {
  // The range is tested first because converting a double that does not fit is undefined in C++;
  // NaN fails both comparisons. A negative value wraps: -256.0 gives 0xFFFFFF00.
  int64_t t = (v > -9223372036854775808.0 && v < 9223372036854775808.0) ? int64_t(v) : INT64_MIN;
  return uint32_t(uint64_t(t));
}

uint32_t SmoothNormalKey(const Vec3& p) {
  // Worked in double, then cut to a whole number: x = 1.01 gives 258.56 and the key 258, so
  // positions that differ by a small fraction can share a vertex.
  return TruncatedLowBits((double(p.y) * 65536.0 + double(p.x) * 256.0) + double(p.z) * 16777216.0);
}

// ---- Mesh preparation ----

void BuildMeshPalette(GrowableArray<MeshFrame>& frames, GrowableArray<uint32_t>& palette) {
  palette.Clear(false);
  // The search of the palette for each colour, done by hashing: same first-appearance order.
  IndexTable seen;
  for (int32_t f = 0; f < frames.count; ++f) {
    GrowableArray<MeshVertex>& stream = frames[f].stream;
    for (int32_t i = 0; i < stream.count; ++i) {
      uint32_t colour = uint32_t(stream[i].colour);
      int32_t at = seen.Find(colour);
      if (at < 0) {
        at = palette.count;
        palette.Append(colour);
        seen.Insert(colour, at);
      }
      // Index 300 is stored as 44.
      stream[i].paletteIndex = uint8_t(at);
    }
  }
}

namespace {

// Running totals for one key, left unnormalised: a face normal's length is twice the triangle's
// area, so larger faces weigh more.
struct SharedSums {
  Vec3 normal;
  Vec3 tangent;
  Vec3 bitangent;
};

struct Corner {
  Vec3 position;
  float u;
  float v;
  int32_t shared;
};

}  // namespace

void ComputeFrameNormals(GrowableArray<MeshFrame>& frames, bool wantNormals, bool smooth, bool wantTangents) {
  enum Kind { kList, kStrip, kFan };
  IndexTable table;
  GrowableArray<SharedSums> sums;
  GrowableArray<int32_t> sharedOf;
  for (int32_t f = 0; f < frames.count; ++f) {
    GrowableArray<MeshVertex>& stream = frames[f].stream;
    // Indices in the table point into sums, so both start empty for each frame; a key left from
    // the frame before would name a sum that is gone.
    table.Reset();
    sums.Clear(false);
    sharedOf.SetCount(stream.count);

    Kind kind = kList;
    Corner w[3];
    int32_t held = 0;
    int32_t parity = 0;
    // Kept across the primitives of a frame, so a triangle without usable texture coordinates
    // takes the last good directions, or zero before the first.
    Vec3 lastT = {0, 0, 0};
    Vec3 lastB = {0, 0, 0};
    for (int32_t i = 0; i < stream.count; ++i) {
      const MeshVertex& e = stream[i];
      // Only the three start codes open primitives; any other word is a vertex colour.
      if (IsPrimitiveStart(e.colour)) {
        kind = e.colour == kStartList ? kList : e.colour == kStartStrip ? kStrip : kFan;
        held = 0;
        parity = 0;
        sharedOf[i] = -1;
        continue;
      }
      // In flat mode the entry's own number is the key, so equal positions stay apart. A strip or
      // fan vertex still gathers each triangle it is a corner of.
      uint32_t key = smooth ? SmoothNormalKey(e.position) : uint32_t(i);
      int32_t s = table.Find(key);
      if (s < 0) {
        s = sums.count;
        SharedSums zero = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
        sums.Append(zero);
        table.Insert(key, s);
      }
      sharedOf[i] = s;
      w[held++] = {e.position, e.u, e.v, s};
      if (held < 3) continue;

      int32_t parityBefore = parity;
      parity ^= 1;
      const Vec3& p0 = w[0].position;
      const Vec3& p1 = w[1].position;
      const Vec3& p2 = w[2].position;
      if (wantNormals) {
        // For (0, 0, 0), (1, 0, 0), (0, 1, 0) this gives (0, 0, -1): the normal points to the side
        // from which the corners run clockwise.
        Vec3 n = Cross(Sub(p2, p1), Sub(p1, p0));
        // Every second strip triangle is wound the other way; unflipped, it would cancel its
        // neighbour's normal at the shared corners of a flat strip.
        if (kind == kStrip && parityBefore == 1) n = Mul(n, -1.0f);
        for (int c = 0; c < 3; ++c) sums[w[c].shared].normal = Add(sums[w[c].shared].normal, n);
      }
      if (wantTangents) {
        float du1 = w[1].u - w[0].u, dv1 = w[1].v - w[0].v;
        float du2 = w[2].u - w[0].u, dv2 = w[2].v - w[0].v;
        Vec3 d1 = Sub(p1, p0), d2 = Sub(p2, p0);
        float det = du1 * dv2 - dv1 * du2;
        // Texture coordinates that coincide or lie on a line give no directions, and dividing by
        // such a small determinant would blow up.
        if (std::fabs(det) > 1e-5f) {
          // Solves d1 = T du1 + B dv1 and d2 = T du2 + B dv2 for T and B.
          lastT = Mul(Sub(Mul(d1, dv2), Mul(d2, dv1)), 1.0f / det);
          lastB = Mul(Sub(Mul(d2, du1), Mul(d1, du2)), 1.0f / det);
        }
        for (int c = 0; c < 3; ++c) {
          sums[w[c].shared].tangent = Add(sums[w[c].shared].tangent, lastT);
          sums[w[c].shared].bitangent = Add(sums[w[c].shared].bitangent, lastB);
        }
      }
      if (kind == kList) {
        held = 0;
        parity = 0;
      } else if (kind == kStrip) {
        // A strip slides its window by one corner, while a fan keeps w[0] as the hub.
        w[0] = w[1];
        w[1] = w[2];
        held = 2;
      } else {
        w[1] = w[2];
        held = 2;
      }
    }

    for (int32_t i = 0; i < stream.count; ++i) {
      int32_t s = sharedOf[i];
      if (s < 0) continue;
      if (wantNormals) stream[i].normal = NormalisedIfLong(sums[s].normal);
      if (wantTangents) {
        stream[i].bitangent = NormalisedIfLong(sums[s].bitangent);
        stream[i].tangent = NormalisedIfLong(sums[s].tangent);
      }
    }
  }
}

void CornerDirections::Clear() {
  normals.Clear(true);
  tangents.Clear(true);
  bitangents.Clear(true);
  firstCorner.Clear(true);
  made = smooth = withNormals = withTangents = 0;
}

bool CornerDirections::Fit(const GrowableArray<MeshFrame>& frames, bool normalsAsked, bool smoothAsked,
                           bool tangentsAsked) const {
  // Options and counts are compared, not positions: whoever moves corners without changing their
  // number has to call Clear. A set with more than was asked does not fit either.
  if (!made || smooth != smoothAsked || withNormals != normalsAsked || withTangents != tangentsAsked) return false;
  if (firstCorner.count != frames.count + 1) return false;
  for (int32_t f = 0; f < frames.count; ++f)
    if (firstCorner[f + 1] - firstCorner[f] != frames[f].triangles.count) return false;
  return true;
}

void ComputeCornerDirections(const GrowableArray<MeshFrame>& frames, bool normals, bool smooth, bool tangents,
                             CornerDirections& out) {
  out.Clear();
  out.made = 1;
  out.smooth = smooth ? 1 : 0;
  out.withNormals = normals ? 1 : 0;
  out.withTangents = tangents ? 1 : 0;
  int64_t corners = 0;
  // One extra entry closes the last frame: triangle corner counts 3, 0 and 6 give 0, 3, 3, 9.
  out.firstCorner.SetCount(frames.count + 1);
  for (int32_t f = 0; f < frames.count; ++f) {
    out.firstCorner[f] = int32_t(corners);
    corners += frames[f].triangles.count;
  }
  if (corners > INT32_MAX) FatalOutOfMemory();
  out.firstCorner[frames.count] = int32_t(corners);
  const bool computed = frames.count > 0 && frames[0].stream.count > 0;
  // The streams alone are worked on, each frame's copy dropped once its corners are taken.
  GrowableArray<MeshFrame> work;
  if (computed) {
    ResizeFrames(work, frames.count);
    for (int32_t f = 0; f < frames.count; ++f) work[f].stream = frames[f].stream;
    ComputeFrameNormals(work, normals, smooth, tangents);
  }
  if (normals) out.normals.SetCount(int32_t(corners));
  if (tangents) {
    out.tangents.SetCount(int32_t(corners));
    out.bitangents.SetCount(int32_t(corners));
  }
  for (int32_t f = 0; f < frames.count; ++f) {
    // The frame's own corners are the fallback. Taking the rebuilt ones just at equal count keeps
    // first + i inside this frame's range.
    const GrowableArray<MeshVertex>* from = &frames[f].triangles;
    if (computed && work[f].stream.count > 0) {
      BuildFrameTriangles(work[f]);
      // Corners that are not those of the frame's stream keep their own.
      if (work[f].triangles.count == from->count) from = &work[f].triangles;
    }
    const int32_t first = out.firstCorner[f];
    for (int32_t i = 0; i < from->count; ++i) {
      const MeshVertex& c = (*from)[i];
      if (normals) out.normals[first + i] = c.normal;
      if (tangents) {
        out.tangents[first + i] = c.tangent;
        out.bitangents[first + i] = c.bitangent;
      }
    }
    if (computed) work[f] = MeshFrame();
  }
}

void ComputeMeshBounds(GrowableArray<MeshFrame>& frames) {
  for (int32_t f = 0; f < frames.count; ++f) {
    MeshFrame& frame = frames[f];
    const GrowableArray<MeshVertex>& corners = frame.triangles;
    if (corners.count == 0) {
      frame.radius = 0.0f;
      frame.centre = {0.0f, 0.0f, 0.0f};
      continue;
    }
    double sx = 0, sy = 0, sz = 0;
    for (int32_t i = 0; i < corners.count; ++i) {
      sx += corners[i].position.x;
      sy += corners[i].position.y;
      sz += corners[i].position.z;
    }
    double inverse = 1.0 / double(corners.count);
    // The mean of the corners, so a vertex used by several triangles pulls the centre towards
    // itself several times.
    Vec3 c = {float(sx * inverse), float(sy * inverse), float(sz * inverse)};
    float radius = 0.0f;
    for (int32_t i = 0; i < corners.count; ++i) {
      Vec3 d = Sub(corners[i].position, c);
      float sq = Dot(d, d);
      float distance = sq > 1e-7f ? float(std::sqrt(double(sq))) : 0.0f;
      if (distance > radius) radius = distance;
    }
    frame.centre = c;
    frame.radius = std::fabs(radius);
  }
}

void ScaleMeshFrames(GrowableArray<MeshFrame>& frames, float x, float y, float z) {
  // Directions follow the inverse transpose: (y z, x z, x y) is the cofactor form, defined
  // for a zero factor, with the sign of the determinant so mirrored meshes keep their side.
  Vec3 normalFactor = {y * z, x * z, x * y};
  // Scale (-1, 1, 1) has the factors (1, -1, -1), turned here into (-1, 1, 1), so the normal is
  // mirrored as the positions are.
  if (x * y * z < 0.0f) normalFactor = Mul(normalFactor, -1.0f);
  auto scaleAll = [&](GrowableArray<MeshVertex>& entries) {
    for (int32_t i = 0; i < entries.count; ++i) {
      MeshVertex& e = entries[i];
      e.position = {e.position.x * x, e.position.y * y, e.position.z * z};
      e.normal = NormalisedIfLong(
          {e.normal.x * normalFactor.x, e.normal.y * normalFactor.y, e.normal.z * normalFactor.z});
      e.tangent = NormalisedIfLong({e.tangent.x * x, e.tangent.y * y, e.tangent.z * z});
      e.bitangent = NormalisedIfLong({e.bitangent.x * x, e.bitangent.y * y, e.bitangent.z * z});
    }
  };
  for (int32_t f = 0; f < frames.count; ++f) {
    scaleAll(frames[f].triangles);
    scaleAll(frames[f].stream);
  }
}
