#include "game/game_testsupport.h"

#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "game/game_settings.h"
#include "game/game_state.h"
#include "runtime/random_numbers.h"

void RecordingCommands::Record(const char* name, const std::string& text, std::vector<double> numbers) {
  calls.push_back({frame, name, text, std::move(numbers)});
}

// The frame count, the clock and the scripted input stay as they are, so a test can run several
// cases on one continuous clock.
void RecordingCommands::ClearRecords() {
  batches.clear();
  texts.clear();
  calls.clear();
  requests.clear();
}

std::vector<RecordedText> RecordingCommands::TextsOfFrame(int f) const {
  std::vector<RecordedText> out;
  for (const RecordedText& t : texts)
    if (t.frame == f) out.push_back(t);
  return out;
}

std::vector<RecordedBatch> RecordingCommands::BatchesOfFrame(int f) const {
  std::vector<RecordedBatch> out;
  for (const RecordedBatch& b : batches)
    if (b.frame == f) out.push_back(b);
  return out;
}

std::vector<RecordedCall> RecordingCommands::CallsNamed(const std::string& name) const {
  std::vector<RecordedCall> out;
  for (const RecordedCall& c : calls)
    if (c.name == name) out.push_back(c);
  return out;
}

void RecordingCommands::ShowScreen() {
  // Tested before the frame is counted: with frameLimit 3, three calls return and the fourth
  // throws.
  if (KeyState(1) || frame >= frameLimit) throw ScriptEnded{};
  ++frame;
  clockMs += kFrameMs;
  TakePendingInput();
  // The frame is already counted up, so frame - 1 is the number that the records of the frame just
  // shown carry; the first call gets 0.
  if (onFrame) onFrame(frame - 1);
}

void RecordingCommands::TakePendingInput() {
  for (auto it = pending.begin(); it != pending.end();) {
    if (it->first <= frame) {
      // In the queue as typed: before what came after it.
      auto later = std::upper_bound(typed.begin(), typed.end(), *it,
                                    [](const auto& a, const auto& b) { return a.first < b.first; });
      // The search needs typed sorted by frame. With entries for frames 2 and 7 queued, one for
      // frame 5 lands between them, and one for frame 2 lands after the one already there.
      typed.insert(later, *it);
      it = pending.erase(it);
    } else {
      ++it;
    }
  }
}

void RecordingCommands::LimitFrameRate(double fps) { Record("LimitFrameRate", "", {fps}); }
void RecordingCommands::SetClearColour(int32_t colour) { Record("SetClearColour", "", {double(colour)}); }

// Moves the clock but not the frame: a key hold can start or end during a wait, while typed
// characters, which go by frame, do not come due.
void RecordingCommands::WaitPass() {
  ++waitPasses;
  clockMs += 1;
  if (waitPasses > 1000000) throw ScriptEnded{};  // a wait that never ends fails the test, not the run
}

