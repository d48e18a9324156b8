// The program entry points for unit tests: a program that does nothing.
#include "system/game_hooks.h"
#include "system/program_objects.h"

// Goes up by one at each ProgramEndHook call, so a test can check that the hook ran.
int TestProgramEndHookCalls = 0;

void ApplyProjectSettings() {
  ProjectSettings.width = 640;
  ProjectSettings.height = 480;
  ProjectSettings.frameRate = 60;
  ProjectCaption().AssignCString("test");
}
int GameMainProgram() { return 0; }
void ProgramStartHook() {}
void ProgramEndHook() { ++TestProgramEndHookCalls; }
// The only entry holds two null pointers, so the table names no function.
const CallByNameEntry CallByNameTable[] = {{nullptr, nullptr}};
EngineString BuildDateTimeString() { return EngineString("Jan 01 2000-00:00:00"); }
EngineString BuildHostIdString() { return EngineString(" 0000000"); }
EngineString ProjectVersionString() { return EngineString("000.000"); }
