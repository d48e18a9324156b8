/*
 * Finds one field's line in the kernel's status text and turns its figure into bytes.
 */
#include "tests/support/process_memory_testsupport.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int64_t ProcessStatusBytes(const char* field) {
  FILE* f = fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  int64_t kb = -1;
  const size_t n = strlen(field);
  while (fgets(line, sizeof line, f))
    if (strncmp(line, field, n) == 0) kb = strtoll(line + n, nullptr, 10);
  fclose(f);
  // A figure of 12 kB comes back as 12288.
  return kb < 0 ? -1 : kb * 1024;
}
