#include "game/online_scores.h"

#include "game/game_commands.h"
#include "game/game_settings.h"
#include "game/game_state.h"
#include "game/high_scores.h"
#include "runtime/string_operators.h"
#include "runtime/text_cipher.h"
#include "system/file_channels.h"

namespace {

const char* const kListPath = "/123/nothgread.php";
const char* const kSubmitPath = "/123/nothgwrite.php?isoud=";
const char* const kFallbackName = "----------";
// The characters a name of the global column holds: it starts at x 336 and the score,
// one character at least, ends at x 624.
constexpr int32_t kGlobalNameColumn = 17;

bool ReadListLine() {
  if (FileChannelAtEnd(kScoreChannel)) return false;
  ChannelReadLine(kScoreChannel, LineText);
  return true;
}

bool ReadCipherField(const EngineString& key, EngineString& plain) {
  if (!ReadListLine() || !IsCipherLine(LineText)) return false;
  EngineString cipher(LineText);
  plain = DecryptString(key, cipher);
  return true;
}

// One qualifying entry's request; the same test and query for both submission loops.
void SubmitEntry(int32_t i, const EngineString& host, const EngineString& key) {
  if (!(At(LocalScores, i) > At(GlobalScores, 0) && At(LocalSent, i) == 0)) return;
  RefreshNeeded = 1;
  LineText = EncryptString(key, At(LocalNames, i)) + "&eakcs=" +
             EncryptString(key, EngineString::FromDouble(At(LocalScores, i)));
  OnlineOk = Cmd().HttpGetToFile(host, ConcatCStringString(kSubmitPath, LineText), ServicePort(),
                                 EngineString("result"), ConnectTimeoutMs(), ServiceLimits())
                 ? 1
                 : 0;
  if (OnlineOk != 0) At(LocalSent, i) = 1;
}

}  // namespace

bool IsCipherLine(const EngineString& line) {
  if (line.length % 16 != 0) return false;
  for (int32_t i = 0; i < line.length; ++i) {
    char c = line.data[i];
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

bool ParseGlobalList(const EngineString& serverKey) {
  // Every download starts a list of its own: nothing of an earlier one is ranked again.
  DimRecordArray(OnlineScoreRecords, 0);
  const int32_t maxRecords = ListMaxRecords();
  int32_t count = 0;
  LoopCounter = 0;
  for (;;) {
    LoopCounter = LoopCounter + 1;
    if (!ReadListLine()) return false;
    if (LineText == "eof") break;
    if (count >= maxRecords) return false;
    if (count == RecordArrayDimSize(OnlineScoreRecords, 0))
      RedimRecordArray(OnlineScoreRecords, count < 8 ? 16 : count * 2);
    GlobalScoreRecord& record = At(OnlineScoreRecords, count);
    record.listNumber = LineText.ToDouble();
    EngineString plain;
    if (!ReadCipherField(serverKey, plain)) return false;
    record.name = plain;
    if (!ReadCipherField(serverKey, plain)) return false;
    record.score = plain.ToDouble();
    ++count;
  }
  RedimRecordArray(OnlineScoreRecords, count);
  return true;
}

void FillGlobalTableFromRecords() {
  SortRecordArray(OnlineScoreRecords);
  ScratchNumber = RecordArrayDimSize(OnlineScoreRecords, 0) - 1;
  for (int32_t i = 9; i >= 0; --i) {
    if (ScratchNumber >= 0) {
      GlobalScoreRecord& record = At(OnlineScoreRecords, ScratchNumber);
      At(GlobalScores, i) = record.score;
      At(GlobalNames, i) = record.name;
      At(GlobalNames, i).Truncate(kGlobalNameColumn);
    } else {
      At(GlobalScores, i) = 0;
      At(GlobalNames, i) = kFallbackName;
    }
    ScratchNumber = ScratchNumber - 1;
  }
}

void FillFallbackGlobalTable() {
  for (int32_t i = 0; i < 10; ++i) {
    At(GlobalScores, i) = 0;
    At(GlobalNames, i) = kFallbackName;
  }
}

void CheckOnlineHiScore() {
  OnlineOk = Cmd().HttpGetToFile(ListHost(), EngineString(kListPath), ServicePort(), EngineString("global.ini"),
                                 ConnectTimeoutMs(), ServiceLimits())
                 ? 1
                 : 0;
  if (OnlineOk == 0) {
    FillFallbackGlobalTable();
    return;
  }
  OpenFileChannel(kScoreChannel, EngineString("global.ini"), 1);
  bool whole = ParseGlobalList(ServerKey());
  CloseFileChannel(kScoreChannel);
  // A damaged list changes nothing about the download's success: OnlineOk stays 1.
  if (whole)
    FillGlobalTableFromRecords();
  else
    FillFallbackGlobalTable();
}

void SaveHiScore() {
  if (OnlineOk != 0) {
    RefreshNeeded = 0;
    EngineString host = ListHost();
    EngineString key = ServerKey();
    for (int32_t i = 0; i < 10; ++i) SubmitEntry(i, host, key);
  }
  if (RefreshNeeded == 1) CheckOnlineHiScore();
  WriteLocalScoreFile();
}

void ResubmitAtStartup() {
  if (OnlineOk == 0) return;
  RefreshNeeded = 0;
  EngineString host = ResubmitHost();
  EngineString key = StartupKey();
  for (int32_t i = 0; i < 10; ++i) {
    SubmitEntry(i, host, key);
    Cmd().ShowScreen();
  }
  if (RefreshNeeded == 1) CheckOnlineHiScore();
}
