// Every GL call of the process passes a thin wrapper first: direct calls by link-time
// wrapping of the functions GL/gl.h declares, entry points looked up through GlProcAddress
// by trampolines. Both are made at build time (tools/gl_call_wrappers.py). The engine hangs
// its deferred drawing and its mirror of the texture state on them, so that GL code written
// anywhere (the engine, a program, a test) sees the drawing it expects and cannot leave the
// mirror stale.
#pragma once
#include <cstdint>

namespace platform {

// What a call can do to the texture state the engine mirrors.
enum class GlCallEffect : uint8_t {
  kNone = 0,
  kTextureUnits = 1,    // unit selection, 2D texturing switched, a binding changed
  kTextureObjects = 2,  // texture parameters or texture objects changed, state popped
};

using GlCallObserver = void (*)(GlCallEffect effect);
// The observer is told about a call before it is made: about every call while bit 0 of
// the mask is set, about calls with an effect while bit 1 is set.
void SetGlCallObserver(GlCallObserver observer);
constexpr uint32_t kObserveEveryGlCall = 1;
constexpr uint32_t kObserveTextureGlCalls = 2;
void ObserveGlCalls(uint32_t mask);

// GL calls made since the process started, through either kind of wrapper.
uint64_t GlCallCount();

// The observed entry for the current context's GL function of that name found at address
// (the GL lookup's answer): the wrapper or trampoline that forwards to it. A name without
// one comes back as the address itself.
void* ObservedGlProc(const char* name, void* address);
// The same for a symbol a program bound from a library by name: observed only when it lies
// in the GL library itself.
void* ObservedLibrarySymbol(const char* name, void* address);

// Runs the observer as a call about to be made would, for work that reaches GL another way
// (a swap through the window system).
void BeforeGlWork();

// ---- used by the generated wrappers ----
struct GlObservedEntry {
  const char* name;
  void** target;  // a trampoline's forwarding pointer; null for a wrapper
  void* entry;
  void* real;     // a wrapper's GL function
};
extern const GlObservedEntry kGlWrappedEntries[];
extern const int32_t kGlWrappedEntryCount;
extern const GlObservedEntry kGlTrampolines[];
extern const int32_t kGlTrampolineCount;

namespace gl_calls {
extern uint32_t observed;
extern uint64_t count;
void Notify(GlCallEffect effect);
}  // namespace gl_calls

inline void BeforeGlCall(GlCallEffect effect) {
  ++gl_calls::count;
  if (gl_calls::observed & (effect == GlCallEffect::kNone ? kObserveEveryGlCall : kObserveEveryGlCall | kObserveTextureGlCalls))
    gl_calls::Notify(effect);
}

}  // namespace platform
