#include "bench/gl_call_counter.h"

#include "platform/gl_calls.h"

// Every GL call passes the link-time wrappers, which draw what is held back first.
uint64_t CountedGlCalls() { return platform::GlCallCount(); }
void BeforeOwnGlCalls() {}
