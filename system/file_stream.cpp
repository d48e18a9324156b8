/*
 * Puts one stream interface over memory blocks, disk files read through a buffer, and files being
 * written. Each open starts with Close, which resets the object to its empty state. For disk
 * reads, position is the count callers see, while filePointer says where the next byte comes from
 * and aheadStart with aheadFill says which stretch of the file is buffered. Reads take bytes from
 * that stretch and call RefillAhead when it does not cover filePointer. Writes go into the pending
 * save, which Close commits, or abandons after a failed write.
 */
#include "system/file_stream.h"

#include <cstring>
#include <new>

#include "platform/files.h"
#include "runtime/error_words.h"

bool FileStream::OpenRead(const char* name) {
  Close();
  if (!name || !*name) return false;
  if (IsMemoryFileName(name)) {
    MemoryBlockRef found = LookupMemoryFile(name);
    if (!found) return false;
    // The stream's own reference comes first, because memory points into the block and is valid
    // only while the block lives.
    block = std::move(found);
    memory = block->bytes.get();
    size = block->size;
    position = 0;
    return true;
  }
  int fd = platform::OpenForRead(name);
  if (fd < 0) return false;
  int64_t n = platform::SizeOfOpenFile(fd);
  // Size and position are 32-bit, so larger files are refused. The descriptor is closed by hand,
  // since handle does not hold it yet.
  if (n < 0 || n > INT32_MAX) {
    platform::CloseFile(fd);
    return false;
  }
  handle = fd;
  size = int32_t(n);
  position = 0;
  readAhead = true;
  filePointer = 0;
  // Large enough that a line costs a memchr and a copy; a small file needs no more than
  // itself. The buffer is made at the first read.
  aheadCapacity = size < kReadAheadBytes ? (size > kSmallestReadAhead ? size : kSmallestReadAhead) : kReadAheadBytes;
  return true;
}

// Returns how many buffered bytes lie at filePointer. With aheadStart 100, aheadFill 50 and
// filePointer 120, p points 20 bytes in and 30 are available. On 0, p is left untouched.
int32_t FileStream::AheadAvailable(const uint8_t*& p) const {
  if (filePointer < aheadStart || filePointer >= aheadStart + aheadFill) return 0;
  int32_t offset = int32_t(filePointer - aheadStart);
  p = ahead.get() + offset;
  return aheadFill - offset;
}

bool FileStream::RefillAhead() {
  if (!ahead) {
    ahead.reset(new (std::nothrow) uint8_t[size_t(aheadCapacity)]);
    if (!ahead) FatalOutOfMemory();
  }
  // Emptied before the seek and the read, so that a failed refill cannot leave old bytes passing
  // for the new stretch.
  aheadFill = 0;
  aheadStart = filePointer;
  // Seek moves only filePointer on such a stream, so the system's own pointer may stand elsewhere.
  if (platform::SeekFile(handle, filePointer, platform::SeekOrigin::Begin) != filePointer) return false;
  int64_t got = platform::ReadBytes(handle, ahead.get(), aheadCapacity);
  if (got <= 0) return false;
  aheadFill = int32_t(got);
  return true;
}

// Copies what is buffered and refills until n bytes are delivered. A smaller result means the end
// of the file or a failed read, and the caller has to compare.
int64_t FileStream::PullBytes(void* destination, int64_t n) {
  uint8_t* out = static_cast<uint8_t*>(destination);
  int64_t delivered = 0;
  while (delivered < n) {
    const uint8_t* p = nullptr;
    int32_t available = AheadAvailable(p);
    if (available > 0) {
      int64_t step = n - delivered < available ? n - delivered : available;
      memcpy(out + delivered, p, size_t(step));
      delivered += step;
      filePointer += step;
      continue;
    }
    // Filling the buffer would gain nothing for a request at least as large as it. What is
    // buffered stays valid for its own stretch.
    if (n - delivered >= aheadCapacity) {
      // A large read goes straight to its destination.
      if (platform::SeekFile(handle, filePointer, platform::SeekOrigin::Begin) != filePointer) break;
      int64_t got = platform::ReadBytes(handle, out + delivered, n - delivered);
      if (got > 0) {
        delivered += got;
        filePointer += got;
      }
      break;  // the whole rest, or the end of the file
    }
    if (!RefillAhead()) break;
  }
  return delivered;
}

