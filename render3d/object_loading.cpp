/*
 * Peeks at the file and closes it, then passes the name on to the set loader or the mesh loader.
 */
#include "render3d/object_loading.h"

#include <cstring>

#include "render3d/ddd_binary.h"
#include "render3d/object_sets.h"
#include "system/file_stream.h"

bool LoadObjectFile(ObjectSlot& slot, const char* name, uint32_t colourKey) {
  char head[4] = {};
  bool isSet = false;
  {
    FileStream stream;
    if (!name || !stream.OpenRead(name)) return false;
    // The size test comes first, so a two-byte file goes to the mesh loader.
    isSet = stream.size >= 4 && stream.Read(head, 4) && memcmp(head, kObjectSetSignature, 4) == 0;
    stream.Close();
  }
  if (isSet) return LoadObjectSet(name, slot, colourKey);

  slot.meshes.Reserve(1);
  slot.meshes.count = 1;
  MeshObjectX& mesh = slot.meshes[0];
  // A mesh that loads but has nothing in frame 0 counts as a failure too.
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
