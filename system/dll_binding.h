// Functions of external libraries declared by the program and bound at start-up.
#pragma once

void ResolveAllDllEntries();
