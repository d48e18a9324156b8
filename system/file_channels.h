// The eight numbered file channels of the program, 0 to 7. A channel number outside the
// table and a failed transfer end the program through the fatal path.
#pragma once
#include <cstdint>

#include "../runtime/engine_string.h"

constexpr int32_t kFileChannelCount = 8;

// The lowest channel not in use, or -1.
int32_t FirstFreeFileChannel();
// The size of a file (a memory file name is accepted; no archive lookup); 0 and code 3
// when it cannot be opened.
int32_t FileSizeOfPath(const EngineString& path);
bool FileChannelAtEnd(int32_t channel);
// mode above 0 reads (through the data archive), 0 writes anew, below 0 appends.
bool OpenFileChannel(int32_t channel, const EngineString& name, int32_t mode);
void CloseFileChannel(int32_t channel);

void ChannelReadInt8(int32_t channel, int32_t& value);
void ChannelReadUInt8(int32_t channel, int32_t& value);
void ChannelReadInt16(int32_t channel, int32_t& value);
void ChannelReadUInt16(int32_t channel, int32_t& value);
void ChannelReadInt32(int32_t channel, int32_t& value);
void ChannelReadUInt32(int32_t channel, int32_t& value);
void ChannelReadFloat64(int32_t channel, double& value);
void ChannelReadFloat32(int32_t channel, double& value);
void ChannelReadBytes(int32_t channel, EngineString& text, int32_t n);
// One line of at most 1024 bytes without its line end (a CR before the LF goes too).
void ChannelReadLine(int32_t channel, EngineString& text);
void ChannelReadLineAsNumber(int32_t channel, double& value);
void ChannelReadLineAsInt(int32_t channel, int32_t& value);

void ChannelWriteInt8(int32_t channel, int32_t value);
void ChannelWriteUInt8(int32_t channel, int32_t value);
void ChannelWriteInt16(int32_t channel, int32_t value);
void ChannelWriteUInt16(int32_t channel, int32_t value);
void ChannelWriteInt32(int32_t channel, int32_t value);
void ChannelWriteUInt32(int32_t channel, int32_t value);
void ChannelWriteFloat64(int32_t channel, double value);
void ChannelWriteFloat32(int32_t channel, double value);
void ChannelWriteBytes(int32_t channel, const EngineString& text);
// The text, then CR LF.
void ChannelWriteLine(int32_t channel, const EngineString& text);

int32_t FileChannelPosition(int32_t channel);
// whence below 0 from the end, above 0 from the current position, 0 from the beginning.
void FileChannelSeek(int32_t channel, int32_t offset, int32_t whence);

// Closes channels 0 to 7, then runs the program's end hook.
void CloseAllFileChannels();
