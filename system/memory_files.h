// Memory files: blocks of memory named "mem://%8x.%8x" (size, then an opaque id handed
// out by the registry of live blocks). Only a name that the registry holds opens as memory.
#pragma once
#include <cstdint>
#include <memory>

#include "../runtime/engine_string.h"

struct MemoryBlock {
  std::unique_ptr<uint8_t[]> bytes;
  int32_t size = 0;
};
using MemoryBlockRef = std::shared_ptr<const MemoryBlock>;

// A block of n bytes (uninitialised); null when it cannot be allocated.
std::shared_ptr<MemoryBlock> NewMemoryBlock(int32_t n);
// Registers a block and returns its name. The registry shares ownership until the name is
// withdrawn; readers that opened it keep their own share.
EngineString RegisterMemoryFile(MemoryBlockRef block);
// Withdraws a name; later opens of it fail. Unknown names are ignored.
void WithdrawMemoryFile(const char* name);
// The block a name stands for, or null for any name the registry does not hold.
MemoryBlockRef LookupMemoryFile(const char* name);
// True when the name begins with "mem://" (such names are never opened as disk files).
bool IsMemoryFileName(const char* name);
// Parses the exact 23-byte form; false for anything else.
bool ParseMemoryFileName(const char* name, uint32_t& size, uint32_t& id);
