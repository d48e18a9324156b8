#include "render3d/direct_gl_calls_testsupport.h"

#include "frame/gl_table.h"

namespace {
uint64_t Direct = 0;
template <typename... A>
void Unused(const A&...) {}
}  // namespace

uint64_t DirectGlCalls() { return Direct; }

// Each counts and does nothing, as GL does without a context.
#define BRINDLE_GL_DIRECT(ret, name, params, args) \
  extern "C" ret APIENTRY name params {            \
    Unused args;                                   \
    ++Direct;                                      \
    return static_cast<ret>(0);                    \
  }
BRINDLE_GL_CORE(BRINDLE_GL_DIRECT)
#undef BRINDLE_GL_DIRECT
