/*
 * Drives the sound commands against an offline device whose mixer the tests render by hand, so
 * results are exact samples and no sound hardware is needed. The fixture builds the global device
 * and slot table for each test and removes them afterwards. Most tests load a wave of one constant
 * value, play it through a command, then check the channel number, the error code or the mixed
 * frames. Later tests cover failure reports, file name lookup and sounds packed in an archive.
 */
#include "devices/sound_commands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "devices/sound_device.h"
#include "devices/sound_testsupport.h"
#include "system/program_objects.h"
#include "runtime/error_words.h"
#include "system/media_archive.h"
#include "system/user_notices.h"

namespace {

using namespace soundtest;

// With every sample equal, a single rendered frame shows the gain applied, wherever in the sound
// it falls.
std::string ConstantWave(int frames, int16_t value) {
  return PcmWave(1, 22050, 16, Samples16(std::vector<int16_t>(size_t(frames), value)));
}

// The engine's sound globals as start-up makes them, over a device rendered by the test.
class SoundCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    SoundDeviceObject = new SoundDevice;
    SoundDeviceObject->InitOffline();
    SoundSlotTable = new SoundSlot[kSoundSlotCount];
    ClearLastErrorCode();
  }
  void TearDown() override {
    // The slots go first: their destructors destroy voices in the device's mixer, which must still
    // exist.
    delete[] SoundSlotTable;
    SoundSlotTable = nullptr;
    SoundDeviceObject->Release();
    delete SoundDeviceObject;
    SoundDeviceObject = nullptr;
  }
  static std::vector<int16_t> Render(int frames) {
    // Each frame is two samples, left then right, so index 0 is the left channel of the first
    // frame and index 1 the right.
    std::vector<int16_t> out(size_t(frames) * 2);
    SoundDeviceObject->mixer.Mix(out.data(), frames);
    return out;
  }
  static void Load(const std::string& bytes, int32_t slot, int32_t buffers) {
    LoadSoundSlot(EngineString(MemoryFile(bytes).c_str()), slot, buffers);
  }
};

TEST_F(SoundCommands, ChannelsNameSlotAndBuffer) {
  Load(ConstantWave(5000, 8000), 5, 2);
  ASSERT_EQ(LastErrorCode, 0);
  // Slot 5 gives 5 x 256 = 1280 for buffer 0. That buffer is still playing at the second call, so
  // buffer 1 is taken and the channel is 1281.
  EXPECT_EQ(PlaySoundSlot(5, 0, 1), 1280);
  EXPECT_EQ(PlaySoundSlot(5, 0, 1), 1281);
  EXPECT_EQ(IsSoundChannelPlaying(1280), 1);
  EXPECT_EQ(IsSoundChannelPlaying(1281), 1);
  // Buffers 2 and 255 are beyond the two that slot 5 has, and 1536 is buffer 0 of the empty slot
  // 6. All are valid slots, so the answer is 0 without an error code.
  EXPECT_EQ(IsSoundChannelPlaying(1282), 0);
  EXPECT_EQ(IsSoundChannelPlaying(1280 + 255), 0);
  EXPECT_EQ(IsSoundChannelPlaying(1536), 0);
  EXPECT_EQ(LastErrorCode, 0);
  StopSoundChannel(1281);
  EXPECT_EQ(IsSoundChannelPlaying(1281), 0);
  EXPECT_EQ(IsSoundChannelPlaying(1280), 1);
  // Rendering as many frames as the sound has brings buffer 0 to its end, so it stops playing
  // without a stop command.
  Render(5000);
  EXPECT_EQ(IsSoundChannelPlaying(1280), 0);
}

TEST_F(SoundCommands, PanAndVolumeReachTheMix) {
  Load(ConstantWave(100, 20000), 5, 1);
  // Expected samples follow from clamping, then attenuation in hundredths of a decibel. Volume 0.5
  // becomes 50 percent, or -602, and 20000 x 10^(-602 / 2000) rounds to 10001. In the last row NaN
  // reads as pan 1 and volume 100, hence silence on the left and the full value on the right.
  struct {
    double pan, volume;
    int16_t left, right;
  } cases[] = {
      {3, 0.5, 0, 10001},       // fully right at -602
      {-1, 1, 20000, 0},        //
      {0, 0.25, 5001, 5001},    // 20000 x 10^(-1204 / 2000)
      {-0.5, 1, 20000, 63},     // pan -5000: 20000 x 10^-2.5
      {0.00001, 1, 20000, 20000},  // pan 0.1 cuts to 0
      {0, 2, 20000, 20000},     // volumes above 1 are full
      {0, 0, 0, 0},             // silent, yet it plays
      {0, 0.009, 0, 0},         // 0.9 % cuts to 0
      {0, -1, 0, 0},
      {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN(), 0, 20000},
  };
  for (auto c : cases) {
    SCOPED_TRACE("pan " + std::to_string(c.pan) + ", volume " + std::to_string(c.volume));
    // The slot has one buffer, which is refused while it plays; without this stop the second case
    // would get -1 instead of 1280.
    StopAllSounds();
    EXPECT_EQ(PlaySoundSlot(5, c.pan, c.volume), 1280);
    std::vector<int16_t> out = Render(1);
    EXPECT_EQ(out[0], c.left);
    EXPECT_EQ(out[1], c.right);
  }
}

