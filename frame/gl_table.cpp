/*
 * Holds two tables: Real, which collects the library's functions and the fetched entry points, and
 * Gl, the copy the engine calls. RealInstalled records whether Gl mirrors Real or holds a test's
 * table, and decides whether changes to Real are passed on.
 */
#include "frame/gl_table.h"

namespace {

// Fills in the core functions alone; the looked-up entries keep the null that GlTable gives its
// members.
GlTable MakeRealTable() {
  GlTable t;
// For glClear this becomes t.glClear = &::glClear, an address settled by linking and loading, with
// no context needed.
#define BRINDLE_GL_LIBRARY(ret, name, params, args) t.name = &::name;
  BRINDLE_GL_CORE(BRINDLE_GL_LIBRARY)
#undef BRINDLE_GL_LIBRARY
  return t;
}

// Keeps collecting fetched entry points while a test's table is in Gl, so nothing is lost when the
// real one returns.
GlTable Real = MakeRealTable();
// True from the start, in step with Gl, which begins with the same contents as Real.
bool RealInstalled = true;

}  // namespace

// Read through this copy, a GL call costs one pointer and no test of which table is in place.
GlTable Gl = MakeRealTable();

GlTable& RealGlTable() { return Real; }

bool RealGlInstalled() { return RealInstalled; }

// Copies the table, so the caller's may change or go away afterwards without effect on Gl. Real is
// not touched.
void InstallGlTable(const GlTable& table) {
  Gl = table;
  RealInstalled = false;
}

// Takes Real as it stands now, including whatever was fetched while the other table was in place.
void InstallRealGl() {
  Gl = Real;
  RealInstalled = true;
}

// With a test's table installed this does nothing, so loading entry points cannot overwrite the
// recording functions.
void RealGlTableChanged() {
  if (RealInstalled) Gl = Real;
}
