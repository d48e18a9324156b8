#include "system/dll_binding.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/dynamic_library.h"
#include "platform/files.h"
#include "platform/gl_calls.h"
#include "runtime/error_words.h"
#include "system/engine_log.h"

namespace {

void Report(const char* message, const char* name) {
  // Formed whole: a long name is never cut.
  EngineString line(message);
  line.AppendCString(name);
  line.AppendChar('\n');
  DebugOutput(line);
  AppendErrorLog(line.data);
}

bool EndsWithNoCase(const std::string& s, const char* tail) {
  size_t n = strlen(tail);
  if (s.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    char c = s[s.size() - n + i];
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
    if (c != tail[i]) return false;
  }
  return true;
}

platform::LibraryHandle LoadOne(const std::string& name) {
  std::string path;
  if (name.find('/') != std::string::npos) {
    // A path loads as given, its spelling matched like any other file name.
    if (!platform::ResolveExisting(name.c_str(), path)) path = name;
    return platform::OpenLibrary(path.c_str());
  }
  // A bare name: beside the executable first, then the system's search, never the
  // current folder.
  std::string beside = platform::ExecutableFolder() + "/" + name;
  if (platform::ResolveExisting(beside.c_str(), path)) {
    if (platform::LibraryHandle h = platform::OpenLibrary(path.c_str())) return h;
  }
  return platform::OpenLibrary(name.c_str());
}

platform::LibraryHandle LoadModule(const char* declared) {
  std::string name = declared;
  for (char& c : name)
    if (c == '\\') c = '/';
  if (platform::LibraryHandle h = LoadOne(name)) return h;
  // Declarations name Windows modules; their build here is a shared object.
  if (EndsWithNoCase(name, ".dll")) return LoadOne(name.substr(0, name.size() - 4) + ".so");
  return nullptr;
}

}  // namespace

DllBindingRegistry& GetDllBindingRegistry() {
  // Never destroyed: the at-exit handler still needs it after static destruction began.
  static DllBindingRegistry* registry = [] {
    auto* r = new DllBindingRegistry;
    atexit(DllBindingAtExit);
    return r;
  }();
  return *registry;
}

void RegisterDllEntry(const char* moduleName, const char* functionName, void** functionSlot) {
  if (functionSlot) *functionSlot = nullptr;
  GetDllBindingRegistry().entries.push_back({moduleName, functionName, functionSlot});
}

void ResolveAllDllEntries() {
  DllBindingRegistry& r = GetDllBindingRegistry();
  if (r.entries.empty()) return;
  AppendErrorLog("Delay load DLLs\n");
  // Indexed: nothing registers during binding, but the list is not held by reference.
  for (size_t i = 0; i < r.entries.size(); ++i) {
    DllEntry e = r.entries[i];
    ResolveDllEntry(e.moduleName, e.functionName, e.functionSlot);
  }
}

void ResolveDllEntry(const char* moduleName, const char* functionName, void** functionSlot) {
  if (!moduleName || !functionName || !functionSlot) return;
  DllBindingRegistry& r = GetDllBindingRegistry();
  EngineString lower(moduleName);
  for (int32_t i = 0; i < lower.length; ++i)
    if (lower.data[i] >= 'A' && lower.data[i] <= 'Z') lower.data[i] = char(lower.data[i] + 32);
  void* module = nullptr;
  for (size_t i = 0; i < r.moduleNames.size(); ++i) {
    if (r.moduleNames[i].EqualsExact(lower)) {
      module = r.moduleHandles[i];
      break;
    }
  }
  if (!module) {
    module = LoadModule(moduleName);
    if (!module) {
      Report("DECLARE module not found: ", lower.data);
      return;
    }
    r.moduleHandles.push_back(module);
    r.moduleNames.push_back(lower);
  }
  // A GL function bound this way draws what the engine holds back first: the program's GL
  // call comes after the engine's drawing.
  *functionSlot = platform::FlushingLibrarySymbol(platform::LibrarySymbol(module, functionName));
  if (!*functionSlot) Report("DECLARE entry not found: ", functionName);
}

void DllBindingAtExit() {
  DllBindingRegistry& r = GetDllBindingRegistry();
  // The program's pointers would point into freed code once the modules go.
  for (const DllEntry& e : r.entries)
    if (e.functionSlot) *e.functionSlot = nullptr;
  r.entries.clear();
  r.entries.shrink_to_fit();
  for (void* module : r.moduleHandles) platform::CloseLibrary(module);
  r.moduleNames.clear();
  r.moduleNames.shrink_to_fit();
  r.moduleHandles.clear();
  r.moduleHandles.shrink_to_fit();
}
