// The sound output device and the sound slots: each slot holds one loaded sound as up to
// four buffers over the same samples, so that a sound can overlap itself four times.
#pragma once
#include <cstdint>
#include <string>

#include "sound_mixer.h"
#include "wave_file.h"

struct PlatformWindow;
struct FileStream;
namespace platform {
struct AudioOutput;
}

// Play flag: the buffer starts over at its end until it is stopped.
constexpr uint32_t kSoundPlayLooping = 1;
constexpr int32_t kSoundSlotBuffers = 4;

// What the user is told, once, when sounds or music cannot play for want of a device.
constexpr const char* kNoSoundDeviceNotice = "sound: no sound device, the program runs silent";
// That notice with the audio library's reason for the failed open, when it gave one.
std::string NoSoundDeviceNotice();

struct SoundDevice {
  // The open output device; null until Init succeeds and after Release.
  platform::AudioOutput* output = nullptr;
  // The format the device was opened with, filled at the end of Init.
  struct Caps {
    int32_t rate = 0;
    int32_t channels = 0;
    int32_t bits = 0;
    int32_t framesPerBlock = 0;
  } caps;
  // Set by InitOffline: voices are accepted but mixed only by the caller.
  bool offline = false;
  SoundMixer mixer;

  SoundDevice() = default;
  SoundDevice(const SoundDevice&) = delete;
  SoundDevice& operator=(const SoundDevice&) = delete;
  ~SoundDevice();

  // 1 when the output device plays, 0 when there is none (the program runs silent).
  int32_t Init(PlatformWindow* window);
  // The output does not belong to a window: nothing to rebind.
  void SetWindow(PlatformWindow* window);
  void Release();
  bool QueryCaps();
  // The device without an output: tests and offline renders call mixer.Mix themselves.
  void InitOffline();
  bool IsOpen() const { return output != nullptr || offline; }
};

struct SoundSlot {
  int32_t bufferCount = 0;  // 0 = empty slot
  int32_t nextBuffer = 0;   // the buffer last chosen to play
  const char* fileName = nullptr;  // the source while Load runs
  SoundDevice* device = nullptr;   // owner of the buffers
  MixerVoice* buffers[kSoundSlotBuffers] = {};
  // Format of buffer 0 as CreateBuffer made it, for FillBuffer.
  SoundBufferFormat format;
  // Why the last load failed, for the user; null after a load that succeeded.
  const char* failure = nullptr;

  SoundSlot() = default;
  SoundSlot(const SoundSlot&) = delete;
  SoundSlot& operator=(const SoundSlot&) = delete;
  ~SoundSlot();

  // buffers is clamped to 1..4.
  bool Load(SoundDevice* device, const char* name, int32_t buffers);
  bool LoadWave();
  // pan -10000..10000, volume 0..100; the index of the buffer started, or -1.
  int32_t Play(int32_t pan, int32_t volume, uint32_t flags);
  MixerVoice* PickBuffer();
  bool IsPlaying(int32_t index);
  // Any index outside the slot's buffers stops them all.
  bool Stop(int32_t index);
  void ReleaseBuffers();
  void Reset();
  // Buffer 0 for `bytes` source bytes of PCM; false (and the slot detached from its device)
  // for a format or size that is refused.
  bool CreateBuffer(int32_t bytes, int32_t samplesPerSecond, int32_t bitsPerSample, int32_t blockAlign,
                    bool stereo);
  // Fills buffer 0 from the stream: offset -1 reads at the current position.
  bool FillBuffer(FileStream& stream, int32_t bytes, int32_t offset);
  void SetVolume(int32_t volume);

 private:
  bool Ready() const { return device && device->IsOpen(); }
  int32_t createdBytes = 0;
};

// The engine's sound device and its table of slots, made and destroyed by the program's
// life; the slots go from the last to the first.
constexpr int kSoundSlotCount = 4096;
extern SoundDevice* SoundDeviceObject;
extern SoundSlot* SoundSlotTable;
