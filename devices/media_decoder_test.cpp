// The decoder against the ffmpeg command line's own decoding, and against files that are
// not what they claim to be.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "devices/media_testsupport.h"
#include "platform/media_decoder.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer runtime's own count; its header does not come with every compiler.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace {

using namespace mediatest;
using platform::MediaStreamKind;

TEST(MediaDecoder, AudioMatchesTheCommandLineWithinOneStep) {
  struct Case {
    const char* leaf;
    const char* args;
  } cases[] = {
      {"m.mp3", "-f lavfi -i sine=frequency=440:duration=0.2:sample_rate=22050 -ac 2 -c:a libmp3lame"},
      // Other rates and channel counts are resampled and spread to stereo.
      {"mono44.wav", "-f lavfi -i sine=frequency=1000:duration=0.3:sample_rate=44100 -ac 1 -c:a pcm_s16le"},
      {"quad.wav", "-f lavfi -i sine=frequency=300:duration=0.25:sample_rate=11025 -ac 4 -c:a pcm_s16le"},
      {"stereo48.ogg", "-f lavfi -i sine=frequency=600:duration=0.4:sample_rate=48000 -ac 2 -c:a flac -f flac"},
  };
  for (const Case& c : cases) {
    std::string name = Fixture(c.leaf, c.args);
    ASSERT_FALSE(name.empty()) << c.leaf;
    std::vector<int16_t> oracle = OraclePcm(name);
    ASSERT_GT(oracle.size(), 1000u) << c.leaf;
    std::vector<int16_t> ours = DecodeAll(name);
    EXPECT_EQ(ours.size(), oracle.size()) << c.leaf;
    EXPECT_GE(LargestDifference(ours, oracle), 0) << c.leaf;
    EXPECT_LE(LargestDifference(ours, oracle), 1) << c.leaf;
  }
}

TEST(MediaDecoder, ShortMp3DecodesToItsExactLengthAndTellsItsDuration) {
  std::string name = ShortMp3();
  ASSERT_FALSE(name.empty());
  EXPECT_EQ(DecodeAll(name).size(), 4410u * 2);
  platform::MediaDecoder* d = platform::OpenMediaFile(name.c_str(), MediaStreamKind::Audio);
  ASSERT_NE(d, nullptr);
  platform::MediaSourceInfo info = platform::DescribeMedia(d);
  // Whole mp3 frames: a little longer than the sound.
  EXPECT_GE(info.durationMs, 200);
  EXPECT_LT(info.durationMs, 320);
  EXPECT_EQ(info.sampleRate, 22050);
  EXPECT_EQ(info.channels, 2);
  EXPECT_STREQ(info.codec, "mp3float");
  platform::CloseMediaDecoder(d);
}

TEST(MediaDecoder, RewindGivesTheSameFramesAgain) {
  // Sources at other rates go through the resampler, whose delay must start empty again.
  const std::string resampled[] = {
      Fixture("tone-44100.wav", "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=0.5 -ac 2"),
      Fixture("tone-11025-mono.wav", "-f lavfi -i sine=frequency=300:sample_rate=11025:duration=0.5 -ac 1"),
  };
  for (const std::string& name : {ShortMp3(), LongMp3(2), resampled[0], resampled[1]}) {
    ASSERT_FALSE(name.empty());
    platform::MediaDecoder* d = platform::OpenMediaFile(name.c_str(), MediaStreamKind::Audio);
    ASSERT_NE(d, nullptr);
    std::vector<int16_t> passes[3];
    int16_t chunk[2 * 777];
    for (int pass = 0; pass < 3; ++pass) {
      // The second pass is cut short: a rewind from the middle starts over as well.
      int32_t n;
      while ((n = platform::ReadAudioFrames(d, chunk, 777)) > 0) {
        passes[pass].insert(passes[pass].end(), chunk, chunk + 2 * n);
        if (pass == 1 && passes[1].size() > 3000) break;
      }
      ASSERT_TRUE(platform::RewindMedia(d));
    }
    platform::CloseMediaDecoder(d);
    EXPECT_EQ(passes[0], passes[2]) << name;
    ASSERT_LT(passes[1].size(), passes[0].size());
    EXPECT_TRUE(std::equal(passes[1].begin(), passes[1].end(), passes[0].begin())) << name;
  }
}

