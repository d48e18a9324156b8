/*
 * Mixes playing voices and streams into 16-bit stereo, in chunks of up to 256 frames: Mix clears a
 * float buffer, adds the voices, lets MixStreams add the streams, then clamps and rounds the sum
 * into the output. Voices and streams sit in two unordered lists, and each item stores its own
 * place there, so that it can be removed without a search. Start and SetStreamPlaying put items on
 * the lists; Mix itself takes off voices that run out. The two create calls take no lock because a
 * new object is on no list yet, while the private helpers rely on the caller holding it.
 */
#include "devices/sound_mixer.h"

#include <cmath>
#include <cstring>

namespace {

constexpr int32_t kSilentAttenuation = -10000;
constexpr int32_t kChunkFrames = 256;
// Every buffer of every slot could play at once; the list never grows in the audio thread.
constexpr size_t kPlayingReserve = 4096 * 4;

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace

float AttenuationGain(int32_t attenuation) {
  if (attenuation <= kSilentAttenuation) return 0.0f;
  // Every -2000 divides the amplitude by ten: -2000 gives 0.1 and -4000 gives 0.01.
  return float(std::pow(10.0, double(attenuation) / 2000.0));
}

int32_t VolumeAttenuation(int32_t volume) {
  if (volume <= 0) return kSilentAttenuation;
  // Volume 50 gives 2000 x log10(0.5) = -602.06, cut to -602. A volume above 100 comes out
  // positive here; Start and SetAttenuation clamp it to 0.
  return int32_t(std::trunc(2000.0 * std::log10(double(volume) / 100.0)));
}

SoundMixer::SoundMixer() {
  playing.reserve(kPlayingReserve);
  playingStreams.reserve(16);
}

void SoundMixer::UpdateGains(MixerVoice* voice) {
  // A positive pan attenuates the left side, a negative one the right.
  int32_t left = voice->attenuation - (voice->pan > 0 ? voice->pan : 0);
  // Pan only ever lowers one side. With attenuation -2000 and pan -2000 the left stays at -2000
  // (gain 0.1) and the right drops to -4000 (gain 0.01). A sum below -10000 needs no clamp, since
  // AttenuationGain returns 0 for it.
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
    // The pointer is copied under the lock because ReplaceBlock may swap it; the copy then keeps
    // the samples alive while the new voice is built.
    block = voice->block;
  }
  return CreateVoice(std::move(block));
}

void SoundMixer::ReplaceBlock(MixerVoice* voice, std::shared_ptr<const SampleBlock> block) {
  {
    std::lock_guard<std::mutex> guard(lock);
    voice->block.swap(block);
    int32_t frames = voice->block ? voice->block->frames : 0;
    // Mix takes a position at or past the end as finished, so without this a playing one-shot
    // voice given shorter samples would stop unheard. With it, the voice goes on from frame 0 of
    // the new block.
    if (voice->position >= frames) voice->position = 0;
  }
  // block now holds the old samples, freed here outside the lock.
}

void SoundMixer::RemovePlaying(MixerVoice* voice) {
  int32_t i = voice->playingIndex;
  if (i < 0) return;
  MixerVoice* last = playing.back();
  // The last voice fills the gap, so removal takes constant time but changes the order of the
  // list.
  playing[size_t(i)] = last;
  last->playingIndex = i;
  playing.pop_back();
  // This has to come last: when the voice is itself the last entry, the line above has just given
  // it index i again.
  voice->playingIndex = -1;
}

