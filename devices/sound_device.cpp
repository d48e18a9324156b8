/*
 * Opens the audio output that pulls from the device's mixer, and keeps each slot's sound as mixer
 * voices. A load empties the slot, reads the wave header, makes buffer 0, fills it with converted
 * samples and then duplicates it for the remaining buffers. Playing picks one of these buffers and
 * starts it in the mixer. Slots reach the mixer through their device pointer, so the device has to
 * outlive them.
 */
#include "devices/sound_device.h"

#include "platform/audio.h"
#include "system/file_stream.h"

SoundDevice* SoundDeviceObject = nullptr;
SoundSlot* SoundSlotTable = nullptr;

SoundDevice::~SoundDevice() { Release(); }

std::string NoSoundDeviceNotice() {
  std::string why = platform::LastAudioOutputFailure();
  return why.empty() ? std::string(kNoSoundDeviceNotice) : std::string(kNoSoundDeviceNotice) + " (" + why + ")";
}

int32_t SoundDevice::Init(PlatformWindow*) {
  // Closing first lets Init be called again without leaving an earlier output open.
  Release();
  output = platform::OpenAudioOutput(&SoundMixer::Render, &mixer);
  if (!output) return 0;
  QueryCaps();
  return 1;
}

void SoundDevice::SetWindow(PlatformWindow*) {}

void SoundDevice::Release() {
  // After the close no render runs: the mixer may go with this object.
  platform::CloseAudioOutput(output);
  output = nullptr;
  offline = false;
}

bool SoundDevice::QueryCaps() {
  if (!output) return false;
  platform::AudioOutputFormat f = platform::QueryAudioOutput(output);
  caps.rate = f.rate;
  caps.channels = f.channels;
  caps.bits = f.bits;
  caps.framesPerBlock = f.framesPerBlock;
  return true;
}

void SoundDevice::InitOffline() {
  Release();
  offline = true;
  caps.rate = platform::kAudioRate;
  caps.channels = platform::kAudioChannels;
  caps.bits = 16;
  caps.framesPerBlock = 0;
}

SoundSlot::~SoundSlot() { ReleaseBuffers(); }

bool SoundSlot::Load(SoundDevice* d, const char* name, int32_t count) {
  // The old voices belong to the old device, so they are destroyed before the pointer is replaced.
  // This also means a failed load never keeps the previous sound.
  ReleaseBuffers();
  nextBuffer = 0;
  device = d;
  if (count < 1) count = 1;
  if (count > kSoundSlotBuffers) count = kSoundSlotBuffers;
  failure = nullptr;
  if (!Ready()) {
    bufferCount = 0;
    fileName = nullptr;
    failure = "no sound device";
    return false;
  }
  bufferCount = count;
  fileName = name;
  if (!LoadWave()) {
    if (!failure) failure = "cannot be read";
    // Buffer 0 may exist already; it goes with the failed load.
    ReleaseBuffers();
    fileName = nullptr;
    return false;
  }
  // Duplicates are made last, when buffer 0 has its samples, so a failed load has at most one
  // voice to undo.
  for (int32_t i = 1; i < bufferCount; ++i) buffers[i] = device->mixer.DuplicateVoice(buffers[0]);
  fileName = nullptr;  // the caller's text; it need not outlive the load
  return true;
}

bool SoundSlot::LoadWave() {
  FileStream stream;
  if (!fileName || !stream.OpenRead(fileName)) {
    failure = "missing or unreadable";
    return false;
  }
  WaveFormat wave;
  int32_t dataBytes = 0;
  if (!ReadWaveHeader(stream, wave, dataBytes)) {
    failure = "not a RIFF/WAVE file, or cut short";
    return false;
  }
  SoundBufferFormat f = BufferFormatOf(wave);
  if (!CreateBuffer(dataBytes, f.samplesPerSecond, f.bitsPerSample, f.blockAlign, f.channels == 2)) {
    failure = "its samples are of a kind not played (8 or 16 bits, 1 or 2 channels, 100 to 200000 Hz)";
    return false;
  }
  if (!FillBuffer(stream, dataBytes, -1)) {
    failure = "its samples cannot be read or converted";
    return false;
  }
  return true;
}

