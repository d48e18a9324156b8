/*
 * Keeps a stack of levels whose parts are stored as given and multiplied out on demand. Changing a
 * part first puts the level's matrix back to its base and marks it stale; the next read composes
 * base, matrices, translation, rotations and scale in that order. A push composes the parent
 * first, because the child copies that product as its base and returns to it after each change.
 */
#include "render3d/transform_stack.h"

#include <cstring>

#include "render3d/matrix_math.h"

namespace {

void ClearParts(TransformLevel& level) {
  level.matrixCount = 0;
  level.rotationCount = 0;
  level.scale = {1.0f, 1.0f, 1.0f};
  level.translation = {0.0f, 0.0f, 0.0f};
}

}  // namespace

TransformStack::TransformStack() {
  // Zeroed levels have a scale of 0; level 0 gets its 1s from the reset below, a higher level when
  // PushLevel clears it.
  memset(levels, 0, sizeof levels);
  ResetLevelZero();
}

void TransformStack::ResetLevelZero() {
  TransformLevel& level = levels[0];
  ClearParts(level);
  IdentityMatrix(level.composed);
  level.composedValid = 1;
}

void TransformStack::ResetTransformStack() {
  currentLevel = 0;
  ResetLevelZero();
}

void TransformStack::RestartLevel() {
  TransformLevel& level = levels[currentLevel];
  if (currentLevel > 0)
    CopyMatrix(levels[currentLevel - 1].composed, level.composed);
  else
    IdentityMatrix(level.composed);
  // The parts still wait to be multiplied in, so the base alone must not pass as the result.
  level.composedValid = 0;
}

void TransformStack::ComposeLevelMatrix() {
  TransformLevel& level = levels[currentLevel];
  if (level.composedValid) return;
  for (int32_t i = 0; i < level.matrixCount; ++i) MultiplyMatrices(level.composed, level.matrices[i], level.composed);
  const Vec3& t = level.translation;
  if (t.x != 0.0f || t.y != 0.0f || t.z != 0.0f) {
    float m[16];
    IdentityMatrix(m);
    m[12] = t.x, m[13] = t.y, m[14] = t.z;
    MultiplyMatrices(level.composed, m, level.composed);
  }
  // Last to first, so the rotation added first stands nearest the point and acts on it first; one
  // for which RotationMatrix returns false is left out.
  for (int32_t i = level.rotationCount - 1; i >= 0; --i) {
    const LevelRotation& q = level.rotations[i];
    float m[16];
    if (RotationMatrix(q.angle, q.x, q.y, q.z, m)) MultiplyMatrices(level.composed, m, level.composed);
  }
  const Vec3& s = level.scale;
  if (s.x != 1.0f || s.y != 1.0f || s.z != 1.0f) {
    float m[16];
    IdentityMatrix(m);
    m[0] = s.x, m[5] = s.y, m[10] = s.z;
    MultiplyMatrices(level.composed, m, level.composed);
  }
  level.composedValid = 1;
}

const float* TransformStack::ModelMatrix() {
  ComposeLevelMatrix();
  return levels[currentLevel].composed;
}

void TransformStack::AddLevelRotation(float angle, float x, float y, float z) {
  RestartLevel();
  TransformLevel& level = levels[currentLevel];
  if (level.rotationCount < kLevelPartLimit) level.rotations[level.rotationCount++] = {angle, x, y, z};
}

void TransformStack::AddLevelMatrix(const float m[16]) {
  RestartLevel();
  TransformLevel& level = levels[currentLevel];
  if (level.matrixCount < kLevelPartLimit) CopyMatrix(m, level.matrices[level.matrixCount++]);
}

void TransformStack::SetLevelTranslation(float x, float y, float z) {
  RestartLevel();
  TransformLevel& level = levels[currentLevel];
  // Rotations and matrices are dropped but the scale stays, so a scale set earlier still applies.
  level.rotationCount = 0;
  level.matrixCount = 0;
  level.translation = {x, y, z};
}

void TransformStack::SetLevelScale(float x, float y, float z) {
  RestartLevel();
  TransformLevel& level = levels[currentLevel];
  level.rotationCount = 0;
  level.matrixCount = 0;
  level.scale = {x, y, z};
}

void TransformStack::PushLevel() {
  // The last push goes from 14 to 15; at 15 the call changes nothing.
  if (currentLevel > kTransformLevelCount - 2) return;
  ComposeLevelMatrix();
  const float* parent = levels[currentLevel].composed;
  TransformLevel& level = levels[++currentLevel];
  ClearParts(level);
  CopyMatrix(parent, level.composed);
  level.composedValid = 1;
}

void TransformStack::PopLevel() {
  if (currentLevel > 0)
    --currentLevel;
  else
    ResetLevelZero();
}
