#include "devices/sound_device.h"

int32_t SoundDevice::Init(PlatformWindow*) { return 0; }
void SoundDevice::SetWindow(PlatformWindow*) {}
void SoundDevice::Release() { device = nullptr; }
SoundSlot::~SoundSlot() = default;
