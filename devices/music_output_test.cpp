// Music reaches the output device, and leaves it: SDL's "disk" driver writes the mix to a file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "devices/media_testsupport.h"
#include "devices/music_player.h"
#include "devices/sound_device.h"
#include "system/program_objects.h"
#include "runtime/error_words.h"

namespace {

using namespace mediatest;

int64_t FileSize(const std::string& name) {
  struct stat s;
  return stat(name.c_str(), &s) == 0 ? int64_t(s.st_size) : 0;
}

// Waits until the file holds at least `bytes` bytes; false after 10 s.
bool WaitForSize(const std::string& name, int64_t bytes) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (FileSize(name) < bytes) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

TEST(MusicOutput, GoesSilentAfterStopAndAfterAMissingNullPiece) {
  std::string piece = LongMp3(3);
  ASSERT_FALSE(piece.empty());
  constexpr int64_t kBytesPerSecond = 22050 * 4;
  constexpr int64_t kBlockBytes = 512 * 4;
  struct Case {
    const char* what;
    std::function<void()> silence;
  } cases[] = {
      {"StopMusic", [] { EXPECT_EQ(StopMusic(), 0); }},
      {"missing null.mp3",
       [] {
         PlayMusic(EngineString(FixturePath("Media/null.mp3").c_str()), 0);
         EXPECT_EQ(LastErrorCode, 3);
       }},
  };
  for (const Case& c : cases) {
    std::string raw = "music-output-" + std::to_string(getpid()) + ".raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
    SoundDevice device;
    ASSERT_EQ(device.Init(nullptr), 1);
    SoundDeviceObject = &device;
    // However the case ends, no music outlives its device.
    struct Detach {
      ~Detach() {
        StopMusic();
        SoundDeviceObject = nullptr;
      }
    } detach;
    PlayMusic(EngineString(piece.c_str()), 1);
    // The device writes silence while PlayMusic opens the file, for as long as that takes:
    // the music is judged from the moment it returns.
    const int64_t playingAt = FileSize(raw);
    ASSERT_EQ(IsMusicPlaying(), 1);
    ASSERT_TRUE(WaitForSize(raw, playingAt + kBytesPerSecond / 2)) << c.what;
    c.silence();
    int64_t stoppedAt = FileSize(raw);
    ASSERT_TRUE(WaitForSize(raw, stoppedAt + kBytesPerSecond * 4 / 10)) << c.what;
    device.Release();
    SoundDeviceObject = nullptr;
    std::string bytes = ReadBytes(raw);
    unlink(raw.c_str());
    std::vector<int16_t> s(bytes.size() / 2);
    for (size_t i = 0; i < s.size(); ++i) s[i] = int16_t(uint8_t(bytes[2 * i]) | uint8_t(bytes[2 * i + 1]) << 8);
    // Loud before, and nothing at all from a few blocks after the moment it was silenced
    // (the block being mixed then may still hold music).
    const size_t from = size_t(playingAt / 4), before = size_t(stoppedAt / 4);
    EXPECT_GT(ChannelRms(s.data() + 2 * from, before - from, 0), 3000.0) << c.what;
    EXPECT_GT(ChannelRms(s.data() + 2 * from, before - from, 1), 3000.0) << c.what;
    size_t quiet = size_t((stoppedAt + 4 * kBlockBytes) / 2);
    ASSERT_LT(quiet + 4410, s.size()) << c.what;
    size_t loud = 0;
    for (size_t i = quiet; i < s.size(); ++i) loud += s[i] != 0;
    EXPECT_EQ(loud, 0u) << c.what;
  }
}

}  // namespace
