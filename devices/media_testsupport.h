// Media fixtures for the music and video tests, made with the ffmpeg command line, and the
// command line's own decoding as the oracle.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace mediatest {

// A file made once per test process by "ffmpeg <inputArgs> <leaf>" in a scratch folder;
// "" when ffmpeg failed (the reason is printed).
std::string Fixture(const std::string& leaf, const std::string& inputArgs);
// The bytes as a file in the same folder.
std::string BytesFile(const std::string& leaf, const std::string& bytes);
// A name in that folder, made or not.
std::string FixturePath(const std::string& leaf);
std::string ReadBytes(const std::string& name);
// The file as the command line decodes it: 16-bit stereo at 22050 Hz.
std::vector<int16_t> OraclePcm(const std::string& name);
// "ffmpeg <args>" with names given whole; false when it failed (the reason is printed).
bool RunFfmpeg(const std::string& args);
// Every picture of each file as the command line decodes it: RGBA at the stream's size,
// converted with the bilinear scaler, pictures one after another; one process for all.
std::vector<std::string> OracleRgba(const std::vector<std::string>& names);
// Every frame our decoder gives for the file's audio; interleaved.
std::vector<int16_t> DecodeAll(const std::string& name);
// The largest difference of two sample runs, or -1 when their lengths differ.
int32_t LargestDifference(const std::vector<int16_t>& a, const std::vector<int16_t>& b);
// Root mean square of one channel (0 left, 1 right) of interleaved frames.
double ChannelRms(const int16_t* frames, size_t count, int channel);

// A 0.2 s 440 Hz sine, 22050 Hz stereo mp3.
std::string ShortMp3();
// n seconds of a loud 440 Hz sine, 22050 Hz stereo mp3.
std::string LongMp3(int seconds);

}  // namespace mediatest
