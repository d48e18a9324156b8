// The local score file's lines, any bytes: what the checks take is a table the game can
// use (ascending, typed-name texts, flags 0 or 1), and that table written out is taken
// back whole and unchanged.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "game/game_state.h"
#include "game/high_scores.h"

namespace {

bool Usable() {
  for (int32_t i = 0; i < kLocalEntries; ++i) {
    double score = At(LocalScores, i), sent = At(LocalSent, i);
    if (!std::isfinite(score) || (sent != 0 && sent != 1)) return false;
    if (i > 0 && At(LocalScores, i - 1) > score) return false;
    const EngineString& name = At(LocalNames, i);
    if (name.length > kLongestLocalName) return false;
    for (int32_t k = 0; k < name.length; ++k)
      if (name.data[k] < '!' || name.data[k] > '~') return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool dimensioned = [] {
    DimensionHighScoreTables();
    return true;
  }();
  (void)dimensioned;
  if (size > 65536) return 0;
  // Lines as the channel reads them: up to LF with a CR before it dropped, 1024 bytes at
  // most without one.
  EngineString lines[kLocalFileLines];
  int32_t count = 0;
  size_t at = 0;
  while (at < size && count < kLocalFileLines) {
    size_t window = size - at < 1024 ? size - at : 1024;
    const void* lf = memchr(data + at, '\n', window);
    size_t take = lf ? size_t(static_cast<const uint8_t*>(lf) - (data + at)) : window;
    size_t next = at + take + (lf ? 1 : 0);
    if (lf && take > 0 && data[at + take - 1] == '\r') --take;
    lines[count++] = EngineString::FromBytes(reinterpret_cast<const char*>(data + at), int32_t(take));
    at = next;
  }
  SetDefaultLocalTable();
  LocalEntryFault faults[kLocalEntries];
  TakeLocalScoreLines(lines, count, faults);
  if (!Usable()) abort();

  double scores[kLocalEntries], sent[kLocalEntries];
  EngineString names[kLocalEntries];
  for (int32_t i = 0; i < kLocalEntries; ++i) {
    scores[i] = At(LocalScores, i);
    sent[i] = At(LocalSent, i);
    names[i] = At(LocalNames, i);
  }
  EngineString written[kLocalFileLines];
  LocalScoreLines(written);
  SetDefaultLocalTable();
  TakeLocalScoreLines(written, kLocalFileLines, faults);
  for (int32_t i = 0; i < kLocalEntries; ++i) {
    if (faults[i] != LocalEntryFault::None) abort();
    if (At(LocalScores, i) != scores[i] || At(LocalSent, i) != sent[i]) abort();
    const EngineString& name = At(LocalNames, i);
    if (name.length != names[i].length || memcmp(name.data, names[i].data, size_t(name.length)) != 0) abort();
  }
  return 0;
}
