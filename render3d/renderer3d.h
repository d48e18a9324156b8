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

  // ---- Object loading and collision queries (object_loading.cpp, collision_queries.cpp) ----
  // Empties the slot, then fills it from a .ddd model or an object set; false (slot empty)
  // when the file cannot be read as a model. Slots outside the table are refused.
  bool LoadObject(const char* name, int32_t slot);
  // The shapes are in world coordinates; the object is placed by the current level.
  bool MeshHitsBox(const MeshObject& mesh, uint32_t frame, const Vec3& centre, const Vec3& a1, const Vec3& a2,
                   const Vec3& a3);
  bool ObjectHitsBox(int32_t slot, uint32_t frame, const Vec3& centre, const Vec3& a1, const Vec3& a2, const Vec3& a3);
  bool MeshHitsSphere(const MeshObject& mesh, uint32_t frame, float radius, float x, float y, float z);
  bool ObjectHitsSphere(int32_t slot, uint32_t frame, float radius, float x, float y, float z);
  float MeshRayDistance(const MeshObject& mesh, uint32_t frame, float sx, float sy, float sz, float dx, float dy,
                        float dz);
  float ObjectRayDistance(int32_t slot, uint32_t frame, float sx, float sy, float sz, float dx, float dy, float dz);
  int32_t MeshHitsCone(const MeshObject& mesh, uint32_t frame, float vx, float vy, float vz, float ax, float ay,
                       float az, float halfAngle);
  int32_t ObjectHitsCone(int32_t slot, uint32_t frame, float vx, float vy, float vz, float ax, float ay, float az,
                         float halfAngle);
  bool SphereHitsBox(float x, float y, float z, float radius, float hx, float hy, float hz);
  // ---- end of object loading and collision queries ----
};

constexpr int32_t kObjectSlotCount = 4096;

void Cmd3DSetMipmapping(int32_t flag);
