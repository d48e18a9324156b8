// One decoded audio file playing through the mixer as a streamed voice. A decoder thread
// keeps the stream's ring (about a second) filled; the main thread only starts, pauses,
// restarts and stops it.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "sound_mixer.h"

namespace platform {
struct MediaDecoder;
}

constexpr int32_t kMusicRingFrames = 22050;

class MusicStream {
 public:
  // The file's audio as a stopped stream of the mixer; null when the file has no audio
  // that can be decoded.
  static MusicStream* Open(SoundMixer* mixer, const char* fileName);
  ~MusicStream();
  MusicStream(const MusicStream&) = delete;
  MusicStream& operator=(const MusicStream&) = delete;

  // The container's duration; 0 when it does not say.
  int64_t DurationMs() const { return durationMs; }
  // Plays from the first frame, dropping whatever was queued.
  void Restart();
  void SetPaused(bool paused);
  void SetGain(float gain);
  // The source has ended and its last frame has been mixed.
  bool Ended();
  // Frames mixed since the last restart.
  int64_t FramesPlayed();
  // Waits until the ring holds at least `frames` frames or the source has ended; false
  // when that did not happen within the time-out.
  bool WaitBuffered(int32_t frames, int32_t timeoutMs);

 private:
  MusicStream() = default;
  void Run();

  SoundMixer* mixer = nullptr;
  MixerStream* stream = nullptr;
  platform::MediaDecoder* decoder = nullptr;
  int64_t durationMs = 0;

  std::thread thread;
  std::mutex control;  // guards the requests below
  std::condition_variable wake;
  bool stopRequested = false;
  bool rewindRequested = false;
  uint32_t requestedGeneration = 0;
};
