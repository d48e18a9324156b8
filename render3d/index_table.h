// Integer keys to small indices, for the first-appearance tables of the mesh helpers
// (palette, shared vertices, shadow-volume edges).
#pragma once
#include <cstdint>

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
