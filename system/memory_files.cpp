/*
 * Keeps the live memory blocks in one process-wide map from id to shared block and gives each a
 * text name built from its size and id. Registering adds an entry and returns the name; lookup and
 * withdrawal parse the name back to that id. Nothing here locks the map, so calls must not overlap
 * between threads.
 */
#include "system/memory_files.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <unordered_map>

namespace {

struct Registry {
  std::unordered_map<uint32_t, MemoryBlockRef> blocks;
  uint32_t nextId = 1;
};

Registry& TheRegistry() {
  static Registry* registry = new Registry;  // never destroyed: at-exit users may still ask
  return *registry;
}

void FormatName(uint32_t size, uint32_t id, char out[24]) { snprintf(out, 24, "mem://%8x.%8x", size, id); }

}  // namespace

std::shared_ptr<MemoryBlock> NewMemoryBlock(int32_t n) {
  if (n < 0) return nullptr;
  auto block = std::make_shared<MemoryBlock>();
  // The extra byte lies outside size. Widening n before the addition keeps INT32_MAX from
  // overflowing.
  block->bytes.reset(new (std::nothrow) uint8_t[size_t(n) + 1]);
  if (!block->bytes) return nullptr;
  block->size = n;
  return block;
}

EngineString RegisterMemoryFile(MemoryBlockRef block) {
  if (!block) return EngineString();
  Registry& r = TheRegistry();
  uint32_t id = r.nextId++;  // ids are never reused
  if (r.nextId == 0) r.nextId = 1;
  r.blocks[id] = std::move(block);
  char name[24];
  FormatName(uint32_t(r.blocks[id]->size), id, name);
  return EngineString(name);
}

bool IsMemoryFileName(const char* name) { return name && strncmp(name, "mem://", 6) == 0; }

bool ParseMemoryFileName(const char* name, uint32_t& size, uint32_t& id) {
  if (!IsMemoryFileName(name) || strnlen(name, 24) != 23 || name[14] != '.') return false;
  auto field = [](const char* p, uint32_t& value) {
    int i = 0;
    while (i < 8 && p[i] == ' ') ++i;
    if (i == 8) return false;
    value = 0;
    for (; i < 8; ++i) {
      char c = p[i];
      int digit = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
      if (digit < 0) return false;
      value = value * 16 + uint32_t(digit);
    }
    return true;
  };
  if (!field(name + 6, size) || !field(name + 15, id)) return false;
  // The canonical form only: no leading zeros, signs or upper case.
  char again[24];
  FormatName(size, id, again);
  return memcmp(again, name, 23) == 0;
}

MemoryBlockRef LookupMemoryFile(const char* name) {
  uint32_t size, id;
  if (!ParseMemoryFileName(name, size, id)) return nullptr;
  Registry& r = TheRegistry();
  auto it = r.blocks.find(id);
  // The size must agree too, so a live id under another size finds nothing.
  if (it == r.blocks.end() || uint32_t(it->second->size) != size) return nullptr;
  return it->second;
}

void WithdrawMemoryFile(const char* name) {
  uint32_t size, id;
  if (!ParseMemoryFileName(name, size, id)) return;
  TheRegistry().blocks.erase(id);
}
