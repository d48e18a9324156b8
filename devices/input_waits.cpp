/*
 * Holds the program until input arrives while the window's messages are still served. WaitForKey
 * and WaitForMouse repeat IdleWaitStep, which may return early for unrelated input, so they test
 * their own condition after each step. ReadLineOnScreen has its own loop and hands each typed
 * character to LineInputKey; the number forms parse the text it leaves. The waits look at
 * InputObject again as they go, since it can become null during a step.
 */
#include "devices/input_waits.h"

#include "devices/input_commands.h"
#include "devices/input_devices.h"
#include "frame/commands_2d.h"
#include "frame/frame_end.h"
#include "frame/screen_object.h"
#include "platform/system.h"
#include "runtime/number_text.h"
#include "runtime/program_calls.h"
#include "system/program_objects.h"

void IdleWaitStep() {
  int32_t x0, y0, b1, b2;
  ReadMouseOnScreen(x0, y0, b1, b2);
  for (int round = 0; round < 15; ++round) {
    PumpFrameMessages();
    if (Paused) {
      SayLine("pause loop in showscreen/hibernate\n");
      while (Paused && !ActivateRequest) {
        PumpFrameMessages();
        platform::SleepMilliseconds(200);
      }
      SayLine("pause loop ended\n");
      return;
    }
    PollInputDevices();
    // Comes before the key scan, which returns on any held key and would hide ESC.
    if (EscapeEndsProgram && EscapeKeyDown()) CallUp(ProgramCalls.endProgram);
    for (int32_t k = 0; k < 255; ++k)
      if (KeyState(k)) return;
    int32_t x, y, c1, c2;
    ReadMouseOnScreen(x, y, c1, c2);
    if (x != x0 || y != y0 || c1 != b1 || c2 != b2) return;
    if (AnyJoystickMoved()) return;
    platform::SleepMilliseconds(5);
  }
}

void WaitForKey() {
  if (!InputObject) return;
  // Characters typed before the wait must not end it.
  while (InputObject->DropTypedChar()) {
  }
  while (!InputObject->DropTypedChar()) {
    PumpFrameMessages();
    IdleWaitStep();
    if (!InputObject) return;
  }
  while (InputObject->DropTypedChar()) {
  }
}

void WaitForMouse() {
  if (!InputObject) return;
  // Waiting for a release pumps and sleeps too: a bare spin would starve the window.
  auto waitForRelease = [] {
    while (InputObject && InputObject->AnyMouseButton()) {
      PumpFrameMessages();
      platform::SleepMilliseconds(5);
    }
  };
  // A button already held is no click: it has to come up, go down and come up again.
  waitForRelease();
  while (InputObject && !InputObject->AnyMouseButton()) IdleWaitStep();
  waitForRelease();
}

bool LineInputKey(EngineString& text, int32_t c) {
  if (c == 13 || c == 10) return true;
  if (c == 0) return false;
  if (c == 8) {
    if (text.length > 0) text.Truncate(text.length - 1);
    return false;
  }
  text.AppendChar(char(c));
  return false;
}

void ReadLineOnScreen(EngineString& text, int32_t x, int32_t y, int32_t kerning) {
  if (!ScreenObject || !InputObject) return;
  // The screen as it was is drawn afresh each round, which wipes deleted letters and the hidden
  // cursor.
  ScreenObject->Grabs().GrabScreenToTiledImage(3);
  ScreenObject->Grabs().DrawTiledImage(3);
  PrintText(text, x, y, 0);
  ShowScreen();
  int blink = 0;
  bool cursorShown = false;
  for (;;) {
    InputObject->PollKeyboard();
    int32_t c = InputObject->PopTypedChar();
    // Only rounds without a character count, so the cursor changes on the 21st of them.
    if (c == 0 && ++blink > 20) {
      blink = 0;
      cursorShown = !cursorShown;
    }
    if (LineInputKey(text, c)) {
      ScreenObject->Grabs().FreeTiledImage(3);
      return;
    }
    ScreenObject->Grabs().DrawTiledImage(3);
    if (cursorShown)
      PrintText(ConcatStringCString(text, "_"), x, y, kerning);
    else
      PrintText(text, x, y, kerning);
    ShowScreen();
  }
}

void ReadLineOnScreenInt(int32_t& out, int32_t x, int32_t y, int32_t kerning) {
  EngineString text;
  ReadLineOnScreen(text, x, y, kerning);
  out = ParseIntPrefix(text.data);
}

void ReadLineOnScreenNumber(double& out, int32_t x, int32_t y, int32_t kerning) {
  EngineString text;
  ReadLineOnScreen(text, x, y, kerning);
  out = ParseNumberPrefix(text.data);
}
