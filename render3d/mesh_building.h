// Objects built vertex by vertex (the renderer's object slots build them,
// render3d/object_slots.h): the build state and the triangulation of streams.
#pragma once
#include <cstdint>

#include "mesh_frame.h"

// Slot of the object being built; -1 when none is.
extern int32_t BuildSlot;

// The frames an object being built may have: frame numbers from 0 to one below.
constexpr int32_t kMaxBuildFrames = 65536;

// The start code of a primitive type: 0 list, 2 fan, anything else strip.
int32_t StartCodeOfType(int32_t type);

// The frame's triangle list from its stream of primitives (left alone when the stream is
// empty): copies of the entries, three per triangle.
void BuildFrameTriangles(MeshFrame& frame);
