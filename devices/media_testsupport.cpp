/*
 * Makes media files for tests by running ffmpeg through the shell, and reads them back both as
 * ffmpeg decodes them and as the platform decoder does, so that the two can be compared. Shell
 * commands go through one helper that collects their output and judges success by the exit status.
 * Made files share one scratch folder that lasts until the process exits. Names are put between
 * single quotes in the commands, so they must not hold a single quote themselves. An ffmpeg
 * failure comes back as false or as an empty result, which callers have to check.
 */
#include "devices/media_testsupport.h"

#include <stdio.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "platform/media_decoder.h"

namespace mediatest {

namespace {

const std::string& Folder() {
  static std::string folder;
  if (folder.empty()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "media-fixtures-XXXXXX").string();
    const char* made = mkdtemp(pattern.data());
    folder = made ? made : ".";
    // Registered after the static string was built, so it runs before that string is destroyed.
    // The fallback "." gets no handler, because that would delete the working directory.
    if (made) atexit([] { std::filesystem::remove_all(folder); });
  }
  return folder;
}

std::string Run(const std::string& command, bool& ok) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  ok = pipe != nullptr;
  if (!pipe) return out;
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  // A non-zero exit, such as the one timeout gives when the time runs out, clears ok even if some
  // output was read.
  ok = pclose(pipe) == 0;
  return out;
}

}  // namespace

bool RunFfmpeg(const std::string& args) {
  bool ok = false;
  std::string log = Run("timeout 120 ffmpeg -nostdin -hide_banner -loglevel error -y " + args + " 2>&1", ok);
  if (!ok) fprintf(stderr, "ffmpeg failed: %s\n", log.c_str());
  return ok;
}

std::string Fixture(const std::string& leaf, const std::string& inputArgs) {
  static std::map<std::string, std::string> made;
  auto found = made.find(leaf);
  if (found != made.end()) return found->second;
  std::string name = Folder() + "/" + leaf;
  if (!RunFfmpeg(inputArgs + " '" + name + "'")) {
    fprintf(stderr, "ffmpeg could not make %s\n", leaf.c_str());
    name.clear();
  }
  // A failure is kept too, as "", so it is not tried again. The leaf alone is the key: the same
  // leaf with other arguments gives the first file.
  made[leaf] = name;
  return name;
}

std::string BytesFile(const std::string& leaf, const std::string& bytes) {
  std::string name = Folder() + "/" + leaf;
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  return name;
}

std::string FixturePath(const std::string& leaf) { return Folder() + "/" + leaf; }

std::string ReadBytes(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<int16_t> OraclePcm(const std::string& name) {
  bool ok = false;
  // Error text is left out of the pipe here, since stdout carries the samples.
  std::string raw = Run("timeout 60 ffmpeg -nostdin -hide_banner -loglevel error -i '" + name +
                            "' -f s16le -ar 22050 -ac 2 -",
                        ok);
  std::vector<int16_t> s(ok ? raw.size() / 2 : 0);
  // Low byte first: 0xFE, 0xFF becomes 0xFFFE, which is -2. The uint8_t casts keep a negative char
  // from spreading its sign bits.
  for (size_t i = 0; i < s.size(); ++i) s[i] = int16_t(uint8_t(raw[2 * i]) | uint8_t(raw[2 * i + 1]) << 8);
  return s;
}

std::vector<std::string> OracleRgba(const std::vector<std::string>& names) {
  std::string inputs, outputs;
  for (size_t i = 0; i < names.size(); ++i) {
    inputs += " -i '" + names[i] + "'";
    // The scaler flags belong to each output.
    outputs += " -map " + std::to_string(i) + ":v -sws_flags bilinear -f rawvideo -pix_fmt rgba '" + names[i] + ".rgba'";
  }
  std::vector<std::string> decoded(names.size());
  if (!RunFfmpeg(inputs + outputs)) return decoded;
  for (size_t i = 0; i < names.size(); ++i) decoded[i] = ReadBytes(names[i] + ".rgba");
  return decoded;
}

std::vector<int16_t> DecodeAll(const std::string& name) {
  std::vector<int16_t> all;
  platform::MediaDecoder* d = platform::OpenMediaFile(name.c_str(), platform::MediaStreamKind::Audio);
  if (!d) return all;
  int16_t chunk[2 * 1000];
  // Counts frames of two samples each. Zero or less ends the loop, so a decoder error keeps what
  // came before it.
  int32_t n;
  while ((n = platform::ReadAudioFrames(d, chunk, 1000)) > 0) all.insert(all.end(), chunk, chunk + 2 * n);
  platform::CloseMediaDecoder(d);
  return all;
}

int32_t LargestDifference(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
  if (a.size() != b.size()) return -1;
  int32_t worst = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    int32_t d = std::abs(int32_t(a[i]) - int32_t(b[i]));
    if (d > worst) worst = d;
  }
  return worst;
}

double ChannelRms(const int16_t* frames, size_t count, int channel) {
  if (count == 0) return 0;
  double sum = 0;
  for (size_t i = 0; i < count; ++i) sum += double(frames[2 * i + channel]) * frames[2 * i + channel];
  return std::sqrt(sum / double(count));
}

std::string ShortMp3() {
  return Fixture("m.mp3", "-f lavfi -i sine=frequency=440:duration=0.2:sample_rate=22050 -ac 2 -c:a libmp3lame");
}

std::string LongMp3(int seconds) {
  // The length is part of the leaf, so each length gets its own entry in the cache of Fixture.
  return Fixture("long" + std::to_string(seconds) + ".mp3",
                 "-f lavfi -i sine=frequency=440:duration=" + std::to_string(seconds) +
                     ":sample_rate=22050 -af volume=4 -ac 2 -c:a libmp3lame");
}

}  // namespace mediatest
