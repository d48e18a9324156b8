/*
 * Keeps a fixed table of streams and moves typed values, raw bytes and text lines through them by
 * channel number. The typed calls go through ReadLittleEndian and WriteLittleEndian, which fixes
 * the byte order in the file whatever the machine uses. Channel checks the number for the calls
 * that use an open channel, and FailTransfer ends the program when a transfer fails, so neither
 * returns an error to the caller. A failed open is returned as false instead. A save can still
 * fail at close, which is why closing also reports failures.
 */
#include "system/file_channels.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/files.h"
#include "runtime/error_words.h"
#include "runtime/number_text.h"
#include "system/data_lookup.h"
#include "system/file_stream.h"
#include "system/program_description.h"
#include "system/saving.h"

namespace {

// Closed again by their destructors at process exit, channel 7 first.
FileStream FileChannel[kFileChannelCount];
// The name each channel was opened for writing with, for telling a save that failed.
std::string Target[kFileChannelCount];

std::string ChannelName(int32_t channel) { return "file channel " + std::to_string(channel); }

FileStream& Channel(int32_t channel) {
  // The unsigned cast catches negative numbers with the same comparison: -3 becomes 4294967293,
  // far above 7.
  if (uint32_t(channel) >= uint32_t(kFileChannelCount)) {
    char what[96];
    snprintf(what, sizeof what, "file channel %d is outside 0 to 7", int(channel));
    FatalFailure(kErrorOutOfMemory, what);
  }
  return FileChannel[channel];
}

// A transfer that failed ends the program, saying what the channel held and, for a write
// to a disk, what the system said (a full disk).
[[noreturn]] void FailTransfer(int32_t channel, const FileStream& s, bool write) {
  // Fetched before anything else runs, while the failed write is still the latest file error. A
  // closed channel and a memory file never reached the system, so they have no such text.
  std::string reason = write && s.IsOpen() && !s.memory ? platform::LastFileErrorText() : std::string();
  char what[384];
  if (!s.IsOpen())
    snprintf(what, sizeof what, "a %s on file channel %d, which is not open", write ? "write" : "read", int(channel));
  else if (write && s.memory)
    snprintf(what, sizeof what, "a write on file channel %d, which reads a memory file", int(channel));
  else if (write)
    snprintf(what, sizeof what, "a write on file channel %d failed%s%s", int(channel), reason.empty() ? "" : ": ",
             reason.c_str());
  else
    snprintf(what, sizeof what, "a read on file channel %d found less than it needs", int(channel));
  FatalFailure(kErrorNoSuchFile, what);
}

// Reads n little-endian bytes into the low end of a zeroed value.
uint64_t ReadLittleEndian(int32_t channel, int32_t n) {
  FileStream& s = Channel(channel);
  // The zeros matter for memory files, which may deliver fewer bytes than asked and still succeed.
  // With 05 06 left, a four-byte read gives 0x0605.
  uint8_t bytes[8] = {};
  if (!s.Read(bytes, n)) FailTransfer(channel, s, false);
  uint64_t v = 0;
  // Starts at the highest byte: 45 23 gives 0x23 first, then 0x2345.
  for (int32_t i = n - 1; i >= 0; --i) v = v << 8 | bytes[i];
  return v;
}

// Only the low n bytes of v are written, so 0x12345 with n = 2 becomes 45 23. n may be at most 8.
void WriteLittleEndian(int32_t channel, uint64_t v, int32_t n) {
  FileStream& s = Channel(channel);
  uint8_t bytes[8];
  for (int32_t i = 0; i < n; ++i) bytes[i] = uint8_t(v >> (8 * i));
  if (!s.Write(bytes, n)) FailTransfer(channel, s, true);
}

}  // namespace

// Nothing is reserved: the same number comes back until that channel is opened.
int32_t FirstFreeFileChannel() {
  for (int32_t i = 0; i < kFileChannelCount; ++i)
    if (!FileChannel[i].IsOpen()) return i;
  return -1;
}

