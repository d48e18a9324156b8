// The engine commands the game calls, behind one interface: the program runs them on the
// engine, the game's tests on a recording stand-in with scripted keys and a virtual clock.
#pragma once
#include <cstdint>

#include "../net/http_download.h"
#include "../runtime/engine_string.h"

struct GameCommands {
  virtual ~GameCommands();

  // Frame end and pacing.
  virtual void ShowScreen();
  virtual void LimitFrameRate(double fps);
  virtual void SetClearColour(int32_t colour);
  // One pass of a wait that shows no frame: reads the keyboard afresh and sleeps 1 ms.
  virtual void WaitPass();

  // Media, fonts and 2D drawing.
  virtual void SetCurrentDirectoryPath(const EngineString& path);
  virtual void MountMediaArchives(const EngineString& data, const EngineString& playback);
  virtual void LoadFont(const EngineString& name, int32_t font);
  virtual void SelectFont(int32_t font);
  virtual void LoadSprite(const EngineString& name, int32_t sprite);
  virtual void PrintText(const EngineString& text, double x, double y, int32_t kerning);
  virtual int32_t TextWidth(const EngineString& text, int32_t kerning);
  virtual void BeginPolygon(int32_t sprite, int32_t mode);
  virtual void AddPolygonVertex(double x, double y, double tx, double ty, int32_t colour);
  virtual void EndPolygon();
  virtual void SetAlphaMode(double value);
  virtual void FillRect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t colour);

  // Input.
  virtual int32_t KeyState(int32_t key);
  virtual EngineString TypedKeyString();
  // Takes in what the window system holds for the window without showing a frame: keys
  // already typed reach the typed-character queue.
  virtual void TakePendingInput();
  virtual void SetPointerVisible(double show);

  // Sound and music.
  virtual void LoadSoundSlot(const EngineString& name, int32_t slot, int32_t buffers);
  virtual void PlaySoundSlot(int32_t slot, double pan, double volume);
  virtual void StopAllSounds();
  virtual void PlayMusic(const EngineString& name, int32_t loop);
  virtual void StopMusic();

  // The high-score service. The window is served while the request runs, so ESC and the
  // close box end the program then too; an empty host is offline and asks nothing.
  virtual bool HttpGetToFile(const EngineString& host, const EngineString& path, int32_t port,
                             const EngineString& fileName, int32_t timeoutMs, const HttpLimits& limits);
};

// The commands in force: the engine's unless a stand-in has been installed.
GameCommands& Cmd();
// Installs a stand-in (nullptr goes back to the engine); the caller keeps ownership.
void UseGameCommands(GameCommands* commands);
