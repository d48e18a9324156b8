// The sound output device and the table of sound slots.
#pragma once
#include <cstdint>

struct PlatformWindow;

struct SoundDevice {
  void* device = nullptr;
  int32_t Init(PlatformWindow* window);
  void SetWindow(PlatformWindow* window);
  void Release();
};

struct SoundSlot {
  int32_t count = 0;
  int32_t cursor = 0;
  ~SoundSlot();
};
