/*
 * Checks the mixer through sound slots: wave data is built in memory, loaded into a slot of an
 * offline device and played, and the mixed samples are compared with worked-out values. Most tests
 * call Mix directly through Rig, so playback moves only when a test renders and every position is
 * known to the frame. Constant waves serve to check gain and summing, counting waves to check
 * position, looping and rewinding. The last test differs: it renders on a second thread while the
 * main thread changes the slots.
 */
#include "devices/sound_mixer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "devices/sound_device.h"
#include "devices/sound_testsupport.h"
#include "system/file_stream.h"

namespace {

using namespace soundtest;

// A stereo sound of `frames` frames, every frame (left, right).
std::string ConstantWave(int frames, int16_t left, int16_t right) {
  std::vector<int16_t> s;
  for (int i = 0; i < frames; ++i) s.push_back(left), s.push_back(right);
  return PcmWave(2, 22050, 16, Samples16(s));
}

// Frame i is (i + 1, -(i + 1)): positions can be read back from the output.
std::string CountingWave(int frames) {
  std::vector<int16_t> s;
  // At full volume the gain is exactly 1, so these values come through unchanged. Frame numbers
  // must stay below 32768 to fit in a sample.
  for (int i = 0; i < frames; ++i) s.push_back(int16_t(i + 1)), s.push_back(int16_t(-(i + 1)));
  return PcmWave(2, 22050, 16, Samples16(s));
}

struct Rig {
  SoundDevice device;
  Rig() { device.InitOffline(); }
  std::vector<int16_t> Render(int frames) {
    // The filler is not zero, so a frame that Mix failed to write would show up where silence is
    // expected.
    std::vector<int16_t> out(size_t(frames) * 2, 12345);
    device.mixer.Mix(out.data(), frames);
    return out;
  }
};

// Root mean square of one side, 0 for left and 1 for right. For a constant wave it equals the
// amplitude; out must hold at least one frame.
double Rms(const std::vector<int16_t>& out, int side) {
  double sum = 0;
  size_t n = out.size() / 2;
  for (size_t i = 0; i < n; ++i) sum += double(out[2 * i + side]) * out[2 * i + side];
  return std::sqrt(sum / double(n));
}

TEST(SoundMixer, VolumeToAttenuation) {
  struct {
    int32_t volume, attenuation;
  } cases[] = {{100, 0}, {50, -602}, {1, -4000}, {10, -2000}, {99, -8}, {0, -10000}, {-3, -10000}, {-100000, -10000}};
  for (auto c : cases) EXPECT_EQ(VolumeAttenuation(c.volume), c.attenuation) << c.volume;
  EXPECT_EQ(AttenuationGain(0), 1.0f);
  EXPECT_EQ(AttenuationGain(-10000), 0.0f);
  EXPECT_EQ(AttenuationGain(-20000), 0.0f);
  // Silence begins exactly at -10000; one step above it there is still a gain of 10^-4.9995.
  EXPECT_NEAR(AttenuationGain(-9999), 1.00115e-5, 1e-9);
  EXPECT_NEAR(AttenuationGain(-2000), 0.1, 1e-7);
}

TEST(SoundMixer, VolumeAndPanGains) {
  struct {
    int32_t volume, pan;
    double left, right;
  } cases[] = {{100, 0, 1, 1},          {50, 0, 0.5, 0.5},       {100, 10000, 0, 1},     {100, -10000, 1, 0},
               {100, -5000, 1, 0.00316}, {100, 5000, 0.00316, 1}, {1, 0, 0.01, 0.01},     {0, 0, 0, 0},
               {-3, 0, 0, 0},           {50, 10000, 0, 0.5},     {50, 9397, 0, 0.5},      {10, -2000, 0.1, 0.01}};
  for (auto c : cases) {
    SCOPED_TRACE("volume " + std::to_string(c.volume) + ", pan " + std::to_string(c.pan));
    Rig rig;
    SoundSlot slot;
    ASSERT_TRUE(slot.Load(&rig.device, MemoryFile(ConstantWave(2000, 20000, 20000)).c_str(), 1));
    ASSERT_EQ(slot.Play(c.pan, c.volume, 0), 0);
    // Fewer frames than the 2000 loaded, so no silent tail lowers the measured level.
    std::vector<int16_t> out = rig.Render(1500);
    // The margin is 0.1 percent, as truncated attenuations make the gains slightly off (volume 50
    // gives 0.500035), plus half a step for rounding.
    EXPECT_NEAR(Rms(out, 0), 20000 * c.left, 20000 * c.left * 0.001 + 0.5);
    EXPECT_NEAR(Rms(out, 1), 20000 * c.right, 20000 * c.right * 0.001 + 0.5);
  }
}

TEST(SoundMixer, SamplesScaleExactly) {
  // Each output sample is the rounded product of sample and gain.
  Rig rig;
  SoundSlot slot;
  ASSERT_TRUE(slot.Load(&rig.device, MemoryFile(ConstantWave(10, 30000, -7)).c_str(), 1));
  slot.Play(0, 50, 0);
  std::vector<int16_t> out = rig.Render(12);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(out[2 * i], 15001) << i;  // 30000 x 0.500035
    // -7 x 0.500035 is -3.50025.
    EXPECT_EQ(out[2 * i + 1], -4) << i;  // rounded, not cut toward zero
  }
  // Two frames more than the sound holds were rendered, so samples 20 to 23 lie past its end.
  EXPECT_EQ(out[20], 0);
  EXPECT_EQ(out[23], 0);
}

