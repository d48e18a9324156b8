#include "program/program.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "devices/input_commands.h"
#include "devices/input_devices.h"
#include "devices/input_waits.h"
#include "devices/music_player.h"
#include "devices/sound_device.h"
#include "frame/call_by_name.h"
#include "frame/colour.h"
#include "frame/commands_2d.h"
#include "frame/drawing_layer.h"
#include "frame/frame_end.h"
#include "frame/screen_object.h"
#include "frame/timers.h"
#include "net/net_session.h"
#include "platform/endings.h"
#include "platform/files.h"
#include "platform/settings.h"
#include "platform/system.h"
#include "platform/window.h"
#include "render3d/commands_3d.h"
#include "render3d/renderer3d.h"
#include "runtime/error_words.h"
#include "runtime/number_text.h"
#include "runtime/program_calls.h"
#include "runtime/random_numbers.h"
#include "system/dll_binding.h"
#include "system/engine_log.h"
#include "system/file_channels.h"
#include "system/media_archive.h"
#include "system/user_notices.h"

namespace {

void LogLine(const char* text) { AppendErrorLog(text); }

// The first default font file that resolves replaces the built-in font 0; a file that does
// not load leaves the built-in one.
void LoadDefaultFont() {
  static const char* const kNames[] = {"Media/smalfont.png", "Media/smalfont.bmp", "smalfont.png", "smalfont.bmp"};
  char resolved[1024];
  for (const char* name : kNames) {
    if (!ResolveMediaFile(DataArchive, name, resolved, true)) continue;
    LoadFont(EngineString(resolved), 0);
    return;
  }
}

void MakeExecutableFolderCurrent() {
  EngineString folder = ExecutableFolderText();
  platform::SetCurrentFolder(folder.data);
}

[[noreturn]] void EndWithCode(int code) {
  // Reached only by the first END.
  if (ProjectSettings.debugMode) {
    char line[32];
    LogLine("-End On Line\n");
    snprintf(line, sizeof line, "%d\n", int(LastErrorCode));
    LogLine(line);
    snprintf(line, sizeof line, "%d\n", int(ErrorLine) - 1);
    LogLine(line);
    snprintf(line, sizeof line, "%d\n", int(CurrentLine));
    LogLine(line);
    snprintf(line, sizeof line, "%d\n", int(CurrentModule));
    LogLine(line);
  }
  ShutdownEngine();
  static const char text[] = "exit\n";
  platform::WriteStdout(text, sizeof text - 1);
  platform::FlushStdStreams();
  platform::ExitProcess(code);
}

// A lost display or an exception nobody caught, on the main thread: the fatal ending as
// any other.
void EndFatallyHere(const char* cause) {
  NoteFatalCause(cause);
  EndProgramFatal();
}

// The same from the thread that watches the signals while the main thread goes on, busy or
// hung: the shutdown would run beside it (the program's own BDL_ON_QUIT, GL, the channels
// it is writing), so only the line, the log, "exit" and code 1.
void EndFatallyBeside(const char* cause) {
  if (platform::ClaimFatalEnding() != platform::FatalClaim::First) platform::AwaitFatalEnding();
  ReportFatalEnding(cause);
  static const char text[] = "exit\n";
  platform::WriteStdout(text, sizeof text - 1);
  platform::ExitProcessNow(1);
}

// What both entries do first: from here on the program's description, the calls upward and
// the endings the engine does not start itself are in force.
void TakeOverProcess(const ProgramDescription& program) {
  platform::PrepareProcess();
  InstallProgramDescription(program);
  RegisterProgramCalls();
  platform::EndingCalls endings;
  endings.fatal = EndFatallyHere;
  endings.fatalBeside = EndFatallyBeside;
  platform::WatchEndings(endings);
}

// What both entries do next: the settings step from the defaults, then the start-up, after
// which the error words start clean. False when no window could be made.
bool StartEngine(int showMode) {
  ApplyDefaultProjectSettings();
  InstalledProgram().applyProjectSettings();
  const bool started = AppInit(showMode, ProjectCaption().data);
  LastErrorCode = 0;
  CurrentLine = 0;
  ErrorLine = 0;
  return started;
}

}  // namespace

void SetCommandLineText(const char* text) { CommandLineStatic().AssignCString(text); }
EngineString GetCommandLineText() { return EngineString(CommandLineStatic()); }

EngineString JoinCommandLine(int argc, char** argv) {
  // Quoted so that the Windows rules of splitting give the arguments back.
  EngineString line;
  for (int i = 0; i < argc; ++i) {
    if (i) line.AppendChar(' ');
    const char* a = argv[i];
    bool quote = !*a;
    for (const char* p = a; *p; ++p)
      if (*p == ' ' || *p == '\t' || *p == '"') quote = true;
    if (!quote) {
      line.AppendCString(a);
      continue;
    }
    line.AppendChar('"');
    int backslashes = 0;
    for (const char* p = a;; ++p) {
      if (*p == '\\') {
        ++backslashes;
        continue;
      }
      if (*p == 0) {
        for (int k = 0; k < backslashes * 2; ++k) line.AppendChar('\\');
        break;
      }
      if (*p == '"') {
        for (int k = 0; k < backslashes * 2 + 1; ++k) line.AppendChar('\\');
      } else {
        for (int k = 0; k < backslashes; ++k) line.AppendChar('\\');
      }
      backslashes = 0;
      line.AppendChar(*p);
    }
    line.AppendChar('"');
  }
  return line;
}

