// The engine's own mixer: every playing buffer of the sound slots and every playing stream
// adds into the output block. It runs on the audio thread (or in a caller's offline render); the main thread
// changes voices only through these calls, all under one lock.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

// Samples in the output format, 16-bit stereo interleaved at 22050 Hz. One per load,
// shared by the buffers of a slot; never written once a voice holds it.
struct SampleBlock {
  std::unique_ptr<int16_t[]> samples;
  int32_t frames = 0;
};

// One sound buffer. Fields are the mixer's: read and write them only through it.
struct MixerVoice {
  std::shared_ptr<const SampleBlock> block;
  int32_t position = 0;  // next frame to play
  int32_t attenuation = 0;  // hundredths of a decibel, -10000..0
  int32_t pan = 0;          // -10000 (left) .. 10000 (right)
  float gainLeft = 1;
  float gainRight = 1;
  bool playing = false;
  bool looping = false;
  int32_t playingIndex = -1;  // place in the mixer's list of playing voices
};

// A streamed voice: a ring of frames that a producer thread keeps filled (music, the sound
// of a video) and the mixer drains. Fields are the mixer's: use them only through it.
struct MixerStream {
  std::unique_ptr<int16_t[]> ring;  // capacity stereo frames
  int32_t capacity = 0;
  int32_t readIndex = 0;  // oldest queued frame
  int32_t queued = 0;
  // Bumped by every flush: a producer writing for an older generation is turned away.
  uint32_t generation = 0;
  bool sourceEnded = false;  // the producer has written the last frame of this generation
  bool playing = false;
  bool paused = false;
  float gain = 1;
  int64_t framesPlayed = 0;  // since the last flush
  int32_t playingIndex = -1;
};

struct MixerStreamStatus {
  int32_t queued = 0;
  int32_t capacity = 0;
  uint32_t generation = 0;
  bool sourceEnded = false;
  bool playing = false;
  bool paused = false;
  float gain = 0;
  int64_t framesPlayed = 0;
};

// 10^(hundredths of a dB / 2000); silence at -10000 and below.
float AttenuationGain(int32_t attenuation);
// Attenuation of a 0..100 volume: -10000 for 0 or less, else trunc(2000 log10(v / 100)).
int32_t VolumeAttenuation(int32_t volume);

class SoundMixer {
 public:
  SoundMixer();
  SoundMixer(const SoundMixer&) = delete;
  SoundMixer& operator=(const SoundMixer&) = delete;

  MixerVoice* CreateVoice(std::shared_ptr<const SampleBlock> block);
  // A second voice on the same samples, stopped at position 0 with full volume.
  MixerVoice* DuplicateVoice(const MixerVoice* voice);
  // Gives the voice new samples (null: silence); a position past their end rewinds.
  void ReplaceBlock(MixerVoice* voice, std::shared_ptr<const SampleBlock> block);
  // Stops the voice and frees it; the samples go with their last voice.
  void DestroyVoice(MixerVoice* voice);
  // Starts from the current position with the given volume and pan (clamped to their ranges).
  void Start(MixerVoice* voice, int32_t attenuation, int32_t pan, bool looping);
  // Stops and rewinds to the first frame.
  void Stop(MixerVoice* voice);
  // Volume alone; the pan stays.
  void SetAttenuation(MixerVoice* voice, int32_t attenuation);
  bool IsPlaying(const MixerVoice* voice);
  int32_t PlayingCount();

  // Streams: made stopped and empty with room for capacityFrames frames.
  MixerStream* CreateStream(int32_t capacityFrames);
  void DestroyStream(MixerStream* stream);
  // Empties the ring and starts a new generation, whose number is returned.
  uint32_t FlushStream(MixerStream* stream);
  // Queues up to n frames for that generation: the frames taken, 0 when the ring is full,
  // -1 when the generation is no longer current.
  int32_t WriteStream(MixerStream* stream, uint32_t generation, const int16_t* frames, int32_t n);
  // The producer has no more frames for that generation.
  void EndStream(MixerStream* stream, uint32_t generation);
  void SetStreamPlaying(MixerStream* stream, bool playing);
  // A paused stream keeps its frames and its place.
  void SetStreamPaused(MixerStream* stream, bool paused);
  void SetStreamGain(MixerStream* stream, float gain);
  MixerStreamStatus QueryStream(MixerStream* stream);

  // Adds every playing voice into `frames` stereo frames of out (overwritten): voices add
  // in float, the sum is rounded and clamped to 16 bits. A voice that reaches the end of
  // its samples stops there and rewinds; a looping one starts over.
  void Mix(int16_t* out, int32_t frames);
  // The render function of the sound output: user is the mixer.
  static void Render(void* user, int16_t* out, int32_t frames);

 private:
  void RemovePlaying(MixerVoice* voice);  // lock held
  static void UpdateGains(MixerVoice* voice);
  void RemovePlayingStream(MixerStream* stream);  // lock held
  void MixStreams(float* sum, int32_t n);        // lock held

  std::mutex lock;
  std::vector<MixerVoice*> playing;
  std::vector<MixerStream*> playingStreams;
};
