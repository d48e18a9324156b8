/*
 * Maps 64-bit keys to non-negative indices by open addressing with linear probing in a
 * power-of-two array. Insert grows the array before it would pass half full, so a probe loop meets
 * an empty slot and ends.
 */
#include "render3d/index_table.h"

#include <cstdlib>
#include <cstring>

#include "runtime/error_words.h"

IndexTable::~IndexTable() { free(slots); }

void IndexTable::Reset() {
  // Bytes of 0xFF make each value -1, which marks the slot empty; the allocation is kept for
  // reuse.
  if (slots) memset(static_cast<void*>(slots), 0xFF, (size_t(mask) + 1) * sizeof(Slot));
  used = 0;
}

namespace {

inline uint32_t HashKey(uint64_t k) {
  k ^= k >> 33;
  k *= 0xFF51AFD7ED558CCDu;
  k ^= k >> 33;
  k *= 0xC4CEB9FE1A85EC53u;
  k ^= k >> 33;
  return uint32_t(k);
}

}  // namespace

int32_t IndexTable::Find(uint64_t key) const {
  if (!slots) return -1;
  for (uint32_t i = HashKey(key) & mask;; i = (i + 1) & mask) {
    if (slots[i].value < 0) return -1;
    if (slots[i].key == key) return slots[i].value;
  }
}

void IndexTable::Grow() {
  uint32_t oldSize = slots ? mask + 1 : 0;
  uint32_t size = oldSize ? oldSize * 2 : 64;
  // Doubling 1 << 31 slots wraps to 0.
  if (size == 0 || size > (1u << 31)) FatalOutOfMemory();
  Slot* fresh = static_cast<Slot*>(malloc(size_t(size) * sizeof(Slot)));
  if (!fresh) FatalOutOfMemory();
  memset(static_cast<void*>(fresh), 0xFF, size_t(size) * sizeof(Slot));
  uint32_t newMask = size - 1;
  for (uint32_t j = 0; j < oldSize; ++j) {
    if (slots[j].value < 0) continue;
    uint32_t i = HashKey(slots[j].key) & newMask;
    while (fresh[i].value >= 0) i = (i + 1) & newMask;
    fresh[i] = slots[j];
  }
  free(slots);
  slots = fresh;
  mask = newMask;
}

void IndexTable::Insert(uint64_t key, int32_t index) {
  // With 64 slots the 33rd key grows the table first, since 33 * 2 exceeds 64.
  if (!slots || (used + 1) * 2 > mask + 1) Grow();
  uint32_t i = HashKey(key) & mask;
  while (slots[i].value >= 0) i = (i + 1) & mask;
  slots[i] = {key, index};
  ++used;
}
