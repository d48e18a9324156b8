// Functions of external libraries declared by the program and bound at start-up.
#pragma once
#include <vector>

#include "../runtime/engine_string.h"

struct DllEntry {
  const char* moduleName;    // as declared; the texts live for the whole run
  const char* functionName;  // as declared
  void** functionSlot;       // the program's function-pointer variable
};

struct DllBindingRegistry {
  std::vector<void*> moduleHandles;      // in the order the modules were loaded
  std::vector<EngineString> moduleNames;  // lower-cased, index for index with the handles
  std::vector<DllEntry> entries;          // in registration order
};

// Made on first use, which also registers DllBindingAtExit with the at-exit list.
DllBindingRegistry& GetDllBindingRegistry();
// Stores null into the slot and keeps the entry for start-up.
void RegisterDllEntry(const char* moduleName, const char* functionName, void** functionSlot);
template <typename Function>
void RegisterDllFunction(const char* moduleName, const char* functionName, Function** functionSlot) {
  RegisterDllEntry(moduleName, functionName, reinterpret_cast<void**>(functionSlot));
}
// Binds every entry, in registration order; logs "Delay load DLLs" first when there are any.
void ResolveAllDllEntries();
void ResolveDllEntry(const char* moduleName, const char* functionName, void** functionSlot);
// Clears every bound slot, then frees every loaded module and empties the lists.
void DllBindingAtExit();
