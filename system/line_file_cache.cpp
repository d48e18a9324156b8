/*
 * Serves numbered lines of text files from one in-memory copy of the file last named. A get or put
 * with acceptable arguments goes through SwitchFile, which writes the previous file back if a put
 * changed it and then loads the new one. Naming the cached file again neither writes nor reads,
 * while alternating between two names reloads at each change. Puts alter only the buffer, so the
 * disk is updated at the next switch or at process exit. The cache and LastErrorCode are shared by
 * all callers, and the typed commands convert their arguments and rely on LineFilePut and
 * LineFileGet.
 */
#include "system/line_file_cache.h"

#include <cstdlib>
#include <cstring>

#include "platform/files.h"
#include "runtime/error_words.h"
#include "runtime/number_text.h"
#include "system/data_lookup.h"
#include "system/file_stream.h"
#include "system/saving.h"
#include "system/memory_files.h"

namespace {

LineFileCache& Storage() {
  // Never destroyed: the at-exit write-back may run after static destruction began.
  static LineFileCache* cache = new LineFileCache();
  return *cache;
}

bool Initialised = false;

void InitialiseOnFirstUse() {
  if (Initialised) return;
  LineFileCache& c = Storage();
  // With no name set, WriteBack returns at once, so this first switch just clears the buffers.
  c.fileName[0] = 0;
  c.SwitchFile(nullptr);
  Initialised = true;
  atexit(LineFileCacheAtExit);
}

// Leaves room for the terminator: 1023 bytes fit, 1024 don't. The bounded count stops there even
// for a longer name.
bool NameFits(const char* name) { return strnlen(name, size_t(kLineFileLineBytes)) < size_t(kLineFileLineBytes); }

void WriteBack(LineFileCache& c) {
  if (!c.fileName[0] || !c.modified || IsMemoryFileName(c.fileName) || c.savePath.empty()) return;
  std::string text;
  for (int32_t i = 0; i <= c.lastIndex; ++i) {
    text += c.lines[i];
    text += "\r\n";
  }
  // A failed write keeps the old file and says so; the switch goes on.
  SaveFileReporting(c.savePath, text, "the line file");
}

}  // namespace

LineFileCache& GetLineFileCache() { return Storage(); }

// Returns 0 for the cached name even if its load failed earlier, so a missing file reports 3 once
// and then reads as empty.
double LineFileCache::SwitchFile(const char* name) {
  LastErrorCode = 0;
  if (name && strcmp(name, fileName) == 0) return 0;
  WriteBack(*this);
  // Lines past lastIndex must be empty strings, because gets and puts beyond the end rely on it.
  memset(lines, 0, sizeof lines);
  modified = 0;
  fileName[0] = 0;
  lastIndex = 0;
  savePath.clear();
  if (!name) return 0;
  if (!NameFits(name)) {
    SetLastErrorCode(kErrorNoSuchFile);
    return 3;
  }
  // Recorded before the file is opened, so a name without a file is still cached and a put can
  // create it.
  strcpy(fileName, name);
  char resolved[1024];
  bool found = ResolveDataFile(name, resolved) && resolved[0];
  if (!IsMemoryFileName(name)) {
    // A disk file is written back where it was read; an archive entry or a new file to
    // the name as spelled, both fixed now against later changes of the current folder.
    const char* target = found && !IsMemoryFileName(resolved) ? resolved : name;
    platform::AbsoluteName(target, savePath);
  }
  FileStream in;
  if (!found || !in.OpenRead(resolved)) {
    SetLastErrorCode(kErrorNoSuchFile);
    return 3;
  }
  for (int32_t i = 0; i < kLineFileLines; ++i) {
    if (!in.ReadLine(lines[i], kLineFileLineBytes)) break;
    lastIndex = i;
  }
  return 0;
}

void LineFileCacheAtExit() { Storage().SwitchFile(nullptr); }

double LineFilePut(const char* name, int32_t line, const EngineString& text) {
  // As unsigned, -1 becomes 4294967295, so one comparison refuses negative and too large numbers.
  if (uint32_t(line) > uint32_t(kLineFileLines - 1)) {
    SetLastErrorCode(kErrorOutOfMemory);
    return 7;
  }
  // Refused before anything changes: neither fits its fixed buffer.
  if (!NameFits(name)) {
    SetLastErrorCode(kErrorNoSuchFile);
    return 3;
  }
  size_t n = strnlen(text.data, size_t(text.length));
  if (n >= size_t(kLineFileLineBytes)) {
    SetLastErrorCode(kErrorOutOfMemory);
    return 7;
  }
  LastErrorCode = 0;
  InitialiseOnFirstUse();
  LineFileCache& c = Storage();
  c.SwitchFile(name);  // a file that does not exist yet simply starts empty
  memcpy(c.lines[line], text.data, n);
  c.lines[line][n] = 0;
  if (c.lastIndex < line) c.lastIndex = line;
  c.modified = 1;
  return 0;
}

double LineFileGet(const char* name, int32_t line, EngineString& receiver) {
  LastErrorCode = 0;
  if (uint32_t(line) >= uint32_t(kLineFileLines)) {
    receiver.AssignCString("NO_DATA");
    SetLastErrorCode(kErrorOutOfMemory);
    return 7;
  }
  InitialiseOnFirstUse();
  LineFileCache& c = Storage();
  double status = c.SwitchFile(name);
  if (status != 0) {
    receiver.AssignCString("NO_FILE");
    return status;
  }
  EngineString value(c.lines[line]);
  // Drops trailing bytes below 32 from the copy, leaving the cached line as it is. The unsigned
  // cast keeps bytes such as 0xE9, which would be negative as signed char.
  int32_t n = value.length;
  while (n > 0 && static_cast<unsigned char>(value.data[n - 1]) < 32) --n;
  value.Truncate(n);
  if (value.length == 0)
    receiver.AssignCString("NO_DATA");
  else
    receiver.Swap(value);
  return 0;
}

// The status is dropped: on failure the text parsed is "NO_FILE" or "NO_DATA", and LastErrorCode
// tells the difference.
void LineFileGetNumber(const EngineString& name, double line, double& value) {
  EngineString text;
  LineFileGet(name.data, SaturateToInt32(line), text);
  value = ParseNumberPrefix(text.data);
}

void LineFileGetInt(const EngineString& name, double line, int32_t& value) {
  EngineString text;
  LineFileGet(name.data, SaturateToInt32(line), text);
  value = ParseIntPrefix(text.data);
}

void LineFileGetString(const EngineString& name, double line, EngineString& value) {
  LineFileGet(name.data, SaturateToInt32(line), value);
}

void LineFilePutNumber(const EngineString& name, double line, double value) {
  LineFilePut(name.data, SaturateToInt32(line), EngineString::FromDouble(value));
}

void LineFilePutString(const EngineString& name, double line, const EngineString& text) {
  LineFilePut(name.data, SaturateToInt32(line), text);
}
