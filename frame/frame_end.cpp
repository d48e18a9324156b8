#include "frame/frame_end.h"

#include <cstring>

#include "frame/call_by_name.h"
#include "frame/drawing_layer.h"
#include "frame/screen_object.h"
#include "frame/timers.h"
#include "platform/process.h"
#include "platform/system.h"
#include "platform/text_encoding.h"
#include "platform/window.h"
#include "runtime/error_words.h"
#include "runtime/program_calls.h"
#include "system/program_objects.h"

int32_t MessageCallbackState = -1;
GameRoutine MessageCallback = nullptr;

// A pipe is fully buffered: every line goes out at once.
void SayLine(const char* text) {
  platform::WriteStdout(text, strlen(text));
  platform::FlushStdStreams();
}

void FindMessageCallback() {
  if (MessageCallbackState != -1) return;
  MessageCallback = LookupRoutineByName("BDL_WIN32_MSG");
  MessageCallbackState = MessageCallback ? 1 : 0;
}

void MainWindowProc(const platform::WindowEvent& e) {
  using platform::WindowEventKind;
  switch (e.kind) {
    case WindowEventKind::Text: {
      if (e.altHeld) break;  // Alt combinations are commands, not characters
      unsigned char bytes[32];
      int n = platform::Utf8ToCp1252(e.text, bytes, sizeof bytes);
      for (int i = 0; i < n; ++i) CallUp(ProgramCalls.queueTypedChar, bytes[i]);
      break;
    }
    case WindowEventKind::Key:
      if (e.altHeld) break;
      if (e.key == platform::kEventKeyReturn) CallUp(ProgramCalls.queueTypedChar, 13);
      if (e.key == platform::kEventKeyBackspace) CallUp(ProgramCalls.queueTypedChar, 8);
      if (e.key == platform::kEventKeyTab) CallUp(ProgramCalls.queueTypedChar, 9);
      break;
    case WindowEventKind::FocusGained:
      // A window that is not shown never counts as activated or deactivated: hiding it
      // ourselves moves the focus too.
      if (ProjectSettings.debugMode || !e.windowShown) break;
      platform::SetWindowTitle(MainWindow, WindowCaption().data);
      UpdatePausedState(0);
      break;
    case WindowEventKind::FocusLost: {
      if (ProjectSettings.debugMode || !e.windowShown) break;
      EngineString title = ConcatStringCString(WindowCaption(), " <pause>");
      platform::SetWindowTitle(MainWindow, title.data);
      UpdatePausedState(1);
      break;
    }
    case WindowEventKind::Close:
    case WindowEventKind::Quit:
      // The close box, SIGTERM and SIGINT end the program; during an END nothing more.
      CallUp(ProgramCalls.endProgram);
      break;
    default:
      break;
  }
}

int PumpMessages(OpenGLLumivane* screen, GameRoutine callback) {
  return PumpWindowMessages(screen ? screen->Context().window : nullptr, callback);
}

int PumpWindowMessages(PlatformWindow* window, GameRoutine callback) {
  platform::ReapChildren();
  platform::WindowEvent e;
  if (callback) {
    while (platform::WindowEventPending(window)) {
      callback();
      if (!platform::TakeWindowEvent(window, e)) break;
      MainWindowProc(e);
    }
  } else {
    while (platform::TakeWindowEvent(window, e)) MainWindowProc(e);
  }
  return 1;
}

// The frame end's input: ESC and Alt+F4 end the program. False when an END is under way.
static bool TakeFrameInput() {
  CallUp(ProgramCalls.pollInput);
  if (ProgramCalls.endKeysHeld && ProgramCalls.endKeysHeld()) {
    SetLastErrorCode(0);
    CallUp(ProgramCalls.endProgram);
    return false;
  }
  return true;
}

void PumpFrameMessages() {
  CallUp(ProgramCalls.serviceMusic);
  FindMessageCallback();
  PumpMessages(ScreenObject, MessageCallback);
}

void ServeWindow() {
  if (TakeFrameInput()) PumpFrameMessages();
}

void ShowScreen() {
  if (ActivateRequest) {
    SayLine("activate\n");
    platform::ShowWindow(MainWindow);
    platform::RaiseWindow(MainWindow);
    SayLine("ok\n");
    ActivateRequest = 0;
  }
  PreviousFrameStamp = FrameStamp;
  FrameStamp = ElapsedMilliseconds();
  while (Paused && ProgramCalls.idleWaitStep) ProgramCalls.idleWaitStep();
  if (!TakeFrameInput()) return;
  CallUp(ProgramCalls.leaveShadowPass);
  CallUp(ProgramCalls.serviceMusic);
  FindMessageCallback();
  // Without a screen there is no window to show or to take messages of.
  if (!ScreenObject) return;
  // The flip pumps the window's messages once, after its wait: what arrived during the wait
  // is handled before the next frame reads its input.
  ScreenObject->FlipAndPace(MessageCallback);
  if (GlStateCache[kCacheBlend] == 1) GlSetCached(kCacheBlend, false);
  ScreenObject->Drawing().SetAlpha(1.0f);
  SetColour(1, 1, 1, 1);
  ScreenObject->Drawing().Reset2DState();
  CallUp(ProgramCalls.resetRenderer);
}

void FollowScreenWindow() {
  MainWindow = ScreenObject->Context().window;
  CallUp(ProgramCalls.followWindow);
  for (int i = 0; i < 5; ++i) ShowScreen();
}
