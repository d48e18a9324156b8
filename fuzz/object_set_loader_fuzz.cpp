// The object-set loader over a memory file, with texture creation stubbed (no GL here).
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "frame/rgba_image.h"
#include "render3d/object_sets.h"
#include "system/memory_files.h"

namespace {
// Reports failure for each texture, so the loader runs its path for a texture that could not be
// made.
bool NoTexture(const RgbaImage&, uint32_t& texture) {
  texture = 0;
  return false;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MakeObjectSetTexture = NoTexture;
  auto block = NewMemoryBlock(int32_t(size));
  if (!block) return 0;
  if (size > 0) memcpy(block->bytes.get(), data, size);
  EngineString name = RegisterMemoryFile(block);
  {
    // The enclosing block ends the slot's life before the memory file is withdrawn.
    ObjectSlot slot;
    LoadObjectSet(name.c_str(), slot, 0x8000FF);
    if (!slot.loaded || !slot.isObjectSet) abort();
    // Summed in 64 bits, since two 32-bit counts could overflow. A short file must not yield more
    // meshes and textures than it has bytes.
    if (int64_t(slot.meshes.count) + slot.textures.count > int64_t(size)) abort();
    for (int32_t i = 0; i < slot.meshes.count; ++i) {
      const MeshObjectX& mesh = slot.meshes[i];
      if (mesh.textureA >= slot.textures.count || mesh.textureB >= slot.textures.count) abort();
      for (int32_t f = 0; f < mesh.frames.count; ++f)
        if (mesh.frames[f].triangles.count % 3 != 0) abort();
    }
  }
  WithdrawMemoryFile(name.c_str());
  return 0;
}
