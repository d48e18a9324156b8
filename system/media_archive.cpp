#include "system/media_archive.h"

#include "frame/program.h"

ArchiveHandle* CreateArchiveHandle() { return new ArchiveHandle; }
void DestroyArchiveHandle(ArchiveHandle* handle) { delete handle; }

void MountMediaArchives(const char* dataArchive, const char* playbackArchive) {
  if (DataArchive) DataArchive->path.AssignCString(dataArchive);
  if (PlaybackArchive) PlaybackArchive->path.AssignCString(playbackArchive);
}
