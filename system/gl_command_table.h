// What provides each GL command: the first GL version that has it (major * 10 + minor,
// 0 for none) and the extensions that add it, space-separated. Generated at build time.
#pragma once
#include <cstdint>

struct GlCommandRequirement {
  const char* name;
  int32_t version;
  const char* extensions;
};

// Sorted by name in byte order.
extern const GlCommandRequirement kGlCommandTable[];
extern const int32_t kGlCommandCount;
