// Music on a fake clock through the offline mixer: what the loop, the pause and the volume
// do to the frames that come out.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "devices/media_testsupport.h"
#include "devices/music_player.h"
#include "devices/music_stream.h"
#include "devices/sound_device.h"
#include "frame/timers.h"
#include "system/program_objects.h"
#include "runtime/error_words.h"
#include "system/media_archive.h"
#include "system/user_notices.h"

namespace {

using namespace mediatest;

// At namespace scope because MusicClock is a plain function pointer, which cannot carry a
// reference to the fixture.
double FakeNow = 0;
double FakeClock() { return FakeNow; }

// Puts an offline device and the fake clock behind the player's globals, so that time moves only
// when a test sets FakeNow and frames come out only when it calls Mix. The player's state is
// global as well, so each test has to leave it stopped.
class Music : public ::testing::Test {
 protected:
  void SetUp() override {
    device.InitOffline();
    SoundDeviceObject = &device;
    MusicClock = &FakeClock;
    FakeNow = 1000;
    shortPiece = ShortMp3();
    ASSERT_FALSE(shortPiece.empty()) << "the ffmpeg command line makes the fixtures";
  }
  void TearDown() override {
    // The music goes first, while the device still exists: deleting the stream takes its voice out
    // of this device's mixer.
    StopMusic();
    SoundDeviceObject = nullptr;
    MusicClock = &ElapsedMilliseconds;
  }

  // What the mixer gives for the next frames, once the decoder has them ready.
  std::vector<int16_t> Mix(int32_t frames) {
    // Works in blocks of at most 4096 frames, so 9000 becomes 4096, 4096 and 808. Waiting for each
    // block keeps a slow decoder from showing up as silence. The wait must also succeed for a
    // paused or finished piece, since tests mix in those states.
    std::vector<int16_t> out;
    while (frames > 0) {
      int32_t n = frames < 4096 ? frames : 4096;
      if (MusicState.musicStream) {
        EXPECT_TRUE(MusicState.musicStream->WaitBuffered(n, 10000));
      }
      std::vector<int16_t> part(size_t(n) * 2);
      device.mixer.Mix(part.data(), n);
      out.insert(out.end(), part.begin(), part.end());
      frames -= n;
    }
    return out;
  }
  // Here from counts samples, not frames.
  static bool Silent(const std::vector<int16_t>& s, size_t from = 0) {
    for (size_t i = from; i < s.size(); ++i)
      if (s[i]) return false;
    return true;
  }
  // The next frames are the piece's own from frame `at` on, at that gain, within one step.
  void ExpectPiece(const std::vector<int16_t>& piece, int64_t at, int32_t frames, double gain) {
    std::vector<int16_t> out = Mix(frames);
    // Keeps the comparison below inside the piece. The frames have already been mixed by then, so
    // the stream has moved on even if this fails.
    ASSERT_LE(size_t(at + frames) * 2, piece.size());
    int32_t worst = 0;
    for (size_t i = 0; i < out.size(); ++i) {
      // The factor 2 turns the frame number into a sample index; i already counts samples of both
      // channels.
      int32_t want = int32_t(std::lrint(piece[size_t(at) * 2 + i] * gain));
      worst = std::max(worst, std::abs(out[i] - want));
    }
    EXPECT_LE(worst, 1) << "at frame " << at << ", gain " << gain;
  }

