#include "render3d/object_slots.h"

namespace ObjectSlotArray {
void Resize(GrowableArray<ObjectSlot>& slots, int32_t n) {
  if (n < 0) n = 0;
  if (n >= slots.capacity) slots.Reserve(n);
  slots.count = n;
}
}  // namespace ObjectSlotArray

int32_t FindFreeObjectSlot(const GrowableArray<ObjectSlot>& slots) {
  for (int32_t i = 0; i < slots.count; ++i)
    if (slots[i].loaded == 0) return i;
  return -1;
}
