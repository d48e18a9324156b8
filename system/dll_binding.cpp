#include "system/dll_binding.h"

void ResolveAllDllEntries() {}
