// The game's committed sounds and music: the formats the game was made for, and they load
// and decode through the engine's own readers.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "devices/music_player.h"
#include "devices/music_stream.h"
#include "devices/sound_device.h"
#include "devices/wave_file.h"
#include "platform/media_decoder.h"
#include "system/program_objects.h"
#include "system/file_stream.h"

namespace {

std::string Media(const char* leaf) { return std::string(BRINDLE_MEDIA_DIR) + "/" + leaf; }

// Drains the decoder in blocks of up to 2048 frames until a read returns zero or less. Each frame
// is two interleaved samples, so n frames append 2 * n values. If the file can't be opened, the
// result is empty and info is left unassigned.
std::vector<int16_t> Decode(const std::string& name, platform::MediaSourceInfo& info) {
  std::vector<int16_t> all;
  platform::MediaDecoder* d = platform::OpenMediaFile(name.c_str(), platform::MediaStreamKind::Audio);
  if (!d) return all;
  info = platform::DescribeMedia(d);
  int16_t chunk[2 * 2048];
  int32_t n;
  while ((n = platform::ReadAudioFrames(d, chunk, 2048)) > 0) all.insert(all.end(), chunk, chunk + 2 * n);
  platform::CloseMediaDecoder(d);
  return all;
}

// Sums in double because one square can reach 2^30 and would soon overflow 32 bits. An empty
// vector gives 0, the same as true silence.
double Rms(const std::vector<int16_t>& s) {
  double sum = 0;
  for (int16_t v : s) sum += double(v) * v;
  return s.empty() ? 0 : std::sqrt(sum / double(s.size()));
}

TEST(GameMedia, EffectsAreShortMonoSixteenBitWavesThatLoad) {
  struct Case {
    const char* leaf;
    double seconds;  // at most
  } cases[] = {{"shoot.wav", 0.3}, {"pickup.wav", 0.5}, {"hit.wav", 0.3}, {"explode.wav", 1.2}, {"hurt.wav", 0.5}};
  SoundDevice device;
  device.InitOffline();
  for (const Case& c : cases) {
    FileStream stream;
    ASSERT_TRUE(stream.OpenRead(Media(c.leaf).c_str())) << c.leaf;
    WaveFormat format;
    int32_t bytes = 0;
    ASSERT_TRUE(ReadWaveHeader(stream, format, bytes)) << c.leaf;
    EXPECT_EQ(format.formatTag, 1) << c.leaf;
    EXPECT_EQ(format.channels, 1) << c.leaf;
    EXPECT_EQ(format.samplesPerSecond, 22050u) << c.leaf;
    EXPECT_EQ(format.bitsPerSample, 16) << c.leaf;
    // Mono 16-bit at 22050 Hz is 44100 bytes a second, so the floor is 2205 bytes, a twentieth of
    // a second. The ceiling for a 0.5 second case is 22050 bytes.
    EXPECT_GT(bytes, 22050 * 2 / 20) << c.leaf;
    EXPECT_LE(bytes, int32_t(c.seconds * 22050 * 2)) << c.leaf;
    SoundSlot slot;
    ASSERT_TRUE(slot.Load(&device, Media(c.leaf).c_str(), 4)) << c.leaf;
    ASSERT_EQ(slot.buffers[0]->block->frames, bytes / 2) << c.leaf;
    // Loud enough to hear, never clipped.
    const SampleBlock& block = *slot.buffers[0]->block;
    // The file is mono, but the loaded block holds two samples per frame, hence the doubled
    // length.
    std::vector<int16_t> s(block.samples.get(), block.samples.get() + size_t(block.frames) * 2);
    int32_t peak = 0;
    // Widened before abs so that -32768 becomes 32768 and counts as clipping.
    for (int16_t v : s) peak = std::max(peak, std::abs(int32_t(v)));
    EXPECT_GT(Rms(s), 1500) << c.leaf;
    EXPECT_LT(peak, 32000) << c.leaf;
  }
}

TEST(GameMedia, MusicIsAStereoMp3OfFourBarsAndNullIsSilence) {
  platform::MediaSourceInfo info;
  std::vector<int16_t> music = Decode(Media("music.mp3"), info);
  EXPECT_STREQ(info.codec, "mp3float");
  EXPECT_EQ(info.sampleRate, 22050);
  EXPECT_EQ(info.channels, 2);
  // The loop restarts after the container's duration, on the next downbeat.
  EXPECT_EQ(info.durationMs, 7497);
  EXPECT_GT(music.size(), size_t(22050 * 7) * 2);
  // 22050 * 7497 / 1000 gives 165308 whole frames, or 330616 samples: decoding may not run past
  // the container's duration.
  EXPECT_LE(music.size(), size_t(22050 * 7497 / 1000) * 2);
  EXPECT_GT(Rms(music), 2000);
  platform::MediaSourceInfo nullInfo;
  std::vector<int16_t> silence = Decode(Media("null.mp3"), nullInfo);
  EXPECT_STREQ(nullInfo.codec, "mp3float");
  EXPECT_EQ(nullInfo.sampleRate, 22050);
  // Needed beside the zero level below, which an empty decode would also give.
  EXPECT_GT(silence.size(), 0u);
  EXPECT_LT(nullInfo.durationMs, 500);
  EXPECT_EQ(Rms(silence), 0);
}

TEST(GameMedia, TheMusicPlaysThroughTheMixer) {
  SoundDevice device;
  device.InitOffline();
  // The global points at a local device, so it is cleared before the test returns, after the music
  // has stopped.
  SoundDeviceObject = &device;
  PlayMusic(EngineString(Media("music.mp3").c_str()), 1);
  ASSERT_NE(MusicState.musicStream, nullptr);
  ASSERT_TRUE(MusicState.musicStream->WaitBuffered(22050, 10000));
  std::vector<int16_t> out(22050 * 2);
  device.mixer.Mix(out.data(), 22050);
  EXPECT_GT(Rms(out), 2000);
  StopMusic();
  SoundDeviceObject = nullptr;
}

}  // namespace
