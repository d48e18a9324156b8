#include "game/high_scores.h"

#include <cstdio>

#include "game/game_settings.h"
#include "game/game_state.h"
#include "runtime/text_cipher.h"
#include "system/engine_log.h"
#include "system/file_channels.h"
#include "system/file_system_commands.h"
#include "system/saving.h"

namespace {

constexpr const char* kDefaultName = "MELLOWFIN";

void SetDefaultEntry(int32_t i) {
  At(LocalScores, i) = (i + 1) * 1000;
  At(LocalNames, i) = kDefaultName;
  At(LocalSent, i) = 1;
}

// The line's text when the line is exactly what enciphering that text writes (hex digits
// of either case, whole blocks, zero padding); a flipped or lost digit fails here.
bool Decipher(const EngineString& key, const EngineString& line, EngineString& plain) {
  EngineString cipher(line);
  plain = DecryptString(key, cipher);  // lower-cases cipher
  return EncryptString(key, plain).EqualsExact(cipher) != 0;
}

bool NameFits(const EngineString& name) {
  if (name.length > kLongestLocalName) return false;
  for (int32_t i = 0; i < name.length; ++i)
    if (name.data[i] < '!' || name.data[i] > '~') return false;
  return true;
}

// A score as the writer gives it: the number text of its own value.
bool ScoreFits(const EngineString& text, double& score) {
  if (text.length == 0) return false;
  score = text.ToDouble();
  return EngineString::FromDouble(score).EqualsExact(text) != 0;
}

LocalEntryFault TakeEntry(const EngineString& key, const EngineString* lines, int32_t i) {
  EngineString name, score, sent;
  if (!Decipher(key, lines[0], name) || !NameFits(name)) return LocalEntryFault::BadName;
  double value = 0;
  if (!Decipher(key, lines[1], score) || !ScoreFits(score, value)) return LocalEntryFault::BadScore;
  if (!Decipher(key, lines[2], sent)) return LocalEntryFault::BadSentFlag;
  if (sent.length != 1 || (sent.data[0] != '0' && sent.data[0] != '1')) return LocalEntryFault::BadSentFlag;
  At(LocalNames, i) = name;
  At(LocalScores, i) = value;
  At(LocalSent, i) = sent.data[0] == '1' ? 1 : 0;
  return LocalEntryFault::None;
}

// The longest run of taken entries whose scores ascend (ties allowed); the other taken
// entries are out of order.
void MarkOutOfOrder(LocalEntryFault faults[kLocalEntries]) {
  int32_t length[kLocalEntries], before[kLocalEntries];
  int32_t last = -1;
  for (int32_t i = 0; i < kLocalEntries; ++i) {
    if (faults[i] != LocalEntryFault::None) continue;
    length[i] = 1;
    before[i] = -1;
    for (int32_t j = 0; j < i; ++j) {
      if (faults[j] != LocalEntryFault::None || At(LocalScores, j) > At(LocalScores, i)) continue;
      if (length[j] + 1 > length[i]) {
        length[i] = length[j] + 1;
        before[i] = j;
      }
    }
    if (last < 0 || length[i] > length[last]) last = i;
  }
  bool inRun[kLocalEntries] = {};
  for (int32_t i = last; i >= 0; i = before[i]) inRun[i] = true;
  for (int32_t i = 0; i < kLocalEntries; ++i)
    if (faults[i] == LocalEntryFault::None && !inRun[i]) faults[i] = LocalEntryFault::OutOfOrder;
}

void SwapEntries(int32_t a, int32_t b) {
  double score = At(LocalScores, a), sent = At(LocalSent, a);
  At(LocalScores, a) = At(LocalScores, b);
  At(LocalSent, a) = At(LocalSent, b);
  At(LocalScores, b) = score;
  At(LocalSent, b) = sent;
  At(LocalNames, a).Swap(At(LocalNames, b));
}

// Defaults put in the place of taken-out entries may stand out of order; the insertion of
// a new score needs the table ascending. Equal scores keep their order.
void SortAscending() {
  for (int32_t i = 1; i < kLocalEntries; ++i)
    for (int32_t j = i; j > 0 && At(LocalScores, j - 1) > At(LocalScores, j); --j) SwapEntries(j - 1, j);
}

void LogEntryFault(int32_t i, LocalEntryFault fault) {
  char line[128];
  snprintf(line, sizeof line, "local high-score entry %d %s: its default taken\n", int(i), LocalEntryFaultText(fault));
  AppendErrorLog(line);
}

}  // namespace

