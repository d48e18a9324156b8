/*
 * Stands in for a driver: its entry points note each call in one heap-allocated Recorder and
 * answer from the state kept there. A macro generates a plain recording function for each entry of
 * the table, and handwritten functions then replace those that must return something or track
 * state. Installing creates the Recorder before the table and the drawing layer can reach it, and
 * removal detaches both before deleting it. The query functions at the end read the same Recorder
 * and give empty answers when none is installed.
 */
#include "frame/recording_gl.h"

#include <cstring>
#include <map>
#include <set>
#include <type_traits>
#include <utility>

#include "frame/drawing_layer.h"
#include "frame/gl_entry_points.h"
#include "frame/gl_table.h"

namespace {

// Kept per unit because GL_TEXTURE_2D and glBindTexture act on the selected unit, not on the whole
// context.
struct Unit {
  bool textureOn = false;
  uint32_t texture = 0;
};

// Plain copyable values, so PushAttrib can snapshot the whole of it. GL_TEXTURE_2D never enters
// the enabled set, because Switch sends it to a unit.
struct Tracked {
  std::set<uint32_t> enabled;
  int activeUnit = 0;
  Unit units[8];
};

// The defaults are those of a fresh context. Names start at 1 because GL keeps 0 for "no object".
struct Recorder {
  std::vector<RecordedGlCall> calls;
  Tracked state;
  std::vector<Tracked> attribStack;
  std::map<uint32_t, std::pair<int32_t, int32_t>> textureSizes;  // level 0 of each texture
  uint32_t nextName = 1;
  GLenum frontFace = GL_CCW;
  GLint boundFramebuffer = 0;
};
// Null outside InstallRecordingGl and RemoveRecordingGl. Record, FreshName and the public queries
// accept null, but the tracking functions dereference it, so they may run only while the recording
// table is installed.
Recorder* Rec = nullptr;

template <typename T>
double AsNumber(T v) {
  // The branch is chosen at compile time because a pointer has no conversion to double. A double
  // holds every 32-bit integer exactly, so names and enums compare equal in a test.
  if constexpr (std::is_pointer_v<T>)
    return v ? 1.0 : 0.0;
  else
    return double(v);
}

template <typename... A>
void Record(const char* name, A... args) {
  // The braces evaluate the arguments left to right, so args keeps the order of the GL parameters.
  if (!Rec) return;
  Rec->calls.push_back({name, {AsNumber(args)...}});
}

// One counter serves textures, buffers, framebuffers, shaders and programs, so a name never stands
// for two objects: one buffer followed by two textures gives 1, then 2 and 3.
uint32_t FreshName() { return Rec ? Rec->nextName++ : 1; }

// Bytes per pixel of a read in the format (unsigned bytes, or floats for depth).
int32_t PixelBytes(GLenum format) {
  switch (format) {
    case GL_RGBA:
    case GL_BGRA:
    case GL_DEPTH_COMPONENT: return 4;
    case GL_RGB:
    case GL_BGR: return 3;
    default: return 1;
  }
}

// Every function records itself; those below also answer or track.
#define BRINDLE_GL_RECORDER(ret, name, params, args) \
  ret APIENTRY Recorded_##name params {              \
    Record(#name BRINDLE_GL_UNPACK args);            \
    return static_cast<ret>(0);                      \
  }
// The comma appears only when there are arguments, so a parameterless entry becomes Record("glX")
// with nothing trailing. Defining it after the macro that uses it works because expansion happens
// at the next line.
#define BRINDLE_GL_UNPACK(...) __VA_OPT__(, ) __VA_ARGS__
// Casting 0 to the return type is legal for void, numbers and pointers alike, so one body fits
// every signature.
BRINDLE_GL_ALL(BRINDLE_GL_RECORDER)
#undef BRINDLE_GL_RECORDER

// GL_TEXTURE_2D is the selected unit's; every other capability is the context's.
void Switch(GLenum cap, bool on) {
  // A set makes repeats harmless: enabling twice needs one disable, as in GL, and disabling what
  // is off changes nothing.
  if (cap == GL_TEXTURE_2D)
    Rec->state.units[Rec->state.activeUnit].textureOn = on;
  else if (on)
    Rec->state.enabled.insert(cap);
  else
    Rec->state.enabled.erase(cap);
}

void APIENTRY Enable(GLenum cap) {
  Record("glEnable", cap);
  Switch(cap, true);
}

void APIENTRY Disable(GLenum cap) {
  Record("glDisable", cap);
  Switch(cap, false);
}

GLboolean APIENTRY IsEnabled(GLenum cap) {
  Record("glIsEnabled", cap);
  if (cap == GL_TEXTURE_2D) return Rec->state.units[Rec->state.activeUnit].textureOn ? GL_TRUE : GL_FALSE;
  return Rec->state.enabled.count(cap) ? GL_TRUE : GL_FALSE;
}

void APIENTRY ActiveTexture(GLenum unit) {
  Record("glActiveTextureARB", unit);
  // GL_TEXTURE0_ARB + 3 selects unit 3, while GL_TEXTURE0_ARB + 8 is recorded but leaves the
  // selection alone. This keeps activeUnit a valid index into units, which the other functions
  // rely on.
  const int u = int(unit) - GL_TEXTURE0_ARB;
  if (u >= 0 && u < 8) Rec->state.activeUnit = u;
}

void APIENTRY BindTexture(GLenum target, GLuint texture) {
  Record("glBindTexture", target, texture);
  Rec->state.units[Rec->state.activeUnit].texture = texture;
}

// Records nothing itself, since each caller has already recorded under its own GL name.
void APIENTRY GenNames(GLsizei n, GLuint* names) {
  for (GLsizei i = 0; i < n; ++i) names[i] = FreshName();
}

void APIENTRY GenTextures(GLsizei n, GLuint* names) {
  Record("glGenTextures", n, names);
  GenNames(n, names);
}

void APIENTRY DeleteTextures(GLsizei n, const GLuint* names) {
  Record("glDeleteTextures", n, names);
  // Deleting a texture returns every unit that had it bound to 0, as GL does, and drops its size
  // so later level queries answer 0.
  for (GLsizei i = 0; i < n; ++i) {
    Rec->textureSizes.erase(names[i]);
    for (Unit& u : Rec->state.units)
      if (u.texture == names[i]) u.texture = 0;
  }
}

void APIENTRY GenBuffers(GLsizei n, GLuint* names) {
  Record("glGenBuffersARB", n, names);
  GenNames(n, names);
}

void APIENTRY GenFramebuffers(GLsizei n, GLuint* names) {
  Record("glGenFramebuffersEXT", n, names);
  GenNames(n, names);
}

void APIENTRY GenRenderbuffers(GLsizei n, GLuint* names) {
  Record("glGenRenderbuffersEXT", n, names);
  GenNames(n, names);
}

void APIENTRY BindFramebuffer(GLenum target, GLuint name) {
  Record("glBindFramebufferEXT", target, name);
  Rec->boundFramebuffer = GLint(name);
}

void APIENTRY TexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei w, GLsizei h, GLint border,
                         GLenum format, GLenum type, const GLvoid* pixels) {
  Record("glTexImage2D", target, level, internalFormat, w, h, border, format, type, pixels);
  // The size belongs to whatever the selected unit has bound. Smaller levels are skipped, or level
  // 1 of a 64x64 texture would turn its size into 32x32.
  if (level == 0) Rec->textureSizes[Rec->state.units[Rec->state.activeUnit].texture] = {w, h};
}

