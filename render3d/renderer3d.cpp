#include "render3d/renderer3d.h"

#include <GL/gl.h>

#include "frame/screen_object.h"
#include "render3d/shadow_volumes.h"

// Nothing here touches GL: the renderer may be made before any drawing.
Lumivane3D::Lumivane3D(OpenGLLumivane* owner) : MeshDrawing(owner), collisions(*this, *this) {
  if (screen) screen->AttachRenderer(this, View(), Projection());
}

// The parts release what they own after this: the slots, then the shader objects.
Lumivane3D::~Lumivane3D() {
  if (screen) screen->DetachRenderer(this);
  DropAllStoredShadowVolumes();
}

void Lumivane3D::Begin3D(float nearDistance, float farDistance, float fov) {
  const RendererGlScope gl;
  screen->RequestDepthClear();
  SetShadowPass(false);
  StartProjection(nearDistance, farDistance, fov);
  ResetFrameGlState();
  SetSphereMapping(false);
  EndSpecialLight();
  SetCullMode(0);
  SetTextureOffset(0.0f, 0.0f);
  screen->BindSpriteTexture(-1, -1, false, nullptr);
  // At the origin, looking down -z; the camera also takes the transform stack back to level 0.
  SetCamera(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, -1.0f);
}

void Lumivane3D::ClearDepth() {
  const RendererGlScope gl;
  SetShadowPass(false);
  glClear(GL_DEPTH_BUFFER_BIT);
}

Lumivane3D* Renderer3D = nullptr;
