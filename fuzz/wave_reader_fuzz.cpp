// The WAVE loader over memory blocks, as the engine loads archive entries: the chunk walk,
// the format checks, the conversion, and a short mix of what was loaded.
#include <cstdint>
#include <cstring>

#include "devices/sound_device.h"
#include "system/memory_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // At 100 Hz each source byte becomes 220 output frames: keep inputs short.
  if (size > (1u << 14)) return 0;
  static SoundDevice* device = [] {
    SoundDevice* d = new SoundDevice;
    d->InitOffline();
    return d;
  }();
  auto block = NewMemoryBlock(int32_t(size));
  if (!block) return 0;
  if (size) memcpy(block->bytes.get(), data, size);
  EngineString name = RegisterMemoryFile(block);
  SoundSlot slot;
  int32_t buffers = size ? 1 + data[size - 1] % 4 : 1;
  if (slot.Load(device, name.c_str(), buffers)) {
    // Every frame of the block is read once.
    slot.Play(size > 1 ? (data[0] - 128) * 78 : 0, 100, 0);
    int16_t out[1024];
    for (int32_t left = slot.buffers[0]->block->frames; left > 0; left -= 512)
      device->mixer.Mix(out, 512);
    slot.Stop(-1);
  }
  WithdrawMemoryFile(name.c_str());
  return 0;
}
