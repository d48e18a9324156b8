#include "frame/call_by_name.h"

#include <cstring>

GameRoutine LookupRoutineByName(const char* name) {
  if (!name) return nullptr;
  for (const CallByNameEntry* e = CallByNameTable; e->name; ++e)
    if (strcmp(e->name, name) == 0) return e->routine;
  return nullptr;
}

bool CallByName(const char* name) {
  GameRoutine r = LookupRoutineByName(name);
  if (!r) return false;
  r();
  return true;
}
