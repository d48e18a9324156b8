// The program's file-system commands: exists tests, delete, create folder, copy, the
// current folder, wildcard matching and the folder listing.
#pragma once
#include <cstdint>
#include "../runtime/engine_array.h"
#include "../runtime/engine_string.h"

void PathSlashesForward(EngineString& text);
bool DeleteFileOrDirectory(const EngineString& path);
bool CreateDirectoryPath(const EngineString& path);
// LastErrorCode tells: 0 copied, 3 not copied (the destination keeps what it held).
void CopyFilePath(const EngineString& source, const EngineString& destination);
bool FileExists(const EngineString& path);
bool DirectoryExists(const EngineString& path);
// The current folder with '/' separators and a trailing '/'.
EngineString GetCurrentDirectoryText();
double SetCurrentDirectoryPath(const EngineString& path);
bool WildcardMatch(const char* pattern, const char* name);
double CompareNamesNoCase(const EngineString& a, const EngineString& b);

// Lists the current folder: every folder (with "." and ".."), then the files that match
// the pattern, each group sorted without regard to case, into the string array. Returns
// folders * 65536 + files.
int32_t ListDirectory(const EngineString& pattern, StringArray& array);
