// The shader slots, a part of the 3D renderer (render3d/renderer3d.h): 255 slots of GLSL
// programs over the shader-objects entry points, one of them current. Every problem is a
// message to the caller's callback, never a failure of the program. Owns the slots and the
// current slot.
#pragma once
#include <cstdint>

// GL names of one shader slot; 0 means none, all three 0 an empty slot.
struct ShaderSlot {
  uint32_t program;
  uint32_t vertexShader;
  uint32_t fragmentShader;
};

constexpr int32_t kShaderSlotCount = 255;

// Receives compile, link and uniform problems; null for no messages.
using ShaderMessageCallback = void (*)(const char* text);
// Set at start; cleared once the missing-support message has been given.
extern uint8_t ShaderSupportMessageDue;

// The shader commands' callback: the debugger channel, while the engine debug flag is set.
void ShaderMessageToDebug(const char* text);

class Shaders {
 public:
  Shaders();
  // Deletes every slot's objects, while the GL context is still current.
  ~Shaders();
  Shaders(const Shaders&) = delete;
  Shaders& operator=(const Shaders&) = delete;

  bool LoadShader(uint32_t slot, const char* vertexFile, const char* fragmentFile, ShaderMessageCallback callback);
  void UseShader(uint32_t slot);
  void DeleteShaderSlot(uint32_t slot);
  void SetUniformFloat(const char* name, float value, ShaderMessageCallback callback);
  void SetUniformInt(const char* name, int32_t value, ShaderMessageCallback callback);
  void SetAttributeFloat(const char* name, float value, ShaderMessageCallback callback);

  int32_t CurrentShader() const { return currentShader; }  // -1 none
  const ShaderSlot& Shader(int32_t slot) const { return shaderSlots[slot]; }  // 0 to 254

 private:
  // The location of a uniform of the current slot's program; -1 without the entry point or a
  // current slot, and -1 after telling the callback when the program does not declare it.
  int32_t CurrentUniform(const char* name, ShaderMessageCallback callback) const;

  ShaderSlot shaderSlots[kShaderSlotCount];
  int32_t currentShader = -1;
};
