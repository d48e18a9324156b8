// Box, sphere, ray and cone queries against the stored triangles of one mesh frame, the
// object placed by a level matrix: each shape is moved into the object's own space first.
// The collision queries, a part of the 3D renderer (render3d/renderer3d.h), ask them of the
// renderer's object slots placed by its current transform level.
#pragma once
#include <cstdint>

#include "mesh_model.h"

// First vertex of the triangle the last box, sphere or ray query recorded; -1 for none.
extern int32_t LastHitVertex;
int32_t LastHitFace();

// World to object space for an affine level matrix (column-major): points go through the
// true inverse, directions and half-axes through its 3 x 3 block. A singular level (a zero
// scale) has no inverse; every query then reports no hit.
struct LevelInverse {
  bool valid = false;
  double a[9] = {};  // inverse of the upper 3 x 3 block, row-major
  double t[3] = {};  // the level's translation
  double stretch = 0.0;  // largest singular value of a: how much a world length can grow
  double worldStretch = 0.0;  // largest singular value of the level's block: how much an object length can grow
  // The block is a turn (or mirror) times one scale, so spheres and cones keep their shape in
  // object space; otherwise a query moves the triangles into world space instead.
  bool similar = false;

  explicit LevelInverse(const float level[16]);
  Vec3 Point(const Vec3& p) const;
  Vec3 Direction(const Vec3& v) const;
};

// The queries with the level matrix given; the renderer's queries (CollisionQueries below)
// pass the current level's composed matrix.
bool MeshHitsBoxAt(const float level[16], const MeshObject& mesh, uint32_t frame, const Vec3& centre, const Vec3& a1,
                   const Vec3& a2, const Vec3& a3);
bool MeshHitsSphereAt(const float level[16], const MeshObject& mesh, uint32_t frame, float radius, float x, float y,
                      float z);
float MeshRayDistanceAt(const float level[16], const MeshObject& mesh, uint32_t frame, float sx, float sy, float sz,
                        float dx, float dy, float dz);
int32_t MeshHitsConeAt(const float level[16], const MeshObject& mesh, uint32_t frame, float vx, float vy, float vz,
                       float ax, float ay, float az, float halfAngleDegrees);
bool SphereHitsBoxAt(const float level[16], float x, float y, float z, float radius, float hx, float hy, float hz);

// The object forms over every mesh of a slot, in order.
bool SlotHitsBoxAt(const float level[16], const ObjectSlot& slot, uint32_t frame, const Vec3& centre, const Vec3& a1,
                   const Vec3& a2, const Vec3& a3);
bool SlotHitsSphereAt(const float level[16], const ObjectSlot& slot, uint32_t frame, float radius, float x, float y,
                      float z);
float SlotRayDistanceAt(const float level[16], const ObjectSlot& slot, uint32_t frame, float sx, float sy, float sz,
                        float dx, float dy, float dz);
int32_t SlotHitsConeAt(const float level[16], const ObjectSlot& slot, uint32_t frame, float vx, float vy, float vz,
                       float ax, float ay, float az, float halfAngleDegrees);

class ObjectSlots;
class TransformStack;

// The shapes are in world coordinates; the object is placed by the current transform level,
// which a query composes when it is not yet composed. Slot numbers outside the table hit
// nothing.
class CollisionQueries {
 public:
  CollisionQueries(TransformStack& transforms, const ObjectSlots& objects) : transforms(transforms), objects(objects) {}
  CollisionQueries(const CollisionQueries&) = delete;
  CollisionQueries& operator=(const CollisionQueries&) = delete;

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

 private:
  TransformStack& transforms;
  const ObjectSlots& objects;
};
