#include "render3d/renderer3d.h"

#include "frame/screen_object.h"

namespace {
int32_t MipmapFor3D = 0;
}

Lumivane3D::Lumivane3D(OpenGLLumivane* owner) : screen(owner) {
  for (int i = 0; i < 16; ++i) modelView[i] = projection[i] = (i % 5 == 0) ? 1.0f : 0.0f;
  // Every slot exists from the start, so object numbers index the array directly.
  slots.growBy = 128;
  slots.minCapacity = 512;
  slots.Reserve(kObjectSlotCount);
  slots.count = kObjectSlotCount;
  if (screen) screen->renderer3D = this;
}

Lumivane3D::~Lumivane3D() {
  // Clears every slot from the last to the first, releasing meshes and their GL objects.
  slots.Clear(true);
  if (screen && screen->renderer3D == this) screen->renderer3D = nullptr;
}

void Lumivane3D::SetShadowPass(int32_t on) { shadowPass = on; }
void Lumivane3D::UseShader(int32_t slot) { currentShader = (slot >= 0 && slot <= 254) ? slot : -1; }
void Cmd3DSetMipmapping(int32_t flag) { MipmapFor3D = flag; }
