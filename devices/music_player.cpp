#include "devices/music_player.h"

#include "devices/music_stream.h"
#include "devices/sound_device.h"
#include "frame/timers.h"
#include "runtime/error_words.h"
#include "runtime/number_text.h"
#include "system/media_archive.h"
#include "system/program_objects.h"
#include "system/user_notices.h"

MusicPlayerState MusicState;
MusicClockFunction MusicClock = &ElapsedMilliseconds;

namespace {

double PieceLength() {
  double length = MusicState.musicStream ? double(MusicState.musicStream->DurationMs()) : 0;
  return length < kMinimumMusicLength ? kMinimumMusicLength : length;
}

SoundMixer* OutputMixer() {
  return SoundDeviceObject && SoundDeviceObject->IsOpen() ? &SoundDeviceObject->mixer : nullptr;
}

}  // namespace

int32_t StopMusic() {
  MusicState.musicVolume = -1;
  MusicState.restartTime = 0;
  delete MusicState.musicStream;  // stops its decoder and takes its voice out of the mix
  MusicState.musicStream = nullptr;
  return 0;
}

void PlayMusic(const EngineString& name, int32_t loop) {
  SetLastErrorCode(kErrorSuccess);
  StopMusic();
  char resolved[1024];
  if (!ResolveMediaFile(PlaybackArchive, name.c_str(), resolved, false)) {
    SetLastErrorCode(kErrorNoSuchFile);
    ReportAssetFailure("music", name.c_str(), "not found");
    return;
  }
  MusicState.musicFileName.AssignCString(resolved);
  // Without an output device or with a file that is not audio there is no player: the
  // piece is silent and does not loop.
  SoundMixer* mixer = OutputMixer();
  MusicState.musicStream = MusicStream::Open(mixer, MusicState.musicFileName.c_str());
  if (!MusicState.musicStream) {
    if (!mixer)
      ReportUserFailure(NoSoundDeviceNotice());
    else
      ReportAssetFailure("music", name.c_str(), "not a sound file that can be decoded");
    return;
  }
  MusicState.restartTime = loop ? MusicClock() + PieceLength() : 0;
  MusicState.musicStream->Restart();
  SetMusicVolume(1.0);
}

void ServiceMusicLoop() {
  if (!(MusicState.restartTime > 0) || MusicClock() < MusicState.restartTime) return;
  MusicState.restartTime = MusicClock() + PieceLength();
  if (MusicState.musicStream) MusicState.musicStream->Restart();
}

void RestartMusic() {
  if (MusicState.musicStream) MusicState.musicStream->Restart();
}

void SetMusicVolume(double volume) {
  // A NaN never equals the stored value, so it is always applied (and reads as silence).
  if (volume == MusicState.musicVolume) return;
  MusicState.musicVolume = volume;
  if (!MusicState.musicStream) return;
  int32_t level = SaturateToInt32(volume * 1000);
  level = level < 0 ? 0 : level > 1000 ? 1000 : level;
  MusicState.musicStream->SetGain(float(level) / 1000.0f);
}

int32_t IsMusicPlaying() {
  if (!MusicState.musicStream) return 0;
  if (MusicState.restartTime > 0) return 1;
  // A paused piece in the middle still counts as playing.
  return MusicState.musicStream->Ended() ? 0 : 1;
}

void SetMusicPaused(int32_t pause) {
  if (!MusicState.musicStream) return;
  if (pause) {
    if (MusicState.restartTime > 0) {
      MusicState.restartTime = -MusicState.restartTime;
      MusicState.pauseInstant = MusicClock();
    }
    MusicState.musicStream->SetPaused(true);
  } else {
    if (MusicState.restartTime < 0)
      MusicState.restartTime = -MusicState.restartTime + (MusicClock() - MusicState.pauseInstant);
    MusicState.musicStream->SetPaused(false);
  }
}