EngineString ExecutableFolderText() { return EngineString(platform::ExecutableFolder().c_str()); }

int ProgramEntry(const ProgramDescription& program, int showMode, int argc, char** argv) {
  TakeOverProcess(program);
  EngineString line = JoinCommandLine(argc, argv);
  SetCommandLineText(line.data);
  // The game never runs on objects that were never created.
  // AppInit has told the window's own cause; the ending names the step.
  if (!StartEngine(showMode)) {
    NoteFatalCause("the engine could not start: no window could be made");
    EndProgramFatal();
  }
  int result = 0;
  if (InstalledProgram().gameMainProgram) {
    InstalledProgram().programStartHook();
    result = InstalledProgram().gameMainProgram();
  }
  EndProgram();
  return result;
}

int ProgramInitOnly(const ProgramDescription& program) {
  TakeOverProcess(program);
  return StartEngine(1) ? 1 : 0;
}

bool AppInit(int showMode, const char* caption) {
  // A program that calls AppInit itself gets the calls upward too.
  RegisterProgramCalls();
  RestartErrorLog();
  AutoPause = 1;
  LogLine("timer\n");
  InitTimer();
  LogLine("vane\n");
  ScreenObject = new OpenGLLumivane;
  LogLine("vane init\n");
  if (!ScreenObject->CreateGlWindow(ProjectSettings.width, ProjectSettings.height, 0, ProjectSettings.frameRate,
                                    ProjectSettings.samples)) {
    LogLine("OGLV init [FAILED] - no window\n");
    // Said on the terminal too: without a window the player sees nothing else.
    const std::string& why = platform::LastWindowFailure();
    ReportUserFailure(why.empty() ? std::string("no window could be made") : why);
    return false;
  }
  MainWindow = ScreenObject->Window().Handle();
  ScreenObject->Window().SetTitle(caption);
  LogLine("Cptn\n");
  WindowCaption().AssignCString(caption);
  // The seed is the time window creation took: StartStamp is still 0 here.
  IsaacSeed(SaturateToInt32(MillisecondsSinceStart()));
  LogLine("Network\n");
  SessionObject = CreateNetSession();
  Renderer3D = new Lumivane3D(ScreenObject);
  LogLine("Input\n");
  InputObject = new InputDevices;
  LogLine("Window mode\n");
  if (ProjectSettings.fullscreen)
    ScreenObject->Window().EnterFullscreen();
  else
    ScreenObject->Window().EnterWindowed();
  MainWindow = ScreenObject->Window().Handle();
  LogLine("Create DXin\n");
  InputObject->Init(MainWindow, ProjectSettings.exclusiveMouse != 0);
  LogLine("reptr\n");
  CurrentFont = 0;
  InputObject->window = ScreenObject->Window().Handle();
  LogLine("getexe\n");
  EngineString folder = ExecutableFolderText();
  LogLine("cd\n");
  platform::SetCurrentFolder(folder.data);
  std::string exeLine = "exepath=curdir= " + std::string(folder.data) + "\n";
  LogLine(exeLine.c_str());
  PlaybackArchive = CreateArchiveHandle();
  DataArchive = CreateArchiveHandle();
  EngineString exe(platform::ExecutablePath().c_str());
  MountMediaArchives(exe, exe);
  FrameStamp = PreviousFrameStamp = StartStamp = ElapsedMilliseconds();
  SetClearColour(RgbColour(0, 0, 0));
  ScreenObject->FlipAndPace();
  ScreenObject->Drawing().Reset2DState();
  ScreenObject->Text().MakeBuiltinFont(0);
  LoadDefaultFont();
  SelectFont(0);
  Paused = 0;
  FrameStamp = PreviousFrameStamp = StartStamp = ElapsedMilliseconds();
  if (showMode == 0) ScreenObject->Window().HideWindowForDialog();
  SetPointerVisible(ProjectSettings.exclusiveMouse == 0);
  ResolveAllDllEntries();
  SoundDeviceObject = new SoundDevice;
  SoundSlotTable = new SoundSlot[kSoundSlotCount];
  SoundDeviceObject->Init(MainWindow);
  SoundDeviceObject->SetWindow(ScreenObject->Window().Handle());
  LogLine("Init Finalized\n");
  return true;
}