bool SoundSlot::CreateBuffer(int32_t bytes, int32_t samplesPerSecond, int32_t bitsPerSample, int32_t blockAlign,
                             bool stereo) {
  if (!Ready()) return false;
  if (buffers[0]) {
    device->mixer.DestroyVoice(buffers[0]);
    buffers[0] = nullptr;
  }
  SoundBufferFormat f;
  f.channels = stereo ? 2 : 1;
  f.samplesPerSecond = samplesPerSecond;
  f.bitsPerSample = bitsPerSample;
  f.blockAlign = blockAlign;
  if (ConvertedFrameCount(f, bytes) < 0) {
    // A buffer the device will not make detaches the slot until the next load.
    int32_t count = bufferCount;
    // Releasing needs the device to destroy the voices, so it comes before the pointer is cleared.
    // It also zeroes the count, which is saved and put back around it.
    ReleaseBuffers();
    bufferCount = count;
    device = nullptr;
    return false;
  }
  format = f;
  createdBytes = bytes;
  // The voice starts without samples; FillBuffer supplies them once they are converted.
  buffers[0] = device->mixer.CreateVoice(nullptr);
  return true;
}

bool SoundSlot::FillBuffer(FileStream& stream, int32_t bytes, int32_t offset) {
  if (!Ready() || !buffers[0]) return false;
  if (offset != -1) {
    if (offset < 0 || offset > stream.size) return false;
    stream.Seek(offset, StreamOrigin::Begin);
  }
  // The buffer's size was fixed when it was made: more bytes do not fit.
  if (bytes > createdBytes) return false;
  // The frame count comes from the size the buffer was made with, not from the bytes passed, so a
  // shorter fill does not change the requested length.
  std::shared_ptr<SampleBlock> block =
      ConvertWaveSamples(stream, format, bytes, ConvertedFrameCount(format, createdBytes));
  if (!block) return false;
  device->mixer.ReplaceBlock(buffers[0], std::move(block));
  return true;
}

// Returns the buffer to start and leaves its index in nextBuffer, or null if none may start. An
// idle current buffer is reused without moving on. With three buffers all playing and nextBuffer
// at 2, the index wraps to 0 and that buffer is stopped for the new play.
MixerVoice* SoundSlot::PickBuffer() {
  MixerVoice* b = buffers[nextBuffer];
  if (!b) return nullptr;
  SoundMixer& mixer = device->mixer;
  if (mixer.IsPlaying(b)) {
    // One buffer is never restarted; with more, the oldest play is cut off.
    if (bufferCount <= 1) return nullptr;
    nextBuffer = nextBuffer + 1 >= bufferCount ? 0 : nextBuffer + 1;
    b = buffers[nextBuffer];
    if (!b) return nullptr;
    if (mixer.IsPlaying(b)) mixer.Stop(b);
  }
  return b;
}

int32_t SoundSlot::Play(int32_t pan, int32_t volume, uint32_t flags) {
  if (!Ready() || bufferCount <= 0) return -1;
  MixerVoice* b = PickBuffer();
  if (!b) return -1;
  device->mixer.Start(b, VolumeAttenuation(volume), pan, (flags & kSoundPlayLooping) != 0);
  // PickBuffer has already moved nextBuffer to the chosen voice, so this is the index of the
  // buffer just started.
  return nextBuffer;
}

bool SoundSlot::IsPlaying(int32_t index) {
  // The index is checked before the array is read, as a channel's low byte can be up to 255 while
  // there are four buffers.
  if (index < 0 || index >= bufferCount || !Ready() || !buffers[index]) return false;
  return device->mixer.IsPlaying(buffers[index]);
}

bool SoundSlot::Stop(int32_t index) {
  if (!Ready() || bufferCount <= 0) return false;
  if (index >= 0 && index < bufferCount) {
    if (!buffers[index]) return false;
    device->mixer.Stop(buffers[index]);
    return true;
  }
  // Reached for -1 as well as for indexes past the last buffer, such as 255 on a slot with two.
  for (int32_t i = 0; i < bufferCount; ++i) {
    if (!buffers[i]) return false;
    device->mixer.Stop(buffers[i]);
  }
  return true;
}

void SoundSlot::ReleaseBuffers() {
  // Buffers exist only while the slot holds its device; they are freed whether or not
  // the output is still open, for the mixer keeps them in its list.
  for (MixerVoice*& b : buffers) {
    if (b && device) device->mixer.DestroyVoice(b);
    b = nullptr;
  }
  nextBuffer = 0;
  bufferCount = 0;
}

void SoundSlot::Reset() {
  // Must precede the clearing of the device, without which the voices would be dropped from the
  // slot but not destroyed in the mixer.
  ReleaseBuffers();
  bufferCount = 0;
  nextBuffer = 0;
  fileName = nullptr;
  device = nullptr;
}

// Changes the voices as they are now; the volume is not stored, and the next Play sets its own
// attenuation on the buffer it starts.
void SoundSlot::SetVolume(int32_t volume) {
  if (!Ready()) return;
  int32_t attenuation = VolumeAttenuation(volume);
  for (int32_t i = 0; i < bufferCount; ++i)
    if (buffers[i]) device->mixer.SetAttenuation(buffers[i], attenuation);
}
