// The engine's one primitive for file contents: reads a disk file or a memory file,
// writes a disk file (through a temporary file renamed over the target at close). A disk
// file opened for reading is read through a read-ahead buffer; writing is unbuffered.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "../platform/files.h"
#include "memory_files.h"

enum class StreamOrigin { Begin, Current, End };

struct FileStream {
  // The read-ahead of a disk file read with OpenRead: this many bytes, or the file's size
  // when smaller (at least 256).
  static constexpr int32_t kReadAheadBytes = 64 * 1024;
  static constexpr int32_t kSmallestReadAhead = 256;

  int handle = -1;                 // descriptor of an open disk file, -1 when none
  const uint8_t* memory = nullptr;  // first byte of an open memory file
  int32_t size = 0;
  int32_t position = 0;

  FileStream() = default;
  FileStream(const FileStream&) = delete;
  FileStream& operator=(const FileStream&) = delete;
  ~FileStream() { Close(); }

  bool OpenRead(const char* name);
  // newFileBits: the permission bits of a file that does not exist yet (less the umask).
  bool OpenWrite(const char* name, int newFileBits = 0666);
  // Opens a disk file for writing at its end, creating it when missing; written in place.
  bool OpenAppend(const char* name);
  bool Read(void* destination, int32_t n);
  bool ReadInt32(void* destination) { return Read(destination, 4); }
  bool ReadLine(char* buffer, int32_t max) { return ReadLineWindow(buffer, max, max - 1); }
  // A line end is looked for within the first `window` bytes; without one, `deliver`
  // bytes (at most window) are handed out. buffer holds max(window - 1, deliver) + 1 bytes.
  bool ReadLineWindow(char* buffer, int32_t window, int32_t deliver);
  bool Write(const void* bytes, int32_t n);
  void Seek(int32_t offset, StreamOrigin origin);
  int32_t Size() const;
  // Closes; a written file replaces its target here, unless a write failed.
  // Returns false when a written file could not be saved.
  bool Close();
  // Closes without saving: a written file leaves its target as it was.
  void Abandon();
  // Why the last open for writing or appending, write or close of a written file failed,
  // as a user can read it; empty when none failed. Kept until the next open.
  const std::string& WriteFailure() const { return failure; }
  // The last close of a written file found its save abandoned by a fatal ending, which
  // tells the ending itself.
  bool WasAbandoned() const { return abandoned; }

  bool IsOpen() const { return handle >= 0 || memory != nullptr; }
  bool IsWriting() const { return writing; }

 private:
  // Bytes available in the read-ahead at filePointer (p points at them); 0 when none.
  int32_t AheadAvailable(const uint8_t*& p) const;
  // Refills the read-ahead from filePointer; false at the end of the file or on an error.
  bool RefillAhead();
  // Up to n bytes from filePointer on, through the read-ahead; the count delivered.
  int64_t PullBytes(void* destination, int64_t n);

  // Read-ahead of a disk file opened with OpenRead. filePointer stands for the system file
  // pointer: where the next read of the file begins, moved as reads and seeks would move it.
  // The buffer holds the file's bytes from aheadStart on.
  bool readAhead = false;
  std::unique_ptr<uint8_t[]> ahead;
  int32_t aheadCapacity = 0;
  int32_t aheadFill = 0;
  int64_t aheadStart = 0;
  int64_t filePointer = 0;

  // A file opened for writing or appending: written through its save, which a file
  // opened for appending makes in place.
  bool writing = false;
  bool writeFailed = false;
  platform::PendingSave save;
  std::string failure;
  bool abandoned = false;
  MemoryBlockRef block;  // keeps a memory file's block alive while the stream reads it
};
