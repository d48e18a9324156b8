/*
 * Carries out the life cycle of meshes and object slots: building, copying, moving, scaling and
 * clearing. MeshObject holds the plain data, while MeshObjectX adds GL names and data derived from
 * the triangles, which must be dropped whenever the triangles or positions change. ComputeNormals
 * reaches that step through the virtual BuildTriangles. Shadow volumes are stored elsewhere under
 * volumeKey, so moves and releases must keep the key in step with the mesh. An ObjectSlot owns its
 * meshes and textures and releases both in Clear.
 */
#include "render3d/mesh_model.h"

#include <cstring>
#include <utility>

#include "frame/drawing_layer.h"
#include "frame/gl_entry_points.h"
#include "render3d/mesh_building.h"
#include "render3d/mesh_normals.h"
#include "render3d/shadow_volume_store.h"

namespace {

// The copy keeps the source's growth parameters, as copying an array does.
template <typename T>
void CopyArray(GrowableArray<T>& to, const GrowableArray<T>& from) {
  GrowableArray<T> fresh;
  fresh.Reserve(from.capacity);
  // Assigned one by one because a MeshFrame owns arrays; copying its bytes would leave two frames
  // sharing the same storage.
  for (int32_t i = 0; i < from.count; ++i) fresh.data[i] = from.data[i];
  fresh.count = from.count;
  fresh.growBy = from.growBy;
  fresh.minCapacity = from.minCapacity;
  to.SwapWith(fresh);
}

}  // namespace

MeshObject::MeshObject() = default;

MeshObject::~MeshObject() {
  Clear(true);
  palette.Clear(true);
  renderVertices.Clear(true);
  frames.Clear(true);
}

MeshObject& MeshObject::operator=(const MeshObject& source) {
  if (this == &source) return *this;
  // A frame's radius and centre are not copied with it, so the copy needs ComputeBounds before
  // they are used.
  CopyArray(frames, source.frames);
  CopyArray(renderVertices, source.renderVertices);
  CopyArray(palette, source.palette);
  normalsDone = source.normalsDone;
  tangentsDone = source.tangentsDone;
  return *this;
}

MeshObject& MeshObject::operator=(MeshObject&& other) noexcept {
  if (this == &other) return *this;
  frames.SwapWith(other.frames);
  renderVertices.SwapWith(other.renderVertices);
  palette.SwapWith(other.palette);
  normalsDone = other.normalsDone;
  tangentsDone = other.tangentsDone;
  return *this;
}

void MeshObject::BuildTriangles() {}

void MeshObject::BuildPalette() { BuildMeshPalette(frames, palette); }

// Each part once per mesh, then the triangles rebuilt through the virtual table.
void MeshObject::ComputeNormals(bool normals, bool smooth, bool tangents) {
  if (frames.count < 1 || frames[0].stream.count == 0) return;
  const bool wantNormals = normals && !normalsDone;
  const bool wantTangents = tangents && !tangentsDone;
  if (!wantNormals && !wantTangents) return;
  normalsDone = 1;
  ComputeFrameNormals(frames, wantNormals, smooth, wantTangents);
  if (wantTangents) tangentsDone = 1;
  BuildTriangles();
}

void MeshObject::ComputeBounds() { ComputeMeshBounds(frames); }

void MeshObject::Scale(float x, float y, float z) {
  ScaleMeshFrames(frames, x, y, z);
  ComputeBounds();
}

void MeshObject::Clear(bool freeStorage) {
  palette.Clear(freeStorage);
  renderVertices.Clear(freeStorage);
  if (freeStorage) {
    frames.Clear(true);  // destroys every frame with its two arrays
  } else {
    for (int32_t i = 0; i < frames.count; ++i) {
      frames.data[i].stream.Clear(false);
      frames.data[i].triangles.Clear(false);
    }
    // Only the count is reset, so the frames keep their own arrays; ResizeFrames empties them
    // again when it takes them back into use.
    frames.count = 0;
  }
  normalsDone = 0;
  tangentsDone = 0;
}

namespace {
uint64_t LastVolumeKey = 0;
}  // namespace

// Incremented before use, so the first mesh gets key 1.
MeshObjectX::MeshObjectX() : volumeKey(++LastVolumeKey) {}

MeshObjectX::~MeshObjectX() {
  ReleaseGpuData(true);
  litTriangles.Clear(true);
  edges.Clear(true);
}

