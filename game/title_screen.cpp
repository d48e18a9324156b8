/*
 * Draws the title screen and runs its loop until digit 1 starts a game. Each pass reads the keys
 * first, changes GameState or SoundOn, and then redraws everything, so a change shows in the same
 * frame. HeldKey1 and HeldKey5 are shared variables that turn a held key into a single press and
 * keep their values between visits.
 */
#include "game/title_screen.h"

#include "game/game_commands.h"
#include "game/game_state.h"
#include "game/pause_game_over.h"
#include "runtime/math_functions.h"

namespace {

void Print(const char* text, double x, double y) { Cmd().PrintText(EngineString(text), x, y, 0); }

void DrawRightAligned(const EngineString& text, double right, double y) {
  // Relies on 16 pixels per character: "10000" against 304 starts at 224.
  Cmd().PrintText(text, right - 16 * text.length, y, 0);
}

}  // namespace

// A fan on the blank sprite over the "[5] SOUND" text, shown while the sound is off.
void DrawSoundOffBox() {
  GameCommands& cmd = Cmd();
  cmd.SetAlphaMode(-0.5);
  cmd.BeginPolygon(kBlankSprite, 0);
  const int32_t shade = RgbColour(64, 64, 128);
  cmd.AddPolygonVertex(496, 432, 1, 1, shade);
  cmd.AddPolygonVertex(496, 448, 1, 1, shade);
  cmd.AddPolygonVertex(640, 448, 1, 1, shade);
  cmd.AddPolygonVertex(640, 432, 1, 1, shade);
  cmd.EndPolygon();
  // Blending goes back to 0, or the texts printed next would be drawn with it.
  cmd.SetAlphaMode(0);
}

void DrawTitleScreen() {
  GameCommands& cmd = Cmd();
  cmd.BeginPolygon(kBlankSprite, 0);
  cmd.AddPolygonVertex(0, 0, 1, 1, kBlack);
  cmd.AddPolygonVertex(0, 480, 1, 1, kBlack);
  cmd.AddPolygonVertex(640, 480, 1, 1, kBlack);
  cmd.AddPolygonVertex(640, 0, 1, 1, kBlack);
  cmd.EndPolygon();
  TitleRow = 7;
  Print("MELLOWFIN", 248, 0);
  Print("7QX #11", 264, 16);
  Print("QUARNELIX", 248, 64);
  Print("HISCORE(LOCAL)", 16, TitleRow * 16);
  Print("HISCORE(GLOBAL)", 336, TitleRow * 16);
  for (int32_t i = 0; i < 10; ++i) {
    // Slot 0 lands at 288 and slot 9 at 144, so the last slot is the top row.
    double y = (TitleRow - i) * 16 + 176;
    cmd.PrintText(At(LocalNames, i), 16, y, 0);
    DrawRightAligned(EngineString::FromDouble(At(LocalScores, i)), 304, y);
    cmd.PrintText(At(GlobalNames, i), 336, y, 0);
    DrawRightAligned(EngineString::FromDouble(At(GlobalScores, i)), 624, y);
  }
  Print("SHOOT RED/YELLOW, AVOID BLUE,", 96, 352);
  Print("COLLECT GREEN", 216, 368);
  Print("[W]/[A]/[S]/[D] UP/LEFT/DOWN/RIGHT", 48, 400);
  Print("[SPACE] SHOOT", 216, 416);
  Print("[1] START", 248, 448);
  Print("[5] SOUND", 496, 432);
  // Must come after the SOUND text, which the box is meant to cover.
  if (SoundOn == 0) DrawSoundOffBox();
  Print("[0] PAUSE", 496, 448);
  Print("[ESC] QUIT ", 464, 464);
}

void TitleScreen() {
  GameCommands& cmd = Cmd();
  cmd.SetPointerVisible(1);
  while (GameState == 0) {
    if (cmd.KeyState(kKeyDigit1)) {
      // Counts only if the key was up in an earlier pass, so a key still down from giving up a
      // game starts nothing.
      if (HeldKey1 == 0) GameState = 1;
      HeldKey1 = 1;
    } else {
      HeldKey1 = 0;
    }
    if (cmd.KeyState(kKeyDigit5)) {
      if (HeldKey5 == 0) {
        if (SoundOn != 0) {
          SoundOn = 0;
          SilenceSoundAndMusic(0);
        } else {
          // Only the flag changes; music waits for a game to start.
          SoundOn = 1;
        }
      }
      HeldKey5 = 1;
    } else {
      HeldKey5 = 0;
    }
    DrawTitleScreen();
    cmd.ShowScreen();
  }
  while (cmd.KeyState(kKeyDigit1)) cmd.ShowScreen();
  // Reached once digit 1 is up, since play reads the same key as giving up.
  cmd.SetPointerVisible(0);
}
