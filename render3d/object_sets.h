// Object sets: an INI file that starts ";DDW" and lists .ddd meshes and the images of their
// texture pairs, loaded together into one object slot.
#pragma once
#include <cstdint>

#include "mesh_model.h"

struct RgbaImage;

// The first bytes that mark an object set.
constexpr char kObjectSetSignature[4] = {';', 'D', 'D', 'W'};
// All meshes of one set together may take no more storage than one model may.
constexpr int64_t kObjectSetByteLimit = int64_t(256) << 20;

// Makes the GL texture of a whole image into texture; false leaves it 0. Replaceable so that
// the loader can run where there is no GL context (the fuzz target and CPU-only tests).
using ObjectSetTextureMaker = bool (*)(const RgbaImage& image, uint32_t& texture);
extern ObjectSetTextureMaker MakeObjectSetTexture;
bool MakeObjectSetTextureWithGl(const RgbaImage& image, uint32_t& texture);

// Fills a cleared slot from the set file: one mesh per listed object, one texture name per
// listed image (0 where the image could not be read). Items that cannot be read stay empty;
// the result is always true.
bool LoadObjectSet(const char* fileName, ObjectSlot& slot, uint32_t colourKey);

// Storage a mesh holds, in bytes, as its arrays' capacities count it.
int64_t MeshStorageBytes(const MeshObject& mesh);
