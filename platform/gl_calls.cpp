/*
 * Swaps GL function addresses looked up by name for entries from two tables, and holds the
 * observer, mask and call count. ObservedGlProc makes the swap; ObservedLibrarySymbol first checks
 * which library the address lies in. An address whose name is in neither table comes back
 * unchanged.
 */
#include "platform/gl_calls.h"

#include <algorithm>
#include <cstring>

#include "platform/dynamic_library.h"

namespace platform {

namespace gl_calls {
uint32_t observed = 0;
uint64_t count = 0;
GlCallObserver observer = nullptr;

void Notify(GlCallEffect effect) {
  if (observer) observer(effect);
}
}  // namespace gl_calls

void SetGlCallObserver(GlCallObserver observer) { gl_calls::observer = observer; }

void ObserveGlCalls(uint32_t mask) { gl_calls::observed = mask; }

uint64_t GlCallCount() { return gl_calls::count; }

void BeforeGlWork() { BeforeGlCall(GlCallEffect::kNone); }

namespace {

// A binary search, so the table must be in strcmp order or names that are in it can be missed.
const GlObservedEntry* Find(const GlObservedEntry* table, int32_t count, const char* name) {
  const GlObservedEntry* end = table + count;
  const GlObservedEntry* e = std::lower_bound(
      table, end, name, [](const GlObservedEntry& a, const char* b) { return strcmp(a.name, b) < 0; });
  return e != end && strcmp(e->name, name) == 0 ? e : nullptr;
}

}  // namespace

void* ObservedGlProc(const char* name, void* address) {
  if (!name || !address) return address;
  if (const GlObservedEntry* e = Find(kGlWrappedEntries, kGlWrappedEntryCount, name)) return e->entry;
  if (const GlObservedEntry* e = Find(kGlTrampolines, kGlTrampolineCount, name)) {
    // The lookup and the library hand out different addresses of one function: the first
    // one found is kept.
    if (!*e->target) *e->target = address;
    return e->entry;
  }
  return address;
}

void* ObservedLibrarySymbol(const char* name, void* address) {
  // The count test also guards the read of element 0 below.
  if (!address || kGlWrappedEntryCount == 0) return address;
  // A symbol from another library keeps its own address even when its name is in a table.
  if (!SameSharedObject(address, kGlWrappedEntries[0].real)) return address;
  return ObservedGlProc(name, address);
}

}  // namespace platform
