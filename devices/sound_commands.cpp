#include "devices/sound_commands.h"

#include <cmath>

#include "devices/sound_device.h"
#include "runtime/error_words.h"
#include "system/media_archive.h"
#include "system/program_objects.h"
#include "system/user_notices.h"

namespace {

// Slot numbers compare unsigned, so negative ones are outside too.
bool SlotInTable(int32_t slot) { return uint32_t(slot) < uint32_t(kSoundSlotCount); }

// pan clamped to -1..1 (NaN reads as 1), times 10000, toward zero.
int32_t PanHundredths(double pan) {
  double p = pan < 1 ? pan : 1;
  p = -1 > p ? -1 : p;
  return int32_t(std::trunc(p * 10000));
}

// volume x 100 at most 100 (NaN reads as 100), toward zero, at least 0.
int32_t VolumePercent(double volume) {
  double v = volume * 100;
  v = v < 100 ? v : 100;
  double t = std::trunc(v);
  return t < 0 ? 0 : int32_t(t);
}

}  // namespace

int32_t FindFreeSoundSlot() {
  ClearLastErrorCode();
  if (!SoundSlotTable) ReportEngineNotRunning("FindFreeSoundSlot");
  if (SoundSlotTable) {
    for (int32_t i = kSoundSlotCount - 1; i >= 0; --i)
      if (SoundSlotTable[i].bufferCount <= 0) return i;
  }
  SetLastErrorCode(kErrorOutOfMemory);
  return -1;
}

void LoadSoundSlot(const EngineString& name, int32_t slot, int32_t buffers) {
  ClearLastErrorCode();
  if (!SlotInTable(slot)) {
    SetLastErrorCode(kErrorOutOfMemory);
    return;
  }
  if (!SoundSlotTable) {
    ReportEngineNotRunning("LoadSoundSlot");
    SetLastErrorCode(kErrorNoSuchFile);  // nothing was loaded
    return;
  }
  // Unresolved, the buffer still holds the name as passed, which is then tried.
  char resolved[1024];
  ResolveMediaFile(DataArchive, name.data, resolved, true);
  // The samples are copied during the load; the memory file may go afterwards.
  if (!SoundSlotTable[slot].Load(SoundDeviceObject, resolved, buffers)) {
    SetLastErrorCode(kErrorNoSuchFile);
    // Without a device no file is at fault: the user hears of the device once.
    if (!SoundDeviceObject || !SoundDeviceObject->IsOpen())
      ReportUserFailure(NoSoundDeviceNotice());
    else
      ReportAssetFailure("sound", name.data, SoundSlotTable[slot].failure);
  }
}

SoundChannel PlaySoundSlot(int32_t slot, double pan, double volume) {
  if (!SlotInTable(slot)) {
    SetLastErrorCode(kErrorOutOfMemory);
    return -1;
  }
  if (!SoundSlotTable) {
    ReportEngineNotRunning("PlaySoundSlot");
    return -1;
  }
  // Sounds started by the commands never loop.
  int32_t buffer = SoundSlotTable[slot].Play(PanHundredths(pan), VolumePercent(volume), 0);
  if (buffer < 0) return -1;
  return slot * 256 + buffer;
}

int32_t IsSoundChannelPlaying(SoundChannel channel) {
  int32_t slot = channel >> 8;
  if (!SlotInTable(slot)) {
    SetLastErrorCode(kErrorOutOfMemory);
    return 0;
  }
  if (!SoundSlotTable) {
    ReportEngineNotRunning("IsSoundChannelPlaying");
    return 0;
  }
  return SoundSlotTable[slot].IsPlaying(channel & 255) ? 1 : 0;
}

void StopSoundChannel(SoundChannel channel) {
  if (channel < 0 || channel > 0xFFFFF || !SoundSlotTable) return;
  SoundSlotTable[channel >> 8].Stop(channel & 255);
}

void StopAllSounds() {
  if (!SoundSlotTable) return;
  for (int32_t i = 0; i < kSoundSlotCount; ++i) SoundSlotTable[i].Stop(-1);
}
