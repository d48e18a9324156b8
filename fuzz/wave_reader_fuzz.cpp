// The WAVE loader over memory blocks, as the engine loads archive entries, checked against
// the file's own header read here on its own: the load succeeds exactly when the header
// walk finds a format the mixer takes; the block then holds the declared sample bytes'
// frames at the output rate (the samples themselves unchanged when the file is at that
// rate); and a short mix of it plays.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "devices/sound_device.h"
#include "system/memory_files.h"

namespace {

void Check(bool ok) {
  if (!ok) abort();
}

constexpr int64_t kOutputRate = 22050;

uint32_t Le(const uint8_t* p, int n) {
  uint32_t v = 0;
  for (int i = n; i-- > 0;) v = v << 8 | p[i];
  return v;
}

struct Declared {
  bool ok = false;
  uint32_t channels = 0, rate = 0, align = 0, bits = 0;
  size_t data = 0;     // offset of the first sample byte
  size_t bytes = 0;    // sample bytes present
  int64_t frames = 0;  // at the output rate
};

// The chunk walk: "RIFF" .. "WAVE", chunks (id, size, content, a pad byte after odd sizes)
// up to "fmt " (16 bytes at least), then up to "data", whose size is cut to what is there.
Declared ReadDeclared(const uint8_t* d, size_t n) {
  Declared w;
  if (n < 12 || memcmp(d, "RIFF", 4) != 0 || memcmp(d + 8, "WAVE", 4) != 0) return w;
  size_t at = 12;
  bool format = false;
  for (;;) {
    if (n - at < 8) return w;
    const uint64_t size = Le(d + at + 4, 4);
    const bool isFormat = memcmp(d + at, "fmt ", 4) == 0;
    const bool isData = memcmp(d + at, "data", 4) == 0;
    at += 8;
    if (!format && isFormat) {
      if (size < 16 || n - at < 16) return w;
      w.channels = Le(d + at + 2, 2) > 1 ? 2 : 1;
      w.rate = Le(d + at + 4, 4);
      w.align = Le(d + at + 12, 2);
      w.bits = Le(d + at + 14, 2);
      format = true;
    } else if (format && isData) {
      w.data = at;
      w.bytes = size < n - at ? size_t(size) : n - at;
      break;
    }
    const uint64_t skip = size + (size & 1);
    if (skip > n - at) return w;
    at += size_t(skip);
  }
  if (w.bits != 8 && w.bits != 16) return w;
  if (w.align != w.channels * w.bits / 8) return w;
  if (w.rate < 100 || w.rate > 200000 || w.bytes < 4) return w;
  const int64_t in = int64_t(w.bytes / w.align);
  w.frames = (in * kOutputRate + w.rate - 1) / w.rate;
  w.ok = true;
  return w;
}

int32_t Sample(const Declared& w, const uint8_t* frame, int side) {
  const uint8_t* s = frame + (w.channels == 2 ? side * (w.bits / 8) : 0);
  return w.bits == 8 ? (int32_t(s[0]) - 128) * 256 : int16_t(Le(s, 2));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // At 100 Hz each source byte becomes 220 output frames: keep inputs short.
  if (size > (1u << 14)) return 0;
  static SoundDevice* device = [] {
    SoundDevice* d = new SoundDevice;
    d->InitOffline();
    return d;
  }();
  const Declared declared = ReadDeclared(data, size);
  auto block = NewMemoryBlock(int32_t(size));
  if (!block) return 0;
  if (size) memcpy(block->bytes.get(), data, size);
  EngineString name = RegisterMemoryFile(block);
  SoundSlot slot;
  int32_t buffers = size ? 1 + data[size - 1] % 4 : 1;
  const bool loaded = slot.Load(device, name.c_str(), buffers);
  Check(loaded == declared.ok);
  if (loaded) {
    const SampleBlock& samples = *slot.buffers[0]->block;
    Check(samples.frames == declared.frames);
    if (declared.rate == kOutputRate) {
      for (int64_t i = 0; i < declared.frames; ++i) {
        const uint8_t* frame = data + declared.data + size_t(i) * declared.align;
        Check(samples.samples[size_t(2 * i)] == Sample(declared, frame, 0));
        Check(samples.samples[size_t(2 * i + 1)] == Sample(declared, frame, 1));
      }
    }
    // Every frame of the block is played once.
    slot.Play(size > 1 ? (data[0] - 128) * 78 : 0, 100, 0);
    int16_t out[1024];
    for (int32_t left = samples.frames; left > 0; left -= 512) device->mixer.Mix(out, 512);
    slot.Stop(-1);
  }
  WithdrawMemoryFile(name.c_str());
  return 0;
}