TEST_F(SoundCommands, SlotNumbersOutsideTheTable) {
  Load(ConstantWave(100, 1), 0, 1);
  // 4096 is the first number past the table. The negative ones become huge when compared unsigned,
  // so one comparison turns them all away.
  for (int32_t slot : {4096, -1, INT32_MIN, INT32_MAX}) {
    SCOPED_TRACE(slot);
    ClearLastErrorCode();
    EXPECT_EQ(PlaySoundSlot(slot, 0, 1), -1);
    EXPECT_EQ(LastErrorCode, 7);
    ClearLastErrorCode();
    Load(ConstantWave(100, 1), slot, 1);
    EXPECT_EQ(LastErrorCode, 7);
  }
  EXPECT_EQ(IsSoundChannelPlaying(0), 0);  // slot 0 was never played
  // The slot is the channel shifted right by 8: -1 stays -1, 4096 x 256 gives 4096 and INT32_MAX
  // gives 8388607, all outside the table.
  for (int32_t channel : {-1, 4096 * 256, INT32_MIN, INT32_MAX}) {
    ClearLastErrorCode();
    EXPECT_EQ(IsSoundChannelPlaying(channel), 0);
    EXPECT_EQ(LastErrorCode, 7) << channel;
  }
}

TEST_F(SoundCommands, StopOutsideTheTableDoesNothing) {
  Load(ConstantWave(1000, 1), 4095, 2);
  EXPECT_EQ(PlaySoundSlot(4095, 0, 1), 4095 * 256);
  // An arbitrary code that must survive, since stopping a channel outside the table is ignored
  // without an error, unlike asking whether it plays.
  SetLastErrorCode(21);
  StopSoundChannel(-1);
  StopSoundChannel(0x100000);
  StopSoundChannel(INT32_MIN);
  EXPECT_EQ(LastErrorCode, 21);
  EXPECT_EQ(IsSoundChannelPlaying(4095 * 256), 1);
  StopSoundChannel(0xFFFFF);  // buffer 255 of slot 4095: every buffer
  EXPECT_EQ(IsSoundChannelPlaying(4095 * 256), 0);
}

TEST_F(SoundCommands, ABufferNumberTheSlotLacksStopsAllItsBuffers) {
  Load(ConstantWave(1000, 1), 5, 3);
  PlaySoundSlot(5, 0, 1);
  PlaySoundSlot(5, 0, 1);
  PlaySoundSlot(5, 0, 1);
  // Channel 1535 names buffer 255, outside 0..2, so the slot's stop walks all three buffers.
  StopSoundChannel(5 * 256 + 255);
  for (int b = 0; b < 3; ++b) EXPECT_EQ(IsSoundChannelPlaying(5 * 256 + b), 0) << b;
  EXPECT_EQ(SoundDeviceObject->mixer.PlayingCount(), 0);
}

TEST_F(SoundCommands, PlayLeavesTheErrorCodeAlone) {
  Load(ConstantWave(10, 1), 3, 1);
  // A busy slot and an empty one both answer -1 without touching the code, so a caller must test
  // the returned channel to learn that nothing started.
  SetLastErrorCode(9);
  EXPECT_EQ(PlaySoundSlot(3, 0, 1), 768);
  EXPECT_EQ(PlaySoundSlot(3, 0, 1), -1);  // one buffer, still playing
  EXPECT_EQ(PlaySoundSlot(4, 0, 1), -1);  // empty
  EXPECT_EQ(LastErrorCode, 9);
}