TEST(SoundMixer, SoundPlaysOnceAndStopsAtItsEnd) {
  Rig rig;
  SoundSlot slot;
  ASSERT_TRUE(slot.Load(&rig.device, MemoryFile(CountingWave(300)).c_str(), 1));
  ASSERT_EQ(slot.Play(0, 100, 0), 0);
  std::vector<int16_t> out = rig.Render(200);
  for (int i = 0; i < 200; ++i) ASSERT_EQ(out[2 * i], i + 1) << i;
  EXPECT_TRUE(slot.IsPlaying(0));
  out = rig.Render(200);
  // The second render goes on at frame 200, whose right sample is -201.
  for (int i = 0; i < 100; ++i) ASSERT_EQ(out[2 * i + 1], -(201 + i)) << i;
  for (int i = 100; i < 200; ++i) ASSERT_EQ(out[2 * i], 0) << i;
  EXPECT_FALSE(slot.IsPlaying(0));
  // A finished voice has to leave the mixer's list as well as read as stopped.
  EXPECT_EQ(rig.device.mixer.PlayingCount(), 0);
  // The next play starts from the beginning.
  ASSERT_EQ(slot.Play(0, 100, 0), 0);
  out = rig.Render(3);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[4], 3);
}

TEST(SoundMixer, SoundEndingOnTheLastFrameOfARenderStopsThen) {
  Rig rig;
  SoundSlot slot;
  // As long as one mixer chunk, so the voice runs out just as the chunk is full. The stop must be
  // noticed in this render, not at the start of the next.
  ASSERT_TRUE(slot.Load(&rig.device, MemoryFile(CountingWave(256)).c_str(), 1));
  slot.Play(0, 100, 0);
  std::vector<int16_t> out = rig.Render(256);
  EXPECT_EQ(out[510], 256);
  EXPECT_FALSE(slot.IsPlaying(0));
}

TEST(SoundMixer, LoopingSoundStartsOver) {
  Rig rig;
  SoundSlot slot;
  ASSERT_TRUE(slot.Load(&rig.device, MemoryFile(CountingWave(100)).c_str(), 1));
  ASSERT_EQ(slot.Play(0, 100, kSoundPlayLooping), 0);
  // 777 frames take four mixer chunks and seven restarts of the 100-frame loop, at places that
  // don't coincide, so a frame lost or repeated at either kind of seam would shift the count.
  std::vector<int16_t> out = rig.Render(777);
  for (int i = 0; i < 777; ++i) ASSERT_EQ(out[2 * i], i % 100 + 1) << i;
  EXPECT_TRUE(slot.IsPlaying(0));
  EXPECT_TRUE(slot.Stop(0));
  out = rig.Render(50);
  // A looping sound has no end of its own, so silence here can only come from the stop.
  for (int16_t s : out) ASSERT_EQ(s, 0);
  EXPECT_FALSE(slot.IsPlaying(0));
}

TEST(SoundMixer, StopCutsOffAndRewinds) {
  Rig rig;
  SoundSlot slot;
  ASSERT_TRUE(slot.Load(&rig.device, MemoryFile(CountingWave(1000)).c_str(), 1));
  slot.Play(0, 100, 0);
  rig.Render(123);
  EXPECT_TRUE(slot.Stop(0));
  std::vector<int16_t> out = rig.Render(10);
  for (int16_t s : out) ASSERT_EQ(s, 0);
  slot.Play(0, 100, 0);
  out = rig.Render(2);
  // Without the rewind in Stop this would be frame 123, with the value 124.
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[2], 2);
}

