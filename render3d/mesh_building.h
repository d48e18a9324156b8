// Objects built vertex by vertex: the build state and the triangulation of streams.
#pragma once
#include <cstdint>

// Slot of the object being built; -1 when none is.
extern int32_t BuildSlot;

// The frames an object being built may have: frame numbers from 0 to one below.
constexpr int32_t kMaxBuildFrames = 65536;

// The start code of a primitive type: 0 list, 2 fan, anything else strip.
int32_t StartCodeOfType(int32_t type);
