#include "system/media_archive.h"

#include <cstring>

#include "frame/program.h"
#include "platform/files.h"

ArchiveHandle* CreateArchiveHandle() { return new ArchiveHandle; }
void DestroyArchiveHandle(ArchiveHandle* handle) { delete handle; }

void MountMediaArchives(const EngineString& dataPath, const EngineString& playbackPath) {
  if (DataArchive) DataArchive->path.Assign(dataPath);
  if (PlaybackArchive) PlaybackArchive->path.Assign(playbackPath);
}

// Until archives are read, only disk files resolve.
bool ResolveMediaFile(ArchiveHandle*, const char* name, char* output, bool) {
  output[0] = 0;
  if (!name || strlen(name) >= 1024) return false;
  strcpy(output, name);
  return platform::KindOfEntry(name) == platform::EntryKind::File;
}
