// Test support for the mesh tests: byte builders for model fixtures, a scratch folder
// that also holds the engine log, and memory files.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "mesh_model.h"

// Little-endian fields, no padding, as the model files are laid out.
struct Bytes {
  std::string data;
  template <typename T>
  Bytes& Put(T value) {
    char raw[sizeof(T)];
    memcpy(raw, &value, sizeof(T));
    data.append(raw, sizeof(T));
    return *this;
  }
  Bytes& U8(uint8_t v) { return Put(v); }
  Bytes& I32(int32_t v) { return Put(v); }
  Bytes& U32(uint32_t v) { return Put(v); }
  Bytes& F32(float v) { return Put(v); }
  Bytes& F64(double v) { return Put(v); }
};

// A binary model header.
Bytes DddHeader(double version, int32_t frames, int32_t palette, int32_t uvs);

class MeshFileTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::string Path(const std::string& name) const { return root + "/" + name; }
  void WriteFile(const std::string& name, const std::string& bytes) const;
  static std::string ReadFile(const std::string& path);
  // The engine log written since SetUp, without its start line.
  std::string LogSinceStart() const;
  // Registers bytes as a memory file; withdrawn at TearDown.
  std::string MemoryFile(const std::string& bytes);

  std::string root;

 private:
  std::string previousTmp;
  bool hadTmp = false;
  std::string names[64];
  int nameCount = 0;
};

inline bool SameVec(const Vec3& a, const Vec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
