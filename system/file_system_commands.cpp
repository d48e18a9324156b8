/*
 * Carries out the program's file commands, leaving folder entries to the platform layer and file
 * contents to FileStream. Copying and changing the folder clear LastErrorCode first and set it on
 * failure, while deleting, creating and the exists tests answer by their return value. A listing
 * gathers folders and files apart, filters only the files by the wildcard, sorts both groups and
 * joins them in one array.
 */
#include "system/file_system_commands.h"

#include <cstring>
#include <string>

#include "platform/files.h"
#include "runtime/error_words.h"
#include "runtime/growable_array.h"
#include "system/file_stream.h"
#include "system/saving.h"

namespace {

// Folds A to Z only, whatever the locale; bytes from 128 up pass unchanged.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

}  // namespace

void PathSlashesForward(EngineString& text) {
  for (int32_t i = 0; i < text.length; ++i)
    if (text.data[i] == '\\') text.data[i] = '/';
}

bool DeleteFileOrDirectory(const EngineString& path) {
  // The kind chooses the removal call. A missing entry takes the file path below, whose failure
  // becomes the answer.
  if (platform::KindOfEntry(path.data) == platform::EntryKind::Folder) return platform::RemoveFolderEntry(path.data);
  return platform::DeleteFileEntry(path.data);
}

bool CreateDirectoryPath(const EngineString& path) { return platform::CreateFolderEntry(path.data); }

void CopyFilePath(const EngineString& source, const EngineString& destination) {
  // Success sets no code of its own, so an old error left here would make a good copy look failed.
  LastErrorCode = 0;
  // A std::string must not be built from a null pointer, so a null or empty name is replaced by a
  // text for the message.
  const std::string what = std::string("the copy of ") + (source.data && *source.data ? source.data : "(no name)");
  const char* target = destination.data ? destination.data : "";
  FileStream in;
  if (!in.OpenRead(source.data)) {
    ReportFailedSave(target, what.c_str(), "the source cannot be read");
    return;
  }
  // The destination is written beside itself and replaces the old file only when complete.
  // A new one is readable by no more than the source (a memory file's block by anyone).
  const int bits = in.handle >= 0 ? platform::PermissionBitsOfOpenFile(in.handle) : 0666;
  FileStream out;
  // When the source's bits cannot be read, a new file is limited to its owner.
  if (!out.OpenWrite(destination.data, bits < 0 ? 0600 : bits)) {
    ReportFailedSave(target, what.c_str(), out.WriteFailure());
    return;
  }
  int32_t length = in.Size();
  char block[4096];
  for (int32_t offset = 0; offset < length; offset += 4096) {
    // 10000 bytes go as 4096, 4096 and 1808. The last piece must be cut to what is left, because a
    // disk read that asks for more fails.
    int32_t n = length - offset < 4096 ? length - offset : 4096;
    if (!in.Read(block, n)) {
      // Without this the destructor would close the stream and put the partial copy in the
      // target's place.
      out.Abandon();
      ReportFailedSave(target, what.c_str(), "the source could not be read to its end");
      return;
    }
    if (!out.Write(block, n)) {
      out.Abandon();
      ReportFailedSave(target, what.c_str(), out.WriteFailure());
      return;
    }
  }
  in.Close();
  // The target is replaced only in this Close, so the copy has not succeeded until it returns
  // true.
  if (!out.Close()) ReportFailedSave(target, what.c_str(), out.WriteFailure());
}

bool FileExists(const EngineString& path) {
  platform::EntryKind kind = platform::KindOfEntry(path.data);
  // Anything that exists and is not a folder counts, a pipe included.
  return kind != platform::EntryKind::None && kind != platform::EntryKind::Folder;
}

bool DirectoryExists(const EngineString& path) {
  return platform::KindOfEntry(path.data) == platform::EntryKind::Folder;
}

