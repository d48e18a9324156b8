// Streamed voices in the mixer: the ring, its generations, pause and gain, and a producer
// thread racing the mixing thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "devices/sound_mixer.h"

namespace {

// Frames whose left and right samples count up from `first`.
std::vector<int16_t> Counting(int32_t first, int32_t n) {
  // Counting(5, 2) gives 5, -5, 6, -6, so a lost, repeated or swapped sample shows at once.
  // Callers start at 1 or above, which leaves 0 to mean silence.
  std::vector<int16_t> s;
  for (int32_t i = 0; i < n; ++i) {
    s.push_back(int16_t(first + i));
    s.push_back(int16_t(-(first + i)));
  }
  return s;
}

TEST(MixerStream, FramesComeOutInOrderAcrossTheRingsEnd) {
  SoundMixer mixer;
  MixerStream* stream = mixer.CreateStream(100);
  uint32_t g = mixer.FlushStream(stream);
  mixer.SetStreamPlaying(stream, true);
  // Only accepted frames are added to written, so frames the ring refused are offered again in the
  // next round.
  int32_t written = 0, read = 0;
  // Writes and mixes of sizes that never line up with the ring or with each other.
  const int32_t writes[] = {37, 80, 13, 99, 1, 64};
  // Six write sizes against five mix sizes: the 30 rounds meet each pairing once. In round 3 the
  // ring holds 43 frames and takes 57 of the 99 offered; the mix of 100 then empties it. Round 4
  // writes 1 and mixes 3, giving one counted frame and two of silence.
  const int32_t mixes[] = {29, 51, 7, 100, 3};
  for (int round = 0; round < 30; ++round) {
    int32_t w = writes[round % 6];
    std::vector<int16_t> frames = Counting(1 + written, w);
    int32_t took = mixer.WriteStream(stream, g, frames.data(), w);
    // Taken between the write and the mix on a single thread, so queued is exactly what the mix
    // can draw on.
    MixerStreamStatus before = mixer.QueryStream(stream);
    ASSERT_LE(before.queued, 100);
    ASSERT_GE(took, 0);
    written += took;
    int32_t m = mixes[round % 5];
    std::vector<int16_t> out(size_t(m) * 2);
    mixer.Mix(out.data(), m);
    int32_t got = before.queued < m ? before.queued : m;
    for (int32_t i = 0; i < m; ++i) {
      int16_t want = i < got ? int16_t(1 + read + i) : 0;
      ASSERT_EQ(out[2 * i], want) << round << " " << i;
      ASSERT_EQ(out[2 * i + 1], int16_t(-want)) << round << " " << i;
    }
    read += got;
    EXPECT_EQ(mixer.QueryStream(stream).framesPlayed, read);
  }
  // Makes sure the run went round the 100-frame ring more than five times.
  EXPECT_GT(read, 500);
  mixer.DestroyStream(stream);
}

TEST(MixerStream, AFlushTurnsTheOldGenerationAway) {
  SoundMixer mixer;
  MixerStream* stream = mixer.CreateStream(64);
  uint32_t old = mixer.FlushStream(stream);
  std::vector<int16_t> frames = Counting(1, 50);
  ASSERT_EQ(mixer.WriteStream(stream, old, frames.data(), 50), 50);
  EXPECT_EQ(mixer.WriteStream(stream, old, frames.data(), 50), 14);  // only the room left
  EXPECT_EQ(mixer.WriteStream(stream, old, frames.data(), 50), 0);
  uint32_t now = mixer.FlushStream(stream);
  EXPECT_NE(now, old);
  MixerStreamStatus s = mixer.QueryStream(stream);
  EXPECT_EQ(s.queued, 0);
  EXPECT_EQ(s.framesPlayed, 0);
  // A stale generation gives -1, which a producer can tell from the 0 of a full ring.
  EXPECT_EQ(mixer.WriteStream(stream, old, frames.data(), 10), -1);
  mixer.EndStream(stream, old);
  EXPECT_FALSE(mixer.QueryStream(stream).sourceEnded);
  mixer.EndStream(stream, now);
  EXPECT_TRUE(mixer.QueryStream(stream).sourceEnded);
  mixer.DestroyStream(stream);
}

TEST(MixerStream, PausedOrStoppedStreamsKeepTheirFramesAndGainScales) {
  SoundMixer mixer;
  MixerStream* stream = mixer.CreateStream(1000);
  uint32_t g = mixer.FlushStream(stream);
  std::vector<int16_t> frames;
  // Left and right differ in size and sign, so a mix-up of the channels would show in the gain
  // check below.
  for (int i = 0; i < 600; ++i) frames.push_back(10000), frames.push_back(-4000);
  ASSERT_EQ(mixer.WriteStream(stream, g, frames.data(), 600), 600);
  std::vector<int16_t> out(200);
  mixer.Mix(out.data(), 100);  // not playing yet
  EXPECT_EQ(mixer.QueryStream(stream).queued, 600);
  for (int16_t v : out) EXPECT_EQ(v, 0);
  mixer.SetStreamPlaying(stream, true);
  mixer.SetStreamPaused(stream, true);
  mixer.Mix(out.data(), 100);
  EXPECT_EQ(mixer.QueryStream(stream).queued, 600);
  for (int16_t v : out) EXPECT_EQ(v, 0);
  mixer.SetStreamPaused(stream, false);
  mixer.SetStreamGain(stream, 0.25f);
  mixer.Mix(out.data(), 100);
  EXPECT_EQ(mixer.QueryStream(stream).queued, 500);
  for (int i = 0; i < 100; ++i) {
    // A quarter of 10000 and of -4000.
    EXPECT_EQ(out[2 * i], 2500);
    EXPECT_EQ(out[2 * i + 1], -1000);
  }
  // Two streams and the sum clamps.
  MixerStream* second = mixer.CreateStream(100);
  uint32_t g2 = mixer.FlushStream(second);
  std::vector<int16_t> loud(200, 30000);
  ASSERT_EQ(mixer.WriteStream(second, g2, loud.data(), 100), 100);
  mixer.SetStreamPlaying(second, true);
  mixer.SetStreamGain(stream, 1.0f);
  mixer.Mix(out.data(), 100);
  for (int i = 0; i < 100; ++i) {
    // 10000 + 30000 = 40000 is held at 32767, while the right side, -4000 + 30000, fits as it is.
    EXPECT_EQ(out[2 * i], 32767);
    EXPECT_EQ(out[2 * i + 1], 26000);
  }
  mixer.DestroyStream(second);
  mixer.SetStreamPlaying(stream, false);
  mixer.Mix(out.data(), 100);
  // Two playing mixes took 100 frames each from the 600; the stopped one took none.
  EXPECT_EQ(mixer.QueryStream(stream).queued, 400);
  mixer.DestroyStream(stream);
}

TEST(MixerStream, AProducerThreadAndAMixingThreadKeepTheOrder) {
  SoundMixer mixer;
  MixerStream* stream = mixer.CreateStream(1500);
  std::atomic<uint32_t> generation{mixer.FlushStream(stream)};
  mixer.SetStreamPlaying(stream, true);
  constexpr int32_t kTotal = 30000;  // the counts fit in 16 bits
  std::atomic<bool> stop{false};
  std::thread producer([&] {
    int32_t next = 1;
    while (next <= kTotal && !stop) {
      // Block sizes run from 1 to 300, and the last block is cut to end at kTotal: at 29950 the
      // size would be 251 and becomes 51.
      int32_t n = 1 + next % 300;
      if (next + n - 1 > kTotal) n = kTotal - next + 1;
      std::vector<int16_t> frames = Counting(next, n);
      int32_t took = mixer.WriteStream(stream, generation, frames.data(), n);
      // A partial write moves on by what was taken, so the rest is sent again. A result of 0 or -1
      // moves nothing.
      if (took > 0) next += took;
      if (took < n) std::this_thread::yield();
    }
  });
  std::vector<int16_t> heard;
  std::thread mixing([&] {
    std::vector<int16_t> out(512 * 2);
    // A time limit turns a lost frame into a failed count below instead of an endless wait.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
      mixer.Mix(out.data(), 512);
      // As the audio thread does, a block at a time; the producer gets its turns.
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      // Underruns and pauses come out as zeros and are skipped. No real frame is lost by this, as
      // the counts start at 1.
      for (int32_t f = 0; f < 512; ++f)
        if (out[2 * f]) heard.push_back(out[2 * f]);
      if (heard.size() >= size_t(kTotal)) break;
    }
  });
  // The main thread meanwhile changes gain and pause without breaking the order.
  for (int i = 0; i < 200; ++i) {
    mixer.SetStreamPaused(stream, i % 2 == 1);
    mixer.QueryStream(stream);
  }
  // The loop ends on an odd i and so leaves the stream paused; without this the mixing thread
  // would hear nothing more until its time limit.
  mixer.SetStreamPaused(stream, false);
  mixing.join();
  // Set only after the mixing thread is done. If that gave up early, the ring may stay full, and
  // the producer would otherwise spin for ever.
  stop = true;
  producer.join();
  ASSERT_EQ(heard.size(), size_t(kTotal));
  for (int32_t i = 0; i < kTotal; ++i) ASSERT_EQ(heard[size_t(i)], int16_t(i + 1)) << i;
  mixer.DestroyStream(stream);
}

}  // namespace