TEST(SoundMixer, VoicesAddAndClamp) {
  Rig rig;
  SoundSlot a, b;
  ASSERT_TRUE(a.Load(&rig.device, MemoryFile(ConstantWave(100, 30000, -30000)).c_str(), 1));
  ASSERT_TRUE(b.Load(&rig.device, MemoryFile(ConstantWave(50, 3000, -2000)).c_str(), 1));
  a.Play(0, 100, 0);
  b.Play(0, 100, 0);
  std::vector<int16_t> out = rig.Render(100);
  // 30000 + 3000 passes the 16-bit limit and is held at 32767, while -30000 - 2000 still fits.
  EXPECT_EQ(out[0], 32767);
  EXPECT_EQ(out[1], -32000);
  // Sample 100 is the left side of frame 50, where the shorter sound has ended and the first plays
  // alone.
  EXPECT_EQ(out[100], 30000);
  EXPECT_EQ(out[101], -30000);
  SoundSlot c;
  ASSERT_TRUE(c.Load(&rig.device, MemoryFile(ConstantWave(10, -20000, 20000)).c_str(), 2));
  // Both buffers of the slot play together from frame 0, which gives -40000 and 40000 before the
  // clamp.
  c.Play(0, 100, 0);
  c.Play(0, 100, 0);
  out = rig.Render(1);
  EXPECT_EQ(out[0], -32768);
  EXPECT_EQ(out[1], 32767);
}

TEST(SoundMixer, BuffersRotateAndTheOldestIsCut) {
  Rig rig;
  SoundSlot slot;
  ASSERT_TRUE(slot.Load(&rig.device, MemoryFile(CountingWave(1000)).c_str(), 3));
  EXPECT_EQ(slot.bufferCount, 3);
  EXPECT_EQ(slot.Play(0, 100, 0), 0);
  rig.Render(10);
  EXPECT_EQ(slot.Play(0, 100, 0), 1);
  rig.Render(10);
  EXPECT_EQ(slot.Play(0, 100, 0), 2);
  rig.Render(10);
  // Buffers at 30, 20 and 10 frames in: a fourth play restarts buffer 0.
  EXPECT_EQ(slot.Play(0, 100, 0), 0);
  std::vector<int16_t> out = rig.Render(1);
  // Buffer 0 is back at its first frame (1), buffer 1 is 20 frames in (21) and buffer 2 is 10 in
  // (11).
  EXPECT_EQ(out[0], 1 + 21 + 11);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(slot.IsPlaying(i)) << i;
  // Indexes outside the slot's buffers read as not playing.
  EXPECT_FALSE(slot.IsPlaying(3));
  EXPECT_FALSE(slot.IsPlaying(-1));
}

TEST(SoundMixer, OneBufferStillPlayingIsNotRestarted) {
  Rig rig;
  SoundSlot slot;
  ASSERT_TRUE(slot.Load(&rig.device, MemoryFile(CountingWave(1000)).c_str(), 1));
  EXPECT_EQ(slot.Play(0, 100, 0), 0);
  rig.Render(40);
  // With a single buffer there is none to rotate to: the play is refused and the sound goes on at
  // its 41st frame.
  EXPECT_EQ(slot.Play(0, 100, 0), -1);
  std::vector<int16_t> out = rig.Render(1);
  EXPECT_EQ(out[0], 41);
}

TEST(SoundMixer, BufferCountIsClamped) {
  Rig rig;
  std::string name = MemoryFile(CountingWave(10));
  struct {
    int32_t asked, made;
  } cases[] = {{0, 1}, {-5, 1}, {1, 1}, {2, 2}, {4, 4}, {9, 4}};
  for (auto c : cases) {
    SoundSlot slot;
    ASSERT_TRUE(slot.Load(&rig.device, name.c_str(), c.asked));
    EXPECT_EQ(slot.bufferCount, c.made) << c.asked;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(slot.buffers[i] != nullptr, i < c.made) << c.asked << " " << i;
    EXPECT_EQ(slot.fileName, nullptr);
  }
}

