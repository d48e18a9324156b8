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

// A game controller SDL knows reads through its mapping, in the engine's axis order: left
// stick on X and Y, right stick on the rotation axes X and Y, the left trigger on Z and the
// right one on rotation Z (each 0 while released), buttons as a DirectInput gamepad numbers
// them, the D-pad as hat 0. Any other device reads by index.
constexpr SDL_GameControllerButton kPadButtons[] = {
    SDL_CONTROLLER_BUTTON_A,          SDL_CONTROLLER_BUTTON_B,         SDL_CONTROLLER_BUTTON_X,
    SDL_CONTROLLER_BUTTON_Y,          SDL_CONTROLLER_BUTTON_LEFTSHOULDER, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER,
    SDL_CONTROLLER_BUTTON_BACK,       SDL_CONTROLLER_BUTTON_START,     SDL_CONTROLLER_BUTTON_LEFTSTICK,
    SDL_CONTROLLER_BUTTON_RIGHTSTICK, SDL_CONTROLLER_BUTTON_GUIDE,     SDL_CONTROLLER_BUTTON_MISC1,
    SDL_CONTROLLER_BUTTON_PADDLE1,    SDL_CONTROLLER_BUTTON_PADDLE2,   SDL_CONTROLLER_BUTTON_PADDLE3,
    SDL_CONTROLLER_BUTTON_PADDLE4,    SDL_CONTROLLER_BUTTON_TOUCHPAD};
constexpr SDL_GameControllerAxis kPadAxes[6] = {
    SDL_CONTROLLER_AXIS_LEFTX,  SDL_CONTROLLER_AXIS_LEFTY,  SDL_CONTROLLER_AXIS_TRIGGERLEFT,
    SDL_CONTROLLER_AXIS_RIGHTX, SDL_CONTROLLER_AXIS_RIGHTY, SDL_CONTROLLER_AXIS_TRIGGERRIGHT};

class SdlJoystick final : public Joystick {
 public:
  // controller may be null: the device then reads by index.
  SdlJoystick(SDL_Joystick* j, SDL_GameController* controller)
      : joystick_(j), controller_(controller), subsystem_(controller ? SDL_INIT_GAMECONTROLLER : SDL_INIT_JOYSTICK) {
    SDL_InitSubSystem(subsystem_);
    // The name twice, as the controller's own name and as its product's.
    const char* n = SDL_JoystickName(j);
    std::string both = std::string(n ? n : "") + ", " + (n ? n : "");
    Utf8ToCp1252(both.c_str(), reinterpret_cast<unsigned char*>(name_), int(sizeof name_) - 1);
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
    if (controller_)
      SDL_GameControllerClose(controller_);  // closes its joystick
    else
      SDL_JoystickClose(joystick_);
    SDL_QuitSubSystem(subsystem_);
  }

  bool Read(JoystickReading& out) override {
    out = JoystickReading();
    SDL_JoystickUpdate();
    if (!SDL_JoystickGetAttached(joystick_)) return false;
    if (controller_) {
      ReadMapped(out);
      return true;
    }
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
    // SDL takes a length of 0 as "until told otherwise".
    if (durationMs == 0) return;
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
  void ReadMapped(JoystickReading& out) {
    for (int i = 0; i < 6; ++i) out.axes[i] = AxisFromDevice(SDL_GameControllerGetAxis(controller_, kPadAxes[i]));
    for (size_t i = 0; i < sizeof kPadButtons / sizeof kPadButtons[0]; ++i)
      out.buttons[i] = SDL_GameControllerGetButton(controller_, kPadButtons[i]) ? 128 : 0;
    Uint8 hat = 0;
    if (SDL_GameControllerGetButton(controller_, SDL_CONTROLLER_BUTTON_DPAD_UP)) hat |= SDL_HAT_UP;
    if (SDL_GameControllerGetButton(controller_, SDL_CONTROLLER_BUTTON_DPAD_RIGHT)) hat |= SDL_HAT_RIGHT;
    if (SDL_GameControllerGetButton(controller_, SDL_CONTROLLER_BUTTON_DPAD_DOWN)) hat |= SDL_HAT_DOWN;
    if (SDL_GameControllerGetButton(controller_, SDL_CONTROLLER_BUTTON_DPAD_LEFT)) hat |= SDL_HAT_LEFT;
    out.hats[0] = HatFromDevice(hat);  // up and down at once is no direction
  }

  SDL_Joystick* joystick_;
  SDL_GameController* controller_;
  Uint32 subsystem_;
  SDL_Haptic* haptic_ = nullptr;
  int effect_ = -1;
  char name_[522] = {};
};

}  // namespace

int32_t OpenJoysticks(Joystick* out[], int32_t max) {
  if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) return 0;
  int32_t count = 0;
  int n = SDL_NumJoysticks();
  for (int i = 0; i < n && count < max; ++i) {
    SDL_GameController* c = SDL_IsGameController(i) ? SDL_GameControllerOpen(i) : nullptr;
    SDL_Joystick* j = c ? SDL_GameControllerGetJoystick(c) : SDL_JoystickOpen(i);
    if (j) out[count++] = new SdlJoystick(j, c);
  }
  SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);  // each device keeps its own hold on the subsystem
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
