#include "game/high_scores.h"

#include "game/game_settings.h"
#include "game/game_state.h"
#include "runtime/text_cipher.h"
#include "system/engine_log.h"
#include "system/file_channels.h"

void SetDefaultLocalTable() {
  for (int32_t i = 0; i < 10; ++i) {
    At(LocalScores, i) = (i + 1) * 1000;
    At(LocalNames, i) = "MELLOWFIN";
    At(LocalSent, i) = 1;
  }
}

namespace {

// The next line deciphered, or false at the end of the file (the channel read would end
// the program there).
bool ReadDecipheredLine(const EngineString& key, EngineString& plain) {
  if (FileChannelAtEnd(kScoreChannel)) return false;
  ChannelReadLine(kScoreChannel, LineText);
  EngineString cipher(LineText);
  plain = DecryptString(key, cipher);
  return true;
}

void WriteEncipheredLine(const EngineString& key, const EngineString& plain) {
  LineText = EncryptString(key, plain);
  ChannelWriteLine(kScoreChannel, LineText);
}

}  // namespace

void ReadLocalScoreFile() {
  EngineString key = LocalKey();
  OpenFileChannel(kScoreChannel, LocalScoreFile, 1);
  EngineString plain;
  bool complete = true;
  for (int32_t i = 0; i < 10 && complete; ++i) {
    if (!(complete = ReadDecipheredLine(key, plain))) break;
    At(LocalNames, i) = plain;
    if (!(complete = ReadDecipheredLine(key, plain))) break;
    At(LocalScores, i) = plain.ToDouble();
    if (!(complete = ReadDecipheredLine(key, plain))) break;
    At(LocalSent, i) = plain.ToDouble();
  }
  CloseFileChannel(kScoreChannel);
  if (!complete) AppendErrorLog("local high-score file missing or short: defaults kept\n");
}

void WriteLocalScoreFile() {
  EngineString key = LocalKey();
  if (!OpenFileChannel(kScoreChannel, LocalScoreFile, 0)) {
    // Play goes on with the table in memory; the old file stays as it was.
    AppendErrorLog("local high-score file cannot be written\n");
    return;
  }
  for (int32_t i = 0; i < 10; ++i) {
    WriteEncipheredLine(key, At(LocalNames, i));
    WriteEncipheredLine(key, EngineString::FromDouble(At(LocalScores, i)));
    WriteEncipheredLine(key, EngineString::FromDouble(At(LocalSent, i)));
  }
  CloseFileChannel(kScoreChannel);
}
