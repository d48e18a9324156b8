// Game controllers and their force feedback. Readings come in the engine's joystick terms:
// axes -32768..32768 centred on 0, button bytes 128 while pressed, hats in hundredths of a
// degree clockwise from up, 0xFFFFFFFF when centred.
#pragma once
#include <cstdint>

namespace platform {

constexpr uint32_t kHatCentred = 0xFFFFFFFFu;

struct JoystickReading {
  int32_t axes[8] = {};  // X, Y, Z, rotation X, Y, Z, two sliders
  uint32_t hats[4] = {kHatCentred, kHatCentred, kHatCentred, kHatCentred};
  uint8_t buttons[32] = {};
};

// One opened controller. The input object holds up to ten and never looks behind this, so
// its tests can stand recorded states in for a device.
class Joystick {
 public:
  virtual ~Joystick() = default;
  // False when the device has gone; the reading is then left neutral.
  virtual bool Read(JoystickReading& out) = 0;
  // The name as an engine text (8-bit), cut to fit size - 1 bytes, NUL-terminated.
  virtual void Name(char* out, int32_t size) = 0;
  // A constant force of magnitude 0..10000 toward (dirX, dirY), each -32767..32767, for
  // durationMs, run `iterations` times; a duration of 0 plays nothing. A controller without
  // force feedback rumbles both motors at the magnitude instead; one that has neither
  // ignores it.
  virtual void PlayForce(int32_t magnitude, int32_t dirX, int32_t dirY, uint32_t durationMs,
                         uint32_t iterations) = 0;
};

// Opens the first attached controllers, up to `max`, skipping those that will not open;
// returns how many were put in `out`. The caller deletes them. A gamepad whose layout is
// known reads in the engine's order whatever its own axis numbers: left stick X and Y,
// left trigger Z, right stick rotation X and Y, right trigger rotation Z, the triggers 0
// while released; D-pad as hat 0; buttons A, B, X, Y, shoulders, Back, Start, the sticks.
int32_t OpenJoysticks(Joystick* out[], int32_t max);

// A force magnitude (0..10000) as a haptic level (0..32767) and as a rumble strength
// (0..65535).
int16_t HapticLevel(int32_t magnitude);
uint16_t RumbleStrength(int32_t magnitude);

}  // namespace platform
