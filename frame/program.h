// The life of the process: entry, start-up, shutdown and END, with the state words that
// the frame end, the waits and the commands share.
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

// show mode: 0 starts hidden. argc/argv build the command line text.
int ProgramEntry(int showMode, int argc, char** argv);
int ProgramInitOnly();
int AppInit(int showMode, const char* caption);
void ShutdownEngine();
// END: shuts down and ends the process with code 0. Returns only while an END is under way.
void EndProgram();
// The fatal path: END's steps, "exit", then code 1.
void EndProgramFatal();
void SetEscapeEndsProgram(double value);
void DebugBreakpoint(int32_t value);
void SetSourcePosition(int32_t module, int32_t line);
PlatformWindow* MainWindowHandle();
void OpenDebugConsole();
void SetCommandLineText(const char* text);
EngineString GetCommandLineText();
EngineString& CommandLineStatic();
EngineString& ProjectCaption();
EngineString& WindowCaption();
// The command line as Windows would hold it: arguments joined, quoted where needed.
EngineString JoinCommandLine(int argc, char** argv);
// The executable's folder with '/' separators.
EngineString ExecutableFolderText();