TEST(SoundMixer, StopWithAnyOtherIndexStopsEveryBuffer) {
  // The slot below has buffers 0 and 1, so each of these indexes is outside it.
  for (int32_t index : {-1, 2, 7, 255}) {
    Rig rig;
    SoundSlot slot;
    ASSERT_TRUE(slot.Load(&rig.device, MemoryFile(CountingWave(1000)).c_str(), 2));
    slot.Play(0, 100, 0);
    slot.Play(0, 100, 0);
    ASSERT_EQ(rig.device.mixer.PlayingCount(), 2);
    EXPECT_TRUE(slot.Stop(index)) << index;
    EXPECT_FALSE(slot.IsPlaying(0));
    EXPECT_FALSE(slot.IsPlaying(1));
    EXPECT_FALSE(slot.IsPlaying(2));
  }
  Rig rig;
  SoundSlot empty;
  // A slot with nothing loaded has nothing to stop and says so.
  EXPECT_FALSE(empty.Stop(-1));
}

TEST(SoundMixer, SetVolumeKeepsThePan) {
  Rig rig;
  SoundSlot slot;
  ASSERT_TRUE(slot.Load(&rig.device, MemoryFile(ConstantWave(100, 10000, 10000)).c_str(), 2));
  slot.Play(-2000, 100, 0);
  slot.SetVolume(10);
  std::vector<int16_t> out = rig.Render(1);
  // Volume 10 is -2000, so the left gets 10000 x 0.1. The right adds the pan of -2000 kept from
  // Play and gets 10000 x 0.01.
  EXPECT_EQ(out[0], 1000);
  EXPECT_EQ(out[1], 100);
}

TEST(SoundMixer, FailedLoadEmptiesTheSlotAndFreesItsBuffers) {
  Rig rig;
  SoundSlot slot;
  ASSERT_TRUE(slot.Load(&rig.device, MemoryFile(CountingWave(1000)).c_str(), 2));
  slot.Play(0, 100, 0);
  // The refused load comes while a buffer is playing, so the old sound has to leave the mixer too,
  // as the playing count shows.
  EXPECT_FALSE(slot.Load(&rig.device, MemoryFile("RIFF....WAVE").c_str(), 2));
  EXPECT_EQ(slot.bufferCount, 0);
  EXPECT_EQ(slot.buffers[0], nullptr);
  EXPECT_EQ(rig.device.mixer.PlayingCount(), 0);
  EXPECT_EQ(slot.Play(0, 100, 0), -1);
  // A refused format detaches the slot from its device until the next load.
  EXPECT_FALSE(slot.Load(&rig.device, MemoryFile(PcmWave(1, 50, 16, "abcd")).c_str(), 1));
  EXPECT_EQ(slot.device, nullptr);
  EXPECT_TRUE(slot.Load(&rig.device, MemoryFile(CountingWave(10)).c_str(), 1));
  EXPECT_EQ(slot.device, &rig.device);
}

TEST(SoundMixer, NothingLoadsOrPlaysWithoutADevice) {
  SoundDevice closed;
  SoundSlot slot;
  std::string name = MemoryFile(CountingWave(10));
  EXPECT_FALSE(slot.Load(&closed, name.c_str(), 1));
  EXPECT_FALSE(slot.Load(nullptr, name.c_str(), 1));
  EXPECT_EQ(slot.Play(0, 100, 0), -1);
  Rig rig;
  ASSERT_TRUE(slot.Load(&rig.device, name.c_str(), 1));
  // The slot still has its loaded sound when the device goes; playing must then fail just as it
  // does for a slot that was not loaded.
  rig.device.Release();
  EXPECT_EQ(slot.Play(0, 100, 0), -1);
  EXPECT_FALSE(slot.IsPlaying(0));
}

