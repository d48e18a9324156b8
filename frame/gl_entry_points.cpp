/*
 * Decides which GL extensions count as present and fills the matching entry points of the real
 * table. A question passes the test mask first, then goes to the window system or, with a test's
 * table installed, to that table's extension text; answers about a live context are kept in
 * ListedAnswers until the next load of the entry points or change of mask. The two load functions
 * ask extension by extension, write the looked-up pointers into RealGlTable() and finish with
 * RealGlTableChanged(), which carries them into Gl. They belong after a context is made current,
 * since the answers come from it.
 */
#include "frame/gl_entry_points.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "frame/gl_table.h"
#include "platform/system_info.h"
#include "platform/window.h"
#include "system/engine_log.h"


// Stays 0 until LoadFramebufferExtensions has fetched glGenFramebuffersEXT, and is set afresh by
// each call of it, so it can fall back to 0 with a later context.
int FramebufferObjectsSupported = 0;

namespace {
// The space at either end lets one search for " name " find the first and last words as well as
// those between, and keeps a name from matching inside a longer one.
std::string ExtensionMask;  // " name name " or empty

// Answers already asked of this context: the window system walks the whole extension list
// for each, and the 3D renderer asks on every draw.
std::vector<std::pair<std::string, bool>> ListedAnswers;
}  // namespace

// Builds the padded form that GlExtensionMasked searches: "GL_EXT_bgra,GL_ARB_multitexture"
// becomes " GL_EXT_bgra GL_ARB_multitexture ". Pointers already in the table are not touched; a
// new mask counts for them only when a load function asks again.
void SetGlExtensionMask(const char* names) {
  // The kept answers already have the old mask worked in, so they would outlive it if they stayed.
  ListedAnswers.clear();
  ExtensionMask.clear();
  // Returning before the first space is added keeps "no mask" an empty string, which
  // GlExtensionMasked tests for.
  if (!names || !names[0]) return;
  ExtensionMask.push_back(' ');
  // Commas and tabs separate names too; they are turned into spaces because the search knows no
  // other separator.
  for (const char* p = names; *p; ++p) ExtensionMask += (*p == ',' || *p == '\t') ? ' ' : *p;
  ExtensionMask += ' ';
}

bool GlExtensionMasked(const char* name) {
  // An empty name would be searched as two spaces, which a mask such as "a, b" does contain, so it
  // is refused here.
  if (ExtensionMask.empty() || !name || !name[0]) return false;
  return ExtensionMask.find(std::string(" ") + name + " ") != std::string::npos;
}

namespace {

// A table a test installed answers for itself, as a word of its extension text.
bool ListedByInstalledTable(const char* name) {
  // A test's table may leave glGetString null, and the call itself may return null; either way
  // nothing is listed.
  const char* list = Gl.glGetString ? reinterpret_cast<const char*>(Gl.glGetString(GL_EXTENSIONS)) : nullptr;
  // strstr finds an empty word at every position, the end included, and p + 1 would then step past
  // the text.
  if (!list || !name[0]) return false;
  // The length gives the character after a hit, which has to be a space or the end of the text for
  // the hit to be a whole word.
  const size_t n = strlen(name);
  // A hit inside a longer name does not end the search. Looking for GL_EXT_texture in
  // "GL_EXT_texture3D GL_EXT_texture", the first hit is followed by '3' and is passed over; the
  // second, at offset 17, has a space before it and the end after it, so it counts.
  for (const char* p = strstr(list, name); p; p = strstr(p + 1, name))
    if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == 0)) return true;
  return false;
}

}  // namespace

// Kept answers are read and written only while the real table is in place, so a test's table
// neither sees the context's answers nor leaves its own behind. A name is stored at most once per
// context and mask, because a stored one returns from the loop before the store is reached.
bool GlExtensionListed(const char* name) {
  if (!name) return false;
  if (RealGlInstalled())
    for (const auto& [asked, listed] : ListedAnswers)
      if (asked == name) return listed;
  // The mask comes first and cuts the question short: a masked name is answered false without the
  // window system or the table being asked, and that false is what gets kept.
  const bool listed = !GlExtensionMasked(name) && (RealGlInstalled() ? platform::GlExtensionSupported(name)
                                                                      : ListedByInstalledTable(name));
  // Nothing is kept without a context: the one to come may list it.
  if (RealGlInstalled() && platform::GlContextCurrent()) ListedAnswers.emplace_back(name, listed);
  return listed;
}

// Works on the text handed in, not on the context, and leaves the kept answers alone. The first
// name is searched without its vendor prefix, so GL_APPLE_texture_format_BGRA8888 fits as well,
// while the mask is asked for the EXT spelling. Each half has its own mask test: with GL_EXT_bgra
// masked, a text that also has the other name still gives true.
bool BgraReadbackListed(const char* extensions) {
  if (!extensions) return false;
  return (strstr(extensions, "_texture_format_BGRA8888") && !GlExtensionMasked("GL_EXT_texture_format_BGRA8888")) ||
         (strstr(extensions, "GL_EXT_bgra") && !GlExtensionMasked("GL_EXT_bgra"));
}

namespace {
// The function type is deduced from the table's member, so the untyped lookup result is cast to
// exactly the signature declared in frame/gl_table.h and no call needs a cast of its own.
template <typename F>
void Fetch(F& slot, const char* name) {
  slot = reinterpret_cast<F>(platform::GlEntryPoint(name));
}
}  // namespace

