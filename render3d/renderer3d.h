// The one 3D renderer.
#pragma once
#include <cstdint>

#include "render3d/mesh_model.h"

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

  // ---- Object slots, building and model files (mesh_building.cpp, ddd_binary.cpp) ----
  // Objects 0 to 4095; the constructor makes all of them, empty.
  GrowableArray<ObjectSlot> slots;
  // Frame of the object being built that StartPrimitive and AddVertex append to.
  int32_t buildFrame = 0;
  // Normals made for finished objects: 0 none, 1 flat, 2 smooth.
  int32_t autoNormals = 2;

  void StartObject(int32_t slot, int32_t type);
  void StartPrimitive(int32_t type);
  void AddVertex(float x, float y, float z, float u, float v, uint32_t colour);
  void SelectBuildFrame(int32_t n);
  void FinishObject();
  // 1 when the slot's first mesh was saved, 0 otherwise.
  int32_t SaveObject(const char* fileName, int32_t slot);
  // ---- end of object slots ----
};

constexpr int32_t kObjectSlotCount = 4096;

void Cmd3DSetMipmapping(int32_t flag);
