// The shadow volumes kept from draw to draw (render3d/shadow_volumes.h draws them): a mesh
// drawn again with the same reference frame and the light at the same place in its object
// space (a still scene) draws the volume it drew before, from a buffer object (or memory
// without them), instead of making silhouette and corners anew; the pixels are those of
// building it again. What changes a mesh's triangles (building, loading, scaling,
// triangulating again, releasing, destroying) drops its volumes. The store keeps at most
// kStoredVolumeLimit volumes of kStoredVolumeBytes of corners in all; the least recently
// drawn go first, and a volume larger than that is drawn without being kept. Volumes are
// named by their mesh's volume key, so the store needs nothing of the meshes.
#pragma once
#include <cstdint>

#include "mesh_frame.h"

constexpr int32_t kStoredVolumeLimit = 64;
constexpr int64_t kStoredVolumeBytes = int64_t(64) << 20;

// A corner of a volume as GL takes it: w = 1 for a point, w = 0 for a direction.
struct VolumeCorner {
  float x, y, z, w;
};

// A sphere around the triangles a volume is extruded from, in the mesh's object space: the
// whole volume lies behind it as seen from the light.
struct VolumeBounds {
  Vec3 centre = {0.0f, 0.0f, 0.0f};
  float radius = 0.0f;
};

struct StoredVolume {
  bool used = false;
  uint64_t mesh = 0;  // the mesh's volume key
  int32_t frame = 0;
  int32_t frameCorners = 0;
  Vec3 light = {0.0f, 0.0f, 0.0f};  // in the mesh's object space, compared bit for bit
  uint32_t buffer = 0;              // 0: the corners are kept in memory
  GrowableArray<VolumeCorner> corners;
  int32_t quadCorners = 0, capCorners = 0;
  VolumeBounds bounds;
  uint64_t lastDrawn = 0;
  int64_t Bytes() const { return int64_t(quadCorners + capCorners) * int64_t(sizeof(VolumeCorner)); }
};

// The volume kept for frame (of frameCorners corners) of the mesh with the light where it
// is, counted as reused and as the latest drawn; null when none is kept.
const StoredVolume* FindStoredVolume(uint64_t mesh, int32_t frame, int32_t frameCorners, const Vec3& light);
// Counts a volume built and keeps its corners, the silhouette quads first, then the caps:
// in a buffer object when there are buffer objects, else taking the array's storage. Null
// when they could never fit: the caller draws them as they are.
const StoredVolume* KeepVolume(uint64_t mesh, int32_t frame, int32_t frameCorners, const Vec3& light,
                               GrowableArray<VolumeCorner>& corners, int32_t quadCorners, int32_t capCorners,
                               const VolumeBounds& bounds);
void DropStoredShadowVolumes(uint64_t meshKey);
// Every volume goes, while the GL context is still current (the renderer's end).
void DropAllStoredShadowVolumes();
struct ShadowVolumeStoreCounts {
  int32_t volumes = 0;
  int64_t bytes = 0;
  uint64_t built = 0;   // draws that made their volume, since the program started
  uint64_t reused = 0;  // draws that drew a stored one
};
ShadowVolumeStoreCounts StoredShadowVolumeCounts();
