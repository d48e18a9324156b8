// Media-name resolution for the file services that read "through the data archive":
// file channels, INI documents and line files.
#pragma once

// Resolves a name on DataArchive in memory mode into output (room for 1024 characters).
// Before the archive handle exists only disk files resolve; output then holds the name.
bool ResolveDataFile(const char* name, char* output);