  SoundDevice device;
  std::string shortPiece;
};

TEST_F(Music, PlaysTheDecodedFramesOfThePiece) {
  std::vector<int16_t> oracle = OraclePcm(shortPiece);
  // 0.2 s at 22050 Hz is 4410 frames, so ffmpeg's decoding carries no encoder padding.
  ASSERT_EQ(oracle.size(), 4410u * 2);
  PlayMusic(EngineString(shortPiece.c_str()), 0);
  EXPECT_EQ(LastErrorCode, 0);
  ASSERT_NE(MusicState.musicStream, nullptr);
  EXPECT_STREQ(MusicState.musicFileName.c_str(), shortPiece.c_str());
  EXPECT_EQ(MusicState.musicVolume, 1.0);
  EXPECT_EQ(MusicState.restartTime, 0);
  ExpectPiece(oracle, 0, 4410, 1.0);
  EXPECT_TRUE(Silent(Mix(2000)));
  EXPECT_EQ(IsMusicPlaying(), 0);
  // Without a loop the piece stays silent, however long the frames go on.
  FakeNow = 100000;
  ServiceMusicLoop();
  EXPECT_TRUE(Silent(Mix(5000)));
}

TEST_F(Music, AShortLoopRestartsEveryHalfSecond) {
  std::vector<int16_t> oracle = OraclePcm(shortPiece);
  PlayMusic(EngineString(shortPiece.c_str()), 1);
  // The piece lasts about 200 ms, which is raised to the 500 ms minimum: 1000 + 500.
  EXPECT_EQ(MusicState.restartTime, 1500);
  ExpectPiece(oracle, 0, 4410, 1.0);
  // Between its end and its restart a looping piece plays on, in silence.
  EXPECT_TRUE(Silent(Mix(3000)));
  // A pending restart time is enough to count as playing, whether or not the stream has ended.
  EXPECT_EQ(IsMusicPlaying(), 1);
  struct Step {
    double now;
    double restartAfter;
    bool restarts;
  } steps[] = {{1499, 1500, false}, {1500, 2000, true}, {1999.5, 2000, false}, {2003, 2503, true},
               {2700, 3200, true}};
  // The next restart is counted from the clock at the time of the call, not from the missed due
  // time: a call at 2003 for a restart due at 2000 gives 2503. A call before the due time leaves
  // everything alone.
  for (const Step& s : steps) {
    FakeNow = s.now;
    ServiceMusicLoop();
    EXPECT_EQ(MusicState.restartTime, s.restartAfter) << s.now;
    if (s.restarts) {
      ExpectPiece(oracle, 0, 4410, 1.0);
    } else {
      EXPECT_TRUE(Silent(Mix(1000))) << s.now;
    }
    EXPECT_TRUE(Silent(Mix(2000))) << s.now;
  }
}

TEST_F(Music, TwoSecondsOfPauseMoveTheRestartTwoSecondsOn) {
  std::string piece = LongMp3(2);
  ASSERT_FALSE(piece.empty());
  std::vector<int16_t> oracle = OraclePcm(piece);
  PlayMusic(EngineString(piece.c_str()), 1);
  // Kept as a variable because the decoder's idea of the duration may be a little over two
  // seconds.
  double due = MusicState.restartTime;
  EXPECT_GE(due, 1000 + 2000);
  ExpectPiece(oracle, 0, 3000, 1.0);
  FakeNow = 1100;
  SetMusicPaused(1);
  EXPECT_EQ(MusicState.restartTime, -due);
  EXPECT_EQ(MusicState.pauseInstant, 1100);
  FakeNow = 1600;
  // The restart time is already negative, so the pause instant is not taken anew. Had it become
  // 1600, the resume at 3100 would move the restart by 1500 instead of 2000.
  SetMusicPaused(1);  // the first pause holds
  EXPECT_EQ(MusicState.pauseInstant, 1100);
  // Paused: silence, nothing consumed, still playing, and the loop waits.
  EXPECT_TRUE(Silent(Mix(4000)));
  EXPECT_EQ(MusicState.musicStream->FramesPlayed(), 3000);
  EXPECT_EQ(IsMusicPlaying(), 1);
  // The clock is now past the due time, but a negative restart time keeps the loop from acting.
  FakeNow = due + 5000;
  ServiceMusicLoop();
  EXPECT_EQ(MusicState.restartTime, -due);
  // The fake clock steps back here so that the pause measures 3100 - 1100 = 2000.
  FakeNow = 3100;
  SetMusicPaused(0);
  EXPECT_EQ(MusicState.restartTime, due + 2000);
  // It goes on where it stopped.
  ExpectPiece(oracle, 3000, 3000, 1.0);
  // Resuming what is not paused changes nothing.
  SetMusicPaused(0);
  // The restart time is positive again, so a second resume has no pause to add.
  EXPECT_EQ(MusicState.restartTime, due + 2000);
}

TEST_F(Music, VolumeScalesTheFramesAndIsSentOnlyWhenItChanges) {
  std::string piece = LongMp3(2);
  ASSERT_FALSE(piece.empty());
  std::vector<int16_t> oracle = OraclePcm(piece);
  PlayMusic(EngineString(piece.c_str()), 1);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Volume becomes a whole number of thousandths: 0.0004 gives 0.4 and ends as 0, 0.9999 gives
  // 999.9 and ends as 999. Values outside the range are clamped. The order matters for -1, which
  // is also the unset mark: it is applied here because the stored volume is 2.0 at that point.
  struct Case {
    double volume;
    double gain;
  } cases[] = {{0.5, 0.5}, {0.25, 0.25}, {0.0004, 0}, {0.9999, 0.999}, {2.0, 1.0}, {-1, 0}, {nan, 0}, {1e300, 1.0},
               {-1e300, 0}};
  for (const Case& c : cases) {
    SetMusicVolume(c.volume);
    // FramesPlayed gives the place to compare from, as each case consumes another 1000 frames. All
    // the checks before the new piece use 12000 of its roughly 44100.
    ExpectPiece(oracle, MusicState.musicStream->FramesPlayed(), 1000, c.gain);
  }
  SetMusicVolume(0.5);
  ExpectPiece(oracle, MusicState.musicStream->FramesPlayed(), 1000, 0.5);
  // The same value again is not sent: a gain set behind the player's back stays.
  MusicState.musicStream->SetGain(0.75f);
  SetMusicVolume(0.5);
  ExpectPiece(oracle, MusicState.musicStream->FramesPlayed(), 1000, 0.75);
  // A NaN is never the same value.
  SetMusicVolume(nan);
  // By now the stored volume is NaN. The gain of 0.75 set next must still give way to silence,
  // which shows that NaN over NaN is sent again.
  SetMusicVolume(nan);
  MusicState.musicStream->SetGain(0.75f);
  SetMusicVolume(nan);
  ExpectPiece(oracle, MusicState.musicStream->FramesPlayed(), 1000, 0);
  // A new piece starts at full volume.
  PlayMusic(EngineString(piece.c_str()), 1);
  // Stopping the old piece resets the stored volume to -1, so 1.0 counts as a change and reaches
  // the new stream.
  EXPECT_EQ(MusicState.musicVolume, 1.0);
  ExpectPiece(oracle, 0, 1000, 1.0);
}

TEST_F(Music, AMissingPieceStopsTheMusicWithCodeThree) {
  std::string piece = LongMp3(2);
  ASSERT_FALSE(piece.empty());
  PlayMusic(EngineString(piece.c_str()), 1);
  // Proves that music was sounding, without which the silence checked later would mean little.
  EXPECT_FALSE(Silent(Mix(2000)));
  PlayMusic(EngineString(FixturePath("no-such-folder/null.mp3").c_str()), 0);
  EXPECT_EQ(LastErrorCode, 3);
  // PlayMusic stops the old piece before it looks up the new name, so a failed lookup leaves the
  // stopped state behind.
  EXPECT_EQ(MusicState.musicStream, nullptr);
  EXPECT_EQ(MusicState.restartTime, 0);
  EXPECT_EQ(MusicState.musicVolume, -1);
  EXPECT_EQ(IsMusicPlaying(), 0);
  EXPECT_TRUE(Silent(Mix(4000)));
  FakeNow = 100000;
  ServiceMusicLoop();
  EXPECT_TRUE(Silent(Mix(2000)));
}

TEST_F(Music, FilesThatAreNotAudioPlayNothingWithoutACode) {
  std::string video = Fixture("v.avi", "-f lavfi -i color=red:s=320x240:d=1:r=25 -c:v mpeg4");
  std::string good = ReadBytes(shortPiece);
  std::string garbage;
  // Bytes from a fixed formula, so the noise is the same in every run.
  for (int i = 0; i < 5000; ++i) garbage += char((i * 31 + 7) ^ (i >> 3));
  for (const std::string& name : {video, BytesFile("noise.mp3", garbage), BytesFile("cut.mp3", good.substr(0, 150)),
                                  BytesFile("nothing.mp3", "")}) {
    for (int32_t loop : {0, 1}) {
      // Each name is played twice and must give the same notice both times, so earlier reports are
      // cleared first.
      ForgetReportedFailures();
      testing::internal::CaptureStderr();
      PlayMusic(EngineString(name.c_str()), loop);
      // Named to the user with the reason: the game would otherwise play on in silence.
      EXPECT_EQ(testing::internal::GetCapturedStderr(),
                UserFailureLine("music: cannot load " + name + ": not a sound file that can be decoded") + "\n");
      // Only a name that cannot be resolved sets a code; these files are found and fail later, on
      // opening.
      EXPECT_EQ(LastErrorCode, 0) << name;
      EXPECT_EQ(MusicState.musicStream, nullptr) << name;
      EXPECT_EQ(MusicState.restartTime, 0) << name;
      EXPECT_EQ(IsMusicPlaying(), 0) << name;
      // With no stream the pause calls return at once and the volume is merely stored. None of
      // them may start a loop that the clock step below would trigger.
      SetMusicPaused(1);
      SetMusicVolume(0.3);
      SetMusicPaused(0);
      FakeNow += 1000;
      ServiceMusicLoop();
      EXPECT_TRUE(Silent(Mix(1000))) << name;
    }
  }
}

TEST_F(Music, StopTwiceIsHarmlessAndSilent) {
  PlayMusic(EngineString(shortPiece.c_str()), 1);
  // Moves the volume off its starting value, so the reset to -1 below is a real change.
  SetMusicVolume(0.5);
  EXPECT_EQ(StopMusic(), 0);
  EXPECT_EQ(StopMusic(), 0);
  EXPECT_EQ(MusicState.musicStream, nullptr);
  EXPECT_EQ(MusicState.musicVolume, -1);
  EXPECT_EQ(MusicState.restartTime, 0);
  EXPECT_EQ(IsMusicPlaying(), 0);
  EXPECT_TRUE(Silent(Mix(3000)));
}

TEST_F(Music, WithoutAnOutputThereIsNoPlayer) {
  // The player finds no mixer to give the stream, so a piece that would otherwise play gets none,
  // again without a code.
  SoundDeviceObject = nullptr;
  PlayMusic(EngineString(shortPiece.c_str()), 1);
  EXPECT_EQ(LastErrorCode, 0);
  EXPECT_EQ(MusicState.musicStream, nullptr);
  EXPECT_EQ(IsMusicPlaying(), 0);
}

TEST_F(Music, SoundEffectsAndMusicAddUp) {
  std::vector<int16_t> oracle = OraclePcm(shortPiece);
  SoundSlot slot;
  std::vector<int16_t> frames;
  for (int i = 0; i < 1000; ++i) frames.push_back(1000), frames.push_back(-2000);
  std::string wave = "RIFF";
  // A plain 16-bit stereo wave of those frames.
  auto le = [](uint32_t v, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += char((v >> (8 * i)) & 255);
    return s;
  };
  std::string data;
  for (int16_t v : frames) data += le(uint16_t(v), 2);
  // The format block holds 16 bytes: PCM, 2 channels, 22050 Hz, 88200 bytes per second, 4 bytes
  // per frame, 16 bits. With 4000 bytes of samples the body is 4036 long, which is the size that
  // follows "RIFF".
  std::string body = "WAVEfmt " + le(16, 4) + le(1, 2) + le(2, 2) + le(22050, 4) + le(22050 * 4, 4) + le(4, 2) +
                     le(16, 2) + "data" + le(uint32_t(data.size()), 4) + data;
  wave += le(uint32_t(body.size()), 4) + body;
  ASSERT_TRUE(slot.Load(&device, BytesFile("effect.wav", wave).c_str(), 1));
  PlayMusic(EngineString(shortPiece.c_str()), 0);
  ASSERT_TRUE(MusicState.musicStream->WaitBuffered(1000, 10000));
  ASSERT_EQ(slot.Play(0, 100, 0), 0);
  // Neither voice advances before this mix, so both begin at its first frame and can be added
  // sample by sample.
  std::vector<int16_t> out = Mix(1000);
  for (size_t i = 0; i < out.size(); ++i) ASSERT_NEAR(out[i], oracle[i] + (i % 2 ? -2000 : 1000), 1) << i;
}

TEST_F(Music, APieceInThePlaybackArchivePlaysFromItsTemporaryFile) {
  std::string bytes = ReadBytes(shortPiece);
  ArchiveCodec codec;
  int32_t n = codec.Encode(reinterpret_cast<const uint8_t*>(bytes.data()), int32_t(bytes.size()));
  ASSERT_GT(n, 0);
  auto le32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
  std::string entry(reinterpret_cast<const char*>(codec.output->bytes.get()), size_t(n));
  std::string name = "Tune.MP3";
  // The encoded entry comes first, then its name with a length byte in front, the numbers and the
  // closing marker. The entry starts the file, so n is both its size and the offset at which the
  // name record begins.
  std::string archive = entry + char(name.size()) + name + le32(0) + le32(uint32_t(n)) + '\0' + "sbX" + le32(uint32_t(n));
  std::string file = BytesFile("playback.sbx", archive);
  PlaybackArchive = CreateArchiveHandle();
  MountArchive(PlaybackArchive, file.c_str());
  // Asked for with a folder and in other letter case than the stored name, so the lookup has to
  // match in spite of both.
  PlayMusic(EngineString("Media\\tune.mp3"), 0);
  EXPECT_EQ(LastErrorCode, 0);
  ASSERT_NE(MusicState.musicStream, nullptr);
  // The resolved name is the file actually opened, not the name that was asked for.
  EXPECT_STRNE(MusicState.musicFileName.c_str(), "Media\\tune.mp3");
  ExpectPiece(OraclePcm(shortPiece), 0, 4410, 1.0);
  // The piece is stopped before the archive it came from is taken down. The handle is global, so
  // it is cleared for the tests that follow.
  StopMusic();
  DestroyArchiveHandle(PlaybackArchive);
  PlaybackArchive = nullptr;
}

}  // namespace
