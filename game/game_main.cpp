// Quarnelix: the project settings, the build texts and the game's entry points.
#include "frame/game_hooks.h"
#include "frame/program.h"

void ApplyProjectSettings() {
  ProjectSettings.width = 640;
  ProjectSettings.height = 480;
  ProjectSettings.fullscreen = 0;
  ProjectSettings.debugMode = 0;
  ProjectSettings.exclusiveMouse = 0;
  ProjectSettings.samples = 0;
  ProjectSettings.frameRate = 60;
  ProjectCaption().AssignCString("K9TR42_Quarnelix");
}

int GameMainProgram() {
  EndProgram();
  return 0;
}

void ProgramStartHook() {}
void ProgramEndHook() {}

const CallByNameEntry CallByNameTable[] = {{nullptr, nullptr}};

EngineString BuildDateTimeString() { return ConcatStrings(ConcatCStrings("Mar 28 2012", "-"), EngineString("01:53:21")); }
EngineString BuildHostIdString() { return EngineString(" 5a3c91e"); }
EngineString ProjectVersionString() { return EngineString("000.001"); }
