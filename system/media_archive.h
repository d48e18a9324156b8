// Media archives and media-name resolution.
#pragma once
#include "runtime/engine_string.h"

struct ArchiveHandle {
  bool enabled = true;
  EngineString path;
  EngineString lastName;
};

ArchiveHandle* CreateArchiveHandle();
void DestroyArchiveHandle(ArchiveHandle* handle);
void MountMediaArchives(const EngineString& dataPath, const EngineString& playbackPath);
// Resolves a media name: a disk file wins, else the archive entry of the name's last
// component. output has room for 1024 characters and receives the name to open.
bool ResolveMediaFile(ArchiveHandle* handle, const char* name, char* output, bool memoryMode);
