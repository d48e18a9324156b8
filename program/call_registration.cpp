/*
 * Fills the ProgramCalls table, through which lower layers reach the devices, the renderer and the
 * program's ending without including them. Three small adapters join subsystems; they test the
 * global objects because the table may be filled before those exist.
 */
#include "program/call_registration.h"

#include "devices/input_commands.h"
#include "devices/input_devices.h"
#include "devices/input_waits.h"
#include "devices/music_player.h"
#include "devices/sound_device.h"
#include "frame/drawing_layer.h"
#include "frame/frame_end.h"
#include "frame/screen_object.h"
#include "program/program.h"
#include "render3d/commands_3d.h"
#include "render3d/renderer3d.h"
#include "runtime/program_calls.h"

namespace {

// What joins subsystems is the program's: the renderer's per-frame steps and the devices
// that follow the window.
void LeaveShadowPass() {
  if (Renderer3D) Renderer3D->SetShadowPass(0);
}

void ResetRenderer() {
  Cmd3DSetMipmapping(0);
  if (Renderer3D) Renderer3D->UseShader(-1);
}

// ScreenObject is used untested: AppInit makes it before InputObject and ShutdownEngine deletes it
// after.
void FollowWindow() {
  if (InputObject) {
    InputObject->window = ScreenObject->Window();
    // Handing the stored flag back asks for the same visibility again, now with the new window in
    // place, so the window must be set first.
    InputObject->ShowPointer(InputObject->pointerShown);
  }
  if (SoundDeviceObject) SoundDeviceObject->SetWindow(MainWindow);
}

}  // namespace

void RegisterProgramCalls() {
  ProgramCalls.fatalFailure = EndProgramFatal;
  ProgramCalls.glContextVersion = QueriedContextVersion;
  ProgramCalls.glContextExtensions = QueriedContextExtensions;
  ProgramCalls.pumpMessages = PumpMessages;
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
}
