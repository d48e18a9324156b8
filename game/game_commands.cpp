/*
 * Runs the game's commands on the engine and decides which command object is in force. Most
 * methods hand their arguments straight to the engine function of the same name; the waiting,
 * input and download commands add steps of their own. Callers reach them through Cmd(), which
 * gives the installed object or, with none installed, the engine's.
 */
#include "game/game_commands.h"

#include "devices/input_commands.h"
#include "devices/input_devices.h"
#include "devices/music_player.h"
#include "devices/sound_commands.h"
#include "frame/commands_2d.h"
#include "frame/frame_end.h"
#include "frame/screen_object.h"
#include "frame/timers.h"
#include "net/http_download.h"
#include "system/file_system_commands.h"
#include "system/media_archive.h"
#include "system/program_objects.h"

GameCommands::~GameCommands() = default;

// The leading :: here and in the methods below picks the engine's global function; without it the
// method would call itself without end.
void GameCommands::ShowScreen() { ::ShowScreen(); }
void GameCommands::LimitFrameRate(double fps) { ::LimitFrameRate(fps); }
void GameCommands::SetClearColour(int32_t colour) { ::SetClearColour(colour); }

void GameCommands::WaitPass() {
  // KeyState reads the keyboard only on every 129th call; a wait that shows no frame must
  // read it on every pass, or a released key would stay down for it.
  if (InputObject) InputObject->PollKeyboard();
  // The keyboard has just been read, so KeyState's count towards its next read starts again.
  KeyPollCounter = 0;
  // Gives the processor away between passes, so a waiting loop does not keep a core busy.
  SleepMs(1);
}

void GameCommands::SetCurrentDirectoryPath(const EngineString& path) { ::SetCurrentDirectoryPath(path); }
void GameCommands::MountMediaArchives(const EngineString& data, const EngineString& playback) {
  ::MountMediaArchives(data, playback);
}
void GameCommands::LoadFont(const EngineString& name, int32_t font) { ::LoadFont(name, font); }
void GameCommands::SelectFont(int32_t font) { ::SelectFont(font); }
void GameCommands::LoadSprite(const EngineString& name, int32_t sprite) { ::LoadSprite(name, sprite); }
void GameCommands::PrintText(const EngineString& text, double x, double y, int32_t kerning) {
  ::PrintText(text, x, y, kerning);
}
int32_t GameCommands::TextWidth(const EngineString& text, int32_t kerning) { return ::TextWidth(text, kerning); }
void GameCommands::BeginPolygon(int32_t sprite, int32_t mode) { ::BeginPolygon(sprite, mode); }
void GameCommands::AddPolygonVertex(double x, double y, double tx, double ty, int32_t colour) {
  ::AddPolygonVertex(x, y, tx, ty, colour);
}
void GameCommands::EndPolygon() { ::EndPolygon(); }
void GameCommands::SetAlphaMode(double value) { ::SetAlphaMode(value); }
void GameCommands::FillRect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t colour) {
  ::FillRect(x, y, w, h, colour);
}

int32_t GameCommands::KeyState(int32_t key) { return ::KeyState(key); }
EngineString GameCommands::TypedKeyString() { return ::TypedKeyString(); }
// FindMessageCallback runs first because MessageCallback is read for the pump right after it.
void GameCommands::TakePendingInput() {
  FindMessageCallback();
  PumpMessages(ScreenObject, MessageCallback);
}
void GameCommands::SetPointerVisible(double show) { ::SetPointerVisible(show); }

void GameCommands::LoadSoundSlot(const EngineString& name, int32_t slot, int32_t buffers) {
  ::LoadSoundSlot(name, slot, buffers);
}
void GameCommands::PlaySoundSlot(int32_t slot, double pan, double volume) { ::PlaySoundSlot(slot, pan, volume); }
void GameCommands::StopAllSounds() { ::StopAllSounds(); }
void GameCommands::PlayMusic(const EngineString& name, int32_t loop) { ::PlayMusic(name, loop); }
void GameCommands::StopMusic() { ::StopMusic(); }

namespace {

// Between the waits of a request: input and window messages as at a frame end, no frame.
bool ServeWindowDuringRequest() {
  // The answer is true whatever the window was sent.
  ServeWindow();
  return true;
}

}  // namespace

bool GameCommands::HttpGetToFile(const EngineString& host, const EngineString& path, int32_t port,
                                 const EngineString& fileName, int32_t timeoutMs, const HttpLimits& limits) {
  // Offline play ends here, before the wait hook is touched.
  if (host.IsEmpty()) return false;
  // The hook is shared by all requests, so the one found here is kept and put back after the
  // request, whether it succeeded or failed.
  NetWaitHook previous = SetHttpWaitHook(ServeWindowDuringRequest);
  bool ok = HttpGetToFileWithin(host, path, port, fileName, timeoutMs, limits);
  SetHttpWaitHook(previous);
  return ok;
}

namespace {
GameCommands EngineCommands;
GameCommands* Installed = nullptr;
}  // namespace

// The choice is made on each call. A reference kept from an earlier call, as GameStartUp keeps
// one, goes on using the old object after UseGameCommands.
GameCommands& Cmd() { return Installed ? *Installed : EngineCommands; }
// Only the pointer is stored: the object must live until another one or nullptr is installed.
void UseGameCommands(GameCommands* commands) { Installed = commands; }
