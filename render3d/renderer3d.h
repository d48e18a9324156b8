// The one 3D renderer.
#pragma once
#include <cstdint>

class OpenGLLumivane;

class Lumivane3D {
 public:
  explicit Lumivane3D(OpenGLLumivane* screen);
  virtual ~Lumivane3D();

  void SetShadowPass(int32_t on);
  void UseShader(int32_t slot);

  OpenGLLumivane* screen;
  float modelView[16];
  float projection[16];
  int32_t shadowPass = 0;
  int32_t currentShader = -1;
};

void Cmd3DSetMipmapping(int32_t flag);
