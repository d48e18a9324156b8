// Shader slots over the shader-objects entry points; every problem is a message to the
// caller's callback, never a failure of the program.
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdlib>
#include <cstring>

#include "frame/drawing_layer.h"
#include "frame/gl_entry_points.h"
#include "render3d/renderer3d.h"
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
  GLint length = 0;
  if (GlExt::glGetObjectParameterivARB)
    GlExt::glGetObjectParameterivARB(object, GL_OBJECT_INFO_LOG_LENGTH_ARB, &length);
  if (length < 0) length = 0;
  // One byte more than GL asks for, and terminated whatever GL wrote.
  char* log = static_cast<char*>(malloc(size_t(length) + 1));
  if (!log) FatalOutOfMemory();
  GLsizei written = 0;
  if (length > 0 && GlExt::glGetInfoLogARB) GlExt::glGetInfoLogARB(object, length + 1, &written, log);
  if (written < 0 || written > length) written = 0;
  log[written] = 0;
  callback(log);
  free(log);
}

bool StatusSet(uint32_t object, GLenum which) {
  GLint status = 0;
  if (GlExt::glGetObjectParameterivARB) GlExt::glGetObjectParameterivARB(object, which, &status);
  return status != 0;
}

// One stage: compiles the file's text into the slot's shader name. Leaves result alone
// when the file cannot be read.
void CompileStage(const char* file, GLenum kind, uint32_t& shader, const char* failure, ShaderMessageCallback callback,
                  bool& result) {
  if (!file || !file[0]) return;
  char* text = ReadShaderSource(file);
  if (!text) return;
  shader = GlExt::glCreateShaderObjectARB(kind);
  const GLcharARB* sources[1] = {text};
  GlExt::glShaderSourceARB(shader, 1, sources, nullptr);
  GlExt::glCompileShaderARB(shader);
  if (!StatusSet(shader, GL_OBJECT_COMPILE_STATUS_ARB)) {
    if (callback) {
      PassInfoLog(shader, callback);
      callback(failure);
    }
    result = false;
  } else {
    result = true;
  }
  free(text);
}

// An empty slot has no program to ask: GL would only raise an error.
GLint UniformLocation(uint32_t program, const char* name) {
  return program != 0 ? GlExt::glGetUniformLocationARB(program, name) : -1;
}

}  // namespace

bool CheckShaderStatus(uint32_t object, bool compile, ShaderMessageCallback callback) {
  if (StatusSet(object, compile ? GL_OBJECT_COMPILE_STATUS_ARB : GL_OBJECT_LINK_STATUS_ARB)) return true;
  if (callback) PassInfoLog(object, callback);
  return false;
}

void ShaderMessageToDebug(const char* text) {
  if (!ProjectSettings.debugMode) return;
  EngineString line = EngineString::FromCString(text);
  line.AppendCString("\n");
  DebugOutput(line);
}

bool Lumivane3D::LoadShader(uint32_t slot, const char* vertexFile, const char* fragmentFile,
                            ShaderMessageCallback callback) {
  if (slot > 254) return false;
  const RendererGlScope gl;
  if (!GlExt::glCreateShaderObjectARB || !GlExt::glCompileShaderARB || !GlExt::glLinkProgramARB) {
    if (callback && ShaderSupportMessageDue) {
      ShaderSupportMessageDue = 0;
      callback("No OpenGL 2.0 Shader Support");
    }
    return false;
  }
  DeleteShaderSlot(slot);
  ShaderSlot& s = shaderSlots[slot];
  bool result = false;
  CompileStage(vertexFile, GL_VERTEX_SHADER_ARB, s.vertexShader, "vertex shader failed", callback, result);
  CompileStage(fragmentFile, GL_FRAGMENT_SHADER_ARB, s.fragmentShader, "fragment shader failed", callback, result);
  if (result && (s.vertexShader != 0 || s.fragmentShader != 0) && GlExt::glCreateProgramObjectARB &&
      GlExt::glAttachObjectARB) {
    s.program = GlExt::glCreateProgramObjectARB();
    if (s.vertexShader) GlExt::glAttachObjectARB(s.program, s.vertexShader);
    if (s.fragmentShader) GlExt::glAttachObjectARB(s.program, s.fragmentShader);
    GlExt::glLinkProgramARB(s.program);
    if (!StatusSet(s.program, GL_OBJECT_LINK_STATUS_ARB)) {
      if (callback) {
        PassInfoLog(s.program, callback);
        callback("link shader failed");
      }
      result = false;
    } else {
      result = true;
    }
  }
  return result;
}

void Lumivane3D::UseShader(uint32_t slot) {
  const RendererGlScope gl;
  if (!GlExt::glUseProgramObjectARB) return;
  if (slot <= 254) {
    currentShader = int32_t(slot);
    GlExt::glUseProgramObjectARB(shaderSlots[slot].program);
  } else {
    GlExt::glUseProgramObjectARB(0);
    currentShader = -1;
  }
}

void Lumivane3D::DeleteShaderSlot(uint32_t slot) {
  const RendererGlScope gl;
  if (slot > 254 || !GlExt::glDeleteObjectARB) return;
  ShaderSlot& s = shaderSlots[slot];
  for (uint32_t* name : {&s.program, &s.vertexShader, &s.fragmentShader}) {
    if (*name != 0) GlExt::glDeleteObjectARB(*name);
    *name = 0;
  }
}

void Lumivane3D::SetUniformFloat(const char* name, float value, ShaderMessageCallback callback) {
  const RendererGlScope gl;
  if (!GlExt::glGetUniformLocationARB || currentShader < 0 || currentShader > 254) return;
  const GLint location = UniformLocation(shaderSlots[currentShader].program, name);
  if (location != -1) {
    if (GlExt::glUniform1fARB) GlExt::glUniform1fARB(location, value);
  } else if (callback) {
    callback("undefined uniform:");
    callback(name);
  }
}

void Lumivane3D::SetUniformInt(const char* name, int32_t value, ShaderMessageCallback callback) {
  const RendererGlScope gl;
  if (!GlExt::glGetUniformLocationARB || currentShader < 0 || currentShader > 254) return;
  const GLint location = UniformLocation(shaderSlots[currentShader].program, name);
  if (location != -1) {
    if (GlExt::glUniform1iARB) GlExt::glUniform1iARB(location, value);
  } else if (callback) {
    callback("undefined uniform:");
    callback(name);
  }
}

void Lumivane3D::SetAttributeFloat(const char* name, float value, ShaderMessageCallback callback) {
  const RendererGlScope gl;
  if (!GlExt::glUseProgramObjectARB || !GlExt::glGetAttribLocationARB || currentShader < 0 || currentShader > 254)
    return;
  // An empty slot has no program to ask: GL would only raise an error.
  const uint32_t program = shaderSlots[currentShader].program;
  const GLint location = program != 0 ? GlExt::glGetAttribLocationARB(program, name) : -1;
  if (location != -1) {
    if (GlExt::glVertexAttrib1fARB) GlExt::glVertexAttrib1fARB(GLuint(location), value);
  } else if (callback) {
    callback("undefined attrib:");
    callback(name);
  }
}
