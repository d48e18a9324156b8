#include "devices/sound_mixer.h"

#include <cmath>

namespace {

constexpr int32_t kSilentAttenuation = -10000;
constexpr int32_t kChunkFrames = 256;
// Every buffer of every slot could play at once; the list never grows in the audio thread.
constexpr size_t kPlayingReserve = 4096 * 4;

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace

float AttenuationGain(int32_t attenuation) {
  if (attenuation <= kSilentAttenuation) return 0.0f;
  return float(std::pow(10.0, double(attenuation) / 2000.0));
}

int32_t VolumeAttenuation(int32_t volume) {
  if (volume <= 0) return kSilentAttenuation;
  return int32_t(std::trunc(2000.0 * std::log10(double(volume) / 100.0)));
}

SoundMixer::SoundMixer() { playing.reserve(kPlayingReserve); }

void SoundMixer::UpdateGains(MixerVoice* voice) {
  // A positive pan attenuates the left side, a negative one the right.
  int32_t left = voice->attenuation - (voice->pan > 0 ? voice->pan : 0);
  int32_t right = voice->attenuation - (voice->pan < 0 ? -voice->pan : 0);
  voice->gainLeft = AttenuationGain(left);
  voice->gainRight = AttenuationGain(right);
}

MixerVoice* SoundMixer::CreateVoice(std::shared_ptr<const SampleBlock> block) {
  MixerVoice* voice = new MixerVoice;
  voice->block = std::move(block);
  return voice;
}

MixerVoice* SoundMixer::DuplicateVoice(const MixerVoice* voice) {
  std::shared_ptr<const SampleBlock> block;
  {
    std::lock_guard<std::mutex> guard(lock);
    block = voice->block;
  }
  return CreateVoice(std::move(block));
}

void SoundMixer::ReplaceBlock(MixerVoice* voice, std::shared_ptr<const SampleBlock> block) {
  {
    std::lock_guard<std::mutex> guard(lock);
    voice->block.swap(block);
    int32_t frames = voice->block ? voice->block->frames : 0;
    if (voice->position >= frames) voice->position = 0;
  }
  // block now holds the old samples, freed here outside the lock.
}

void SoundMixer::RemovePlaying(MixerVoice* voice) {
  int32_t i = voice->playingIndex;
  if (i < 0) return;
  MixerVoice* last = playing.back();
  playing[size_t(i)] = last;
  last->playingIndex = i;
  playing.pop_back();
  voice->playingIndex = -1;
}

void SoundMixer::DestroyVoice(MixerVoice* voice) {
  if (!voice) return;
  {
    std::lock_guard<std::mutex> guard(lock);
    RemovePlaying(voice);
    voice->playing = false;
  }
  // The samples may be freed here, outside the lock and never on the audio thread.
  delete voice;
}

void SoundMixer::Start(MixerVoice* voice, int32_t attenuation, int32_t pan, bool looping) {
  std::lock_guard<std::mutex> guard(lock);
  voice->attenuation = Clamp(attenuation, kSilentAttenuation, 0);
  voice->pan = Clamp(pan, -10000, 10000);
  UpdateGains(voice);
  voice->looping = looping;
  voice->playing = true;
  if (voice->playingIndex < 0) {
    voice->playingIndex = int32_t(playing.size());
    playing.push_back(voice);
  }
}

void SoundMixer::Stop(MixerVoice* voice) {
  std::lock_guard<std::mutex> guard(lock);
  RemovePlaying(voice);
  voice->playing = false;
  voice->position = 0;
}

void SoundMixer::SetAttenuation(MixerVoice* voice, int32_t attenuation) {
  std::lock_guard<std::mutex> guard(lock);
  voice->attenuation = Clamp(attenuation, kSilentAttenuation, 0);
  UpdateGains(voice);
}

bool SoundMixer::IsPlaying(const MixerVoice* voice) {
  std::lock_guard<std::mutex> guard(lock);
  return voice->playing;
}

int32_t SoundMixer::PlayingCount() {
  std::lock_guard<std::mutex> guard(lock);
  return int32_t(playing.size());
}

void SoundMixer::Mix(int16_t* out, int32_t frames) {
  std::lock_guard<std::mutex> guard(lock);
  float sum[kChunkFrames * 2];
  while (frames > 0) {
    int32_t n = frames < kChunkFrames ? frames : kChunkFrames;
    for (int32_t i = 0; i < n * 2; ++i) sum[i] = 0.0f;
    for (size_t v = 0; v < playing.size();) {
      MixerVoice* voice = playing[v];
      const SampleBlock* block = voice->block.get();
      int32_t total = block ? block->frames : 0;
      float gl = voice->gainLeft;
      float gr = voice->gainRight;
      int32_t done = 0;
      while (done < n && voice->playing) {
        if (voice->position >= total) {
          if (voice->looping && total > 0) {
            voice->position = 0;
          } else {
            voice->playing = false;
            voice->position = 0;
            break;
          }
        }
        int32_t take = total - voice->position;
        if (take > n - done) take = n - done;
        const int16_t* src = block->samples.get() + size_t(voice->position) * 2;
        float* dst = sum + done * 2;
        for (int32_t i = 0; i < take; ++i) {
          dst[2 * i] += float(src[2 * i]) * gl;
          dst[2 * i + 1] += float(src[2 * i + 1]) * gr;
        }
        voice->position += take;
        done += take;
      }
      // A buffer whose last frame has just played reads as stopped at once.
      if (voice->playing && !voice->looping && voice->position >= total) {
        voice->playing = false;
        voice->position = 0;
      }
      if (!voice->playing) {
        RemovePlaying(voice);  // the last voice moves into place v
      } else {
        ++v;
      }
    }
    for (int32_t i = 0; i < n * 2; ++i) {
      float s = sum[i];
      if (s > 32767.0f) s = 32767.0f;
      if (s < -32768.0f) s = -32768.0f;
      out[i] = int16_t(std::lrint(s));
    }
    out += n * 2;
    frames -= n;
  }
}

void SoundMixer::Render(void* user, int16_t* out, int32_t frames) {
  static_cast<SoundMixer*>(user)->Mix(out, frames);
}
