/*
 * Pairs triangle edges by brute force: corners are first merged by position, then each unpaired
 * edge is compared, in either direction, with the edges of later triangles.
 */
#include "render3d/shadow_volumes_testsupport.h"

#include <cmath>

std::vector<int32_t> QuadraticEdgeNeighbours(const GrowableArray<MeshVertex>& corners) {
  const int32_t n = corners.count / 3;
  std::vector<int32_t> neighbour(size_t(3 * n), -1);
  // A corner takes the canonical index of the first earlier corner within 1e-5 per axis.
  std::vector<int32_t> canonical(size_t(3 * n));
  for (int32_t i = 0; i < 3 * n; ++i) {
    const Vec3& p = corners[i].position;
    int32_t j = 0;
    for (; j < i; ++j) {
      const Vec3& q = corners[j].position;
      if (std::fabs(q.x - p.x) < 1e-5f && std::fabs(q.y - p.y) < 1e-5f && std::fabs(q.z - p.z) < 1e-5f) break;
    }
    // Taking j's canonical index lets merging chain: x values 0, 0.8e-5 and 1.6e-5 all get index
    // 0.
    canonical[i] = j < i ? canonical[j] : i;
  }
  for (int32_t i = 0; i + 1 < n; ++i) {
    for (int32_t e = 0; e < 3; ++e) {
      if (neighbour[3 * i + e] != -1) continue;
      const int32_t a = canonical[3 * i + e], b = canonical[3 * i + (e + 1) % 3];
      // No early exit: when triangles 0, 1 and 2 share an edge, 0 ends with neighbour 2, while 1
      // and 2 both hold 0.
      for (int32_t l = i + 1; l < n; ++l)
        for (int32_t f = 0; f < 3; ++f) {
          const int32_t c = canonical[3 * l + f], d = canonical[3 * l + (f + 1) % 3];
          if ((a == c && b == d) || (a == d && b == c)) {
            neighbour[3 * i + e] = l;
            neighbour[3 * l + f] = i;
          }
        }
    }
  }
  return neighbour;
}