namespace {

// A name a writer may take: not empty and not a memory file's, which are read-only.
bool WritableName(const char* name, std::string& failure) {
  // Cleared first, because the result is read from whether a reason was set.
  failure.clear();
  if (!name || !*name) failure = "no file name";
  else if (IsMemoryFileName(name)) failure = "a memory file cannot be written";
  return failure.empty();
}

}  // namespace

bool FileStream::OpenWrite(const char* name, int newFileBits) {
  Close();
  // Has to follow Close, which may set the flag for the previous save.
  abandoned = false;
  if (!WritableName(name, failure)) return false;
  // An empty folder of that name gives way; a full one makes the open fail.
  if (platform::KindOfEntry(name) == platform::EntryKind::Folder && !platform::RemoveFolderEntry(name)) {
    failure = "a folder of that name is in the way";
    return false;
  }
  if (!platform::BeginSave(name, save, newFileBits)) {
    failure = save.failure;
    return false;
  }
  // Read and Seek work on handle, so it mirrors the descriptor held by the save.
  handle = save.fd;
  writing = true;
  writeFailed = false;
  size = 0;
  position = 0;
  return true;
}

bool FileStream::OpenAppend(const char* name) {
  Close();
  abandoned = false;
  if (!WritableName(name, failure)) return false;
  int fd = platform::OpenForAppend(name, &failure);
  if (fd < 0) return false;
  // Appending writes in place: the save has no temporary, and its end is a close.
  save.fd = fd;
  save.target = name;
  handle = fd;
  writing = true;
  writeFailed = false;
  // Both start at 0 whatever the file already holds, so the position does not tell the offset in
  // the file.
  size = 0;
  position = 0;
  return true;
}

bool FileStream::Read(void* destination, int32_t n) {
  if (n < 0) return false;
  if (memory) {
    // Standing exactly at the end is allowed. A request beyond it is cut: 4 bytes asked with 2
    // left copies 2 and still succeeds, unlike a disk read.
    if (position < 0 || position > size) return false;
    int32_t available = size - position;
    if (n > available) n = available;
    if (n > 0) memcpy(destination, memory + position, size_t(n));
    position += n;
    return true;
  }
  if (handle < 0) return false;
  // The sum is checked in 64 bits and clamped. The position advances by the full request, even if
  // the read then falls short.
  position = int32_t(int64_t(position) + n > INT32_MAX ? INT32_MAX : position + n);
  if (readAhead) return PullBytes(destination, n) == n;
  return platform::ReadBytes(handle, destination, n) == n;
}

