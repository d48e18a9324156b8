// The downloaded high-score list over arbitrary bytes, read from a file on the score channel
// as the game reads it. Nothing in it may end the program or read outside its buffers; a list
// that parses holds no more records than the cap, parses again with the cap at its own size
// and not one below, and fills a global table whose places rank best first from index 9,
// padded below the records it has.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "game/game_settings.h"
#include "game/game_state.h"
#include "game/online_scores.h"
#include "runtime/engine_array.h"
#include "runtime/string_operators.h"
#include "system/file_channels.h"

namespace {

// The list's file, in a folder of its own that goes when the fuzzer ends.
std::string Folder;
std::string File;

void RemoveFolder() {
  unlink(File.c_str());
  rmdir(Folder.c_str());
}

const std::string& ListFile() {
  if (File.empty()) {
    char folder[] = "/tmp/brindle-fuzz-list-XXXXXX";
    if (!mkdtemp(folder)) abort();
    Folder = folder;
    File = Folder + "/global.ini";
    atexit(RemoveFolder);
  }
  return File;
}

bool Parse(int32_t cap) {
  setenv(game_settings::kListMaxRecordsVariable, std::to_string(cap).c_str(), 1);
  if (!OpenFileChannel(kScoreChannel, EngineString(ListFile().c_str()), 1)) abort();
  bool whole = ParseGlobalList(EngineString(game_settings::kDefaultServerKey));
  CloseFileChannel(kScoreChannel);
  return whole;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 16)) return 0;
  static bool ready = [] {
    ResetGameGlobals();
    DimensionHighScoreTables();
    return true;
  }();
  (void)ready;
  FILE* f = fopen(ListFile().c_str(), "wb");
  if (!f || fwrite(data, 1, size, f) != size) abort();
  fclose(f);

  const int32_t cap = 8;
  if (!Parse(cap)) return 0;
  int32_t records = RecordArrayDimSize(OnlineScoreRecords, 0);
  if (records < 0 || records > cap) abort();
  if (!Parse(records > 0 ? records : 1)) abort();
  if (RecordArrayDimSize(OnlineScoreRecords, 0) != records) abort();
  if (records > 1 && Parse(records - 1)) abort();

  Parse(records > 0 ? records : 1);
  FillGlobalTableFromRecords();
  // The records rank from index 9 down; the places they do not fill are padding.
  const int32_t filled = records < 10 ? records : 10;
  for (int32_t i = 10 - filled; i < 9; ++i)
    if (At(GlobalScores, i) > At(GlobalScores, i + 1)) abort();
  for (int32_t i = 0; i < 10 - filled; ++i)
    if (At(GlobalScores, i) != 0 || At(GlobalNames, i) != "----------") abort();
  return 0;
}
