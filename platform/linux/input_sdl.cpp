// Game controllers over SDL's joystick and haptic interfaces.
#include "platform/input.h"

#include <SDL.h>

#include <cstring>
#include <string>

#include "platform/text_encoding.h"

namespace platform {
namespace {

// SDL's -32768..32767 onto -32768..32768, so that a full deflection either way reads the
// same magnitude.
int32_t AxisFromDevice(Sint16 v) {
  if (v <= 0) return v;
  return int32_t((int64_t(v) * 32768 + 16383) / 32767);
}

uint32_t HatFromDevice(Uint8 bits) {
  switch (bits) {
    case SDL_HAT_UP: return 0;
    case SDL_HAT_RIGHTUP: return 4500;
    case SDL_HAT_RIGHT: return 9000;
    case SDL_HAT_RIGHTDOWN: return 13500;
    case SDL_HAT_DOWN: return 18000;
    case SDL_HAT_LEFTDOWN: return 22500;
    case SDL_HAT_LEFT: return 27000;
    case SDL_HAT_LEFTUP: return 31500;
    default: return kHatCentred;
  }
}

class SdlJoystick final : public Joystick {
 public:
  explicit SdlJoystick(SDL_Joystick* j) : joystick_(j) {
    SDL_InitSubSystem(SDL_INIT_JOYSTICK);
    // The name twice, as the controller's own name and as its product's.
    const char* n = SDL_JoystickName(j);
    std::string both = std::string(n ? n : "") + ", " + (n ? n : "");
    Utf8ToLatin1(both.c_str(), reinterpret_cast<unsigned char*>(name_), int(sizeof name_) - 1);
    if (SDL_JoystickIsHaptic(j) == 1 && SDL_InitSubSystem(SDL_INIT_HAPTIC) == 0) {
      haptic_ = SDL_HapticOpenFromJoystick(j);
      if (!haptic_) SDL_QuitSubSystem(SDL_INIT_HAPTIC);
    }
  }

  ~SdlJoystick() override {
    if (haptic_) {
      SDL_HapticClose(haptic_);  // frees its effect with it
      SDL_QuitSubSystem(SDL_INIT_HAPTIC);
    }
    SDL_JoystickClose(joystick_);
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
  }

  bool Read(JoystickReading& out) override {
    out = JoystickReading();
    SDL_JoystickUpdate();
    if (!SDL_JoystickGetAttached(joystick_)) return false;
    int axes = SDL_JoystickNumAxes(joystick_);
    for (int i = 0; i < 8 && i < axes; ++i) out.axes[i] = AxisFromDevice(SDL_JoystickGetAxis(joystick_, i));
    int buttons = SDL_JoystickNumButtons(joystick_);
    for (int i = 0; i < 32 && i < buttons; ++i) out.buttons[i] = SDL_JoystickGetButton(joystick_, i) ? 128 : 0;
    int hats = SDL_JoystickNumHats(joystick_);
    for (int i = 0; i < 4 && i < hats; ++i) out.hats[i] = HatFromDevice(SDL_JoystickGetHat(joystick_, i));
    return true;
  }

  void Name(char* out, int32_t size) override {
    if (size <= 0) return;
    size_t n = strnlen(name_, size_t(size - 1));
    memcpy(out, name_, n);
    out[n] = 0;
  }

  void PlayForce(int32_t magnitude, int32_t dirX, int32_t dirY, uint32_t durationMs, uint32_t iterations) override {
    if (haptic_ && (SDL_HapticQuery(haptic_) & SDL_HAPTIC_CONSTANT)) {
      SDL_HapticEffect e;
      memset(&e, 0, sizeof e);
      e.type = SDL_HAPTIC_CONSTANT;
      e.constant.type = SDL_HAPTIC_CONSTANT;
      e.constant.direction.type = SDL_HAPTIC_CARTESIAN;
      e.constant.direction.dir[0] = dirX;
      e.constant.direction.dir[1] = dirY;
      e.constant.length = durationMs;
      e.constant.level = HapticLevel(magnitude);
      // One effect per device, changed and started again: a new one per call would pile up.
      SDL_HapticStopAll(haptic_);
      if (effect_ >= 0 && SDL_HapticUpdateEffect(haptic_, effect_, &e) != 0) {
        SDL_HapticDestroyEffect(haptic_, effect_);
        effect_ = -1;
      }
      if (effect_ < 0) effect_ = SDL_HapticNewEffect(haptic_, &e);
      if (effect_ >= 0) SDL_HapticRunEffect(haptic_, effect_, iterations);
      return;
    }
    Uint16 s = RumbleStrength(magnitude);
    SDL_JoystickRumble(joystick_, s, s, durationMs);
  }

 private:
  SDL_Joystick* joystick_;
  SDL_Haptic* haptic_ = nullptr;
  int effect_ = -1;
  char name_[522] = {};
};

}  // namespace

int32_t OpenJoysticks(Joystick* out[], int32_t max) {
  if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) return 0;
  int32_t count = 0;
  int n = SDL_NumJoysticks();
  for (int i = 0; i < n && count < max; ++i) {
    SDL_Joystick* j = SDL_JoystickOpen(i);
    if (j) out[count++] = new SdlJoystick(j);
  }
  SDL_QuitSubSystem(SDL_INIT_JOYSTICK);  // each device keeps its own hold on the subsystem
  return count;
}

int16_t HapticLevel(int32_t magnitude) {
  if (magnitude < 0) magnitude = 0;
  if (magnitude > 10000) magnitude = 10000;
  return int16_t(magnitude * 32767 / 10000);
}

uint16_t RumbleStrength(int32_t magnitude) {
  if (magnitude < 0) magnitude = 0;
  if (magnitude > 10000) magnitude = 10000;
  return uint16_t(magnitude * 65535 / 10000);
}

}  // namespace platform
