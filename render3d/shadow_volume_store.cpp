/*
 * Keeps built shadow volumes for reuse while mesh, frame, corner count and light stay the same.
 * FindStoredVolume returns null on a miss, and KeepVolume stores a newly built volume under that
 * key. Both stamp the volume from StoreClock, and MakeRoom evicts by the lowest stamp. StoreBytes
 * and StoreCount grow in KeepVolume and shrink in Forget, so the two must stay in step.
 */
#include "render3d/shadow_volume_store.h"

#include <cstring>

#include "frame/drawing_layer.h"
#include "frame/gl_entry_points.h"

namespace {

StoredVolume Store[kStoredVolumeLimit];
int64_t StoreBytes = 0;
int32_t StoreCount = 0;
uint64_t StoreClock = 0;
ShadowVolumeStoreCounts Counts;

bool BuffersUsable() {
  return GlExtensionListed("GL_ARB_vertex_buffer_object") && BufferEntries();
}

void Forget(StoredVolume& v) {
  if (!v.used) return;
  DeleteArrayBuffer(v.buffer);
  v.corners.Clear(true);
  StoreBytes -= v.Bytes();
  --StoreCount;
  v.used = false;
}

// Compares bits, not values: 0.0 and -0.0 count as different lights, which costs a rebuild but
// never gives a wrong match.
bool SameLight(const Vec3& a, const Vec3& b) { return memcmp(&a, &b, sizeof(Vec3)) == 0; }

StoredVolume* Find(uint64_t mesh, int32_t frame, int32_t frameCorners, const Vec3& light) {
  for (StoredVolume& v : Store)
    if (v.used && v.mesh == mesh && v.frame == frame && v.frameCorners == frameCorners && SameLight(v.light, light))
      return &v;
  return nullptr;
}

// Room for bytes more, the least recently drawn volumes going first; null when the volume
// could never fit.
StoredVolume* MakeRoom(int64_t bytes) {
  if (bytes > kStoredVolumeBytes) return nullptr;
  for (;;) {
    StoredVolume* free = nullptr;
    StoredVolume* oldest = nullptr;
    for (StoredVolume& v : Store) {
      if (!v.used) {
        if (!free) free = &v;
      } else if (!oldest || v.lastDrawn < oldest->lastDrawn) {
        oldest = &v;
      }
    }
    // A free slot and enough bytes are both needed. Otherwise one volume is forgotten and the scan
    // repeats, since a single eviction may not free enough for a large volume.
    if (free && StoreBytes + bytes <= kStoredVolumeBytes) return free;
    if (!oldest) return nullptr;
    Forget(*oldest);
  }
}

}  // namespace

// The result stays valid only until a later keep or drop, which may empty or refill its slot.
const StoredVolume* FindStoredVolume(uint64_t mesh, int32_t frame, int32_t frameCorners, const Vec3& light) {
  StoredVolume* v = Find(mesh, frame, frameCorners, light);
  if (!v) return nullptr;
  ++Counts.reused;
  v->lastDrawn = ++StoreClock;
  return v;
}

const StoredVolume* KeepVolume(uint64_t mesh, int32_t frame, int32_t frameCorners, const Vec3& light,
                               GrowableArray<VolumeCorner>& corners, int32_t quadCorners, int32_t capCorners,
                               const VolumeBounds& bounds) {
  ++Counts.built;
  StoredVolume* v = MakeRoom(int64_t(quadCorners + capCorners) * int64_t(sizeof(VolumeCorner)));
  if (!v) return nullptr;
  v->used = true;
  v->mesh = mesh;
  v->frame = frame;
  v->frameCorners = frameCorners;
  v->light = light;
  v->quadCorners = quadCorners;
  v->capCorners = capCorners;
  v->bounds = bounds;
  if (BuffersUsable()) {
    v->buffer = MakeArrayBuffer();
    BindArrayBuffer(v->buffer);
    FillArrayBuffer(int64_t(v->Bytes()), corners.data);
    BindArrayBuffer(0);
  } else {
    // Without buffers the slot takes over the caller's array by swapping, and the caller is left
    // with the slot's former one.
    v->corners.SwapWith(corners);
  }
  StoreBytes += v->Bytes();
  ++StoreCount;
  v->lastDrawn = ++StoreClock;
  return v;
}

void DropStoredShadowVolumes(uint64_t meshKey) {
  if (StoreCount == 0) return;
  for (StoredVolume& v : Store)
    if (v.used && v.mesh == meshKey) Forget(v);
}

void DropAllStoredShadowVolumes() {
  for (StoredVolume& v : Store) Forget(v);
}

// Built and reused are running totals that dropping volumes doesn't lower; volumes and bytes
// describe the store as it is now.
ShadowVolumeStoreCounts StoredShadowVolumeCounts() {
  ShadowVolumeStoreCounts c = Counts;
  c.volumes = StoreCount;
  c.bytes = StoreBytes;
  return c;
}
