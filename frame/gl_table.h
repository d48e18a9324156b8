// The table of GL entry points: every GL function the engine calls, called through Gl. The
// real table holds the GL library's functions and, once a context lists their extension,
// the extension entry points; a test installs a recording table in its place (no window, no
// context). Only the drawing layer's own files call through it.
#pragma once
#include <GL/gl.h>
#include <GL/glext.h>

// X(return type, name, parameters, arguments). Functions of GL 1.1, always present.
#define BRINDLE_GL_CORE(X)                                                                                      \
  X(void, glAlphaFunc, (GLenum func, GLclampf ref), (func, ref))                                               \
  X(void, glBegin, (GLenum mode), (mode))                                                                      \
  X(void, glBindTexture, (GLenum target, GLuint texture), (target, texture))                                   \
  X(void, glBlendFunc, (GLenum sfactor, GLenum dfactor), (sfactor, dfactor))                                   \
  X(void, glClear, (GLbitfield mask), (mask))                                                                  \
  X(void, glClearColor, (GLclampf r, GLclampf g, GLclampf b, GLclampf a), (r, g, b, a))                        \
  X(void, glColor3f, (GLfloat r, GLfloat g, GLfloat b), (r, g, b))                                             \
  X(void, glColor4f, (GLfloat r, GLfloat g, GLfloat b, GLfloat a), (r, g, b, a))                               \
  X(void, glColor4fv, (const GLfloat* v), (v))                                                                 \
  X(void, glColor4ub, (GLubyte r, GLubyte g, GLubyte b, GLubyte a), (r, g, b, a))                              \
  X(void, glColorMask, (GLboolean r, GLboolean g, GLboolean b, GLboolean a), (r, g, b, a))                     \
  X(void, glColorMaterial, (GLenum face, GLenum mode), (face, mode))                                           \
  X(void, glColorPointer, (GLint size, GLenum type, GLsizei stride, const GLvoid* ptr), (size, type, stride, ptr)) \
  X(void, glCopyTexSubImage2D,                                                                                 \
    (GLenum target, GLint level, GLint xo, GLint yo, GLint x, GLint y, GLsizei w, GLsizei h),                  \
    (target, level, xo, yo, x, y, w, h))                                                                       \
  X(void, glCullFace, (GLenum mode), (mode))                                                                   \
  X(void, glDeleteTextures, (GLsizei n, const GLuint* textures), (n, textures))                                \
  X(void, glDepthFunc, (GLenum func), (func))                                                                  \
  X(void, glDepthMask, (GLboolean flag), (flag))                                                               \
  X(void, glDisable, (GLenum cap), (cap))                                                                      \
  X(void, glDisableClientState, (GLenum cap), (cap))                                                           \
  X(void, glDrawArrays, (GLenum mode, GLint first, GLsizei count), (mode, first, count))                       \
  X(void, glEnable, (GLenum cap), (cap))                                                                       \
  X(void, glEnableClientState, (GLenum cap), (cap))                                                            \
  X(void, glEnd, (), ())                                                                                       \
  X(void, glFogf, (GLenum pname, GLfloat param), (pname, param))                                               \
  X(void, glFogfv, (GLenum pname, const GLfloat* params), (pname, params))                                     \
  X(void, glFogi, (GLenum pname, GLint param), (pname, param))                                                 \
  X(void, glFrontFace, (GLenum mode), (mode))                                                                  \
  X(void, glGenTextures, (GLsizei n, GLuint* textures), (n, textures))                                         \
  X(GLenum, glGetError, (), ())                                                                                \
  X(void, glGetFloatv, (GLenum pname, GLfloat* params), (pname, params))                                       \
  X(void, glGetIntegerv, (GLenum pname, GLint* params), (pname, params))                                       \
  X(const GLubyte*, glGetString, (GLenum name), (name))                                                        \
  X(void, glGetTexImage, (GLenum target, GLint level, GLenum format, GLenum type, GLvoid* pixels),             \
    (target, level, format, type, pixels))                                                                     \
  X(void, glGetTexLevelParameteriv, (GLenum target, GLint level, GLenum pname, GLint* params),                 \
    (target, level, pname, params))                                                                           \
  X(void, glHint, (GLenum target, GLenum mode), (target, mode))                                                \
  X(GLboolean, glIsEnabled, (GLenum cap), (cap))                                                               \
  X(void, glLightModelf, (GLenum pname, GLfloat param), (pname, param))                                        \
  X(void, glLightf, (GLenum light, GLenum pname, GLfloat param), (light, pname, param))                        \
  X(void, glLightfv, (GLenum light, GLenum pname, const GLfloat* params), (light, pname, params))              \
  X(void, glLineWidth, (GLfloat width), (width))                                                               \
  X(void, glLoadIdentity, (), ())                                                                              \
  X(void, glLoadMatrixf, (const GLfloat* m), (m))                                                              \
  X(void, glMaterialf, (GLenum face, GLenum pname, GLfloat param), (face, pname, param))                       \
  X(void, glMaterialfv, (GLenum face, GLenum pname, const GLfloat* params), (face, pname, params))             \
  X(void, glMatrixMode, (GLenum mode), (mode))                                                                 \
  X(void, glMultMatrixf, (const GLfloat* m), (m))                                                              \
  X(void, glNormal3f, (GLfloat x, GLfloat y, GLfloat z), (x, y, z))                                            \
  X(void, glNormalPointer, (GLenum type, GLsizei stride, const GLvoid* ptr), (type, stride, ptr))              \
  X(void, glOrtho, (GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f), (l, r, b, t, n, f)) \
  X(void, glPixelStorei, (GLenum pname, GLint param), (pname, param))                                          \
  X(void, glPointSize, (GLfloat size), (size))                                                                 \
  X(void, glPopAttrib, (), ())                                                                                 \
  X(void, glPopMatrix, (), ())                                                                                 \
  X(void, glPushAttrib, (GLbitfield mask), (mask))                                                             \
  X(void, glPushMatrix, (), ())                                                                                \
  X(void, glReadBuffer, (GLenum mode), (mode))                                                                 \
  X(void, glReadPixels, (GLint x, GLint y, GLsizei w, GLsizei h, GLenum format, GLenum type, GLvoid* pixels),  \
    (x, y, w, h, format, type, pixels))                                                                        \
  X(void, glScalef, (GLfloat x, GLfloat y, GLfloat z), (x, y, z))                                              \
  X(void, glShadeModel, (GLenum mode), (mode))                                                                 \
  X(void, glStencilFunc, (GLenum func, GLint ref, GLuint mask), (func, ref, mask))                             \
  X(void, glStencilMask, (GLuint mask), (mask))                                                                \
  X(void, glStencilOp, (GLenum fail, GLenum zfail, GLenum zpass), (fail, zfail, zpass))                        \
  X(void, glTexCoordPointer, (GLint size, GLenum type, GLsizei stride, const GLvoid* ptr), (size, type, stride, ptr)) \
  X(void, glTexEnvi, (GLenum target, GLenum pname, GLint param), (target, pname, param))                       \
  X(void, glTexGeni, (GLenum coord, GLenum pname, GLint param), (coord, pname, param))                         \
  X(void, glTexImage2D,                                                                                        \
    (GLenum target, GLint level, GLint internalFormat, GLsizei w, GLsizei h, GLint border, GLenum format,      \
     GLenum type, const GLvoid* pixels),                                                                       \
    (target, level, internalFormat, w, h, border, format, type, pixels))                                       \
  X(void, glTexParameteri, (GLenum target, GLenum pname, GLint param), (target, pname, param))                 \
  X(void, glTexSubImage2D,                                                                                     \
    (GLenum target, GLint level, GLint xo, GLint yo, GLsizei w, GLsizei h, GLenum format, GLenum type,         \
     const GLvoid* pixels),                                                                                    \
    (target, level, xo, yo, w, h, format, type, pixels))                                                       \
  X(void, glTranslatef, (GLfloat x, GLfloat y, GLfloat z), (x, y, z))                                          \
  X(void, glVertex2f, (GLfloat x, GLfloat y), (x, y))                                                          \
  X(void, glVertex3f, (GLfloat x, GLfloat y, GLfloat z), (x, y, z))                                            \
  X(void, glVertexPointer, (GLint size, GLenum type, GLsizei stride, const GLvoid* ptr), (size, type, stride, ptr)) \
  X(void, glViewport, (GLint x, GLint y, GLsizei w, GLsizei h), (x, y, w, h))

