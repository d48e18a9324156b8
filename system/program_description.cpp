#include "system/program_description.h"

#include "system/program_objects.h"

// A 640 x 480 window at 60 frames per second, the mouse shared, the caption left as it is.
void ApplyDefaultProjectSettings() {
  ProjectSettings.width = 640;
  ProjectSettings.height = 480;
  ProjectSettings.fullscreen = 0;
  ProjectSettings.debugMode = 0;
  ProjectSettings.exclusiveMouse = 0;
  ProjectSettings.samples = 0;
  ProjectSettings.frameRate = 60;
}

namespace {

void NoHook() {}
const CallByNameEntry NoRoutines[] = {{nullptr, nullptr}};
// Texts of the shape the keys promise, saying nothing.
EngineString DefaultBuildDateTime() { return EngineString("Jan 01 2000-00:00:00"); }
EngineString DefaultBuildHostId() { return EngineString(" 0000000"); }
EngineString DefaultProjectVersion() { return EngineString("000.000"); }

constexpr ProgramDescription WithDefaults(ProgramDescription d) {
  if (!d.applyProjectSettings) d.applyProjectSettings = ApplyDefaultProjectSettings;
  if (!d.programStartHook) d.programStartHook = NoHook;
  if (!d.programEndHook) d.programEndHook = NoHook;
  if (!d.callByNameTable) d.callByNameTable = NoRoutines;
  if (!d.buildDateTimeString) d.buildDateTimeString = DefaultBuildDateTime;
  if (!d.buildHostIdString) d.buildHostIdString = DefaultBuildHostId;
  if (!d.projectVersionString) d.projectVersionString = DefaultProjectVersion;
  return d;
}

// Constant-initialised: in force before any constructor of another unit runs.
constinit ProgramDescription Installed = WithDefaults({});

}  // namespace

void InstallProgramDescription(const ProgramDescription& description) { Installed = WithDefaults(description); }

const ProgramDescription& InstalledProgram() { return Installed; }
