// Music and video. Music plays through the sound device's mixer as a streamed voice while
// the game draws; looping is the engine's: ServiceMusicLoop, called by the frame end and the
// waits, restarts a piece when its restart time has come. A video blocks until it ends or a
// key or mouse button ends it. Main thread only.
#pragma once
#include <cstdint>

#include "../runtime/engine_string.h"

class MusicStream;

struct MusicPlayerState {
  MusicStream* musicStream = nullptr;  // null: no music
  double musicVolume = -1;             // last volume set, 0..1; -1 unset
  // Loop restart time in ms of the music clock: 0 no loop; positive due then; negative
  // paused (its absolute value is the due time as it stood when the pause began).
  double restartTime = 0;
  double pauseInstant = 0;  // music clock when the loop was paused
  EngineString musicFileName;
};
extern MusicPlayerState MusicState;

// The clock of the music loop: ElapsedMilliseconds unless a test puts its own here.
using MusicClockFunction = double (*)();
extern MusicClockFunction MusicClock;

// Pieces shorter than this loop as if they were this long.
constexpr double kMinimumMusicLength = 500;

// loop non-zero loops. Code 0, or 3 when the name cannot be resolved (the old music is
// stopped either way). A file that is not playable audio plays nothing, without a code.
void PlayMusic(const EngineString& name, int32_t loop);
int32_t StopMusic();
void RestartMusic();
// 0..1; the gain is clamp(volume x 1000, 0, 1000) / 1000.
void SetMusicVolume(double volume);
int32_t IsMusicPlaying();
void SetMusicPaused(int32_t pause);
void ServiceMusicLoop();

// 0 after playing, 3 when the name cannot be resolved or the file holds no playable video.
int32_t PlayVideo(const EngineString& name, int32_t loop);
int32_t PlayVideoLooped(const EngineString& name);
int32_t PlayVideoOnce(const EngineString& name);
