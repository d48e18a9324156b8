#include "system/program_objects.h"

ProjectSettingsRecord ProjectSettings;

int32_t AutoPause = 1;
int32_t EscapeEndsProgram = 1;
int32_t Paused = 0;
double FrameStamp = 0;
double PreviousFrameStamp = 0;
double StartStamp = 0;
int32_t CurrentFont = 0;
int32_t CurrentModule = 0;
int32_t ActivateRequest = 0;
int32_t QuitCallbackDone = 0;
uint8_t EndUnderWay = 0;

namespace {

// The static texts live for the whole process: at-exit handlers of other units may
// still read them.
EngineString& StaticText(EngineString*& slot) {
  if (!slot) slot = new EngineString;
  return *slot;
}
EngineString* CommandLineSlot = nullptr;
EngineString* ProjectCaptionSlot = nullptr;
EngineString* WindowCaptionSlot = nullptr;

}  // namespace

EngineString& CommandLineStatic() { return StaticText(CommandLineSlot); }
EngineString& ProjectCaption() { return StaticText(ProjectCaptionSlot); }
EngineString& WindowCaption() { return StaticText(WindowCaptionSlot); }
