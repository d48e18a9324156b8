// Strings for fuzz targets whose buffer ends right after the terminator, so that any
// read past the stored length is outside the allocation.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "runtime/engine_string.h"

inline EngineString ExactString(const uint8_t* bytes, size_t size) {
  EngineString s;
  if (size == 0) return s;
  s.data = new char[size + 1];
  memcpy(s.data, bytes, size);
  s.data[size] = 0;
  s.capacity = uint32_t(size + 1);
  s.length = int32_t(size);
  return s;
}