int32_t FileSizeOfPath(const EngineString& path) {
  // With the code cleared first, a result of 0 and code 0 means an empty file, not a failed open.
  LastErrorCode = 0;
  FileStream s;
  if (!s.OpenRead(path.data)) {
    SetLastErrorCode(kErrorNoSuchFile);
    return 0;
  }
  return s.Size();
}

// A closed channel has position and size 0 and so counts as at its end. So does a freshly opened
// write channel, since writing moves neither.
bool FileChannelAtEnd(int32_t channel) {
  FileStream& s = Channel(channel);
  return s.position >= s.size;
}

bool OpenFileChannel(int32_t channel, const EngineString& name, int32_t mode) {
  LastErrorCode = 0;
  // Here a bad number is an ordinary failure with a code, so the check is made without Channel,
  // which would end the program.
  if (uint32_t(channel) >= uint32_t(kFileChannelCount)) {
    SetLastErrorCode(kErrorOutOfMemory);
    return false;
  }
  FileStream& s = FileChannel[channel];
  // The former stream ends even when the open below fails, which leaves the channel free.
  s.Close();
  if (mode > 0) {
    // The stream keeps its own share of an archive entry's block, so the next lookup on
    // the archive cannot take the bytes away from under the channel.
    char resolved[1024];
    if (!ResolveDataFile(name.data, resolved)) SetLastErrorCode(kErrorNoSuchFile);
    return s.OpenRead(resolved);
  }
  bool opened = mode == 0 ? s.OpenWrite(name.data) : s.OpenAppend(name.data);
  if (!opened) {
    ReportFailedSave(name.data ? name.data : "", ChannelName(channel).c_str(), s.WriteFailure());
    return false;
  }
  if (channel < kFileChannelCount) Target[channel] = name.data ? name.data : "";
  return true;
}

void CloseFileChannel(int32_t channel) {
  FileStream& s = Channel(channel);
  // Cleared before the close, so that a code set by the failure report remains for the caller.
  LastErrorCode = 0;
  // A written file replaces its target here; when that fails the old file stays.
  if (!s.Close() && !s.WasAbandoned()) ReportFailedSave(Target[channel], ChannelName(channel).c_str(), s.WriteFailure());
}

// The narrow cast carries the sign: byte FF arrives as -1 here and as 255 in ChannelReadUInt8.
void ChannelReadInt8(int32_t channel, int32_t& value) { value = int8_t(ReadLittleEndian(channel, 1)); }
void ChannelReadUInt8(int32_t channel, int32_t& value) { value = int32_t(ReadLittleEndian(channel, 1)); }
void ChannelReadInt16(int32_t channel, int32_t& value) { value = int16_t(ReadLittleEndian(channel, 2)); }
void ChannelReadUInt16(int32_t channel, int32_t& value) { value = int32_t(ReadLittleEndian(channel, 2)); }
void ChannelReadInt32(int32_t channel, int32_t& value) { value = int32_t(uint32_t(ReadLittleEndian(channel, 4))); }
// Values above 2147483647 arrive negative, their bits intact: 0xDEADBEEF is -559038737.
void ChannelReadUInt32(int32_t channel, int32_t& value) { value = int32_t(uint32_t(ReadLittleEndian(channel, 4))); }

void ChannelReadFloat64(int32_t channel, double& value) {
  // The bit pattern is copied, not converted, so negative zero survives.
  uint64_t bits = ReadLittleEndian(channel, 8);
  memcpy(&value, &bits, 8);
}

void ChannelReadFloat32(int32_t channel, double& value) {
  uint32_t bits = uint32_t(ReadLittleEndian(channel, 4));
  float f;
  memcpy(&f, &bits, 4);
  value = double(f);
}

void ChannelReadBytes(int32_t channel, EngineString& text, int32_t n) {
  // Decided before the channel is looked at, so an empty read works with any channel number.
  if (n <= 0) {
    text.AssignCString("");
    return;
  }
  FileStream& s = Channel(channel);
  // The zeroed extra bytes put a NUL after the n requested ones. The sum cannot overflow, as it is
  // made unsigned.
  uint32_t room = uint32_t(n) + 32;
  char* buffer = text.GetBuffer(room);
  memset(buffer, 0, room);
  if (!s.Read(buffer, n)) FailTransfer(channel, s, false);
  // NUL bytes of the file stay inside the text.
  text.length = n;
}