void SoundMixer::DestroyVoice(MixerVoice* voice) {
  if (!voice) return;
  {
    std::lock_guard<std::mutex> guard(lock);
    // Mix follows the raw pointers in the list, so the voice must be off it before the delete
    // below.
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
  // A voice that is already listed only takes the new settings and plays on from its position.
  // Adding it again would mix it twice and break its stored index.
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
  // Held for the whole call, so a change from another thread lands between two calls of Mix, not
  // between two chunks.
  std::lock_guard<std::mutex> guard(lock);
  float sum[kChunkFrames * 2];
  while (frames > 0) {
    int32_t n = frames < kChunkFrames ? frames : kChunkFrames;
    for (int32_t i = 0; i < n * 2; ++i) sum[i] = 0.0f;
    // v advances only when the voice stays, because a removal puts another voice, not yet mixed,
    // in the same place.
    for (size_t v = 0; v < playing.size();) {
      MixerVoice* voice = playing[v];
      const SampleBlock* block = voice->block.get();
      int32_t total = block ? block->frames : 0;
      float gl = voice->gainLeft;
      float gr = voice->gainRight;
      int32_t done = 0;
      // One chunk may need several passes over a short loop: a 100-frame block fills 256 frames as
      // 100 + 100 + 56.
      while (done < n && voice->playing) {
        if (voice->position >= total) {
          // An empty or null block stops even when looping; otherwise this loop would take 0
          // frames forever.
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
    MixStreams(sum, n);
    for (int32_t i = 0; i < n * 2; ++i) {
      float s = sum[i];
      // The clamp comes before the conversion, since a sum such as 33000 doesn't fit in 16 bits.
      if (s > 32767.0f) s = 32767.0f;
      if (s < -32768.0f) s = -32768.0f;
      out[i] = int16_t(std::lrint(s));
    }
    out += n * 2;
    frames -= n;
  }
}

MixerStream* SoundMixer::CreateStream(int32_t capacityFrames) {
  if (capacityFrames < 1) capacityFrames = 1;
  MixerStream* stream = new MixerStream;
  stream->ring.reset(new int16_t[size_t(capacityFrames) * 2]);
  stream->capacity = capacityFrames;
  return stream;
}

void SoundMixer::RemovePlayingStream(MixerStream* stream) {
  int32_t i = stream->playingIndex;
  if (i < 0) return;
  MixerStream* last = playingStreams.back();
  playingStreams[size_t(i)] = last;
  last->playingIndex = i;
  playingStreams.pop_back();
  stream->playingIndex = -1;
}

void SoundMixer::DestroyStream(MixerStream* stream) {
  if (!stream) return;
  {
    std::lock_guard<std::mutex> guard(lock);
    RemovePlayingStream(stream);
    stream->playing = false;
  }
  delete stream;
}

uint32_t SoundMixer::FlushStream(MixerStream* stream) {
  std::lock_guard<std::mutex> guard(lock);
  stream->readIndex = 0;
  stream->queued = 0;
  stream->sourceEnded = false;
  stream->framesPlayed = 0;
  // The new number is set under the same lock as the reset, so a producer still holding the old
  // one gets -1 from its next write and can't put stale frames in the emptied ring. The playing
  // and paused flags stay as they were.
  return ++stream->generation;
}

int32_t SoundMixer::WriteStream(MixerStream* stream, uint32_t generation, const int16_t* frames, int32_t n) {
  std::lock_guard<std::mutex> guard(lock);
  if (generation != stream->generation) return -1;
  int32_t room = stream->capacity - stream->queued;
  // Only what fits is taken; the producer has to offer the remaining frames again later.
  if (n > room) n = room;
  if (n <= 0) return 0;
  int32_t at = stream->readIndex + stream->queued;
  // One subtraction is enough: readIndex is below capacity and queued is at most capacity, so the
  // sum is below twice the capacity.
  if (at >= stream->capacity) at -= stream->capacity;
  // At most two pieces: up to the end of the ring, then from its start.
  int32_t first = stream->capacity - at < n ? stream->capacity - at : n;
  // A stereo frame is 4 bytes. With capacity 10, readIndex 7 and 2 queued, writing 4 frames starts
  // at 9: one frame goes there and three go to the start of the ring.
  memcpy(stream->ring.get() + size_t(at) * 2, frames, size_t(first) * 4);
  if (n > first) memcpy(stream->ring.get(), frames + size_t(first) * 2, size_t(n - first) * 4);
  stream->queued += n;
  return n;
}

void SoundMixer::EndStream(MixerStream* stream, uint32_t generation) {
  std::lock_guard<std::mutex> guard(lock);
  // An end reported for a flushed generation is ignored, so it can't mark the new one as finished.
  if (generation == stream->generation) stream->sourceEnded = true;
}

void SoundMixer::SetStreamPlaying(MixerStream* stream, bool on) {
  std::lock_guard<std::mutex> guard(lock);
  stream->playing = on;
  if (on && stream->playingIndex < 0) {
    stream->playingIndex = int32_t(playingStreams.size());
    playingStreams.push_back(stream);
  } else if (!on) {
    // Leaving the list keeps the queued frames and the read place, so switching on again resumes
    // there.
    RemovePlayingStream(stream);
  }
}

void SoundMixer::SetStreamPaused(MixerStream* stream, bool paused) {
  std::lock_guard<std::mutex> guard(lock);
  stream->paused = paused;
}

void SoundMixer::SetStreamGain(MixerStream* stream, float gain) {
  std::lock_guard<std::mutex> guard(lock);
  stream->gain = gain;
}

MixerStreamStatus SoundMixer::QueryStream(MixerStream* stream) {
  // All fields are copied under one lock, so they describe the same moment.
  std::lock_guard<std::mutex> guard(lock);
  MixerStreamStatus s;
  s.queued = stream->queued;
  s.capacity = stream->capacity;
  s.generation = stream->generation;
  s.sourceEnded = stream->sourceEnded;
  s.playing = stream->playing;
  s.paused = stream->paused;
  s.gain = stream->gain;
  s.framesPlayed = stream->framesPlayed;
  return s;
}

void SoundMixer::MixStreams(float* sum, int32_t n) {
  for (MixerStream* stream : playingStreams) {
    if (stream->paused) continue;
    // A ring that runs dry plays silence until the producer catches up.
    int32_t take = stream->queued < n ? stream->queued : n;
    float g = stream->gain;
    for (int32_t i = 0; i < take; ++i) {
      const int16_t* src = stream->ring.get() + size_t(stream->readIndex) * 2;
      sum[2 * i] += float(src[0]) * g;
      sum[2 * i + 1] += float(src[1]) * g;
      if (++stream->readIndex == stream->capacity) stream->readIndex = 0;
    }
    stream->queued -= take;
    // Counts frames taken from the ring, not the silence of a dry spell. A dry stream stays on the
    // list, even after its source has ended, until it is switched off.
    stream->framesPlayed += take;
  }
}

void SoundMixer::Render(void* user, int16_t* out, int32_t frames) {
  static_cast<SoundMixer*>(user)->Mix(out, frames);
}