TEST(MediaDecoder, MemoryAndFileGiveTheSameFrames) {
  std::string name = ShortMp3();
  ASSERT_FALSE(name.empty());
  std::string bytes = ReadBytes(name);
  platform::MediaDecoder* d = platform::OpenMediaMemory(reinterpret_cast<const uint8_t*>(bytes.data()),
                                                        int64_t(bytes.size()), MediaStreamKind::Audio);
  ASSERT_NE(d, nullptr);
  std::vector<int16_t> fromMemory;
  int16_t chunk[2 * 512];
  int32_t n;
  while ((n = platform::ReadAudioFrames(d, chunk, 512)) > 0) fromMemory.insert(fromMemory.end(), chunk, chunk + 2 * n);
  platform::CloseMediaDecoder(d);
  EXPECT_EQ(fromMemory, DecodeAll(name));
}

TEST(MediaDecoder, PicturesComeScaledToRgbaWithTheirTimes) {
  std::string name = Fixture("v.avi", "-f lavfi -i color=red:s=320x240:d=1:r=25 -c:v mpeg4");
  ASSERT_FALSE(name.empty());
  platform::MediaDecoder* d = platform::OpenMediaFile(name.c_str(), MediaStreamKind::Video);
  ASSERT_NE(d, nullptr);
  platform::MediaSourceInfo info = platform::DescribeMedia(d);
  ASSERT_EQ(info.width, 320);
  ASSERT_EQ(info.height, 240);
  std::vector<uint8_t> rgba(320 * 240 * 4);
  std::vector<double> times;
  double t = 0;
  while (platform::ReadVideoPicture(d, rgba.data(), t)) {
    times.push_back(t);
    for (size_t p : {size_t(0), size_t(320 * 120 + 160), size_t(320 * 240 - 1)}) {
      EXPECT_GT(rgba[4 * p], 240) << p;
      EXPECT_LT(rgba[4 * p + 1], 16) << p;
      EXPECT_LT(rgba[4 * p + 2], 16) << p;
      EXPECT_EQ(rgba[4 * p + 3], 255) << p;
    }
  }
  ASSERT_EQ(times.size(), 25u);
  for (size_t i = 0; i < times.size(); ++i) EXPECT_NEAR(times[i], 40.0 * double(i), 0.5) << i;
  // After a rewind the pictures start at 0 again.
  ASSERT_TRUE(platform::RewindMedia(d));
  ASSERT_TRUE(platform::ReadVideoPicture(d, rgba.data(), t));
  EXPECT_NEAR(t, 0, 0.5);
  platform::CloseMediaDecoder(d);
}