// Looks for a line end within window bytes and, if there is none, hands over at most deliver
// bytes. The buffer needs window + 1 bytes to hold the closing NUL in every case.
bool FileStream::ReadLineWindow(char* buffer, int32_t window, int32_t deliver) {
  if (window <= 0 || deliver < 0 || deliver > window) return false;
  if (memory) {
    // Unlike Read, standing at the end is a failure here, which tells the end apart from an empty
    // line.
    if (position < 0 || position >= size) return false;
    int32_t available = size - position;
    int32_t scan = available < window ? available : window;
    const uint8_t* start = memory + position;
    const void* lf = memchr(start, '\n', size_t(scan));
    int32_t take, consumed;
    if (lf) {
      // For "ab\r\n" take is 3 and consumed 4; dropping the CR then leaves take at 2.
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
  int32_t filled = 0;
  int32_t lineEnd = -1;
  if (readAhead) {
    // The line end is looked for in the read-ahead itself; only the line is copied out.
    while (filled < window) {
      const uint8_t* p = nullptr;
      int32_t available = AheadAvailable(p);
      if (available == 0) {
        // The end of the file is no failure yet: what has been gathered so far still counts as a
        // last line.
        if (!RefillAhead()) break;
        available = AheadAvailable(p);
      }
      int32_t chunk = window - filled < available ? window - filled : available;
      const void* lf = memchr(p, '\n', size_t(chunk));
      // The step includes the LF, so filePointer ends just behind the line.
      int32_t step = lf ? int32_t(static_cast<const uint8_t*>(lf) - p) + 1 : chunk;
      memcpy(buffer + filled, p, size_t(step));
      filled += step;
      filePointer += step;
      if (lf) {
        lineEnd = filled - 1;
        break;
      }
    }
  }
  // Without the read-ahead: pieces of at most 64 bytes, and what lies beyond the line is
  // given back.
  while (!readAhead && filled < window) {
    int32_t piece = window - filled < 64 ? window - filled : 64;
    int64_t got = platform::ReadBytes(handle, buffer + filled, piece);
    if (got <= 0) break;
    // Only the new piece is searched, as the earlier ones held no LF.
    const void* lf = memchr(buffer + filled, '\n', size_t(got));
    filled += int32_t(got);
    if (lf) {
      lineEnd = int32_t(static_cast<char*>(const_cast<void*>(lf)) - buffer);
      break;
    }
    if (got < piece) break;  // end of the file
  }
  // Even an empty line brings its LF, so nothing gathered means nothing was left.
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
  // A piece of 64 bytes with its LF at index 9 consumes 10 and gives back 54. With the read-ahead,
  // this happens only when deliver is smaller than window.
  int32_t giveBack = filled - consumed;
  if (giveBack > 0 && readAhead) filePointer -= giveBack;
  if (giveBack > 0 && !readAhead) platform::SeekFile(handle, -giveBack, platform::SeekOrigin::Current);
  position += consumed;
  buffer[take] = 0;
  return true;
}

bool FileStream::Write(const void* bytes, int32_t n) {
  if (memory || handle < 0 || n < 0) return false;
  if (!writing) return platform::WriteBytes(handle, bytes, n) == n;
  if (platform::WriteSave(save, bytes, n)) return true;
  // The first reason is kept, since later failures may only follow from it.
  if (!writeFailed) failure = save.failure;
  writeFailed = true;
  return false;
}

void FileStream::Seek(int32_t offset, StreamOrigin origin) {
  if (!IsOpen()) return;
  // For End this is the size noted at opening, which is 0 on a stream being written.
  int64_t base = origin == StreamOrigin::Begin ? 0 : origin == StreamOrigin::Current ? position : size;
  int64_t p = base + offset;
  // May become negative; a memory read then fails.
  position = p > INT32_MAX ? INT32_MAX : p < INT32_MIN ? INT32_MIN : int32_t(p);
  if (readAhead) {
    // As the system would move its file pointer: from the file's true end for End, and
    // not at all when the result would be negative.
    int64_t from = origin == StreamOrigin::Begin     ? 0
                   : origin == StreamOrigin::Current ? filePointer
                                                     : platform::SizeOfOpenFile(handle);
    // The buffer is kept: AheadAvailable finds out whether it covers the new place.
    if (from >= 0 && from + offset >= 0) filePointer = from + offset;
  } else if (handle >= 0) {
    platform::SeekOrigin o = origin == StreamOrigin::Begin     ? platform::SeekOrigin::Begin
                             : origin == StreamOrigin::Current ? platform::SeekOrigin::Current
                                                               : platform::SeekOrigin::End;
    platform::SeekFile(handle, offset, o);
  }
}

// For a disk file the system is asked each time, so growth since the open shows here but not in
// the size member.
int32_t FileStream::Size() const {
  if (memory) return size;
  if (handle < 0) return 0;
  int64_t n = platform::SizeOfOpenFile(handle);
  return n < 0 ? 0 : n > INT32_MAX ? INT32_MAX : int32_t(n);
}

void FileStream::Abandon() {
  // Makes Close drop the save instead of committing it. A reading stream is simply closed.
  if (writing) writeFailed = true;
  Close();
}

// False only when a save failed or was dropped. Closing a stream that is not open returns true, so
// repeated calls do no harm.
bool FileStream::Close() {
  bool ok = true;
  if (handle >= 0) {
    if (writing) {
      if (writeFailed) {
        platform::AbandonSave(save);
        ok = false;
      } else {
        ok = platform::CommitSave(save);
        if (!ok) failure = save.failure;
        // Copied out now, because save is reset below.
        abandoned = save.abandoned;
      }
    } else {
      platform::CloseFile(handle);
    }
  }
  // The reset happens after a failure too. The members failure and abandoned are left alone, so
  // the caller can still ask about them.
  handle = -1;
  memory = nullptr;
  block.reset();
  readAhead = false;
  ahead.reset();
  aheadCapacity = aheadFill = 0;
  aheadStart = filePointer = 0;
  size = 0;
  position = 0;
  writing = false;
  writeFailed = false;
  save = platform::PendingSave{};
  return ok;
}
