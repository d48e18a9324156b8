// The sound commands over the table of sound slots. A channel is slot x 256 + buffer.
#pragma once
#include <cstdint>

#include "../runtime/engine_string.h"

using SoundChannel = int32_t;

// The highest slot without a sound, or -1 (code 7) when all are loaded.
int32_t FindFreeSoundSlot();
// Code 0, 3 (missing or unloadable file, no device) or 7 (slot outside the table).
void LoadSoundSlot(const EngineString& name, int32_t slot, int32_t buffers);
// pan -1..1, volume 0..1; the channel playing, or -1 when nothing could play (code 7 for a
// slot outside the table).
SoundChannel PlaySoundSlot(int32_t slot, double pan, double volume);
int32_t IsSoundChannelPlaying(SoundChannel channel);
void StopSoundChannel(SoundChannel channel);
void StopAllSounds();