// The scaler works in aligned rows of its own; the picture handed out must be exactly
// width x height, every pixel written, nothing written around it, for any size.
TEST(MediaDecoder, PicturesOfEverySizeFillExactlyTheirBuffer) {
  struct Size {
    int32_t w, h;
  };
  std::vector<Size> sizes;
  const int32_t heights[] = {1, 2, 5, 9, 16, 31};
  for (int32_t w = 1; w <= 33; ++w) sizes.push_back({w, heights[w % 6]});
  for (Size s : {Size{100, 75}, Size{296, 200}, Size{300, 200}, Size{308, 200}, Size{312, 200}, Size{426, 240},
                 Size{854, 480}})
    sizes.push_back(s);
  struct Codec {
    const char* leaf;
    const char* args;
    bool evenOnly;
  } codecs[] = {
      {"mpeg4.avi", "-c:v mpeg4 -q:v 2", false},
      {"vp8.webm", "-c:v libvpx -b:v 4M", false},
      {"h264.mkv", "-c:v libx264 -preset ultrafast -qp 10", true},
  };
  constexpr size_t kGuard = 4096;
  constexpr uint8_t kGuardByte = 0xA5, kUnwritten = 0x5A;
  for (const Codec& codec : codecs) {
    // One ffmpeg run makes every size, one more decodes them all.
    std::vector<Size> made;
    std::vector<std::string> names;
    std::string inputs, outputs;
    for (Size s : sizes) {
      if (codec.evenOnly && (s.w % 2 || s.h % 2)) continue;
      const std::string size = std::to_string(s.w) + "x" + std::to_string(s.h);
      inputs += " -f lavfi -i testsrc=s=" + size + ":d=0.3:r=10";
      names.push_back(FixturePath(size + "-" + codec.leaf));
      outputs += " -map " + std::to_string(made.size()) + " -pix_fmt yuv420p " + codec.args + " '" + names.back() + "'";
      made.push_back(s);
    }
    ASSERT_TRUE(RunFfmpeg(inputs + outputs)) << codec.leaf;
    std::vector<std::string> oracles = OracleRgba(names);
    for (size_t k = 0; k < made.size(); ++k) {
      const Size s = made[k];
      const std::string& oracle = oracles[k];
      SCOPED_TRACE(names[k]);
      const size_t bytes = size_t(s.w) * size_t(s.h) * 4;
      ASSERT_GT(oracle.size(), 0u);
      ASSERT_EQ(oracle.size() % bytes, 0u);
      platform::MediaDecoder* d = platform::OpenMediaFile(names[k].c_str(), MediaStreamKind::Video);
      ASSERT_NE(d, nullptr);
      platform::MediaSourceInfo info = platform::DescribeMedia(d);
      ASSERT_EQ(info.width, s.w);
      ASSERT_EQ(info.height, s.h);
      std::vector<uint8_t> buffer(kGuard + bytes + kGuard, kGuardByte);
      uint8_t* picture = buffer.data() + kGuard;
      size_t count = 0;
      int worst = 0;
      double t = 0;
      for (;;) {
        memset(picture, kUnwritten, bytes);
        if (!platform::ReadVideoPicture(d, picture, t)) break;
        ASSERT_LE((count + 1) * bytes, oracle.size()) << "more pictures than the command line decodes";
        const uint8_t* expected = reinterpret_cast<const uint8_t*>(oracle.data()) + count * bytes;
        for (size_t i = 0; i < bytes; ++i) worst = std::max(worst, std::abs(int(picture[i]) - int(expected[i])));
        ++count;
      }
      platform::CloseMediaDecoder(d);
      EXPECT_EQ(count * bytes, oracle.size());
      EXPECT_EQ(worst, 0);
      EXPECT_EQ(std::count(buffer.begin(), buffer.begin() + kGuard, kGuardByte), ptrdiff_t(kGuard));
      EXPECT_EQ(std::count(buffer.end() - kGuard, buffer.end(), kGuardByte), ptrdiff_t(kGuard));
    }
  }
}

namespace {

size_t HeapInUse() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
#endif
}

}  // namespace

// A stream may change its picture size as it goes. Pictures past the decoder's limits are
// never shown, and the decoder must not make room for them either: a file of a few hundred
// kilobytes could otherwise have it hold pictures and tables of a hundred megabytes.
TEST(MediaDecoder, PicturesPastTheSizeLimitsAreNeverMadeRoomFor) {
  // Raw streams, not a container: one after the other they make one stream.
  const std::string small =
      Fixture("small.m4v", "-f lavfi -i testsrc=s=32x32:d=0.4:r=10 -pix_fmt yuv420p -c:v mpeg4 -f m4v");
  ASSERT_FALSE(small.empty());
  static_assert(8176 > platform::kMaxVideoSide && 8176 * 2112 > platform::kMaxVideoSide * platform::kMaxVideoSide);
  struct Case {
    const char* size;  // what the stream grows to
    const char* why;
  } cases[] = {
      {"8176x128", "wider than the limit"},        // held 8.4 MB of pictures before
      {"8176x2112", "more pixels than the limit"},  // held 79 MB of pictures and tables before
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string large = Fixture(std::string(c.size) + ".m4v", std::string("-f lavfi -i color=gray:s=") + c.size +
                                                                        ":d=0.2:r=10 -pix_fmt yuv420p -c:v mpeg4 -f m4v");
    ASSERT_FALSE(large.empty());
    const std::string grown = BytesFile(std::string("grown-") + c.size + ".m4v", ReadBytes(small) + ReadBytes(large));
    const size_t before = HeapInUse();
    platform::MediaDecoder* d = platform::OpenMediaFile(grown.c_str(), MediaStreamKind::Video);
    ASSERT_NE(d, nullptr);
    const platform::MediaSourceInfo info = platform::DescribeMedia(d);
    ASSERT_EQ(info.width, 32);
    ASSERT_EQ(info.height, 32);
    std::vector<uint8_t> picture(32 * 32 * 4);
    int pictures = 0;
    double t = 0;
    while (platform::ReadVideoPicture(d, picture.data(), t)) ++pictures;
    // Still open: what the decoder holds now, it would hold for as long as the video plays.
    const int64_t held = int64_t(HeapInUse()) - int64_t(before);
    platform::CloseMediaDecoder(d);
    EXPECT_EQ(pictures, 4);
    EXPECT_LT(held, int64_t(2) << 20) << "the decoder holds " << held << " bytes at the stream's end";
  }
}