TEST_F(SoundCommands, FreeSlotsAreFoundFromTheTop) {
  // A stale code must be cleared by a search that succeeds.
  SetLastErrorCode(3);
  EXPECT_EQ(FindFreeSoundSlot(), 4095);
  EXPECT_EQ(LastErrorCode, 0);
  std::string name = MemoryFile(ConstantWave(4, 1));
  for (int32_t i = 0; i < kSoundSlotCount; ++i) {
    // Slot 17 is left as the one hole, so the search from 4095 downwards has to pass every loaded
    // slot above it.
    if (i == 17) continue;
    LoadSoundSlot(EngineString(name.c_str()), i, 1);
    ASSERT_EQ(LastErrorCode, 0) << i;
  }
  EXPECT_EQ(FindFreeSoundSlot(), 17);
  LoadSoundSlot(EngineString(name.c_str()), 17, 1);
  EXPECT_EQ(FindFreeSoundSlot(), -1);
  EXPECT_EQ(LastErrorCode, 7);
  // A load drops the slot's old sound before it reads the new one. This failed load therefore
  // leaves slot 4000 empty, and the search finds it.
  Load("not a sound", 4000, 1);
  EXPECT_EQ(FindFreeSoundSlot(), 4000);
}

TEST_F(SoundCommands, LoadFailures) {
  Load(ConstantWave(1000, 1), 9, 2);
  ASSERT_EQ(LastErrorCode, 0);
  ASSERT_EQ(SoundSlotTable[9].bufferCount, 2);
  LoadSoundSlot(EngineString("no-such-sound.wav"), 9, 2);
  EXPECT_EQ(LastErrorCode, 3);
  EXPECT_EQ(SoundSlotTable[9].bufferCount, 0);
  EXPECT_EQ(PlaySoundSlot(9, 0, 1), -1);
  Load(ConstantWave(1000, 1), 9, 2);
  EXPECT_EQ(LastErrorCode, 0);
  // Four channels are refused after the header has been read, a later step than the missing file
  // above, yet the slot ends up just as empty.
  Load(PcmWave(4, 22050, 16, std::string(64, 'x')), 9, 1);
  EXPECT_EQ(LastErrorCode, 3);
  EXPECT_EQ(SoundSlotTable[9].bufferCount, 0);
  LoadSoundSlot(EngineString(""), 9, 1);
  EXPECT_EQ(LastErrorCode, 3);
  // The name is longer than the 1024 bytes the load command resolves names into, and must end as
  // an ordinary failed load.
  LoadSoundSlot(EngineString(std::string(2000, 'a').c_str()), 9, 1);
  EXPECT_EQ(LastErrorCode, 3);
  // A slot outside the table leaves every slot as it was.
  Load(ConstantWave(1000, 1), 10, 1);
  Load(ConstantWave(1000, 1), 4096, 1);
  EXPECT_EQ(LastErrorCode, 7);
  EXPECT_EQ(SoundSlotTable[10].bufferCount, 1);
}