EngineString GetCurrentDirectoryText() {
  std::string folder;
  if (!platform::GetCurrentFolder(folder)) return EngineString();
  // The root is already "/", so it gets no second slash.
  if (folder.empty() || folder.back() != '/') folder += '/';
  return EngineString(folder.c_str());
}

double SetCurrentDirectoryPath(const EngineString& path) {
  LastErrorCode = 0;
  if (platform::SetCurrentFolder(path.data)) return 1;
  SetLastErrorCode(kErrorNoSuchFile);
  return 0;
}

bool WildcardMatch(const char* pattern, const char* name) {
  // Also matches names without a dot, such as README, which the general rule would refuse.
  if (strcmp(pattern, "*.*") == 0) return true;
  const char* p = pattern;
  const char* n = name;
  const char* afterStar = nullptr;  // pattern position after the last '*'
  const char* starName = nullptr;   // name position where that '*' began matching
  while (*n) {
    if (*p == '*') {
      while (*p == '*') ++p;
      if (!*p) return true;
      afterStar = p;
      starName = n;
      continue;
    }
    // '?' takes one character but never a dot. The test of *p first makes a used-up pattern a
    // mismatch while name characters remain.
    bool same = *p && (*p == '?' ? *n != '.' : LowerAscii(*p) == LowerAscii(*n));
    if (same) {
      ++p;
      ++n;
      continue;
    }
    if (!afterStar) return false;
    // Let the last '*' take one more character and try again from there.
    n = ++starName;
    p = afterStar;
  }
  while (*p == '*') ++p;
  // The name is used up, so the pattern may have only stars left: "a*" matches "A", but "*?" does
  // not match "".
  return *p == 0;
}

double CompareNamesNoCase(const EngineString& a, const EngineString& b) {
  const unsigned char* x = reinterpret_cast<const unsigned char*>(a.data);
  const unsigned char* y = reinterpret_cast<const unsigned char*>(b.data);
  for (;; ++x, ++y) {
    int cx = (unsigned char)LowerAscii(char(*x));
    int cy = (unsigned char)LowerAscii(char(*y));
    // The shorter of two otherwise equal names meets its NUL first and sorts first; equal names
    // give 0.
    if (cx != cy || cx == 0) return double(cx - cy);
  }
}

namespace {

// CompareNamesNoCase in the shape of the sort's comparator.
double CompareNamesForSort(EngineString& x, EngineString& y) { return CompareNamesNoCase(x, y); }

void SortNames(GrowableArray<EngineString>& names) {
  // An empty list has no last element to point at, and a single name needs no sorting.
  if (names.count > 1) QuickSortStrings(&names[0], &names[names.count - 1], CompareNamesForSort);
}

}  // namespace

int32_t ListDirectory(const EngineString& pattern, StringArray& array) {
  GrowableArray<EngineString> folders, files;
  std::vector<platform::FolderEntry> entries;
  // When the folder cannot be listed both lists stay empty, so the array is emptied and the result
  // is 0.
  if (platform::ListFolder(".", entries)) {
    for (const platform::FolderEntry& e : entries) {
      if (e.folder)
        folders.Append(EngineString(e.name.c_str()));
      else if (WildcardMatch(pattern.data, e.name.c_str()))
        files.Append(EngineString(e.name.c_str()));
    }
  }
  SortNames(folders);
  SortNames(files);
  // Both counts together must still index one array.
  if (int64_t(folders.count) + files.count > INT32_MAX) FatalOutOfMemory();
  DimStringArray(array, folders.count + files.count, 0, 0, 0);
  for (int32_t i = 0; i < folders.count; ++i) NumberArrayAt(array, i).Swap(folders[i]);
  // Files follow the folders: with 4 folders the first file takes index 4.
  for (int32_t i = 0; i < files.count; ++i) NumberArrayAt(array, folders.count + i).Swap(files[i]);
  // Wraps rather than overflows past 32767 folders.
  return int32_t(uint32_t(folders.count) * 65536u + uint32_t(files.count));
}
