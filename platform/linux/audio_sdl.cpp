// The sound output over SDL's audio device: the exact format is asked for and no change
// allowed, so SDL converts whatever the hardware wants behind the callback.
#include <SDL.h>

#include <string>

#include "platform/audio.h"

namespace platform {

struct AudioOutput {
  SDL_AudioDeviceID device = 0;
  AudioRenderFunction render = nullptr;
  void* user = nullptr;
  AudioOutputFormat format;
};

namespace {

void AudioCallback(void* user, Uint8* stream, int length) {
  AudioOutput* output = static_cast<AudioOutput*>(user);
  output->render(output->user, reinterpret_cast<int16_t*>(stream), int32_t(length / 4));
}

// The library's reason for the last failed open: the user's line about a silent program
// names it.
std::string& OpenFailure() {
  static auto* text = new std::string;
  return *text;
}

void NoteOpenFailure(const char* step) {
  const char* why = SDL_GetError();
  OpenFailure() = step;
  if (why && *why) OpenFailure() += std::string(": ") + why;
}

}  // namespace

const char* LastAudioOutputFailure() { return OpenFailure().c_str(); }

AudioOutput* OpenAudioOutput(AudioRenderFunction render, void* user) {
  OpenFailure().clear();
  if (!render) return nullptr;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    NoteOpenFailure("the audio system cannot start");
    return nullptr;
  }
  AudioOutput* output = new AudioOutput;
  output->render = render;
  output->user = user;
  SDL_AudioSpec want;
  SDL_zero(want);
  want.freq = kAudioRate;
  want.format = AUDIO_S16SYS;
  want.channels = uint8_t(kAudioChannels);
  want.samples = 512;
  want.callback = AudioCallback;
  want.userdata = output;
  SDL_AudioSpec got;
  SDL_zero(got);
  output->device = SDL_OpenAudioDevice(nullptr, 0, &want, &got, 0);
  if (output->device == 0) {
    NoteOpenFailure("no output device opens");
    delete output;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return nullptr;
  }
  output->format.rate = got.freq;
  output->format.channels = got.channels;
  output->format.bits = int32_t(SDL_AUDIO_BITSIZE(got.format));
  output->format.framesPerBlock = got.samples;
  const char* driver = SDL_GetCurrentAudioDriver();
  output->format.driver = driver ? driver : "";
  SDL_PauseAudioDevice(output->device, 0);
  return output;
}

void CloseAudioOutput(AudioOutput* output) {
  if (!output) return;
  // Closing waits for the callback to return; after it nothing renders any more.
  SDL_CloseAudioDevice(output->device);
  delete output;
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

AudioOutputFormat QueryAudioOutput(const AudioOutput* output) {
  return output ? output->format : AudioOutputFormat{};
}

}  // namespace platform
