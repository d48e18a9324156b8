#include "game/online_scores.h"

#include "game/game_commands.h"
#include "game/game_settings.h"
#include "game/game_state.h"
#include "game/high_scores.h"
#include <string>

#include "net/socket_layer.h"
#include "runtime/string_operators.h"
#include "runtime/text_cipher.h"
#include "system/file_channels.h"
#include "system/user_notices.h"

namespace {

const char* const kListPath = "/123/nothgread.php";
const char* const kSubmitPath = "/123/nothgwrite.php?isoud=";
const char* const kFallbackName = "----------";
// The characters a name of the global column holds: it starts at x 336 and the score,
// one character at least, ends at x 624.
constexpr int32_t kGlobalNameColumn = 17;

enum class ServiceFailure { None, NotFound, Refused, TimedOut, BadReply };

// What the download's last error says went wrong; None for what is not the service's doing
// (a program ending during the request, a file that could not be written, an offline game).
ServiceFailure FailureOfLastRequest() {
  switch (NetLastError()) {
    case 0:
    case kNetErrorInterrupted:
    case kNetErrorHttpOutputFile:
      return ServiceFailure::None;
    case 11001:
    case 11002:
    case 11003:
    case 11004:
      return ServiceFailure::NotFound;
    case 10049:
    case 10050:
    case 10051:
    case 10061:
    case 10064:
    case 10065:
      return ServiceFailure::Refused;
    case kNetErrorConnectTimeout:
    case kNetErrorTimedOut:
      return ServiceFailure::TimedOut;
    default:
      return ServiceFailure::BadReply;
  }
}

// One line a kind of failure and host setting, told once: a player who mistyped a host
// learns which setting to check. It names settings only, never a host's or a key's value.
void TellServiceFailure(ServiceFailure kind, const char* hostSetting) {
  const char* what = nullptr;
  switch (kind) {
    case ServiceFailure::None: return;
    case ServiceFailure::NotFound: what = "is not found"; break;
    case ServiceFailure::Refused: what = "refused the connection"; break;
    case ServiceFailure::TimedOut: what = "did not answer in time"; break;
    case ServiceFailure::BadReply: what = "gave a reply that is not the score service's"; break;
  }
  std::string check = hostSetting;
  if (kind != ServiceFailure::NotFound) check += std::string(" and ") + game_settings::kPortVariable;
  ReportUserFailure(std::string("score service: the host that ") + hostSetting + " names " + what + "; check " + check +
                    ", the game plays on without the service");
}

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
void SubmitEntry(int32_t i, const EngineString& host, const char* hostSetting, const EngineString& key) {
  if (!(At(LocalScores, i) > At(GlobalScores, 0) && At(LocalSent, i) == 0)) return;
  RefreshNeeded = 1;
  LineText = EncryptString(key, At(LocalNames, i)) + "&eakcs=" +
             EncryptString(key, EngineString::FromDouble(At(LocalScores, i)));
  OnlineOk = Cmd().HttpGetToFile(host, ConcatCStringString(kSubmitPath, LineText), ServicePort(),
                                 EngineString("result"), ConnectTimeoutMs(), ServiceLimits())
                 ? 1
                 : 0;
  if (OnlineOk != 0)
    At(LocalSent, i) = 1;
  else
    TellServiceFailure(FailureOfLastRequest(), hostSetting);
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
    TellServiceFailure(FailureOfLastRequest(), game_settings::kListHostVariable);
    FillFallbackGlobalTable();
    return;
  }
  OpenFileChannel(kScoreChannel, EngineString("global.ini"), 1);
  bool whole = ParseGlobalList(ServerKey());
  CloseFileChannel(kScoreChannel);
  // A damaged list changes nothing about the download's success: OnlineOk stays 1.
  if (whole) {
    FillGlobalTableFromRecords();
  } else {
    TellServiceFailure(ServiceFailure::BadReply, game_settings::kListHostVariable);
    FillFallbackGlobalTable();
  }
}

void SaveHiScore() {
  if (OnlineOk != 0) {
    RefreshNeeded = 0;
    EngineString host = ListHost();
    EngineString key = ServerKey();
    for (int32_t i = 0; i < 10; ++i) SubmitEntry(i, host, game_settings::kListHostVariable, key);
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
    SubmitEntry(i, host, game_settings::kResubmitHostVariable, key);
    Cmd().ShowScreen();
  }
  if (RefreshNeeded == 1) CheckOnlineHiScore();
}
