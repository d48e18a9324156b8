// The program's start-up settings, the state words that the frame end, the waits and the
// commands share, and the static texts. Every layer reaches them from here. The engine's
// objects live with their types (frame/screen_object.h, devices/, net/, render3d/,
// system/media_archive.h).
#pragma once
#include <cstdint>

#include "../runtime/engine_string.h"

struct ProjectSettingsRecord {
  int32_t width = 0;
  int32_t height = 0;
  int32_t fullscreen = 0;
  int32_t debugMode = 0;
  int32_t exclusiveMouse = 0;
  int32_t samples = 0;
  int32_t frameRate = 0;
};
extern ProjectSettingsRecord ProjectSettings;

extern int32_t AutoPause;
extern int32_t EscapeEndsProgram;
extern int32_t Paused;
extern double FrameStamp;
extern double PreviousFrameStamp;
extern double StartStamp;
extern int32_t CurrentFont;
extern int32_t CurrentModule;
extern int32_t ActivateRequest;
extern int32_t QuitCallbackDone;
extern uint8_t EndUnderWay;

EngineString& CommandLineStatic();
EngineString& ProjectCaption();
EngineString& WindowCaption();