void ShutdownEngine() {
  if (!QuitCallbackDone) {
    QuitCallbackDone = 1;
    CallByName("BDL_ON_QUIT");
  }
  if (!ScreenObject) return;
  LogLine("Shut down BDL\n");
  StopMusic();
  MakeExecutableFolderCurrent();
  CloseAllFileChannels();
  if (SessionObject) StopNetSession(SessionObject);
  SessionObject = nullptr;
  for (int i = 0; i < 16; ++i) NetShutdown();
  delete InputObject;
  InputObject = nullptr;
  delete[] SoundSlotTable;  // destroyed from the last slot to the first
  SoundSlotTable = nullptr;
  if (SoundDeviceObject) SoundDeviceObject->Release();
  delete SoundDeviceObject;
  SoundDeviceObject = nullptr;
  // The renderer goes first, while the GL context still exists.
  delete Renderer3D;
  Renderer3D = nullptr;
  delete ScreenObject;
  ScreenObject = nullptr;
  DestroyArchiveHandle(PlaybackArchive);
  PlaybackArchive = nullptr;
  DestroyArchiveHandle(DataArchive);
  DataArchive = nullptr;
  MainWindow = nullptr;
  LogLine("bdl is shut down\n");
}

void EndProgram() {
  if (EndUnderWay) return;
  EndUnderWay = 1;
  EndWithCode(0);
}

void EndProgramFatal() {
  switch (platform::ClaimFatalEnding()) {
    case platform::FatalClaim::First:
      break;
    case platform::FatalClaim::Again: {
      // A failure inside this fatal ending's own teardown: its reason is told already.
      static const char text[] = "exit\n";
      platform::WriteStdout(text, sizeof text - 1);
      platform::ExitProcessNow(1);
    }
    case platform::FatalClaim::Elsewhere:
      platform::AwaitFatalEnding();
  }
  // Told before anything is shut down: whatever the teardown meets, the reason is out.
  ReportFatalEnding(FatalFailureCause());
  if (EndUnderWay) {
    // A failure inside the END itself: end at once, the running END cannot finish.
    static const char text[] = "exit\n";
    platform::WriteStdout(text, sizeof text - 1);
    platform::ExitProcessNow(1);
  }
  EndUnderWay = 1;
  EndWithCode(1);
}

void SetEscapeEndsProgram(double value) { EscapeEndsProgram = (value != 0 || value != value) ? 1 : 0; }

void DebugBreakpoint(int32_t value) {
  if (!platform::DebuggerAttached()) return;
  char text[16];
  snprintf(text, sizeof text, "BP%x", unsigned(value));
  platform::WriteDebugger(text, strlen(text));
  Paused = 0;
  if (InputObject) {
    InputObject->PollKeyboard();
    MouseState m;
    for (int32_t i = 0; i < InputObject->MouseCount(); ++i) InputObject->GetMouseState(m, true);
  }
  ActivateRequest = 1;
}

void SetSourcePosition(int32_t module, int32_t line) {
  CurrentModule = module;
  CurrentLine = line;
}

PlatformWindow* MainWindowHandle() { return MainWindow; }

// Standard input and output already reach the terminal that started the program.
void OpenDebugConsole() {}

namespace {

// The calls upward (runtime/program_calls.h), all in one place. What joins subsystems is
// the program's: the renderer's per-frame steps and the devices that follow the window.
void LeaveShadowPass() {
  if (Renderer3D) Renderer3D->Lighting().SetShadowPass(0);
}

void ResetRenderer() {
  Cmd3DSetMipmapping(0);
  if (Renderer3D) Renderer3D->ShaderSlots().UseShader(-1);
}

// A setting with a bad value is told where every other user failure is.
void TellSetting(const char* text) { ReportUserFailure(text); }

void FollowWindow() {
  if (InputObject) {
    InputObject->window = ScreenObject->Window().Handle();
    InputObject->ShowPointer(InputObject->pointerShown);
  }
  if (SoundDeviceObject) SoundDeviceObject->SetWindow(MainWindow);
}

}  // namespace

void RegisterProgramCalls() {
  ProgramCalls.fatalFailure = EndProgramFatal;
  ProgramCalls.glContextVersion = QueriedContextVersion;
  ProgramCalls.glContextExtensions = QueriedContextExtensions;
  ProgramCalls.pumpMessages = PumpWindowMessages;
  ProgramCalls.pollInput = PollInputDevices;
  ProgramCalls.endKeysHeld = EndKeysHeld;
  ProgramCalls.idleWaitStep = IdleWaitStep;
  ProgramCalls.leaveShadowPass = LeaveShadowPass;
  ProgramCalls.serviceMusic = ServiceMusicLoop;
  ProgramCalls.resetRenderer = ResetRenderer;
  ProgramCalls.queueTypedChar = QueueTypedChar;
  ProgramCalls.endProgram = EndProgram;
  ProgramCalls.shutdownEngine = ShutdownEngine;
  ProgramCalls.followWindow = FollowWindow;
  platform::SetSettingTeller(TellSetting);
}