TEST(SoundMixer, BufferMadeThenFilledFromAnOffset) {
  Rig rig;
  SoundSlot slot;
  // Three leading bytes put the samples at odd offsets, so a fill has to work from any byte
  // offset. The stream is 15 bytes long.
  std::string name = MemoryFile("xyz" + Samples16({100, 200, 300, 400, 500, 600}));
  FileStream stream;
  ASSERT_TRUE(stream.OpenRead(name.c_str()));
  // Attach the slot to the device with an ordinary load first.
  ASSERT_TRUE(slot.Load(&rig.device, MemoryFile(CountingWave(4)).c_str(), 1));
  // 8 bytes at 2 bytes per frame make a mono buffer of 4 frames.
  ASSERT_TRUE(slot.CreateBuffer(8, 22050, 16, 2, false));
  EXPECT_FALSE(slot.FillBuffer(stream, 10, 3));   // more than the buffer holds
  EXPECT_FALSE(slot.FillBuffer(stream, 8, 100));  // outside the stream
  EXPECT_FALSE(slot.FillBuffer(stream, 8, -2));
  ASSERT_TRUE(slot.FillBuffer(stream, 8, 5));
  slot.Play(0, 100, 0);
  std::vector<int16_t> out = rig.Render(5);
  // 8 bytes from offset 5 skip the first sample and give 200 to 500, each heard on both sides. The
  // fifth frame is past the end of the buffer.
  EXPECT_EQ(out, (std::vector<int16_t>{200, 200, 300, 300, 400, 400, 500, 500, 0, 0}));
  // Fewer bytes than the buffer holds: the rest is silent.
  ASSERT_TRUE(slot.FillBuffer(stream, 4, 3));
  slot.Play(0, 100, 0);
  out = rig.Render(5);
  EXPECT_EQ(out, (std::vector<int16_t>{100, 100, 200, 200, 0, 0, 0, 0, 0, 0}));
  // A format the device will not make detaches the slot.
  EXPECT_FALSE(slot.CreateBuffer(8, 22050, 12, 2, false));
  EXPECT_EQ(slot.device, nullptr);
  EXPECT_EQ(slot.buffers[0], nullptr);
  EXPECT_EQ(rig.device.mixer.PlayingCount(), 0);
}

TEST(SoundMixer, DuplicatesShareTheSamplesOfBufferZero) {
  Rig rig;
  SoundSlot slot;
  ASSERT_TRUE(slot.Load(&rig.device, MemoryFile(CountingWave(10)).c_str(), 4));
  for (int i = 1; i < 4; ++i) EXPECT_EQ(slot.buffers[i]->block.get(), slot.buffers[0]->block.get());
  // A weak pointer doesn't keep the samples alive, so it can show that releasing the buffers
  // dropped every owner.
  std::weak_ptr<const SampleBlock> samples = slot.buffers[0]->block;
  slot.ReleaseBuffers();
  EXPECT_TRUE(samples.expired());
}

// The main thread plays, stops and reloads while another thread renders as the audio
// thread does: every change goes through the mixer's lock (run under ThreadSanitizer).
TEST(SoundMixer, MainThreadChangesWhileTheAudioThreadMixes) {
  SoundDevice device;
  device.InitOffline();
  std::atomic<bool> done{false};
  std::atomic<int64_t> rendered{0};
  std::atomic<int32_t> loudest{0};
  std::thread audio([&] {
    std::vector<int16_t> out(512 * 2);
    while (!done.load()) {
      device.mixer.Mix(out.data(), 512);
      for (int16_t s : out) {
        // Only this thread writes loudest, so the separate load and store lose no update.
        if (s > loudest.load()) loudest.store(s);
      }
      rendered += 512;
    }
  });
  std::string name = MemoryFile(ConstantWave(300, 1000, 1000));
  {
    // The slots go out of scope while the audio thread is still mixing, so freeing their voices is
    // tested under load as well.
    std::vector<SoundSlot> slots(8);
    for (int round = 0; round < 200; ++round) {
      SoundSlot& s = slots[size_t(round % 8)];
      if (round % 5 == 0) {
        EXPECT_TRUE(s.Load(&device, name.c_str(), 1 + round % 4));
      }
      // The first rounds also play slots that have no sound yet, since only every fifth round
      // loads one.
      s.Play(round % 3 - 1, 100, round % 7 == 0 ? kSoundPlayLooping : 0);
      s.IsPlaying(round % 4);
      if (round % 3 == 0) s.Stop(-1);
      if (round % 11 == 0) s.SetVolume(50);
    }
    // A looping sound started at round 196 plays on until the stops below: let the audio
    // thread mix a second of it, counted from now, however long the rounds took.
    const int64_t after = rendered.load() + 22050;
    while (rendered.load() < after) std::this_thread::yield();
    for (SoundSlot& s : slots) s.Stop(-1);
    EXPECT_EQ(device.mixer.PlayingCount(), 0);
  }
  // Must come before the join, which would otherwise wait forever for the render loop.
  done = true;
  audio.join();
  EXPECT_GT(loudest.load(), 0);
}

}  // namespace