// A sound that does not load is named with its loader and the reason, in the log each time
// and once on standard error.
TEST_F(SoundCommands, FailedLoadsNameTheFileAndWhy) {
  // Standard error gets a failure once, so the record of earlier reports is cleared to keep other
  // tests from silencing these.
  ForgetReportedFailures();
  std::string noise;
  // The bytes come from a fixed formula, so the noise is the same on every run.
  for (int i = 0; i < 3000; ++i) noise += char((i * 37 + 11) ^ (i >> 2));
  const std::pair<std::string, const char*> cases[] = {
      {"", "missing or unreadable"},
      {noise, "not a RIFF/WAVE file, or cut short"},
      {PcmWave(4, 22050, 24, std::string(64, 'x')), "its samples are of a kind not played"},
  };
  int n = 0;
  for (const auto& [bytes, reason] : cases) {
    std::string leaf = "bad" + std::to_string(n++) + ".wav";
    std::string name = bytes.empty() ? "no-such-folder/" + leaf : WriteTempFile(leaf, bytes);
    testing::internal::CaptureStderr();
    // The same load fails twice. The single newline checked below, at the very end of the captured
    // text, shows that the second failure added no line.
    LoadSoundSlot(EngineString(name.c_str()), 9, 1);
    LoadSoundSlot(EngineString(name.c_str()), 9, 1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(LastErrorCode, 3);
    std::string cause = "sound: cannot load " + name + ": " + reason;
    // Only the start of the line is compared, because the full reason for an unplayable format
    // goes on to list the accepted ranges.
    EXPECT_EQ(err.rfind("brindle: " + cause, 0), 0u) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
  }
}

TEST_F(SoundCommands, ZeroBuffersLoadsOne) {
  Load(ConstantWave(1000, 1), 2, 0);
  EXPECT_EQ(SoundSlotTable[2].bufferCount, 1);
  // A count of 0 is raised to 1, so the first play gets 2 x 256 = 512 and the second finds the
  // only buffer busy.
  EXPECT_EQ(PlaySoundSlot(2, 0, 1), 512);
  EXPECT_EQ(PlaySoundSlot(2, 0, 1), -1);
}

TEST_F(SoundCommands, DiskFilesWithEitherSeparator) {
  std::string name = WriteTempFile("Shoot.WAV", ConstantWave(100, 300));
  size_t slash = name.rfind('/');
  std::string folder = name.substr(0, slash);
  // The file as written, a backslash before its name and a name in lower case must all reach the
  // same file.
  for (std::string spelled : {name, folder + "\\Shoot.WAV", folder + "/shoot.wav"}) {
    LoadSoundSlot(EngineString(spelled.c_str()), 1, 1);
    EXPECT_EQ(LastErrorCode, 0) << spelled;
    EXPECT_EQ(SoundSlotTable[1].bufferCount, 1) << spelled;
  }
  PlaySoundSlot(1, 0, 1);
  EXPECT_EQ(Render(1)[0], 300);
}

TEST_F(SoundCommands, NoDeviceMeansNoSound) {
  // Release also ends offline mode, so the device counts as closed and even a valid wave fails to
  // load.
  SoundDeviceObject->Release();
  Load(ConstantWave(100, 1), 1, 1);
  EXPECT_EQ(LastErrorCode, 3);
  EXPECT_EQ(PlaySoundSlot(1, 0, 1), -1);
  EXPECT_EQ(FindFreeSoundSlot(), 4095);
}

TEST_F(SoundCommands, StopAllSoundsStopsEverySlot) {
  std::string name = MemoryFile(ConstantWave(1000, 1));
  for (int32_t slot : {0, 77, 4095}) {
    LoadSoundSlot(EngineString(name.c_str()), slot, 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(PlaySoundSlot(slot, 0, 1), slot * 256 + i);
  }
  EXPECT_EQ(SoundDeviceObject->mixer.PlayingCount(), 12);
  StopAllSounds();
  EXPECT_EQ(SoundDeviceObject->mixer.PlayingCount(), 0);
  std::vector<int16_t> out = Render(10);
  for (int16_t s : out) EXPECT_EQ(s, 0);
}

// An archive of packed entries: data, directory {u8 length, name, i32 position, i32 size},
// then "sbX" and the directory's position.
std::string BuildArchive(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string data, directory;
  for (const auto& [name, bytes] : entries) {
    ArchiveCodec codec;
    int32_t n = codec.Encode(reinterpret_cast<const uint8_t*>(bytes.data()), int32_t(bytes.size()));
    EXPECT_GT(n, 0);
    // The entry's position is the data size before its bytes are appended, so this line must come
    // before the append.
    directory += char(name.size()) + name + Le32(uint32_t(data.size())) + Le32(uint32_t(n));
    data.append(reinterpret_cast<const char*>(codec.output->bytes.get()), size_t(n));
  }
  // A zero byte stands where the next name length would be. The size of the data is also the
  // directory's position, as the directory follows directly.
  return data + directory + '\0' + "sbX" + Le32(uint32_t(data.size()));
}

TEST_F(SoundCommands, SoundsFromTheMediaArchive) {
  std::string archive = WriteTempFile("media.sbx", BuildArchive({{"shoot.wav", ConstantWave(500, 700)},
                                                                 {"Hit.WAV", ConstantWave(500, -300)}}));
  std::string folder = archive.substr(0, archive.rfind('/'));
  WriteTempFile("loose.wav", ConstantWave(500, 900));
  DataArchive = CreateArchiveHandle();
  MountArchive(DataArchive, archive.c_str());
  LoadSoundSlot(EngineString("Media\\SHOOT.wav"), 3, 2);
  EXPECT_EQ(LastErrorCode, 0);
  // The next lookup releases the unpacked entry: the slot keeps its own samples.
  LoadSoundSlot(EngineString((folder + "/hit.wav").c_str()), 4, 1);
  EXPECT_EQ(LastErrorCode, 0);
  LoadSoundSlot(EngineString((folder + "/loose.wav").c_str()), 5, 1);
  EXPECT_EQ(LastErrorCode, 0);
  LoadSoundSlot(EngineString("missing.wav"), 6, 1);
  EXPECT_EQ(LastErrorCode, 3);
  // Opposite pans keep the two sounds apart: the left sample is slot 3 alone and the right one
  // slot 4 alone.
  PlaySoundSlot(3, -1, 1);
  PlaySoundSlot(4, 1, 1);
  std::vector<int16_t> out = Render(1);
  EXPECT_EQ(out[0], 700);
  EXPECT_EQ(out[1], -300);
  StopAllSounds();
  PlaySoundSlot(5, 0, 1);
  EXPECT_EQ(Render(1)[0], 900);
  DestroyArchiveHandle(DataArchive);
  // The archive is a global that the fixture does not reset, so it is cleared here for the tests
  // that follow.
  DataArchive = nullptr;
}

}  // namespace
