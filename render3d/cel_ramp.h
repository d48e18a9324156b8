// The cel-shading ramp: bands of brightness, from dark to bright, that the cel mode of the
// effect light reads through one small texture per mesh (one row per palette colour).
#pragma once
#include <cstdint>

#include "mesh_model.h"
#include "../runtime/growable_array.h"

// The process-wide ramp (growth 128 / 512); empty until the first ramp texture or SetCelRamp.
extern GrowableArray<uint8_t> CelRamp;

constexpr int32_t kDefaultCelRampLength = 16;
extern const uint8_t kDefaultCelRamp[kDefaultCelRampLength];

// Empties the ramp with its growth parameters; with release its storage is freed too.
void CelRampStaticInit(bool release);
// Stores the default ramp when the ramp is empty.
void EnsureCelRamp();
// Replaces the ramp: len <= 0 gives the single byte 255.
void ReplaceCelRamp(const uint8_t* bytes, int32_t len);

// Rows of a mesh's ramp texture: the least power of two holding the palette, or the palette
// count itself once doubling passes 32767.
int32_t CelTextureRows(int32_t paletteCount);
// Texels across for a ramp of n bytes: 64, doubled until 4n fit, at most 512.
int32_t CelTextureWidth(int32_t rampLength);
// The width x rows texels, 4 bytes each, row 0 first: R, G, B, A, or B, G, R, A with bgra.
// Rows beyond the palette take palette entry 0; start codes give grey bands.
void CelTexels(const uint32_t* palette, int32_t paletteCount, const uint8_t* ramp, int32_t rampLength, int32_t width,
               int32_t rows, bool bgra, uint8_t* out);

// Makes the mesh's ramp texture from the current ramp when it has none.
void CreateCelTexture(MeshObjectX& mesh, bool bgra);
