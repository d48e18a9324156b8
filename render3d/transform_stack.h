// The transform stack, a part of the 3D renderer (render3d/renderer3d.h): 16 levels that
// place objects in the world. Each level records its parts and composes them onto its base
// only when a user asks for the result, so any number of draws between changes compose once.
// Owns the levels and the current level.
#pragma once
#include <cstdint>

#include "mesh_frame.h"

struct LevelRotation {
  float angle;  // degrees
  float x;
  float y;
  float z;
};

constexpr int32_t kLevelPartLimit = 16;
constexpr int32_t kTransformLevelCount = 16;

// One level of the transform stack. It keeps its parts and composes them onto its base (the
// identity at level 0, the parent's composed matrix above) only when the result is needed.
struct TransformLevel {
  int32_t matrixCount;
  int32_t rotationCount;
  LevelRotation rotations[kLevelPartLimit];
  Vec3 scale;
  Vec3 translation;
  float matrices[kLevelPartLimit][16];
  float composed[16];  // holds the base until composed
  int32_t composedValid;
};

class TransformStack {
 public:
  TransformStack();
  TransformStack(const TransformStack&) = delete;
  TransformStack& operator=(const TransformStack&) = delete;

  void ComposeLevelMatrix();
  void ResetLevelZero();
  // Back to level 0, reset: where a new camera and a new 3D frame start.
  void ResetTransformStack();
  // The level's parts; the commands of the same names convert their arguments and call these.
  void AddLevelRotation(float angle, float x, float y, float z);
  void AddLevelMatrix(const float m[16]);
  void SetLevelTranslation(float x, float y, float z);
  void SetLevelScale(float x, float y, float z);
  void PushLevel();
  void PopLevel();
  // The current level's composed matrix, composing it first.
  const float* ModelMatrix();

  int32_t CurrentLevel() const { return currentLevel; }
  const TransformLevel& Level(int32_t n) const { return levels[n]; }

 private:
  // The current level's composed matrix goes back to its base; the parts stay.
  void RestartLevel();

  TransformLevel levels[kTransformLevelCount];
  int32_t currentLevel = 0;
};
