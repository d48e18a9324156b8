// Line files: a text file read and written by line number (0 to 255) through one cached
// copy, written back when another name is used and at process exit.
#pragma once
#include <cstdint>
#include <string>

#include "../runtime/engine_string.h"

constexpr int32_t kLineFileLines = 256;
constexpr int32_t kLineFileLineBytes = 1024;

struct LineFileCache {
  char fileName[1024];  // as the caller gave it; empty when nothing is cached
  char lines[kLineFileLines][kLineFileLineBytes];
  int32_t lastIndex;
  uint8_t modified;
  // Where a write-back goes, fixed when the name was taken: the disk file read, else the
  // name made absolute. Empty for a memory file name.
  std::string savePath;

  // Makes that file the cached one (0, or 3 when it cannot be read); with null, writes
  // back and empties the cache.
  double SwitchFile(const char* name);
};

LineFileCache& GetLineFileCache();
void LineFileCacheAtExit();
// 0; 7 for a line number outside 0 to 255 or a text of 1024 bytes or more; 3 for a name of
// 1024 bytes or more. A refused put changes nothing.
double LineFilePut(const char* name, int32_t line, const EngineString& text);
// 0, 3 ("NO_FILE") or 7 ("NO_DATA"); an empty line or one beyond those held gives "NO_DATA".
double LineFileGet(const char* name, int32_t line, EngineString& receiver);

void LineFileGetNumber(const EngineString& name, double line, double& value);
void LineFileGetInt(const EngineString& name, double line, int32_t& value);
void LineFileGetString(const EngineString& name, double line, EngineString& value);
void LineFilePutNumber(const EngineString& name, double line, double value);
void LineFilePutString(const EngineString& name, double line, const EngineString& text);
