// Mesh preparation helpers shared by normals, palette, model files and their tests.
#pragma once
#include <cstdint>

#include "render3d/mesh_model.h"

constexpr int32_t kVertexNormalCount = 162;
// The vertex-normal table of the model files, in its published order.
extern const Vec3 kVertexNormals[kVertexNormalCount];

// The table entry nearest to n (a zero vector gives 0; ties go to the later entry).
int32_t NearestNormalIndex(const Vec3& n);

// The key under which smooth normals share a vertex: the low 32 bits of the 64-bit
// truncation of x * 256 + y * 65536 + z * 16777216 (NaN and out of range give 0).
uint32_t SmoothNormalKey(const Vec3& p);
// The low 32 bits of v truncated toward zero as a 64-bit integer; NaN and values outside
// the 64-bit range give 0 (the low bits of the x86 result INT64_MIN).
uint32_t TruncatedLowBits(double v);

// v divided by its length when its squared length exceeds 1e-7, else unchanged.
Vec3 NormalisedIfLong(const Vec3& v);

// Integer keys to small indices, for the first-appearance tables of the mesh helpers.
class IndexTable {
 public:
  IndexTable() = default;
  IndexTable(const IndexTable&) = delete;
  IndexTable& operator=(const IndexTable&) = delete;
  ~IndexTable();
  // The index held for key, or -1.
  int32_t Find(uint64_t key) const;
  void Insert(uint64_t key, int32_t index);  // key must be absent
  void Reset();

 private:
  void Grow();
  struct Slot {
    uint64_t key;
    int32_t value;  // -1 marks an empty slot
  };
  Slot* slots = nullptr;  // a key and its value share a cache line
  uint32_t mask = 0;
  uint32_t used = 0;
};