// One word gives both the member and the string to look up: BRINDLE_FETCH(glBindBufferARB) becomes
// Fetch(RealGlTable().glBindBufferARB, "glBindBufferARB"), so the two cannot drift apart.
#define BRINDLE_FETCH(name) Fetch(RealGlTable().name, #name)

// Writes to the real table even while a test's table is installed, though the listing is then
// judged by the test's extension text.
void LoadGlEntryPoints() {
  ListedAnswers.clear();  // a new context
  // A lookup answers for any name: only the extension list decides.
  if (GlExtensionListed("GL_ARB_multitexture")) {
    BRINDLE_FETCH(glActiveTextureARB);
    BRINDLE_FETCH(glMultiTexCoord2fARB);
    BRINDLE_FETCH(glClientActiveTextureARB);
  }
  if (GlExtensionListed("GL_ARB_vertex_buffer_object")) {
    BRINDLE_FETCH(glGenBuffersARB);
    BRINDLE_FETCH(glBindBufferARB);
    BRINDLE_FETCH(glBufferDataARB);
    BRINDLE_FETCH(glDeleteBuffersARB);
    BRINDLE_FETCH(glMapBufferARB);
    BRINDLE_FETCH(glUnmapBufferARB);
    BRINDLE_FETCH(glGetBufferParameterivARB);
  }
  // The program and shader calls depend on one another, so they are fetched as one set under the
  // extension that owns them.
  if (GlExtensionListed("GL_ARB_shader_objects")) {
    BRINDLE_FETCH(glCreateProgramObjectARB);
    BRINDLE_FETCH(glDeleteObjectARB);
    BRINDLE_FETCH(glCreateShaderObjectARB);
    BRINDLE_FETCH(glShaderSourceARB);
    BRINDLE_FETCH(glCompileShaderARB);
    BRINDLE_FETCH(glGetObjectParameterivARB);
    BRINDLE_FETCH(glAttachObjectARB);
    BRINDLE_FETCH(glGetInfoLogARB);
    BRINDLE_FETCH(glLinkProgramARB);
    BRINDLE_FETCH(glUseProgramObjectARB);
    BRINDLE_FETCH(glGetUniformLocationARB);
    BRINDLE_FETCH(glUniform1fARB);
    BRINDLE_FETCH(glUniform1iARB);
    // Asked only inside the shader object block: attribute locations are queried from a program
    // object, so these two entries are of no use without the set above.
    if (GlExtensionListed("GL_ARB_vertex_shader")) {
      BRINDLE_FETCH(glGetAttribLocationARB);
      BRINDLE_FETCH(glVertexAttrib1fARB);
    }
  }
  // Gl is a copy of the real table, so the pointers fetched above reach the engine's calls only
  // through this step.
  RealGlTableChanged();
}

// Can be run again for every new context: it clears the whole set, fetches it if listed, publishes
// the result and only then sets the flag.
void LoadFramebufferExtensions() {
  // A context made again may list less than the one before: nothing stays from it.
  RealGlTable().glBindRenderbufferEXT = nullptr;
  RealGlTable().glDeleteRenderbuffersEXT = nullptr;
  RealGlTable().glGenRenderbuffersEXT = nullptr;
  RealGlTable().glRenderbufferStorageEXT = nullptr;
  RealGlTable().glBindFramebufferEXT = nullptr;
  RealGlTable().glDeleteFramebuffersEXT = nullptr;
  RealGlTable().glGenFramebuffersEXT = nullptr;
  RealGlTable().glCheckFramebufferStatusEXT = nullptr;
  RealGlTable().glFramebufferTexture2DEXT = nullptr;
  RealGlTable().glFramebufferRenderbufferEXT = nullptr;
  RealGlTable().glGetFramebufferAttachmentParameterivEXT = nullptr;
  // When the extension is not listed or is masked, the entries simply keep the nulls written
  // above.
  if (GlExtensionListed("GL_EXT_framebuffer_object")) {
    BRINDLE_FETCH(glBindRenderbufferEXT);
    BRINDLE_FETCH(glDeleteRenderbuffersEXT);
    BRINDLE_FETCH(glGenRenderbuffersEXT);
    BRINDLE_FETCH(glRenderbufferStorageEXT);
    BRINDLE_FETCH(glBindFramebufferEXT);
    BRINDLE_FETCH(glDeleteFramebuffersEXT);
    BRINDLE_FETCH(glGenFramebuffersEXT);
    BRINDLE_FETCH(glCheckFramebufferStatusEXT);
    BRINDLE_FETCH(glFramebufferTexture2DEXT);
    BRINDLE_FETCH(glFramebufferRenderbufferEXT);
    BRINDLE_FETCH(glGetFramebufferAttachmentParameterivEXT);
  }
  // Needed when nothing was fetched too: the nulls have to replace the former context's pointers
  // in Gl.
  RealGlTableChanged();
  // One entry stands for the whole set. It is null when the extension is not listed and also when
  // the lookup itself gave nothing, so the flag covers both cases.
  FramebufferObjectsSupported = RealGlTable().glGenFramebuffersEXT ? 1 : 0;
  if (!FramebufferObjectsSupported) AppendErrorLog("can't use framebuffer object\n");
}