MeshObjectX& MeshObjectX::operator=(MeshObjectX&& other) noexcept {
  if (this == &other) return *this;
  // Must come before the swaps: it deletes the GL objects this mesh owns, whose names are
  // overwritten below and would otherwise be lost.
  ReleaseGpuData(true);
  MeshObject::operator=(static_cast<MeshObject&&>(other));
  hasVertexColours = other.hasVertexColours;
  celRowStep = other.celRowStep;
  edges.SwapWith(other.edges);
  litTriangles.SwapWith(other.litTriangles);
  std::swap(celDirections, other.celDirections);
  std::swap(bumpDirections, other.bumpDirections);
  textureA = other.textureA;
  textureB = other.textureB;
  // The stored volumes go with the triangles; the mesh left behind names none.
  const uint64_t key = volumeKey;
  volumeKey = other.volumeKey;
  other.volumeKey = key;
  staticBuffer = other.staticBuffer;
  streamBuffer = other.streamBuffer;
  celTexture = other.celTexture;
  // The other mesh's destructor also releases GPU data; with its names at 0 it cannot delete what
  // has just moved here.
  other.staticBuffer = other.streamBuffer = other.celTexture = 0;
  return *this;
}

void MeshObjectX::BuildTriangles() {
  for (int32_t f = 0; f < frames.count; ++f) BuildFrameTriangles(frames[f]);
  if (frames.count > 0) {
    renderVertices = frames[0].triangles;
  } else {
    renderVertices.Clear(false);
  }
  hasVertexColours = 0;
  for (int32_t i = 0; i < palette.count; ++i) {
    // Start codes and plain white do not count as colours: a palette of only 0xFFFFFF leaves the
    // flag 0, and adding 0x0000FF sets it. The palette is read as BuildPalette last left it.
    if (palette[i] <= 0xFFFFFFFBu && palette[i] != 0xFFFFFFu) {
      hasVertexColours = 1;
      break;
    }
  }
  // A drawn mesh refills its once-filled buffer and makes its volumes and the directions of
  // its special lights from the new triangles.
  DeleteStaticBuffer();
  DropStoredShadowVolumes(volumeKey);
  celDirections.Clear();
  bumpDirections.Clear();
}

void MeshObjectX::DeleteStaticBuffer() {
  DeleteArrayBuffer(staticBuffer);
}

void MeshObjectX::ReleaseGpuData(bool freeStorage) {
  DropStoredShadowVolumes(volumeKey);
  MeshObject::Clear(freeStorage);
  edges.Clear(freeStorage);
  litTriangles.Clear(freeStorage);
  edges.growBy = edges.minCapacity = 64;
  litTriangles.growBy = litTriangles.minCapacity = 64;
  celDirections.Clear();
  bumpDirections.Clear();
  // Without the buffer entry points the names are dropped all the same.
  DeleteArrayBuffer(staticBuffer);
  DeleteArrayBuffer(streamBuffer);
  if (celTexture != 0) {
    DeleteTexture(celTexture);
  }
  staticBuffer = 0;
  streamBuffer = 0;
}

// Not virtual: a call through a MeshObject reference scales the frames but keeps the old buffer
// and volumes.
void MeshObjectX::Scale(float x, float y, float z) {
  MeshObject::Scale(x, y, z);
  DeleteStaticBuffer();
  DropStoredShadowVolumes(volumeKey);
  celDirections.Clear();
  bumpDirections.Clear();
}

ObjectSlot::ObjectSlot() { Clear(true); }

ObjectSlot::~ObjectSlot() {
  Clear(true);
  meshes.Clear(true);
  textures.Clear(true);
}

ObjectSlot& ObjectSlot::operator=(ObjectSlot&& other) noexcept {
  if (this == &other) return *this;
  // Releases this slot's meshes and textures first, so the swaps hand the other slot empty arrays.
  Clear(true);
  loaded = other.loaded;
  isObjectSet = other.isObjectSet;
  meshes.SwapWith(other.meshes);
  textures.SwapWith(other.textures);
  other.loaded = other.isObjectSet = 0;
  return *this;
}

void ObjectSlot::Clear(bool freeStorage) {
  // Done for each mesh explicitly, because clearing without freeing keeps the mesh objects and
  // would leave their GPU data alive.
  for (int32_t i = 0; i < meshes.count; ++i) meshes.data[i].ReleaseGpuData(freeStorage);
  // Without freeing, the meshes stay in storage with their arrays for the next build.
  meshes.Clear(freeStorage);
  loaded = 0;
  isObjectSet = 0;
  // Has to precede the clearing of the array, which supplies the names to delete.
  DeleteTextures(textures.count, textures.data);
  textures.Clear(freeStorage);
  meshes.growBy = meshes.minCapacity = 1;
  textures.growBy = textures.minCapacity = 1;
}
