#include "system/media_archive.h"

#include <lzo/lzo1x.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "platform/files.h"
#include "runtime/error_words.h"
#include "system/engine_log.h"
#include "system/file_stream.h"
#include "system/program_objects.h"
#include "system/user_notices.h"

namespace {

bool LzoReady() {
  static const bool ready = lzo_init() == LZO_E_OK;
  return ready;
}

int32_t LittleEndianInt32(const uint8_t* p) {
  return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

bool SameNameNoCase(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

void RemoveEntry(const char* name) {
  if (platform::KindOfEntry(name) == platform::EntryKind::Folder)
    platform::RemoveFolderEntry(name);
  else
    platform::DeleteFileEntry(name);
}

// Drops what the handle's last lookup handed out.
void ReleaseLastResult(ArchiveHandle* handle) {
  if (handle->lastMemoryName[0]) WithdrawMemoryFile(handle->lastMemoryName);
  handle->lastMemoryName[0] = 0;
  handle->lastMemoryCopy.reset();
  if (handle->lastTempFile[0]) RemoveEntry(handle->lastTempFile);
  handle->lastTempFile[0] = 0;
}

// Reads the archive at absolute positions, every read checked against the bytes present.
// Disk archives go through a small buffer: the directory is read in pieces of a few bytes.
class ArchiveReader {
 public:
  explicit ArchiveReader(FileStream& s) : stream(s), size(s.Size()) {}

  int64_t Size() const { return size; }

  bool ReadAt(int64_t position, void* destination, int64_t n) {
    if (n > int64_t(sizeof buffer) && !stream.memory) {
      if (position < 0 || n > size || position > size - n) return false;
      return ReadDirect(position, destination, n);
    }
    const uint8_t* bytes = Peek(position, n);
    if (!bytes) return false;
    memcpy(destination, bytes, size_t(n));
    return true;
  }

  // n bytes at position, read in place (at most the buffer's size); null past the end.
  const uint8_t* Peek(int64_t position, int64_t n) {
    if (position < 0 || n < 0 || n > size || position > size - n) return nullptr;
    if (stream.memory) return stream.memory + position;
    if (n > int64_t(sizeof buffer)) return nullptr;
    if (position < bufferStart || position + n > bufferStart + bufferLength) {
      int64_t fill = size - position < int64_t(sizeof buffer) ? size - position : int64_t(sizeof buffer);
      bufferLength = 0;
      if (!ReadDirect(position, buffer, fill)) return nullptr;
      bufferStart = position;
      bufferLength = fill;
    }
    return buffer + (position - bufferStart);
  }

  // The bytes in place when the archive is a memory file, else null.
  const uint8_t* Direct(int64_t position) const { return stream.memory ? stream.memory + position : nullptr; }

 private:
  bool ReadDirect(int64_t position, void* destination, int64_t n) {
    stream.Seek(int32_t(position), StreamOrigin::Begin);
    return stream.Read(destination, int32_t(n));
  }

  FileStream& stream;
  int64_t size;
  uint8_t buffer[16384];
  int64_t bufferStart = 0;
  int64_t bufferLength = 0;
};

struct FoundEntry {
  char name[256];
  int32_t nameLength = 0;
  int32_t position = 0;
  int32_t storedSize = 0;
};

enum class Scan { Found, NotFound };

Scan FindEntry(ArchiveReader& reader, int64_t directory, const char* wanted, FoundEntry& entry) {
  size_t wantedLength = strlen(wanted);
  int64_t at = directory;
  for (;;) {
    const uint8_t* first = reader.Peek(at, 1);
    if (!first || *first == 0) return Scan::NotFound;
    size_t length = *first;  // the next peek may move the buffer
    int64_t entryBytes = int64_t(1 + length + 8);
    // An entry cut short by the end of the archive ends the scan.
    const uint8_t* bytes = reader.Peek(at, entryBytes);
    if (!bytes) return Scan::NotFound;
    // Whole stored names only: a name with a NUL inside never matches.
    const char* name = reinterpret_cast<const char*>(bytes + 1);
    if (length == wantedLength && SameNameNoCase(name, wanted, wantedLength)) {
      memcpy(entry.name, name, wantedLength);
      entry.name[wantedLength] = 0;
      entry.nameLength = int32_t(wantedLength);
      entry.position = LittleEndianInt32(bytes + 1 + wantedLength);
      entry.storedSize = LittleEndianInt32(bytes + 5 + wantedLength);
      return Scan::Found;
    }
    at += entryBytes;
  }
}

void ReportBadEntry(const ArchiveHandle* handle, const char* wanted) {
  std::string reason = std::string("its entry in the media archive ") + handle->path + " is damaged";
  ReportAssetFailure("media archive", wanted, reason.c_str());
}

// An archive of ours without its trailer has been cut short or overwritten. The executable
// itself is mounted at start-up and has none unless one was appended: that is no fault.
void ReportNoTrailer(const ArchiveHandle* handle) {
  if (IsMemoryFileName(handle->path) || platform::ExecutablePath() == handle->path) return;
  ReportUserFailure(std::string("media archive ") + handle->path +
                    " is damaged (no directory at its end): its files cannot be used");
}

// Unpacks an entry after checking its position and sizes against the archive.
bool UnpackEntry(ArchiveReader& reader, int64_t position, int32_t storedSize, ArchiveCodec& codec) {
  // The unpacked size, then at least the 3-byte end marker of a stream.
  if (storedSize < 7 || position < 0 || position > reader.Size() - storedSize) return false;
  uint8_t head[4];
  if (!reader.ReadAt(position, head, 4)) return false;
  int32_t unpacked = LittleEndianInt32(head);
  // A stream byte unpacks to at most about 255 bytes; refuse before anything is allocated.
  int64_t bound = int64_t(256) * (storedSize - 4);
  if (bound > kMaxUnpackedEntryBytes) bound = kMaxUnpackedEntryBytes;
  if (unpacked < 0 || unpacked > bound) return false;
  if (const uint8_t* in_place = reader.Direct(position)) return codec.Unpack(in_place, storedSize);
  std::unique_ptr<uint8_t[]> stored(new (std::nothrow) uint8_t[size_t(storedSize)]);
  if (!stored || !reader.ReadAt(position, stored.get(), storedSize)) return false;
  return codec.Unpack(stored.get(), storedSize);
}

bool WriteTemporaryFile(const FoundEntry& entry, const MemoryBlock* bytes, int32_t length, std::string& name) {
  std::string folder = platform::PrivateTempFolder();
  if (folder.empty()) return false;
  name = folder + "sbx";
  name += char('A' + uint8_t(entry.position) % 26);
  name += char('A' + uint8_t(entry.storedSize) % 26);
  name.append(entry.name, size_t(entry.nameLength));
  if (name.size() >= 1024) return false;
  RemoveEntry(name.c_str());
  // Exclusive creation never follows a link planted under the name.
  int fd = platform::CreateExclusive(name.c_str());
  if (fd < 0) return false;
  bool written = length == 0 || platform::WriteBytes(fd, bytes->bytes.get(), length) == length;
  platform::CloseFile(fd);
  if (!written) platform::DeleteFileEntry(name.c_str());
  return written;
}

}  // namespace

ArchiveHandle* PlaybackArchive = nullptr;
ArchiveHandle* DataArchive = nullptr;

ArchiveHandle* CreateArchiveHandle() { return new ArchiveHandle; }

void DestroyArchiveHandle(ArchiveHandle* handle) {
  if (!handle) return;
  ReleaseLastResult(handle);
  delete handle;
}

void MountArchive(ArchiveHandle* handle, const char* path) {
  if (!handle) return;
  handle->enabled = 1;
  ReleaseLastResult(handle);
  handle->path[0] = 0;
  // A path that does not fit is not cut to some other name: the next lookup disables the handle.
  size_t n = path ? strnlen(path, sizeof handle->path) : 0;
  if (n < sizeof handle->path) memcpy(handle->path, path ? path : "", n + 1);
}

void MountMediaArchives(const EngineString& dataPath, const EngineString& playbackPath) {
  MountArchive(DataArchive, dataPath.data);
  MountArchive(PlaybackArchive, playbackPath.data);
}

bool ResolveMediaFile(ArchiveHandle* handle, const char* name, char* output, bool memoryMode) {
  if (!output) return false;
  size_t length = name ? strnlen(name, 1024) : 0;
  // A copy, so that a name held in the output or the handle survives the release below.
  char requested[1024];
  if (length < 1024) memcpy(requested, name ? name : "", length + 1);

  // The very name this handle handed out last: still valid, nothing released.
  if (handle && length < 1024 && handle->lastMemoryName[0] && strcmp(requested, handle->lastMemoryName) == 0) {
    memcpy(output, requested, length + 1);
    return true;
  }
  if (handle) ReleaseLastResult(handle);
  output[0] = 0;
  if (length == 0 || length >= 1024) return false;
  memcpy(output, requested, length + 1);

  // Memory names are never disk files; any other such name is looked up in the archive.
  if (!IsMemoryFileName(requested)) {
    platform::EntryKind kind = platform::KindOfEntry(requested);
    if (kind != platform::EntryKind::None && kind != platform::EntryKind::Folder) return true;
  }
  if (!handle || !handle->enabled) return false;
  if (!handle->path[0]) {
    handle->enabled = 0;
    return false;
  }
  FileStream stream;
  if (!stream.OpenRead(handle->path)) {
    // Only an archive that is not there disables the handle; a busy or unreadable one
    // fails this lookup alone.
    if (IsMemoryFileName(handle->path) || platform::EntryIsMissing(handle->path)) handle->enabled = 0;
    return false;
  }
  ArchiveReader reader(stream);
  uint8_t trailer[7];
  if (reader.Size() < 7 || !reader.ReadAt(reader.Size() - 7, trailer, 7) || trailer[0] != 0x73 ||
      trailer[1] != 0x62 || trailer[2] != 0x58) {
    handle->enabled = 0;
    ReportNoTrailer(handle);
    return false;
  }
  int32_t directory = LittleEndianInt32(trailer + 3);
  bool fromEnd = directory < 0;
  int64_t directoryAt = fromEnd ? reader.Size() + directory : directory;
  // A directory outside the archive leaves every name not found: the archive is damaged.
  if (directoryAt < 0 || directoryAt >= reader.Size())
    ReportUserFailure(std::string("media archive ") + handle->path +
                      " is damaged (its directory lies outside it): its files cannot be used");

  const char* wanted = requested;
  for (const char* p = requested; *p; ++p)
    if (*p == '/' || *p == '\\') wanted = p + 1;

  FoundEntry entry;
  if (FindEntry(reader, directoryAt, wanted, entry) == Scan::NotFound) {
    output[0] = 0;
    return false;
  }
  int64_t dataAt = fromEnd ? reader.Size() + entry.position : entry.position;
  ArchiveCodec codec;
  bool good = UnpackEntry(reader, dataAt, entry.storedSize, codec);
  stream.Close();
  if (!good) {
    ReportBadEntry(handle, wanted);
    output[0] = 0;
    return false;
  }
  int32_t unpacked = codec.outputLength;
  std::shared_ptr<MemoryBlock> bytes = codec.TakeOutput();
  if (memoryMode) {
    EngineString memoryName = RegisterMemoryFile(bytes);
    if (memoryName.length != 23) return false;
    memcpy(handle->lastMemoryName, memoryName.data, 24);
    handle->lastMemoryCopy = std::move(bytes);
    memcpy(output, memoryName.data, 24);
    return true;
  }
  std::string temporary;
  if (!WriteTemporaryFile(entry, bytes.get(), unpacked, temporary)) return false;
  memcpy(handle->lastTempFile, temporary.c_str(), temporary.size() + 1);
  memcpy(output, temporary.c_str(), temporary.size() + 1);
  return true;
}

// The codec.

void ArchiveCodec::ReleaseOutput() {
  output.reset();
  outputLength = 0;
  ringPosition = 0;
}

bool ArchiveCodec::Unpack(const uint8_t* input, int32_t n) {
  ReleaseOutput();
  // Other methods are not provided: nothing in the engine selects them.
  if (method != 1 || !input || n < 7 || !LzoReady()) return false;
  int32_t unpacked = LittleEndianInt32(input);
  int64_t bound = int64_t(256) * (n - 4);
  if (bound > kMaxUnpackedEntryBytes) bound = kMaxUnpackedEntryBytes;
  if (unpacked < 0 || unpacked > bound) return false;
  output = NewMemoryBlock(unpacked);
  if (!output) return false;
  lzo_uint produced = lzo_uint(unpacked);
  int result = lzo1x_decompress_safe(input + 4, lzo_uint(n - 4), output->bytes.get(), &produced, nullptr);
  // A declared size larger than the stream still reports success, with fewer bytes.
  if (result != LZO_E_OK || produced != lzo_uint(unpacked)) return false;
  outputLength = unpacked;
  return true;
}

int32_t ArchiveCodec::Decode(const uint8_t* input, int32_t n) { return Unpack(input, n) ? outputLength : 0; }

int32_t ArchiveCodec::Encode(const uint8_t* input, int32_t n) {
  ReleaseOutput();
  if (method != 1 || n < 0 || (n > 0 && !input) || !LzoReady()) return 0;
  // The documented LZO1X worst case: the compressor itself takes no output limit.
  int64_t capacity = 4 + int64_t(n) + n / 16 + 64 + 3;
  if (capacity > INT32_MAX) return 0;
  std::unique_ptr<uint8_t[]> work(new (std::nothrow) uint8_t[LZO1X_1_MEM_COMPRESS]);
  std::shared_ptr<MemoryBlock> block = NewMemoryBlock(int32_t(capacity));
  if (!work || !block) return 0;
  static const uint8_t nothing = 0;
  uint8_t* out = block->bytes.get();
  out[0] = uint8_t(n);
  out[1] = uint8_t(n >> 8);
  out[2] = uint8_t(n >> 16);
  out[3] = uint8_t(n >> 24);
  lzo_uint streamLength = 0;
  if (lzo1x_1_compress(n ? input : &nothing, lzo_uint(n), out + 4, &streamLength, work.get()) != LZO_E_OK) return 0;
  output = std::move(block);
  outputLength = int32_t(4 + streamLength);
  return outputLength;
}

void ArchiveCodec::AppendByte(uint8_t byte) {
  // A decoded output is exactly full, so it grows on its first append too.
  if (outputLength % 1024 == 0 || !output || outputLength >= output->size) {
    if (outputLength > INT32_MAX - 1032) FatalOutOfMemory();
    std::shared_ptr<MemoryBlock> grown = NewMemoryBlock(outputLength + 1032);
    if (!grown) FatalOutOfMemory();
    if (outputLength) memcpy(grown->bytes.get(), output->bytes.get(), size_t(outputLength));
    output = std::move(grown);
  }
  output->bytes[size_t(outputLength++)] = byte;
  ring[ringPosition] = byte;
  ringPosition = int16_t((ringPosition + 1) % 2048);
}

void ArchiveCodec::InsertHash(uint8_t b0, uint8_t b1, int32_t position) {
  if (!hashChains) {
    hashChains.reset(new (std::nothrow) int32_t[4096 * 16]());
    if (!hashChains) FatalOutOfMemory();
  }
  int32_t* bucket = hashChains.get() + ((b0 & 63) * 64 + (b1 & 63)) * 16;
  memmove(bucket + 1, bucket, 15 * sizeof *bucket);
  bucket[0] = position;
}

std::shared_ptr<MemoryBlock> ArchiveCodec::TakeOutput() {
  std::shared_ptr<MemoryBlock> taken = std::move(output);
  if (taken) taken->size = outputLength;
  output.reset();
  outputLength = 0;
  return taken;
}
