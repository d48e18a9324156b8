/*
 * Runs the pause screen's loop and the short step that ends a lost game. ScratchNumber is the
 * pause loop's run flag: the caller sets it to 1, and key 0 or key 1 clears it. Key 1 also sets
 * GameState to 0, which ends the play loop after the return. GameOver acts only in GameState 3 and
 * leaves 0.
 */
#include "game/pause_game_over.h"

#include "game/game_commands.h"
#include "game/game_state.h"
#include "game/name_entry.h"
#include "runtime/math_functions.h"

namespace {

// The pause's waits show no frame; each pass reads the keyboard afresh.
void WaitForReleaseSilently(int32_t key) {
  GameCommands& cmd = Cmd();
  while (cmd.KeyState(key)) cmd.WaitPass();
}

void DrawPauseScreen() {
  GameCommands& cmd = Cmd();
  cmd.BeginPolygon(kBlankSprite, 0);
  cmd.AddPolygonVertex(0, 0, 1, 1, kBlack);
  cmd.AddPolygonVertex(0, 480, 1, 7, kBlack);
  cmd.AddPolygonVertex(640, 480, 7, 7, kBlack);
  cmd.AddPolygonVertex(640, 0, 7, 1, kBlack);
  cmd.EndPolygon();
  cmd.PrintText(EngineString("PAUSE"), 280, 208, 0);
  cmd.PrintText(EngineString("SCORE"), 280, 240, 0);
  // Half of a 16-pixel character per character centres the text: five digits start at x 320 - 40 =
  // 280.
  cmd.PrintText(EngineString::FromDouble(Score), 320 - 8 * NumberTextLength(Score), 256, 0);
  cmd.PrintText(EngineString("[5] SOUND"), 496, 432, 0);
  if (SoundOn == 0) DrawSoundOffBox();
  cmd.PrintText(EngineString("[0] PAUSE"), 496, 448, 0);
  cmd.PrintText(EngineString("[1] QUIT "), 496, 464, 0);
}

}  // namespace

void PauseGame() {
  GameCommands& cmd = Cmd();
  cmd.SetPointerVisible(1);
  while (ScratchNumber == 1) {
    if (cmd.KeyState(kKeyDigit1)) {
      WaitForReleaseSilently(kKeyDigit1);
      GameState = 0;
      ScratchNumber = 0;
    }
    if (cmd.KeyState(kKeyDigit0)) {
      // A key already marked held must be seen up once before it can resume play.
      if (HeldKey0 == 0) {
        ScratchNumber = 0;
        WaitForReleaseSilently(kKeyDigit0);
      }
      HeldKey0 = 1;
    } else {
      HeldKey0 = 0;
    }
    if (cmd.KeyState(kKeyDigit5)) {
      WaitForReleaseSilently(kKeyDigit5);
      if (HeldKey5 == 0) {
        if (SoundOn != 0) {
          SoundOn = 0;
          SilenceSoundAndMusic(1);
        } else {
          SoundOn = 1;
        }
      }
      HeldKey5 = 1;
    } else {
      HeldKey5 = 0;
    }
    DrawPauseScreen();
    cmd.ShowScreen();
  }
  // MainGameFrame silences the music before pausing, so it has to be started again here.
  if (SoundOn == 1) cmd.PlayMusic(EngineString("music.mp3"), 1);
  cmd.SetPointerVisible(0);
}

void GameOver() {
  GameCommands& cmd = Cmd();
  SilenceSoundAndMusic(1);
  while (GameState == 3) {
    // Index 0 is the lowest local place; equalling it is not enough.
    if (Score > At(LocalScores, 0)) NewHiScore();
    GameState = 0;
    cmd.ShowScreen();
  }
}
