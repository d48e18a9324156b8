// Media archives (".sbx") and media-name resolution.
//
// Layout, little-endian: the last 7 bytes are 's' 'b' 'X' and the i32 directory position D;
// the directory is a run of entries {u8 L, L name bytes, i32 P, i32 S} ended by L = 0 or the
// end of the file; entry data at P is {i32 U, LZO1X stream}. A negative D makes D and every
// P count back from the end of the file, so an archive can be appended to another file.
#pragma once
#include <cstdint>
#include <memory>

#include "../runtime/engine_string.h"
#include "memory_files.h"

// Unpacked entries larger than this are refused before anything is allocated.
constexpr int64_t kMaxUnpackedEntryBytes = int64_t(1) << 30;

struct ArchiveHandle {
  uint8_t enabled = 1;
  char path[1024] = {};
  char lastTempFile[1024] = {};
  // The unpacked bytes of the last memory-mode lookup and the name they were handed out
  // under; readers that opened the name keep their own share of the block.
  std::shared_ptr<MemoryBlock> lastMemoryCopy;
  char lastMemoryName[24] = {};
};

// The engine's two handles: music and video unpack to temporary files, everything else to
// memory. Made and destroyed by the program's life.
extern ArchiveHandle* PlaybackArchive;
extern ArchiveHandle* DataArchive;

ArchiveHandle* CreateArchiveHandle();
// Releases the last lookup's result (the memory copy, or the temporary file) and frees the handle.
void DestroyArchiveHandle(ArchiveHandle* handle);
// Mounts an archive file on a handle: enables it and releases what the last lookup left.
void MountArchive(ArchiveHandle* handle, const char* path);
void MountMediaArchives(const EngineString& dataPath, const EngineString& playbackPath);
// Resolves a media name: a disk file wins, else the archive entry of the name's last
// component (ASCII case ignored) is unpacked into a memory file (memoryMode) or a temporary
// file. output has room for 1024 characters and receives the name to open. On a miss it is
// "" when the archive was read and lacks the entry (or holds a damaged one) and for an empty
// or overlong name; it keeps the name when no archive could be read (disabled, none mounted,
// missing, no trailer) or the temporary file cannot be made: opening it then fails as well.
// The memory name the handle's last lookup gave comes back unchanged, nothing released.
// The result lives until the next lookup or mount on the same handle.
bool ResolveMediaFile(ArchiveHandle* handle, const char* name, char* output, bool memoryMode);

// Packs and unpacks entry data: the i32 unpacked size, then one LZO1X stream.
struct ArchiveCodec {
  std::unique_ptr<int32_t[]> hashChains;  // 4096 buckets of 16 positions, made on first use
  std::shared_ptr<MemoryBlock> output;
  int32_t outputLength = 0;
  uint8_t ring[2048] = {};
  int16_t ringPosition = 0;
  int32_t method = 1;

  // Bytes unpacked, 0 on failure (an empty entry also gives 0: see Unpack).
  int32_t Decode(const uint8_t* input, int32_t n);
  // True only when the input is a size and a stream that unpacks to exactly that size.
  bool Unpack(const uint8_t* input, int32_t n);
  // Bytes in output (4 + stream length), 0 on failure.
  int32_t Encode(const uint8_t* input, int32_t n);
  void ReleaseOutput();
  void AppendByte(uint8_t byte);
  void InsertHash(uint8_t b0, uint8_t b1, int32_t position);
  // Gives up the output, cut to outputLength.
  std::shared_ptr<MemoryBlock> TakeOutput();
};