void APIENTRY GetTexLevelParameteriv(GLenum target, GLint level, GLenum pname, GLint* params) {
  Record("glGetTexLevelParameteriv", target, level, pname, params);
  const auto found = Rec->textureSizes.find(Rec->state.units[Rec->state.activeUnit].texture);
  const std::pair<int32_t, int32_t> size = found != Rec->textureSizes.end() ? found->second : std::make_pair(0, 0);
  *params = level != 0 ? 0 : pname == GL_TEXTURE_WIDTH ? size.first : pname == GL_TEXTURE_HEIGHT ? size.second : 0;
}

void APIENTRY GetTexImage(GLenum target, GLint level, GLenum format, GLenum type, GLvoid* pixels) {
  Record("glGetTexImage", target, level, format, type, pixels);
  const auto found = Rec->textureSizes.find(Rec->state.units[Rec->state.activeUnit].texture);
  // A 32x16 texture read as GL_RGBA clears 2048 bytes, rows tightly packed; the caller's buffer
  // must hold that much. Widening to size_t before multiplying avoids int overflow.
  if (level == 0 && found != Rec->textureSizes.end() && pixels)
    memset(pixels, 0, size_t(found->second.first) * size_t(found->second.second) * size_t(PixelBytes(format)));
}

void APIENTRY ReadPixels(GLint x, GLint y, GLsizei w, GLsizei h, GLenum format, GLenum type, GLvoid* pixels) {
  Record("glReadPixels", x, y, w, h, format, type, pixels);
  // Sizes are checked before the casts, because a negative one would become a huge size_t.
  if (pixels && w > 0 && h > 0) memset(pixels, 0, size_t(w) * size_t(h) * size_t(PixelBytes(format)));
}

