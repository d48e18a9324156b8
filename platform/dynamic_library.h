// Shared libraries loaded at run time.
#pragma once

namespace platform {

using LibraryHandle = void*;

// Loads a library: a name with '/' is opened as that path, a bare name by the system's
// loader search. Null on failure.
LibraryHandle OpenLibrary(const char* name);
// The address of an exported symbol; null when the library has none of that name.
void* LibrarySymbol(LibraryHandle library, const char* name);
void CloseLibrary(LibraryHandle library);
// Whether two code addresses lie in the same loaded library (or both in the executable).
bool SameSharedObject(const void* a, const void* b);

}  // namespace platform
