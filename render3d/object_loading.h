// Filling an object slot from a model file: a .ddd mesh or an object set, told apart by the
// file's first four bytes.
#pragma once
#include <cstdint>

#include "mesh_model.h"

// Fills a cleared slot from the file: an object set's loader result as it comes, or true for
// a .ddd mesh with a first frame (triangles and bounds made). False leaves the slot empty.
// colourKey keys the object set's images.
bool LoadObjectFile(ObjectSlot& slot, const char* name, uint32_t colourKey);