void APIENTRY FrontFace(GLenum mode) {
  Record("glFrontFace", mode);
  Rec->frontFace = mode;
}

void APIENTRY GetIntegerv(GLenum pname, GLint* params) {
  Record("glGetIntegerv", pname, params);
  // The number of values written depends on the query: two for the viewport limits, four for the
  // viewport, one otherwise. Front face and framebuffer binding come from tracked state, so
  // callers can save and restore them.
  switch (pname) {
    case GL_MAX_TEXTURE_SIZE: params[0] = 4096; break;
    case GL_MAX_VIEWPORT_DIMS: params[0] = params[1] = 4096; break;
    case GL_STENCIL_BITS:
    case GL_ALPHA_BITS: params[0] = 8; break;
    case GL_FRONT_FACE: params[0] = GLint(Rec->frontFace); break;
    case GL_FRAMEBUFFER_BINDING_EXT: params[0] = Rec->boundFramebuffer; break;
    case GL_ALPHA_TEST_FUNC: params[0] = GL_ALWAYS; break;
    case GL_VIEWPORT: params[0] = params[1] = params[2] = params[3] = 0; break;
    default: params[0] = 0; break;
  }
}

void APIENTRY GetFloatv(GLenum pname, GLfloat* params) {
  Record("glGetFloatv", pname, params);
  switch (pname) {
    case GL_MODELVIEW_MATRIX:
    case GL_PROJECTION_MATRIX:
      // Indices 0, 5, 10 and 15 are the diagonal of a 4x4 matrix, which gives the identity.
      for (int i = 0; i < 16; ++i) params[i] = i % 5 == 0 ? 1.0f : 0.0f;
      break;
    case GL_CURRENT_COLOR:
      for (int i = 0; i < 4; ++i) params[i] = 1.0f;
      break;
    case GL_COLOR_CLEAR_VALUE:
      for (int i = 0; i < 4; ++i) params[i] = 0.0f;
      break;
    case GL_LINE_WIDTH:
    case GL_POINT_SIZE: params[0] = 1.0f; break;
    default: params[0] = 0.0f; break;
  }
}

const GLubyte* APIENTRY GetString(GLenum name) {
  Record("glGetString", name);
  // Unknown names get an empty string instead of null. The texts are literals, so the pointer
  // stays valid after the Recorder is gone.
  const char* text = "";
  switch (name) {
    case GL_VERSION: text = "2.1 Recording"; break;
    case GL_RENDERER: text = "recording GL"; break;
    case GL_VENDOR: text = "Brindle"; break;
    case GL_EXTENSIONS:
      text =
          "GL_ARB_multitexture GL_ARB_vertex_buffer_object GL_ARB_shader_objects GL_ARB_vertex_shader "
          "GL_EXT_framebuffer_object GL_EXT_packed_depth_stencil GL_ARB_texture_env_combine GL_ARB_texture_env_dot3";
      break;
    default: break;
  }
  return reinterpret_cast<const GLubyte*>(text);
}

GLenum APIENTRY CheckFramebufferStatus(GLenum target) {
  Record("glCheckFramebufferStatusEXT", target);
  return GL_FRAMEBUFFER_COMPLETE_EXT;
}

GLhandleARB APIENTRY CreateProgramObject() {
  Record("glCreateProgramObjectARB");
  return FreshName();
}

GLhandleARB APIENTRY CreateShaderObject(GLenum kind) {
  Record("glCreateShaderObjectARB", kind);
  return FreshName();
}

void APIENTRY GetObjectParameteriv(GLhandleARB object, GLenum pname, GLint* params) {
  Record("glGetObjectParameterivARB", object, pname, params);
  *params = pname == GL_OBJECT_COMPILE_STATUS_ARB || pname == GL_OBJECT_LINK_STATUS_ARB ? 1 : 0;
}

void APIENTRY GetInfoLog(GLhandleARB object, GLsizei size, GLsizei* length, GLcharARB* log) {
  Record("glGetInfoLogARB", object, size, length, log);
  if (length) *length = 0;
  if (log && size > 0) log[0] = 0;
}

