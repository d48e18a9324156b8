// GL functions handed to a program by name: each comes back as an entry that draws what the
// engine holds back first, then goes on to the function. The engine's own GL code needs none
// of this: it calls GL through the drawing layer (frame/drawing_layer.h), and the 3D renderer
// begins its GL work there.
#pragma once

namespace platform {

// The one call every handed-out entry makes before it reaches GL. The drawing layer
// registers its flush here; null for none.
using GlFlushHook = void (*)();
void SetGlFlushHook(GlFlushHook hook);

// An entry for the GL function at address that calls the hook with the function's arguments
// kept, then jumps to it. The entries are a fixed pool of stubs assembled with the platform
// layer (no code is made at run time); the same address always gives the same entry. On
// x86-64 (System V) only; elsewhere, and once the pool is used up, the address comes back as
// it is, and a program calls the engine's documented flush before its own GL calls.
void* FlushingGlEntry(void* address);
// The same for a symbol a program bound from a library by name: only a function of a GL
// library gets an entry.
void* FlushingLibrarySymbol(void* address);
// Whether the code at address belongs to a GL library (libGL, libOpenGL, libGLX, libGLES).
bool InGlLibrary(const void* address);

// Entries handed out so far, and the size of the pool (0 without stubs).
int GlEntriesUsed();
int GlEntryPoolSize();

}  // namespace platform