void ChannelReadLine(int32_t channel, EngineString& text) {
  FileStream& s = Channel(channel);
  char* buffer = text.GetBuffer(1024);
  // The 1025th byte is for the NUL that follows a full line of 1024.
  memset(buffer, 0, 1025);
  // Without a line end in 1024 bytes, all 1024 arrive and the next read goes on after them.
  if (!s.ReadLineWindow(buffer, 1024, 1024)) FailTransfer(channel, s, false);
  text.SyncLength();
}

// The whole line is used up, including what the number leaves over: "12.5abc" gives 12.5 and the
// next read starts on the next line.
void ChannelReadLineAsNumber(int32_t channel, double& value) {
  EngineString line;
  ChannelReadLine(channel, line);
  value = ParseNumberPrefix(line.data);
}

void ChannelReadLineAsInt(int32_t channel, int32_t& value) {
  EngineString line;
  ChannelReadLine(channel, line);
  value = ParseIntPrefix(line.data);
}

void ChannelWriteInt8(int32_t channel, int32_t value) { WriteLittleEndian(channel, uint32_t(value), 1); }
// Keeps the low byte only: 300 is written as 2C.
void ChannelWriteUInt8(int32_t channel, int32_t value) { WriteLittleEndian(channel, uint32_t(value), 1); }
void ChannelWriteInt16(int32_t channel, int32_t value) { WriteLittleEndian(channel, uint32_t(value), 2); }
void ChannelWriteUInt16(int32_t channel, int32_t value) { WriteLittleEndian(channel, uint32_t(value), 2); }
void ChannelWriteInt32(int32_t channel, int32_t value) { WriteLittleEndian(channel, uint32_t(value), 4); }
void ChannelWriteUInt32(int32_t channel, int32_t value) { WriteLittleEndian(channel, uint32_t(value), 4); }

void ChannelWriteFloat64(int32_t channel, double value) {
  uint64_t bits;
  memcpy(&bits, &value, 8);
  WriteLittleEndian(channel, bits, 8);
}

void ChannelWriteFloat32(int32_t channel, double value) {
  // Narrowing loses precision: 0.1 comes back as 0.10000000149011612.
  float f = float(value);
  uint32_t bits;
  memcpy(&bits, &f, 4);
  WriteLittleEndian(channel, bits, 4);
}

void ChannelWriteBytes(int32_t channel, const EngineString& text) {
  FileStream& s = Channel(channel);
  // An empty text never reaches the stream, so it passes even on a closed channel.
  if (text.length == 0) return;
  if (!s.Write(text.data, text.length)) FailTransfer(channel, s, true);
}

void ChannelWriteLine(int32_t channel, const EngineString& text) {
  FileStream& s = Channel(channel);
  // The copy lets text and line end go out in one write and leaves the caller's text alone.
  EngineString line(text);
  line.AppendBytes("\r\n", 2);
  if (!s.Write(line.data, line.length)) FailTransfer(channel, s, true);
}

// Counts reads and seeks. Writes do not move it.
int32_t FileChannelPosition(int32_t channel) { return Channel(channel).position; }

void FileChannelSeek(int32_t channel, int32_t offset, int32_t whence) {
  FileStream& s = Channel(channel);
  // From the end of a 10-byte file, offset -3 leads to position 7.
  s.Seek(offset, whence < 0 ? StreamOrigin::End : whence > 0 ? StreamOrigin::Current : StreamOrigin::Begin);
}

void CloseAllFileChannels() {
  for (int32_t i = 0; i < kFileChannelCount; ++i)
    if (!FileChannel[i].Close() && !FileChannel[i].WasAbandoned())
      ReportFailedSave(Target[i], ChannelName(i).c_str(), FileChannel[i].WriteFailure());
  // Runs after the last close, so the hook finds the channels free and the saves finished.
  InstalledProgram().programEndHook();
}
