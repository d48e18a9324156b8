// The sound output: one device playing 16-bit stereo at 22050 Hz, filled by a render
// function that runs on the device's own thread.
#pragma once
#include <cstdint>

namespace platform {

constexpr int32_t kAudioRate = 22050;
constexpr int32_t kAudioChannels = 2;

// Writes `frames` interleaved left/right frames. Runs on the audio thread: it must not
// block for long and must guard what it shares with the main thread.
using AudioRenderFunction = void (*)(void* user, int16_t* out, int32_t frames);

struct AudioOutput;

struct AudioOutputFormat {
  int32_t rate = 0;
  int32_t channels = 0;
  int32_t bits = 0;
  int32_t framesPerBlock = 0;  // frames per call of the render function
  const char* driver = "";
};

// Opens the default output device and starts it; null when there is none. The
// environment's SDL_AUDIODRIVER picks the driver (tests use "disk").
AudioOutput* OpenAudioOutput(AudioRenderFunction render, void* user);
// Why the last OpenAudioOutput gave null, in the audio library's words; empty after one
// that succeeded.
const char* LastAudioOutputFailure();
// Stops the device, waiting for a render under way to end, and frees it.
void CloseAudioOutput(AudioOutput* output);
AudioOutputFormat QueryAudioOutput(const AudioOutput* output);

}  // namespace platform
