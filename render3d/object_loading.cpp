// Filling an object slot from a model file: a .ddd mesh or an object set, told apart by the
// file's first four bytes.
#include <cstring>

#include "frame/screen_object.h"
#include "render3d/ddd_binary.h"
#include "render3d/mesh_building.h"
#include "render3d/object_sets.h"
#include "render3d/renderer3d.h"
#include "system/file_stream.h"

bool Lumivane3D::LoadObject(const char* name, int32_t slotNumber) {
  const RendererGlScope gl;
  if (slotNumber < 0 || slotNumber >= slots.count) return false;
  ObjectSlot& slot = slots[slotNumber];
  slot.Clear(true);
  // The half-built mesh is gone: nothing may be appended to frames the new one lacks.
  if (BuildSlot == slotNumber) BuildSlot = -1;

  char head[4] = {};
  bool isSet = false;
  {
    FileStream stream;
    if (!name || !stream.OpenRead(name)) return false;
    isSet = stream.size >= 4 && stream.Read(head, 4) && memcmp(head, kObjectSetSignature, 4) == 0;
    stream.Close();
  }
  if (isSet) return LoadObjectSet(name, slot, screen ? screen->DrawingColourKey() : 0x8000FF);

  slot.meshes.Reserve(1);
  slot.meshes.count = 1;
  MeshObjectX& mesh = slot.meshes[0];
  if (!LoadDddMesh(mesh, name) || mesh.frames.count < 1 || mesh.frames[0].stream.count == 0) {
    slot.Clear(true);
    return false;
  }
  slot.loaded = 1;
  slot.isObjectSet = 0;
  mesh.BuildTriangles();
  mesh.ComputeBounds();
  return true;
}