// Entry points looked up by name: null in the real table until the context lists what owns
// them (frame/gl_entry_points.h).
#define BRINDLE_GL_LOOKED_UP(X)                                                                                 \
  /* GL_ARB_multitexture */                                                                                    \
  X(void, glActiveTextureARB, (GLenum unit), (unit))                                                           \
  X(void, glMultiTexCoord2fARB, (GLenum unit, GLfloat s, GLfloat t), (unit, s, t))                             \
  X(void, glClientActiveTextureARB, (GLenum unit), (unit))                                                     \
  /* GL_ARB_vertex_buffer_object */                                                                            \
  X(void, glGenBuffersARB, (GLsizei n, GLuint* buffers), (n, buffers))                                         \
  X(void, glBindBufferARB, (GLenum target, GLuint buffer), (target, buffer))                                   \
  X(void, glBufferDataARB, (GLenum target, GLsizeiptrARB size, const void* data, GLenum usage),                \
    (target, size, data, usage))                                                                               \
  X(void, glDeleteBuffersARB, (GLsizei n, const GLuint* buffers), (n, buffers))                                \
  X(void*, glMapBufferARB, (GLenum target, GLenum access), (target, access))                                   \
  X(GLboolean, glUnmapBufferARB, (GLenum target), (target))                                                    \
  X(void, glGetBufferParameterivARB, (GLenum target, GLenum pname, GLint* params), (target, pname, params))    \
  /* GL_ARB_shader_objects */                                                                                  \
  X(GLhandleARB, glCreateProgramObjectARB, (), ())                                                             \
  X(void, glDeleteObjectARB, (GLhandleARB object), (object))                                                   \
  X(GLhandleARB, glCreateShaderObjectARB, (GLenum kind), (kind))                                               \
  X(void, glShaderSourceARB, (GLhandleARB shader, GLsizei count, const GLcharARB** text, const GLint* length),  \
    (shader, count, text, length))                                                                             \
  X(void, glCompileShaderARB, (GLhandleARB shader), (shader))                                                  \
  X(void, glGetObjectParameterivARB, (GLhandleARB object, GLenum pname, GLint* params), (object, pname, params)) \
  X(void, glAttachObjectARB, (GLhandleARB program, GLhandleARB shader), (program, shader))                     \
  X(void, glGetInfoLogARB, (GLhandleARB object, GLsizei size, GLsizei* length, GLcharARB* log),                \
    (object, size, length, log))                                                                               \
  X(void, glLinkProgramARB, (GLhandleARB program), (program))                                                  \
  X(void, glUseProgramObjectARB, (GLhandleARB program), (program))                                             \
  X(GLint, glGetUniformLocationARB, (GLhandleARB program, const GLcharARB* name), (program, name))             \
  X(void, glUniform1fARB, (GLint location, GLfloat v), (location, v))                                          \
  X(void, glUniform1iARB, (GLint location, GLint v), (location, v))                                            \
  /* GL_ARB_vertex_shader */                                                                                   \
  X(GLint, glGetAttribLocationARB, (GLhandleARB program, const GLcharARB* name), (program, name))              \
  X(void, glVertexAttrib1fARB, (GLuint index, GLfloat v), (index, v))                                          \
  /* GL_EXT_framebuffer_object */                                                                              \
  X(void, glBindRenderbufferEXT, (GLenum target, GLuint name), (target, name))                                 \
  X(void, glDeleteRenderbuffersEXT, (GLsizei n, const GLuint* names), (n, names))                              \
  X(void, glGenRenderbuffersEXT, (GLsizei n, GLuint* names), (n, names))                                       \
  X(void, glRenderbufferStorageEXT, (GLenum target, GLenum format, GLsizei w, GLsizei h), (target, format, w, h)) \
  X(void, glBindFramebufferEXT, (GLenum target, GLuint name), (target, name))                                  \
  X(void, glDeleteFramebuffersEXT, (GLsizei n, const GLuint* names), (n, names))                               \
  X(void, glGenFramebuffersEXT, (GLsizei n, GLuint* names), (n, names))                                        \
  X(GLenum, glCheckFramebufferStatusEXT, (GLenum target), (target))                                            \
  X(void, glFramebufferTexture2DEXT, (GLenum target, GLenum attachment, GLenum textarget, GLuint texture, GLint level), \
    (target, attachment, textarget, texture, level))                                                           \
  X(void, glFramebufferRenderbufferEXT,                                                                        \
    (GLenum target, GLenum attachment, GLenum rbtarget, GLuint renderbuffer),                                  \
    (target, attachment, rbtarget, renderbuffer))                                                              \
  X(void, glGetFramebufferAttachmentParameterivEXT,                                                            \
    (GLenum target, GLenum attachment, GLenum pname, GLint* params), (target, attachment, pname, params))      \
  /* GL 3.0 (a core context lists its extensions one by one) */                                                \
  X(const GLubyte*, glGetStringi, (GLenum name, GLuint index), (name, index))

