#include "system/file_stream.h"

#include <cstring>

#include "platform/files.h"

bool FileStream::OpenRead(const char* name) {
  Close();
  if (!name || !*name) return false;
  if (IsMemoryFileName(name)) {
    MemoryBlockRef found = LookupMemoryFile(name);
    if (!found) return false;
    block = std::move(found);
    memory = block->bytes.get();
    size = block->size;
    position = 0;
    return true;
  }
  int fd = platform::OpenForRead(name);
  if (fd < 0) return false;
  int64_t n = platform::SizeOfOpenFile(fd);
  if (n < 0 || n > INT32_MAX) {
    platform::CloseFile(fd);
    return false;
  }
  handle = fd;
  size = int32_t(n);
  position = 0;
  return true;
}

bool FileStream::OpenWrite(const char* name) {
  Close();
  if (!name || !*name || IsMemoryFileName(name)) return false;
  // An empty folder of that name gives way; a full one makes the open fail.
  if (platform::KindOfEntry(name) == platform::EntryKind::Folder && !platform::RemoveFolderEntry(name))
    return false;
  platform::PendingSave save;
  if (!platform::BeginSave(name, save)) return false;
  handle = save.fd;
  temporaryName = save.temporary;
  targetName = save.target;
  writing = true;
  writeFailed = false;
  size = 0;
  position = 0;
  return true;
}

bool FileStream::OpenAppend(const char* name) {
  Close();
  if (!name || !*name || IsMemoryFileName(name)) return false;
  int fd = platform::OpenForAppend(name);
  if (fd < 0) return false;
  handle = fd;
  size = 0;
  position = 0;
  return true;
}

bool FileStream::Read(void* destination, int32_t n) {
  if (n < 0) return false;
  if (memory) {
    if (position < 0 || position > size) return false;
    int32_t available = size - position;
    if (n > available) n = available;
    if (n > 0) memcpy(destination, memory + position, size_t(n));
    position += n;
    return true;
  }
  if (handle < 0) return false;
  position = int32_t(int64_t(position) + n > INT32_MAX ? INT32_MAX : position + n);
  return platform::ReadBytes(handle, destination, n) == n;
}

bool FileStream::ReadLineWindow(char* buffer, int32_t window, int32_t deliver) {
  if (window <= 0 || deliver < 0 || deliver > window) return false;
  if (memory) {
    if (position < 0 || position >= size) return false;
    int32_t available = size - position;
    int32_t scan = available < window ? available : window;
    const uint8_t* start = memory + position;
    const void* lf = memchr(start, '\n', size_t(scan));
    int32_t take, consumed;
    if (lf) {
      take = int32_t(static_cast<const uint8_t*>(lf) - start);
      consumed = take + 1;
      if (take > 0 && start[take - 1] == '\r') --take;
    } else {
      take = available < deliver ? available : deliver;
      consumed = take;
    }
    memcpy(buffer, start, size_t(take));
    buffer[take] = 0;
    position += consumed;
    return true;
  }
  if (handle < 0) return false;
  // Read in pieces of at most 64 bytes and give back what lies beyond the line.
  int32_t filled = 0;
  int32_t lineEnd = -1;
  while (filled < window) {
    int32_t piece = window - filled < 64 ? window - filled : 64;
    int64_t got = platform::ReadBytes(handle, buffer + filled, piece);
    if (got <= 0) break;
    const void* lf = memchr(buffer + filled, '\n', size_t(got));
    filled += int32_t(got);
    if (lf) {
      lineEnd = int32_t(static_cast<char*>(const_cast<void*>(lf)) - buffer);
      break;
    }
    if (got < piece) break;  // end of the file
  }
  if (filled == 0) return false;
  int32_t take, consumed;
  if (lineEnd >= 0) {
    take = lineEnd;
    consumed = lineEnd + 1;
    if (take > 0 && buffer[take - 1] == '\r') --take;
  } else {
    take = filled < deliver ? filled : deliver;
    consumed = take;
  }
  int32_t giveBack = filled - consumed;
  if (giveBack > 0) platform::SeekFile(handle, -giveBack, platform::SeekOrigin::Current);
  position += consumed;
  buffer[take] = 0;
  return true;
}

bool FileStream::Write(const void* bytes, int32_t n) {
  if (memory || handle < 0 || n < 0) return false;
  bool ok = platform::WriteBytes(handle, bytes, n) == n;
  if (!ok) writeFailed = true;
  return ok;
}

void FileStream::Seek(int32_t offset, StreamOrigin origin) {
  if (!IsOpen()) return;
  int64_t base = origin == StreamOrigin::Begin ? 0 : origin == StreamOrigin::Current ? position : size;
  int64_t p = base + offset;
  position = p > INT32_MAX ? INT32_MAX : p < INT32_MIN ? INT32_MIN : int32_t(p);
  if (handle >= 0) {
    platform::SeekOrigin o = origin == StreamOrigin::Begin     ? platform::SeekOrigin::Begin
                             : origin == StreamOrigin::Current ? platform::SeekOrigin::Current
                                                               : platform::SeekOrigin::End;
    platform::SeekFile(handle, offset, o);
  }
}

int32_t FileStream::Size() const {
  if (memory) return size;
  if (handle < 0) return 0;
  int64_t n = platform::SizeOfOpenFile(handle);
  return n < 0 ? 0 : n > INT32_MAX ? INT32_MAX : int32_t(n);
}

void FileStream::Abandon() {
  if (writing) writeFailed = true;
  Close();
}

bool FileStream::Close() {
  bool ok = true;
  if (handle >= 0) {
    if (writing) {
      platform::PendingSave save{handle, temporaryName, targetName};
      if (writeFailed) {
        platform::AbandonSave(save);
        ok = false;
      } else {
        ok = platform::CommitSave(save);
      }
    } else {
      platform::CloseFile(handle);
    }
  }
  handle = -1;
  memory = nullptr;
  block.reset();
  size = 0;
  position = 0;
  writing = false;
  writeFailed = false;
  temporaryName.clear();
  targetName.clear();
  return ok;
}
