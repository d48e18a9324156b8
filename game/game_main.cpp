// Quarnelix: the project settings, the start-up of the main program, its state loop, the
// table of the game's routines and the description that hands them to the engine.
#include "game/game_main.h"

#include "game/game_commands.h"
#include "game/game_state.h"
#include "game/high_scores.h"
#include "game/name_entry.h"
#include "game/online_scores.h"
#include "game/pause_game_over.h"
#include "game/play_loop.h"
#include "game/title_screen.h"
#include "system/program_objects.h"

void ApplyProjectSettings() {
  // GameStartUp draws the logo to corners written out as 640 and 480, so a new size has to be
  // changed there too.
  ProjectSettings.width = 640;
  ProjectSettings.height = 480;
  ProjectSettings.fullscreen = 0;
  ProjectSettings.debugMode = 0;
  ProjectSettings.exclusiveMouse = 0;
  ProjectSettings.samples = 0;
  // GameStartUp asks for 30 on its own through LimitFrameRate.
  ProjectSettings.frameRate = 60;
  ProjectCaption().AssignCString("K9TR42_Quarnelix");
}

// Both hooks are empty and serve to fill their fields in QuarnelixProgram.
void ProgramStartHook() {}
void ProgramEndHook() {}

void GameStartUp() {
  GameCommands& cmd = Cmd();
  // Comes before the mount and the loads, whose file names are relative.
  cmd.SetCurrentDirectoryPath(EngineString("Media"));
  cmd.MountMediaArchives(EngineString("mellowfin.sbx"), EngineString("mellowfin.sbx"));
  cmd.LimitFrameRate(30);
  cmd.SetClearColour(kNoClearColour);
  cmd.LoadFont(EngineString("font16.png"), kGameFont);
  cmd.LoadSprite(EngineString("mellowfin.png"), kLogoSprite);

  // Sprite coordinates equal screen coordinates at each corner, so the logo covers the 640 by 480
  // screen unscaled.
  cmd.BeginPolygon(kLogoSprite, 0);
  cmd.AddPolygonVertex(0, 0, 0, 0, kWhite);
  cmd.AddPolygonVertex(0, 480, 0, 480, kWhite);
  cmd.AddPolygonVertex(640, 480, 640, 480, kWhite);
  cmd.AddPolygonVertex(640, 0, 640, 0, kWhite);
  cmd.EndPolygon();
  cmd.ShowScreen();

  DimensionHighScoreTables();
  cmd.SelectFont(kGameFont);
  cmd.PrintText(EngineString("CONTACTING HISCORE SERVER"), 120, 448, 0);
  // Shown before the exchange starts, so the message is on screen while the game waits for the
  // server.
  cmd.ShowScreen();

  CheckOnlineHiScore();
  // The defaults go in before the file is read; the other way round they would replace the scores
  // just read.
  SetDefaultLocalTable();
  ReadLocalScoreFile();
  ResubmitAtStartup();
  cmd.ShowScreen();

  cmd.LoadSprite(EngineString("ship.png"), kShipSprite);
  const char* const sounds[5] = {"shoot.wav", "pickup.wav", "hit.wav", "explode.wav", "hurt.wav"};
  // Slots count from 1 and the array from 0: slot 3 gets sounds[2], "hit.wav". Each sound has 4
  // buffers.
  for (int32_t slot = 1; slot <= 5; ++slot) cmd.LoadSoundSlot(EngineString(sounds[slot - 1]), slot, 4);

  DimensionObjectArrays();
  QuitRequested = 0;
  SoundOn = 1;
  // State 0 makes TitleScreen the first routine the loop runs.
  GameState = 0;
  cmd.ShowScreen();
}

// Runs one routine and returns; a GameState outside 0 to 3 runs none.
void RunStateStep() {
  if (GameState == 0)
    TitleScreen();
  else if (GameState == 1)
    InitGame();
  else if (GameState == 2)
    MainGame();
  else if (GameState == 3)
    GameOver();
}

// QuitRequested is looked at only between steps, so a routine has to return before a quit takes
// effect.
int GameMainProgram() {
  GameStartUp();
  while (QuitRequested == 0) RunStateStep();
  return 0;
}

// The names are plain text, so renaming a routine means changing its string by hand as well.
const CallByNameEntry CallByNameTable[] = {
    {CheckOnlineHiScore, "CheckOnlineHiScore"},
    {GameOver, "GameOver"},
    {InitGame, "InitGame"},
    {MainGame, "MainGame"},
    {NewHiScore, "NewHiScore"},
    {PauseGame, "PauseGame"},
    {SaveHiScore, "SaveHiScore"},
    {TitleScreen, "TitleScreen"},
    {nullptr, nullptr},
};

// Designated initializers must keep the order in which ProgramDescription declares its fields.
const ProgramDescription QuarnelixProgram = {
    .gameMainProgram = GameMainProgram,
    .applyProjectSettings = ApplyProjectSettings,
    .programStartHook = ProgramStartHook,
    .programEndHook = ProgramEndHook,
    .callByNameTable = CallByNameTable,
    .buildDateTimeString = BuildDateTimeString,
    .buildHostIdString = BuildHostIdString,
    .projectVersionString = ProjectVersionString,
};