// Joins the two lists for uses that need each entry, such as the members of GlTable. The lists
// stay apart because they are filled differently: MakeRealTable takes the address of each core
// function directly, so a name put there has to be declared by the GL headers and exported by the
// library the program links with. A name put in the looked-up list needs no such export, but stays
// null until a load function in frame/gl_entry_points.cpp fetches it. Any macro passed as X has to
// accept all four arguments, even those it ignores.
#define BRINDLE_GL_ALL(X) BRINDLE_GL_CORE(X) BRINDLE_GL_LOOKED_UP(X)

// A plain set of function pointers, all null when default-constructed. Assigning one table to
// another copies every pointer, so a copy is a snapshot: an entry later fetched into the real
// table is not seen in Gl until RealGlTableChanged() or InstallRealGl() copies it again. A test
// can start from an empty GlTable, set the entries its code path uses and install it; an entry it
// leaves out is a null pointer and must not be called. The same goes for a looked-up entry of the
// real table, so the engine has to know that the extension is present before calling it.
struct GlTable {
// Turns a list row into a member: X(void, glClear, (GLbitfield mask), (mask)) becomes
// void(APIENTRY* glClear)(GLbitfield mask) = nullptr. The parameter list arrives in its own
// parentheses, so its commas do not split it into several macro arguments, and it can be set
// straight after the pointer's name. APIENTRY carries the calling convention of the GL library,
// which a function put into the table has to share. The fourth argument, the bare names for
// passing a call on, is not needed here.
#define BRINDLE_GL_MEMBER(ret, name, params, args) ret(APIENTRY* name) params = nullptr;
  // Expands to one member for each row of both lists, so a new row is enough to declare an entry.
  // A core row is then filled by MakeRealTable without further work. A looked-up row also needs a
  // BRINDLE_FETCH line under the extension that owns it, and in the framebuffer set a line that
  // nulls it before the fetch.
  BRINDLE_GL_ALL(BRINDLE_GL_MEMBER)
#undef BRINDLE_GL_MEMBER
};

// The entries the engine calls now: the real table, or the one a test installed.
extern GlTable Gl;

// The GL library's own functions and the entry points looked up so far.
GlTable& RealGlTable();
// True from program start until InstallGlTable, and again after InstallRealGl. GlExtensionListed
// goes by it: when true it asks the window system and may keep the answer, when false it reads the
// extension text of the installed table and keeps nothing.
bool RealGlInstalled();
// Puts the table in place of the real one (a test's), or the real one back.
void InstallGlTable(const GlTable& table);
// A test that installed its own table calls this when done, or later code goes on calling the
// test's functions. It does not look anything up: the entries are those the real table holds at
// that moment. If glGenBuffersARB was fetched while the test's table was in place, Gl gets it
// here, because the fetch wrote to the real table and RealGlTableChanged() held it back.
void InstallRealGl();
// After the real table's looked-up entries changed: the engine calls them if it is in place.
void RealGlTableChanged();
