// A first program on the engine: a window, a sprite moved with the arrow keys, a sound on
// SPACE and a line of text. ESC ends it: the engine does that inside ShowScreen.
#include <brindle/devices/input_commands.h>
#include <brindle/devices/sound_commands.h>
#include <brindle/frame/colour.h>
#include <brindle/frame/commands_2d.h>
#include <brindle/frame/frame_end.h>
#include <brindle/program/program.h>

#include <algorithm>

namespace {

constexpr int32_t kShipSprite = 1;
constexpr int32_t kShootSound = 1;

// Runs before anything else of the engine; what it leaves unwritten keeps its default
// (windowed, no multisampling, the mouse shared).
void Settings() {
  ProjectSettings.width = 640;
  ProjectSettings.height = 480;
  ProjectSettings.frameRate = 60;
  ProjectCaption().AssignCString("First program");
}

int FirstProgram() {
  // Media names are relative to the executable's folder, whatever folder it was started from.
  LoadSprite(EngineString("media/ship.png"), kShipSprite);
  LoadSoundSlot(EngineString("media/shoot.wav"), kShootSound, 4);
  SetClearColour(RgbColour(20, 40, 90));
  const EngineString help("Arrows move the ship, SPACE fires, ESC ends");

  int32_t x = 288, y = 208;
  bool spaceWasDown = false;
  for (;;) {
    // The keys as the last ShowScreen read them.
    x += 4 * (KeyState(kKeyRightArrow) - KeyState(kKeyLeftArrow));
    y += 4 * (KeyState(kKeyDownArrow) - KeyState(kKeyUpArrow));
    x = std::clamp(x, 0, 640 - 64);
    y = std::clamp(y, 0, 480 - 64);
    // On the press only: a held key would start the sound again every frame.
    const bool spaceDown = KeyState(kKeySpace) != 0;
    if (spaceDown && !spaceWasDown) PlaySoundSlot(kShootSound, 0.0, 1.0);
    spaceWasDown = spaceDown;

    DrawSprite(kShipSprite, x, y);
    PrintText(help, 16, 16, 0);
    // Shows the frame, waits for the next one and reads the keys; ESC ends the program here.
    ShowScreen();
  }
}

const ProgramDescription kFirstProgram = {.gameMainProgram = FirstProgram, .applyProjectSettings = Settings};

}  // namespace

int main(int argc, char** argv) { return ProgramEntry(kFirstProgram, 1, argc, argv); }
