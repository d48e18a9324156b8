// The renderer's table of object slots: sizing it and finding a slot to fill.
#pragma once
#include <cstdint>

#include "render3d/mesh_model.h"

namespace ObjectSlotArray {
// Count n (negative counts as 0). Growing makes new empty slots and moves the existing ones
// over with their meshes and texture names; lowering leaves the slots above n untouched.
void Resize(GrowableArray<ObjectSlot>& slots, int32_t n);
}  // namespace ObjectSlotArray

// The lowest slot whose loaded flag is 0 (a slot being built counts as free); -1 when all
// are in use.
int32_t FindFreeObjectSlot(const GrowableArray<ObjectSlot>& slots);