void APIENTRY PushAttrib(GLbitfield mask) {
  Record("glPushAttrib", mask);
  // The whole state is copied whatever the mask says; PopAttrib decides which parts return.
  Rec->attribStack.push_back(Rec->state);
}

// The enables come back; the selected unit and the bindings stay (no texture bit is pushed).
void APIENTRY PopAttrib() {
  Record("glPopAttrib");
  if (Rec->attribStack.empty()) return;
  // A reference into the stack, so the entry may be popped only after both copies are done.
  const Tracked& saved = Rec->attribStack.back();
  Rec->state.enabled = saved.enabled;
  for (int i = 0; i < 8; ++i) Rec->state.units[i].textureOn = saved.units[i].textureOn;
  Rec->attribStack.pop_back();
}

// The generated recorders go in first and the specific ones overwrite them; in the other order the
// tracking would be lost.
GlTable RecordingTable() {
  GlTable t;
#define BRINDLE_GL_FILL(ret, name, params, args) t.name = Recorded_##name;
  BRINDLE_GL_ALL(BRINDLE_GL_FILL)
#undef BRINDLE_GL_FILL
  t.glEnable = Enable;
  t.glDisable = Disable;
  t.glIsEnabled = IsEnabled;
  t.glActiveTextureARB = ActiveTexture;
  t.glBindTexture = BindTexture;
  t.glGenTextures = GenTextures;
  t.glDeleteTextures = DeleteTextures;
  t.glGenBuffersARB = GenBuffers;
  t.glGenFramebuffersEXT = GenFramebuffers;
  t.glGenRenderbuffersEXT = GenRenderbuffers;
  t.glBindFramebufferEXT = BindFramebuffer;
  t.glTexImage2D = TexImage2D;
  t.glGetTexLevelParameteriv = GetTexLevelParameteriv;
  t.glGetTexImage = GetTexImage;
  t.glReadPixels = ReadPixels;
  t.glFrontFace = FrontFace;
  t.glGetIntegerv = GetIntegerv;
  t.glGetFloatv = GetFloatv;
  t.glGetString = GetString;
  t.glCheckFramebufferStatusEXT = CheckFramebufferStatus;
  t.glCreateProgramObjectARB = CreateProgramObject;
  t.glCreateShaderObjectARB = CreateShaderObject;
  t.glGetObjectParameterivARB = GetObjectParameteriv;
  t.glGetInfoLogARB = GetInfoLog;
  t.glPushAttrib = PushAttrib;
  t.glPopAttrib = PopAttrib;
  t.glGetStringi = nullptr;  // the version is 2.1: the list comes whole
  return t;
}

}  // namespace

void InstallRecordingGl() {
  // Installing again discards the previous recording. The new Recorder must exist before
  // DrawingContextMade, because GL calls from then on dereference it.
  delete Rec;
  Rec = new Recorder();
  InstallGlTable(RecordingTable());
  DrawingContextMade();
}

void RemoveRecordingGl() {
  // The layer lets go and the real table returns before the Recorder is deleted, so no installed
  // entry point can reach freed memory.
  DrawingContextGone();
  InstallRealGl();
  delete Rec;
  Rec = nullptr;
}

// The reference follows the live recording: later calls grow it, and it dies with the next install
// or removal. Copy it to keep a snapshot.
const std::vector<RecordedGlCall>& RecordedGlCalls() {
  static const std::vector<RecordedGlCall> kNone;
  return Rec ? Rec->calls : kNone;
}

// Only the call list is emptied; enables, bindings, texture sizes and the name counter carry on.
void ClearRecordedGlCalls() {
  if (Rec) Rec->calls.clear();
}

std::vector<std::string> RecordedGlNames() {
  std::vector<std::string> names;
  for (const RecordedGlCall& c : RecordedGlCalls()) names.push_back(c.name);
  return names;
}

bool RecordedCapabilityOn(uint32_t capability) { return Rec && Rec->state.enabled.count(capability) != 0; }

int RecordedActiveUnit() { return Rec ? Rec->state.activeUnit : 0; }

// Units outside 0 to 7 read as off here, and as texture 0 below.
bool RecordedUnitTextureOn(int unit) { return Rec && unit >= 0 && unit < 8 && Rec->state.units[unit].textureOn; }

uint32_t RecordedUnitTexture(int unit) { return Rec && unit >= 0 && unit < 8 ? Rec->state.units[unit].texture : 0; }
