// Shared libraries over dlopen.
#include "platform/dynamic_library.h"

#include <dlfcn.h>

namespace platform {

LibraryHandle OpenLibrary(const char* name) {
  if (!name || !*name) return nullptr;
  return dlopen(name, RTLD_NOW | RTLD_LOCAL);
}

void* LibrarySymbol(LibraryHandle library, const char* name) {
  if (!library || !name) return nullptr;
  dlerror();  // a symbol may be null itself; only dlerror tells a failure
  void* address = dlsym(library, name);
  if (dlerror()) return nullptr;
  return address;
}

void CloseLibrary(LibraryHandle library) {
  if (library) dlclose(library);
}

bool SameSharedObject(const void* a, const void* b) {
  Dl_info ia, ib;
  if (!a || !b || !dladdr(a, &ia) || !dladdr(b, &ib)) return false;
  return ia.dli_fbase == ib.dli_fbase;
}

}  // namespace platform
