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
void MountMediaArchives(const char* dataArchive, const char* playbackArchive);
