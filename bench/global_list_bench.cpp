// Parsing a downloaded high-score list of 10,000 records (the game's cap), against
// deciphering the same 20,000 cipher lines alone: the parse should cost little beyond them.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "game/game_settings.h"
#include "game/game_state.h"
#include "game/online_scores.h"
#include "runtime/text_cipher.h"
#include "system/file_channels.h"

namespace {

// Times ParseGlobalList on a list file, and DecryptString on that file's name and score lines held
// in memory. One List, built on the first TheList() call and so outside the timed loops, supplies
// both: it writes the file under a fixed key, keeps the cipher lines and prepares the game's
// globals. Both benchmarks report kRecords items per iteration, so their rates compare record for
// record.
constexpr int kRecords = 10000;

struct List {
  std::string folder, file;
  std::vector<std::string> cipherLines;
  List() {
    // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array.
    char pattern[] = "/tmp/brindle-listbench-XXXXXX";
    if (!mkdtemp(pattern)) abort();
    folder = pattern;
    file = folder + "/global.ini";
    EngineString key(game_settings::kDefaultServerKey);
    std::string text;
    for (int i = 0; i < kRecords; ++i) {
      std::string name = EncryptString(key, EngineString(("PLAYER" + std::to_string(i % 100)).c_str())).data;
      // The multiplication comes first: i = 714 gives 4998 and i = 715 gives 5005 % 5000 = 5, so
      // the scores are not in order.
      std::string score = EncryptString(key, EngineString::FromDouble(i * 7 % 5000)).data;
      cipherLines.push_back(name);
      cipherLines.push_back(score);
      text += std::to_string(i + 1) + "\r\n" + name + "\r\n" + score + "\r\n";
    }
    text += "eof\r\n";
    FILE* f = fopen(file.c_str(), "wb");
    if (!f || fwrite(text.data(), 1, text.size(), f) != text.size()) abort();
    fclose(f);
    ResetGameGlobals();
    DimensionHighScoreTables();
  }
  ~List() {
    // rmdir removes only an empty folder, so the file goes first.
    unlink(file.c_str());
    rmdir(folder.c_str());
  }
};

List& TheList() {
  static List list;
  return list;
}

void BM_ParseGlobalList(benchmark::State& state) {
  List& list = TheList();
  EngineString key(game_settings::kDefaultServerKey), name(list.file.c_str());
  for (auto _ : state) {
    OpenFileChannel(kScoreChannel, name, 1);
    if (!ParseGlobalList(key)) state.SkipWithError("list not parsed");
    // Reached after a failed parse too, so the channel is not left open for the next iteration.
    CloseFileChannel(kScoreChannel);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kRecords);
}
BENCHMARK(BM_ParseGlobalList)->Unit(benchmark::kMillisecond);

void BM_DecipherLinesAlone(benchmark::State& state) {
  List& list = TheList();
  EngineString key(game_settings::kDefaultServerKey);
  for (auto _ : state) {
    for (const std::string& line : list.cipherLines) {
      EngineString hex(line.c_str());
      benchmark::DoNotOptimize(DecryptString(key, hex));
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kRecords);
}
BENCHMARK(BM_DecipherLinesAlone)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
