#include "render3d/shaders.h"

#include <cstdlib>
#include <cstring>

#include "frame/drawing_layer.h"
#include "frame/gl_entry_points.h"
#include "runtime/engine_string.h"
#include "runtime/error_words.h"
#include "system/file_stream.h"
#include "system/program_objects.h"

uint8_t ShaderSupportMessageDue = 1;

namespace {

// Source files come from outside: a file larger than this is not read at all.
constexpr int32_t kShaderSourceLimit = 4 << 20;

// The whole file as a NUL-terminated text, or null when it cannot be opened or fully read.
char* ReadShaderSource(const char* name) {
  FileStream stream;
  if (!stream.OpenRead(name)) return nullptr;
  const int32_t size = stream.Size();
  if (size < 0 || size > kShaderSourceLimit) return nullptr;
  char* text = static_cast<char*>(malloc(size_t(size) + 1));
  if (!text) FatalOutOfMemory();
  if (size > 0 && !stream.Read(text, size)) {
    free(text);
    return nullptr;
  }
  text[size] = 0;
  stream.Close();
  return text;
}

void PassInfoLog(uint32_t object, ShaderMessageCallback callback) {
  int32_t length = ShaderObjectValue(object, kShaderInfoLogLength);
  if (length < 0) length = 0;
  // One byte more than GL asks for, and terminated whatever GL wrote.
  char* log = static_cast<char*>(malloc(size_t(length) + 1));
  if (!log) FatalOutOfMemory();
  int32_t written = 0;
  if (length > 0) written = ShaderInfoLog(object, length + 1, log);
  if (written < 0 || written > length) written = 0;
  log[written] = 0;
  callback(log);
  free(log);
}

bool StatusSet(uint32_t object, ShaderStatus which) { return ShaderObjectValue(object, which) != 0; }

// The object's status; when it is not set, the info log and then failure go to the callback.
bool StatusOrReport(uint32_t object, ShaderStatus which, const char* failure, ShaderMessageCallback callback) {
  if (StatusSet(object, which)) return true;
  if (callback) {
    PassInfoLog(object, callback);
    callback(failure);
  }
  return false;
}

// One stage: compiles the file's text into the slot's shader name. Leaves result alone
// when the file cannot be read.
void CompileStage(const char* file, ShaderKind kind, uint32_t& shader, const char* failure, ShaderMessageCallback callback,
                  bool& result) {
  if (!file || !file[0]) return;
  char* text = ReadShaderSource(file);
  if (!text) return;
  shader = MakeShaderObject(kind);
  SetShaderSource(shader, text);
  CompileShaderObject(shader);
  result = StatusOrReport(shader, kShaderCompiled, failure, callback);
  free(text);
}

// The program of the slot's shader objects, when it has any.
void LinkStage(ShaderSlot& s, ShaderMessageCallback callback, bool& result) {
  if (s.vertexShader == 0 && s.fragmentShader == 0) return;
  s.program = MakeProgramObject();
  if (s.vertexShader) AttachShaderObject(s.program, s.vertexShader);
  if (s.fragmentShader) AttachShaderObject(s.program, s.fragmentShader);
  LinkProgramObject(s.program);
  result = StatusOrReport(s.program, kShaderLinked, "link shader failed", callback);
}

void ReportUndefined(const char* what, const char* name, ShaderMessageCallback callback) {
  if (!callback) return;
  callback(what);
  callback(name);
}

}  // namespace

void ShaderMessageToDebug(const char* text) {
  if (!ProjectSettings.debugMode) return;
  EngineString line = EngineString::FromCString(text);
  line.AppendCString("\n");
  DebugOutput(line);
}

Shaders::Shaders() { memset(shaderSlots, 0, sizeof shaderSlots); }

Shaders::~Shaders() {
  if (!ShaderEntries()) return;
  const RendererGlScope gl;
  for (int32_t i = 0; i < kShaderSlotCount; ++i) DeleteShaderSlot(uint32_t(i));
}

bool Shaders::LoadShader(uint32_t slot, const char* vertexFile, const char* fragmentFile,
                         ShaderMessageCallback callback) {
  if (slot > 254) return false;
  const RendererGlScope gl;
  if (!ShaderEntries()) {
    if (callback && ShaderSupportMessageDue) {
      ShaderSupportMessageDue = 0;
      callback("No OpenGL 2.0 Shader Support");
    }
    return false;
  }
  DeleteShaderSlot(slot);
  ShaderSlot& s = shaderSlots[slot];
  bool result = false;
  CompileStage(vertexFile, kShaderVertex, s.vertexShader, "vertex shader failed", callback, result);
  CompileStage(fragmentFile, kShaderFragment, s.fragmentShader, "fragment shader failed", callback, result);
  if (result) LinkStage(s, callback, result);
  return result;
}

void Shaders::UseShader(uint32_t slot) {
  const RendererGlScope gl;
  if (!ShaderEntries()) return;
  if (slot <= 254) {
    currentShader = int32_t(slot);
    UseProgramObject(shaderSlots[slot].program);
  } else {
    UseProgramObject(0);
    currentShader = -1;
  }
}

void Shaders::DeleteShaderSlot(uint32_t slot) {
  const RendererGlScope gl;
  if (slot > 254 || !ShaderEntries()) return;
  ShaderSlot& s = shaderSlots[slot];
  for (uint32_t* name : {&s.program, &s.vertexShader, &s.fragmentShader}) {
    if (*name != 0) DeleteShaderObject(*name);
    *name = 0;
  }
}

int32_t Shaders::CurrentUniform(const char* name, ShaderMessageCallback callback) const {
  if (!ShaderEntries() || currentShader < 0 || currentShader > 254) return -1;
  // An empty slot has no program to ask: GL would only raise an error.
  const uint32_t program = shaderSlots[currentShader].program;
  const int32_t location = program != 0 ? UniformLocation(program, name) : -1;
  if (location == -1) ReportUndefined("undefined uniform:", name, callback);
  return location;
}

void Shaders::SetUniformFloat(const char* name, float value, ShaderMessageCallback callback) {
  const RendererGlScope gl;
  const int32_t location = CurrentUniform(name, callback);
  if (location != -1) ::SetUniformFloat(location, value);
}

void Shaders::SetUniformInt(const char* name, int32_t value, ShaderMessageCallback callback) {
  const RendererGlScope gl;
  const int32_t location = CurrentUniform(name, callback);
  if (location != -1) ::SetUniformInt(location, value);
}

void Shaders::SetAttributeFloat(const char* name, float value, ShaderMessageCallback callback) {
  const RendererGlScope gl;
  if (!ShaderEntries() || !VertexShaderEntries() || currentShader < 0 || currentShader > 254)
    return;
  // An empty slot has no program to ask: GL would only raise an error.
  const uint32_t program = shaderSlots[currentShader].program;
  const int32_t location = program != 0 ? AttributeLocation(program, name) : -1;
  if (location != -1) {
    ::SetAttributeFloat(uint32_t(location), value);
  } else {
    ReportUndefined("undefined attrib:", name, callback);
  }
}
