// Test support for the game: a recording stand-in for the engine commands with scripted keys,
// typed characters and HTTP replies on a virtual clock, and a fixture that runs each test in a
// scratch folder of its own with the game's globals fresh.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "game_commands.h"

// Thrown by the stand-in's frame end when the script is over (ESC or the frame limit), as
// the engine's END would leave the game there.
struct ScriptEnded {};

struct RecordedVertex {
  double x, y, tx, ty;
  int32_t colour;
};
struct RecordedBatch {
  int frame;
  int32_t sprite, mode;
  double alpha;  // the alpha mode in force
  std::vector<RecordedVertex> vertices;
};
struct RecordedText {
  int frame;
  std::string text;
  double x, y;
  int32_t kerning;
};
// Every other command: its name, a text argument and numbers.
struct RecordedCall {
  int frame;
  std::string name;
  std::string text;
  std::vector<double> numbers;
};
struct RecordedRequest {
  std::string host, path, file;
  int32_t port, timeoutMs;
  HttpLimits limits;
};

class RecordingCommands : public GameCommands {
 public:
  static constexpr double kFrameMs = 1000.0 / 30.0;
  int frame = 0;        // frames shown so far
  double clockMs = 0;   // a frame end adds kFrameMs, a wait pass 1 ms
  int waitPasses = 0;
  int frameLimit = 20000;
  // Runs after every frame end with the number of the frame just shown.
  std::function<void(int)> onFrame;
  // A key is down while the clock lies in [fromMs, untilMs).
  struct Hold {
    int32_t key;
    double fromMs, untilMs;
  };
  std::vector<Hold> holds;
  // Characters the queue hands out from the given frame on.
  std::vector<std::pair<int, std::string>> typed;
  // Characters typed by the given frame that the window system still holds: the next frame
  // end or TakePendingInput from that frame on hands them to the queue.
  std::vector<std::pair<int, std::string>> pending;
  // The reply body for a request, or nothing for a failed one. Unset: every request fails.
  std::function<std::optional<std::string>(const std::string& host, const std::string& path)> http;
  bool realHttp = false;  // pass requests to the engine's download instead

  std::vector<RecordedBatch> batches;
  std::vector<RecordedText> texts;
  std::vector<RecordedCall> calls;
  std::vector<RecordedRequest> requests;
  double alphaMode = 0;

  void HoldKey(int32_t key, double fromMs, double untilMs) { holds.push_back({key, fromMs, untilMs}); }
  void HoldKeyFrames(int32_t key, int fromFrame, int untilFrame) {
    HoldKey(key, fromFrame * kFrameMs - 0.5, untilFrame * kFrameMs - 0.5);
  }
  void ClearRecords();
  std::vector<RecordedText> TextsOfFrame(int f) const;
  std::vector<RecordedBatch> BatchesOfFrame(int f) const;
  std::vector<RecordedCall> CallsNamed(const std::string& name) const;

  void ShowScreen() override;
  void LimitFrameRate(double fps) override;
  void SetClearColour(int32_t colour) override;
  void WaitPass() override;
  void SetCurrentDirectoryPath(const EngineString& path) override;
  void MountMediaArchives(const EngineString& data, const EngineString& playback) override;
  void LoadFont(const EngineString& name, int32_t font) override;
  void SelectFont(int32_t font) override;
  void LoadSprite(const EngineString& name, int32_t sprite) override;
  void PrintText(const EngineString& text, double x, double y, int32_t kerning) override;
  int32_t TextWidth(const EngineString& text, int32_t kerning) override;
  void BeginPolygon(int32_t sprite, int32_t mode) override;
  void AddPolygonVertex(double x, double y, double tx, double ty, int32_t colour) override;
  void EndPolygon() override;
  void SetAlphaMode(double value) override;
  void FillRect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t colour) override;
  int32_t KeyState(int32_t key) override;
  EngineString TypedKeyString() override;
  void TakePendingInput() override;
  void SetPointerVisible(double show) override;
  void LoadSoundSlot(const EngineString& name, int32_t slot, int32_t buffers) override;
  void PlaySoundSlot(int32_t slot, double pan, double volume) override;
  void StopAllSounds() override;
  void PlayMusic(const EngineString& name, int32_t loop) override;
  void StopMusic() override;
  bool HttpGetToFile(const EngineString& host, const EngineString& path, int32_t port, const EngineString& fileName,
                     int32_t timeoutMs, const HttpLimits& limits) override;

 private:
  void Record(const char* name, const std::string& text, std::vector<double> numbers);
  std::optional<RecordedBatch> open;
};

class GameTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  static void WriteFile(const std::string& name, const std::string& bytes);
  static std::string ReadFile(const std::string& name);
  static bool Exists(const std::string& name);
  const std::string& Root() const { return root; }

  RecordingCommands fake;

 private:
  std::string root;
  std::string previousFolder;
};
