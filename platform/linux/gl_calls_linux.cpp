// Flushing entries for GL functions bound by name: a pool of stubs assembled with this file.
// Stub i puts i in r11 and jumps to a common body, which keeps every argument register (the
// six integer and eight vector registers of the System V calling convention, and rax for
// variadic callers), calls the registered hook, puts them back and jumps to target i. The
// stack is as the caller left it when the function starts, so arguments passed on it and
// the return address reach the function unchanged. Code stays in .text; only the table of
// targets is data.
#include "platform/gl_calls.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace {

constexpr int kPoolSize = 256;
// Each stub takes 16 bytes: endbr64, the index into r11, a jump to the body.
constexpr int kStubBytes = 16;

}  // namespace

extern "C" {
// Read by the stubs; written only under EntriesLock, before the entry is handed out. The
// stubs repeat kPoolSize times (.rept below).
__attribute__((visibility("hidden"))) void* brindle_gl_entry_targets[kPoolSize];
__attribute__((visibility("hidden"))) void (*brindle_gl_flush_hook)() = nullptr;
}

#if defined(__x86_64__) && defined(__linux__)
constexpr bool kHaveStubs = true;
extern "C" char brindle_gl_entry_stubs[];

// 8 pushes (64 bytes) and 136 more leave the stack 16-byte aligned for the call: a stub is
// entered with it 8 off, as any function is.
asm(R"(
        .text
        .p2align 4
        .type brindle_gl_entry_body, @function
brindle_gl_entry_body:
        pushq %rdi
        pushq %rsi
        pushq %rdx
        pushq %rcx
        pushq %r8
        pushq %r9
        pushq %rax
        pushq %r11
        subq $136, %rsp
        movaps %xmm0, 0(%rsp)
        movaps %xmm1, 16(%rsp)
        movaps %xmm2, 32(%rsp)
        movaps %xmm3, 48(%rsp)
        movaps %xmm4, 64(%rsp)
        movaps %xmm5, 80(%rsp)
        movaps %xmm6, 96(%rsp)
        movaps %xmm7, 112(%rsp)
        movq brindle_gl_flush_hook(%rip), %rax
        testq %rax, %rax
        jz 1f
        call *%rax
1:
        movaps 0(%rsp), %xmm0
        movaps 16(%rsp), %xmm1
        movaps 32(%rsp), %xmm2
        movaps 48(%rsp), %xmm3
        movaps 64(%rsp), %xmm4
        movaps 80(%rsp), %xmm5
        movaps 96(%rsp), %xmm6
        movaps 112(%rsp), %xmm7
        addq $136, %rsp
        popq %r11
        popq %rax
        popq %r9
        popq %r8
        popq %rcx
        popq %rdx
        popq %rsi
        popq %rdi
        leaq brindle_gl_entry_targets(%rip), %r10
        jmpq *(%r10,%r11,8)
        .size brindle_gl_entry_body, .-brindle_gl_entry_body

        .p2align 4
        .globl brindle_gl_entry_stubs
        .hidden brindle_gl_entry_stubs
        .type brindle_gl_entry_stubs, @function
brindle_gl_entry_stubs:
        .set brindle_gl_stub_index, 0
        .rept 256
        .p2align 4
        endbr64
        movl $brindle_gl_stub_index, %r11d
        jmp brindle_gl_entry_body
        .set brindle_gl_stub_index, brindle_gl_stub_index + 1
        .endr
        .size brindle_gl_entry_stubs, .-brindle_gl_entry_stubs
)");
#else
constexpr bool kHaveStubs = false;
#endif

namespace platform {

namespace {

std::mutex EntriesLock;
std::atomic<int> EntriesUsed{0};

bool NameStartsWith(const char* name, const char* prefix) { return strncmp(name, prefix, strlen(prefix)) == 0; }

}  // namespace

void SetGlFlushHook(GlFlushHook hook) { brindle_gl_flush_hook = hook; }

void* FlushingGlEntry(void* address) {
  if (!address || !kHaveStubs) return address;
#if defined(__x86_64__) && defined(__linux__)
  std::lock_guard<std::mutex> hold(EntriesLock);
  const int used = EntriesUsed.load();
  for (int i = 0; i < used; ++i)
    if (brindle_gl_entry_targets[i] == address) return brindle_gl_entry_stubs + i * kStubBytes;
  if (used == kPoolSize) return address;
  brindle_gl_entry_targets[used] = address;
  EntriesUsed.store(used + 1);
  return brindle_gl_entry_stubs + used * kStubBytes;
#else
  return address;
#endif
}

bool InGlLibrary(const void* address) {
  Dl_info info;
  if (!address || !dladdr(address, &info) || !info.dli_fname) return false;
  const char* base = strrchr(info.dli_fname, '/');
  base = base ? base + 1 : info.dli_fname;
  // libGL (libGLX, libGLdispatch, libGLESv1/2 with it) and libOpenGL.
  return NameStartsWith(base, "libGL") || NameStartsWith(base, "libOpenGL");
}

void* FlushingLibrarySymbol(void* address) { return InGlLibrary(address) ? FlushingGlEntry(address) : address; }

int GlEntriesUsed() { return EntriesUsed.load(); }

int GlEntryPoolSize() { return kHaveStubs ? kPoolSize : 0; }

}  // namespace platform