const char* LocalEntryFaultText(LocalEntryFault fault) {
  switch (fault) {
    case LocalEntryFault::None: return "taken";
    case LocalEntryFault::Missing: return "missing";
    case LocalEntryFault::CutShort: return "cut short";
    case LocalEntryFault::BadName: return "with a damaged name";
    case LocalEntryFault::BadScore: return "with a damaged score";
    case LocalEntryFault::BadSentFlag: return "with a damaged sent flag";
    case LocalEntryFault::OutOfOrder: return "out of order";
  }
  return "";
}

void SetDefaultLocalTable() {
  for (int32_t i = 0; i < kLocalEntries; ++i) SetDefaultEntry(i);
}

void TakeLocalScoreLines(const EngineString* lines, int32_t count, LocalEntryFault faults[kLocalEntries]) {
  EngineString key = LocalKey();
  for (int32_t i = 0; i < kLocalEntries; ++i) {
    int32_t first = 3 * i;
    if (count <= first)
      faults[i] = LocalEntryFault::Missing;
    else if (count < first + 3)
      faults[i] = LocalEntryFault::CutShort;
    else
      faults[i] = TakeEntry(key, lines + first, i);
  }
  MarkOutOfOrder(faults);
  for (int32_t i = 0; i < kLocalEntries; ++i)
    if (faults[i] != LocalEntryFault::None) SetDefaultEntry(i);
  SortAscending();
}

void LocalScoreLines(EngineString lines[kLocalFileLines]) {
  EngineString key = LocalKey();
  for (int32_t i = 0; i < kLocalEntries; ++i) {
    lines[3 * i] = EncryptString(key, At(LocalNames, i));
    lines[3 * i + 1] = EncryptString(key, EngineString::FromDouble(At(LocalScores, i)));
    lines[3 * i + 2] = EncryptString(key, EngineString::FromDouble(At(LocalSent, i)));
  }
}

void ReadLocalScoreFile() {
  if (!OpenFileChannel(kScoreChannel, LocalScoreFile, 1)) {
    AppendErrorLog("local high-score file missing: defaults kept\n");
    return;
  }
  // Lines after the thirtieth are not looked at.
  EngineString lines[kLocalFileLines];
  int32_t count = 0;
  while (count < kLocalFileLines && !FileChannelAtEnd(kScoreChannel)) {
    ChannelReadLine(kScoreChannel, LineText);
    lines[count++] = LineText;
  }
  CloseFileChannel(kScoreChannel);

  LocalEntryFault faults[kLocalEntries];
  TakeLocalScoreLines(lines, count, faults);
  bool damaged = false;
  for (int32_t i = 0; i < kLocalEntries; ++i) {
    if (faults[i] == LocalEntryFault::None) continue;
    damaged = true;
    LogEntryFault(i, faults[i]);
  }
  if (!damaged) return;
  // An archive entry stays in the archive; a file on disk would be replaced by the next save.
  if (!FileExists(LocalScoreFile)) return;
  EngineString kept = ConcatStringCString(LocalScoreFile, ".bad");
  CopyFilePath(LocalScoreFile, kept);
  EngineString line = ConcatCStringString("local high-score file damaged: ", kept);
  line.AppendCString(LastErrorCode == 0 ? " keeps it\n" : " could not be written\n");
  AppendErrorLog(line.data);
}

void WriteLocalScoreFile() {
  // The bytes channel 1 would write, saved by the engine's rule: a save that fails keeps the
  // old file and is reported, and play goes on with the table in memory.
  EngineString lines[kLocalFileLines];
  LocalScoreLines(lines);
  std::string text;
  for (const EngineString& line : lines) {
    text.append(line.data, size_t(line.length));
    text += "\r\n";
  }
  SaveFileReporting(std::string(LocalScoreFile.data, size_t(LocalScoreFile.length)), text,
                    "the high-score table");
}
