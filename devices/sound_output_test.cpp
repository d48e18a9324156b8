// A played sound reaches the output device: SDL's "disk" driver writes the mix to a file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "devices/sound_device.h"
#include "devices/sound_testsupport.h"

namespace {

using namespace soundtest;

// Polls until the buffer stops, and gives up after ten seconds so that a stalled output fails the
// test instead of hanging it. The steady clock isn't moved by changes to the system time.
bool WaitUntilSilent(SoundSlot& slot, int32_t buffer) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (slot.IsPlaying(buffer)) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

TEST(SoundOutput, PlayedSoundReachesTheDiskDriver) {
  // The process id keeps test processes that run at the same time from writing to the same file.
  std::string raw = "sound-output-" + std::to_string(getpid()) + ".raw";
  // Both variables have to be set before Init, as SDL reads them when it starts the audio.
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
  {
    SoundDevice device;
    ASSERT_EQ(device.Init(nullptr), 1);
    EXPECT_EQ(device.caps.rate, 22050);
    EXPECT_EQ(device.caps.channels, 2);
    EXPECT_EQ(device.caps.bits, 16);
    SoundSlot loud, right;
    std::vector<int16_t> frames;
    for (int i = 0; i < 4410; ++i) frames.push_back(1000), frames.push_back(-2000);
    ASSERT_TRUE(loud.Load(&device, MemoryFile(PcmWave(2, 22050, 16, Samples16(frames))).c_str(), 1));
    // 1000 mono frames at 11025 Hz become 2000 at the output rate. The 8-bit value 192 lies 64
    // above the midpoint of 128, which is 16384 in 16 bits.
    ASSERT_TRUE(right.Load(&device, MemoryFile(PcmWave(1, 11025, 8, std::string(1000, char(128 + 64)))).c_str(), 1));
    ASSERT_EQ(loud.Play(0, 100, 0), 0);
    ASSERT_TRUE(WaitUntilSilent(loud, 0));
    ASSERT_EQ(right.Play(10000, 50, 0), 0);
    ASSERT_TRUE(WaitUntilSilent(right, 0));
    // A buffer reads as stopped once its last frame is mixed, which is before that block is
    // written out; the pause leaves time for the write.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    device.Release();
  }
  std::vector<int16_t> out = ReadRawSamples(raw);
  unlink(raw.c_str());
  ASSERT_GT(out.size(), size_t(4410 + 2000) * 2);
  // The first sound: 4410 frames of (1000, -2000) in one run; the second: 2000 frames of
  // silence on the left and 16384 x 0.5 on the right; nothing else but silence.
  size_t firstRun = 0, secondRun = 0, other = 0, firstAt = 0, secondAt = 0;
  for (size_t f = 0; f < out.size() / 2; ++f) {
    int16_t l = out[2 * f], r = out[2 * f + 1];
    if (l == 1000 && r == -2000) {
      if (firstRun++ == 0) firstAt = f;
    } else if (l == 0 && r == 8193) {
      if (secondRun++ == 0) secondAt = f;
    } else if (l != 0 || r != 0) {
      ++other;
    }
  }
  EXPECT_EQ(firstRun, 4410u);
  EXPECT_EQ(secondRun, 2000u);
  EXPECT_EQ(other, 0u);
  // If the run is unbroken, its last frame is exactly 4409 after its first.
  EXPECT_EQ(out[2 * (firstAt + 4409)], 1000);
  EXPECT_GE(secondAt, firstAt + 4410);
  EXPECT_EQ(out[2 * (secondAt + 1999) + 1], 8193);
}

TEST(SoundOutput, NoDeviceLeavesTheProgramSilent) {
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  SoundDevice device;
  EXPECT_EQ(device.Init(nullptr), 0);
  EXPECT_EQ(device.output, nullptr);
  // The player is told the audio library's own reason beside the notice.
  std::string notice = NoSoundDeviceNotice();
  // A result of 0 from rfind with start 0 means that the notice begins with this text.
  EXPECT_EQ(notice.rfind(std::string(kNoSoundDeviceNotice) + " (the audio system cannot start: ", 0), 0u) << notice;
  EXPECT_NE(notice.find("no-such-driver"), std::string::npos) << notice;
  SoundSlot slot;
  EXPECT_FALSE(slot.Load(&device, MemoryFile(PcmWave(1, 22050, 8, "abcd")).c_str(), 1));
  EXPECT_EQ(slot.Play(0, 100, 0), -1);
}

}  // namespace
