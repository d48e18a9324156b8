// The program's shared objects and the state words that the frame end, the waits and the
// commands share. Every layer reaches them from here; the program's life above creates and
// destroys the objects.
#pragma once
#include <cstdint>

#include "runtime/engine_string.h"

class OpenGLLumivane;
class Lumivane3D;
struct NetSession;
struct InputDevices;
struct SoundDevice;
struct SoundSlot;
struct ArchiveHandle;
struct PlatformWindow;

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

extern OpenGLLumivane* ScreenObject;
extern Lumivane3D* Renderer3D;
extern NetSession* SessionObject;
extern InputDevices* InputObject;
extern SoundDevice* SoundDeviceObject;
extern SoundSlot* SoundSlotTable;
extern ArchiveHandle* PlaybackArchive;
extern ArchiveHandle* DataArchive;
extern PlatformWindow* MainWindow;

constexpr int kSoundSlotCount = 4096;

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
