// What the engine asks of the program that runs on it.
#include <brindle/system/game_hooks.h>
#include <brindle/system/program_objects.h>

// Supplies the engine with fixed, minimal answers: a 640 by 480 project, hooks that do nothing,
// and build texts that stay the same whenever and wherever it is built.
void ApplyProjectSettings() {
  ProjectSettings.width = 640;
  ProjectSettings.height = 480;
  ProjectSettings.frameRate = 60;
  ProjectCaption().AssignCString("package consumer");
}
int GameMainProgram() { return 0; }
void ProgramStartHook() {}
void ProgramEndHook() {}
// A namespace-scope const array has internal linkage unless an extern declaration precedes it; its
// one null pair names no function.
const CallByNameEntry CallByNameTable[] = {{nullptr, nullptr}};
EngineString BuildDateTimeString() { return EngineString("Jan 01 2000-00:00:00"); }
EngineString BuildHostIdString() { return EngineString(" 0000000"); }
EngineString ProjectVersionString() { return EngineString("000.000"); }
