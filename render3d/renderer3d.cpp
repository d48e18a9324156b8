#include "render3d/renderer3d.h"

#include "frame/drawing_layer.h"
#include "frame/screen_object.h"
#include "render3d/shadow_volume_store.h"

// Nothing here touches GL: the renderer may be made before any drawing.
Lumivane3D::Lumivane3D(OpenGLLumivane* owner)
    : context{owner},
      frame(context),
      camera(context, frame, transforms),
      shapes(context, camera),
      lights(context, frame, camera, shapes),
      objects(context),
      meshes(context, frame, transforms, camera, lights, objects),
      collisions(transforms, objects) {
  if (context.screen) context.screen->AttachCamera(camera.View(), camera.Projection());
}

// The parts release what they own after this: the slots, then the shader objects.
Lumivane3D::~Lumivane3D() {
  if (context.screen) context.screen->DetachCamera(camera.View());
  DropAllStoredShadowVolumes();
}

void Lumivane3D::Begin3D(float nearDistance, float farDistance, float fov) {
  const RendererGlScope gl;
  context.screen->Drawing().RequestDepthClear();
  lights.SetShadowPass(false);
  camera.StartProjection(nearDistance, farDistance, fov);
  frame.ResetFrameGlState();
  meshes.SetSphereMapping(false);
  lights.EndSpecialLight();
  frame.SetCullMode(0);
  meshes.SetTextureOffset(0.0f, 0.0f);
  context.screen->Sprites().BindSpriteTexture(-1, -1, false, nullptr);
  // At the origin, looking down -z; the camera also takes the transform stack back to level 0.
  camera.SetCamera(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, -1.0f);
}

void Lumivane3D::ClearDepth() {
  const RendererGlScope gl;
  lights.SetShadowPass(false);
  ClearBuffers(kClearDepth);
}

Lumivane3D* Renderer3D = nullptr;
