/*
 * Asks the data archive once its handle exists, otherwise checks the disk alone.
 */
#include "system/data_lookup.h"

#include <cstring>

#include "platform/files.h"
#include "system/media_archive.h"
#include "system/program_objects.h"

bool ResolveDataFile(const char* name, char* output) {
  if (DataArchive) return ResolveMediaFile(DataArchive, name, output, true);
  output[0] = 0;
  // A null or overlong name leaves output empty; an absent file leaves its name there.
  if (!name || strlen(name) >= size_t(platform::kMaxNameBytes)) return false;
  strcpy(output, name);
  return platform::KindOfEntry(name) == platform::EntryKind::File;
}
