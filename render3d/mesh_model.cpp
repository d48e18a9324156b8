#include "render3d/mesh_model.h"

#include <cstring>

#include "frame/drawing_layer.h"
#include "frame/gl_entry_points.h"
#include "render3d/mesh_building.h"
#include "render3d/mesh_normals.h"
#include "render3d/shadow_volumes.h"

void SetVertexColour(MeshVertex& vertex, uint32_t colour) {
  vertex.colour = int32_t(colour);
  if (colour <= 0xFFFFFFFBu) {
    vertex.red = float(colour & 255) / 255.0f;
    vertex.green = float((colour >> 8) & 255) / 255.0f;
    vertex.blue = float((colour >> 16) & 255) / 255.0f;
  } else {
    vertex.red = vertex.green = vertex.blue = 1.0f;
  }
  vertex.alpha = 1.0f;
}

MeshVertex PrimitiveStartEntry(int32_t code) {
  MeshVertex e;
  memset(&e, 0, sizeof e);
  SetVertexColour(e, uint32_t(code));
  return e;
}

namespace {

void CopyEntries(GrowableArray<MeshVertex>& to, const GrowableArray<MeshVertex>& from) {
  to.Clear(false);
  to.Reserve(from.count);
  if (from.count > 0) memcpy(static_cast<void*>(to.data), from.data, size_t(from.count) * sizeof(MeshVertex));
  to.count = from.count;
}

// The copy keeps the source's growth parameters, as copying an array does.
template <typename T>
void CopyArray(GrowableArray<T>& to, const GrowableArray<T>& from) {
  GrowableArray<T> fresh;
  fresh.Reserve(from.capacity);
  for (int32_t i = 0; i < from.count; ++i) fresh.data[i] = from.data[i];
  fresh.count = from.count;
  fresh.growBy = from.growBy;
  fresh.minCapacity = from.minCapacity;
  to.SwapWith(fresh);
}

}  // namespace

MeshFrame& MeshFrame::operator=(const MeshFrame& source) {
  if (this == &source) return *this;
  CopyEntries(stream, source.stream);
  CopyEntries(triangles, source.triangles);
  return *this;
}

MeshFrame& MeshFrame::operator=(MeshFrame&& other) noexcept {
  if (this == &other) return *this;
  stream.SwapWith(other.stream);
  triangles.SwapWith(other.triangles);
  radius = other.radius;
  centre = other.centre;
  return *this;
}

void ResizeFrames(GrowableArray<MeshFrame>& frames, int32_t n) {
  if (n <= frames.count) return;
  frames.Reserve(n);
  // Storage past the count may hold frames of an earlier mesh kept for reuse.
  for (int32_t i = frames.count; i < n; ++i) {
    frames.data[i].stream.Clear(false);
    frames.data[i].triangles.Clear(false);
    frames.data[i].radius = 0.0f;
    frames.data[i].centre = {0.0f, 0.0f, 0.0f};
  }
  frames.count = n;
}

MeshObject::MeshObject() = default;

MeshObject::~MeshObject() {
  Clear(true);
  palette.Clear(true);
  renderVertices.Clear(true);
  frames.Clear(true);
}

MeshObject& MeshObject::operator=(const MeshObject& source) {
  if (this == &source) return *this;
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

void MeshObject::BuildPalette() { BuildMeshPalette(*this); }

void MeshObject::ComputeNormals(bool normals, bool smooth, bool tangents) {
  ComputeMeshNormals(*this, normals, smooth, tangents);
}

void MeshObject::ComputeBounds() { ComputeMeshBounds(*this); }

void MeshObject::Scale(float x, float y, float z) {
  ScaleMeshFrames(*this, x, y, z);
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
    frames.count = 0;
  }
  normalsDone = 0;
  tangentsDone = 0;
}

namespace {
uint64_t LastVolumeKey = 0;
}  // namespace

MeshObjectX::MeshObjectX() : volumeKey(++LastVolumeKey) {}

MeshObjectX::~MeshObjectX() {
  ReleaseGpuData(true);
  litTriangles.Clear(true);
  edges.Clear(true);
}

MeshObjectX& MeshObjectX::operator=(MeshObjectX&& other) noexcept {
  if (this == &other) return *this;
  ReleaseGpuData(true);
  MeshObject::operator=(static_cast<MeshObject&&>(other));
  hasVertexColours = other.hasVertexColours;
  celRowStep = other.celRowStep;
  edges.SwapWith(other.edges);
  litTriangles.SwapWith(other.litTriangles);
  textureA = other.textureA;
  textureB = other.textureB;
  // The stored volumes go with the triangles; the mesh left behind names none.
  const uint64_t key = volumeKey;
  volumeKey = other.volumeKey;
  other.volumeKey = key;
  staticBuffer = other.staticBuffer;
  streamBuffer = other.streamBuffer;
  celTexture = other.celTexture;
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
    if (palette[i] <= 0xFFFFFFFBu && palette[i] != 0xFFFFFFu) {
      hasVertexColours = 1;
      break;
    }
  }
  // A drawn mesh refills its once-filled buffer and makes its volumes from the new triangles.
  DeleteStaticBuffer();
  DropStoredShadowVolumes(volumeKey);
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
  // Without the buffer entry points the names are dropped all the same.
  DeleteArrayBuffer(staticBuffer);
  DeleteArrayBuffer(streamBuffer);
  if (celTexture != 0) {
    DeleteTexture(celTexture);
  }
  staticBuffer = 0;
  streamBuffer = 0;
}

void MeshObjectX::Scale(float x, float y, float z) {
  MeshObject::Scale(x, y, z);
  DeleteStaticBuffer();
  DropStoredShadowVolumes(volumeKey);
}

ObjectSlot::ObjectSlot() { Clear(true); }

ObjectSlot::~ObjectSlot() {
  Clear(true);
  meshes.Clear(true);
  textures.Clear(true);
}

ObjectSlot& ObjectSlot::operator=(ObjectSlot&& other) noexcept {
  if (this == &other) return *this;
  Clear(true);
  loaded = other.loaded;
  isObjectSet = other.isObjectSet;
  meshes.SwapWith(other.meshes);
  textures.SwapWith(other.textures);
  other.loaded = other.isObjectSet = 0;
  return *this;
}

void ObjectSlot::Clear(bool freeStorage) {
  for (int32_t i = 0; i < meshes.count; ++i) meshes.data[i].ReleaseGpuData(freeStorage);
  // Without freeing, the meshes stay in storage with their arrays for the next build.
  meshes.Clear(freeStorage);
  loaded = 0;
  isObjectSet = 0;
  DeleteTextures(textures.count, textures.data);
  textures.Clear(freeStorage);
  meshes.growBy = meshes.minCapacity = 1;
  textures.growBy = textures.minCapacity = 1;
}