void RecordingCommands::SetCurrentDirectoryPath(const EngineString& path) {
  Record("SetCurrentDirectoryPath", path.data, {});
}
void RecordingCommands::MountMediaArchives(const EngineString& data, const EngineString& playback) {
  Record("MountMediaArchives", std::string(data.data) + "|" + playback.data, {});
}
void RecordingCommands::LoadFont(const EngineString& name, int32_t font) { Record("LoadFont", name.data, {double(font)}); }
void RecordingCommands::SelectFont(int32_t font) { Record("SelectFont", "", {double(font)}); }
void RecordingCommands::LoadSprite(const EngineString& name, int32_t sprite) {
  Record("LoadSprite", name.data, {double(sprite)});
}
void RecordingCommands::PrintText(const EngineString& text, double x, double y, int32_t kerning) {
  // Built from the length, so a zero byte inside the text is recorded too.
  texts.push_back({frame, std::string(text.data, size_t(text.length)), x, y, kerning});
}
int32_t RecordingCommands::TextWidth(const EngineString& text, int32_t kerning) {
  // Proportional widths of the stand-in: 10 pixels a character, fixed ones 16.
  return text.length * (kerning ? 10 : 16);
}
void RecordingCommands::BeginPolygon(int32_t sprite, int32_t mode) {
  EXPECT_FALSE(open.has_value()) << "a batch begun inside another";
  // Keeps the alpha mode of this moment; a later SetAlphaMode does not change the open batch.
  open = RecordedBatch{frame, sprite, mode, alphaMode, {}};
}
void RecordingCommands::AddPolygonVertex(double x, double y, double tx, double ty, int32_t colour) {
  EXPECT_TRUE(open.has_value()) << "a vertex outside a batch";
  if (open) open->vertices.push_back({x, y, tx, ty, colour});
}
void RecordingCommands::EndPolygon() {
  EXPECT_TRUE(open.has_value()) << "a batch ended that was never begun";
  if (open) batches.push_back(std::move(*open));
  // An optional that was moved from still holds a value, so without the reset the next
  // BeginPolygon would report a nested batch.
  open.reset();
}
void RecordingCommands::SetAlphaMode(double value) {
  alphaMode = value;
  Record("SetAlphaMode", "", {value});
}
void RecordingCommands::FillRect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t colour) {
  Record("FillRect", "", {double(x), double(y), double(w), double(h), double(colour)});
}
int32_t RecordingCommands::KeyState(int32_t key) {
  // HoldKeyFrames(key, 3, 5) holds from 99.5 to about 166.2 ms: down at frame 3 (100 ms) and frame
  // 4 (133.3 ms), up at frame 5 (166.7 ms).
  for (const Hold& h : holds)
    if (h.key == key && clockMs >= h.fromMs && clockMs < h.untilMs) return 1;
  return 0;
}
EngineString RecordingCommands::TypedKeyString() {
  // Hands out one character a call, the first that is due; an empty string means that none is.
  for (auto it = typed.begin(); it != typed.end(); ++it) {
    if (it->first <= frame) {
      EngineString c(it->second.c_str());
      typed.erase(it);
      return c;
    }
  }
  return EngineString("");
}
void RecordingCommands::SetPointerVisible(double show) { Record("SetPointerVisible", "", {show}); }
void RecordingCommands::LoadSoundSlot(const EngineString& name, int32_t slot, int32_t buffers) {
  Record("LoadSoundSlot", name.data, {double(slot), double(buffers)});
}
void RecordingCommands::PlaySoundSlot(int32_t slot, double pan, double volume) {
  Record("PlaySoundSlot", "", {double(slot), pan, volume});
}
void RecordingCommands::StopAllSounds() { Record("StopAllSounds", "", {}); }
void RecordingCommands::PlayMusic(const EngineString& name, int32_t loop) { Record("PlayMusic", name.data, {double(loop)}); }
void RecordingCommands::StopMusic() { Record("StopMusic", "", {}); }

bool RecordingCommands::HttpGetToFile(const EngineString& host, const EngineString& path, int32_t port,
                                      const EngineString& fileName, int32_t timeoutMs, const HttpLimits& limits) {
  // Recorded before the outcome is known, so failed requests are listed as well.
  requests.push_back({host.data, path.data, fileName.data, port, timeoutMs, limits});
  if (realHttp) return GameCommands::HttpGetToFile(host, path, port, fileName, timeoutMs, limits);
  std::optional<std::string> body;
  if (http) body = http(host.data, path.data);
  if (!body) return false;
  // The temporary stream closes at the end of this statement, so the file is complete when true is
  // returned.
  std::ofstream(fileName.data, std::ios::binary) << *body;
  return true;
}

void GameTest::SetUp() {
  // mkdtemp writes the folder's name over the X's, so this has to be a writable array.
  char pattern[] = "/tmp/quarnelix-test-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  root = pattern;
  previousFolder = std::filesystem::current_path().string();
  std::filesystem::current_path(root);
  setenv("TMPDIR", root.c_str(), 1);
  // Settings from the caller's shell, or left by an earlier test's setenv, would otherwise change
  // keys, hosts and limits.
  for (const char* v : {game_settings::kListHostVariable, game_settings::kResubmitHostVariable,
                        game_settings::kPortVariable, game_settings::kConnectTimeoutVariable,
                        game_settings::kServiceDeadlineVariable, game_settings::kServiceMaxBytesVariable,
                        game_settings::kListMaxRecordsVariable,
                        game_settings::kLocalKeyVariable, game_settings::kServerKeyVariable,
                        game_settings::kStartupKeyVariable})
    unsetenv(v);
  // Has to precede the dimensioning, since it releases the arrays and blanks LocalScoreFile.
  ResetGameGlobals();
  DimensionHighScoreTables();
  DimensionObjectArrays();
  SeedRandom(7);
  UseGameCommands(&fake);
}

void GameTest::TearDown() {
  UseGameCommands(nullptr);
  // Leaves the scratch folder before it is removed.
  std::filesystem::current_path(previousFolder);
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
}

void GameTest::WriteFile(const std::string& name, const std::string& bytes) {
  std::ofstream(name, std::ios::binary) << bytes;
}

// A file that cannot be opened reads as an empty string, so a log not yet written has size 0.
std::string GameTest::ReadFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool GameTest::Exists(const std::string& name) { return std::filesystem::exists(name); }