TEST(MediaDecoder, StreamsOfTheOtherKindAreNotThere) {
  std::string video = Fixture("v.avi", "-f lavfi -i color=red:s=320x240:d=1:r=25 -c:v mpeg4");
  std::string audio = ShortMp3();
  ASSERT_FALSE(video.empty());
  ASSERT_FALSE(audio.empty());
  EXPECT_EQ(platform::OpenMediaFile(video.c_str(), MediaStreamKind::Audio), nullptr);
  EXPECT_EQ(platform::OpenMediaFile(audio.c_str(), MediaStreamKind::Video), nullptr);
}

TEST(MediaDecoder, DamagedAndForeignFilesFailSoftlyAndQuickly) {
  std::string good = ReadBytes(ShortMp3());
  ASSERT_GT(good.size(), 1000u);
  std::string garbage;
  for (int i = 0; i < 20000; ++i) garbage += char((i * 7919 + 13) & 255);
  std::string garbledBody = good.substr(0, 600) + garbage.substr(0, good.size() - 600);
  // A playlist that names another file: nothing the file says may open another file.
  std::string playlist = "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\n" + ShortMp3() + "\n#EXT-X-ENDLIST\n";
  struct Case {
    const char* leaf;
    std::string bytes;
  } cases[] = {
      {"empty.mp3", ""},
      {"garbage.mp3", garbage},
      {"half.mp3", good.substr(0, good.size() / 2)},
      {"header-only.mp3", good.substr(0, 200)},
      {"garbled.mp3", garbledBody},
      {"text.mp3", "this is not a sound at all\n"},
      {"list.m3u8", playlist},
  };
  for (const Case& c : cases) {
    std::string name = BytesFile(c.leaf, c.bytes);
    auto started = std::chrono::steady_clock::now();
    std::vector<int16_t> pcm = DecodeAll(name);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_LT(seconds, 5.0) << c.leaf;
    // What decodes is never more than the whole sound.
    EXPECT_LE(pcm.size(), 4410u * 2 + 2304u * 2) << c.leaf;
    std::string leaf = c.leaf;
    if (leaf == "list.m3u8" || leaf == "text.mp3" || leaf == "empty.mp3") {
      EXPECT_TRUE(pcm.empty()) << c.leaf;
    }
  }
  // A concatenation script that names a file beside it.
  {
    std::string mp3 = ShortMp3();
    std::string folder = mp3.substr(0, mp3.rfind('/'));
    std::string script = BytesFile("script.ffconcat", "ffconcat version 1.0\nfile m.mp3\n");
    std::string previous = std::filesystem::current_path().string();
    std::filesystem::current_path(folder);
    std::vector<int16_t> pcm = DecodeAll(script);
    std::filesystem::current_path(previous);
    EXPECT_TRUE(pcm.empty()) << pcm.size();
  }
  // Not files at all.
  for (const char* name : {"", "no-such-file.mp3", ".", "/dev/zero", "/proc/self/status"})
    EXPECT_EQ(platform::OpenMediaFile(name, MediaStreamKind::Audio), nullptr) << name;
}

}  // namespace
