/*
 * Runs a loop that draws the screen, takes a typed character each frame and edits the global
 * TypedName until Enter, then places Score in the local table and saves it. ScratchNumber is
 * shared: it ends the typing loop, and InsertLocalScore resets it and uses it again to stop its
 * search. Score must therefore be final before NewHiScore is called.
 */
#include "game/name_entry.h"

#include "game/game_commands.h"
#include "game/game_state.h"
#include "game/online_scores.h"
#include "runtime/math_functions.h"
#include "runtime/string_operators.h"
#include "runtime/text_functions.h"

namespace {

constexpr int32_t kMaxNameLength = 9;

void DrawNameEntry() {
  GameCommands& cmd = Cmd();
  cmd.FillRect(0, 0, 640, 480, 0);
  cmd.PrintText(EngineString("NEW HISCORE"), 232, 64, 0);
  cmd.PrintText(EngineString::FromDouble(Score), 320 - 8 * NumberTextLength(Score), 80, 0);
  cmd.PrintText(EngineString("ENTER YOUR NAME WINNER"), 144, 160, 0);
  int32_t w = cmd.TextWidth(TypedName, 1);
  cmd.PrintText(TypedName, 320 - w / 2, 192, 1);
}

}  // namespace

bool NameEntryKey(const EngineString& typed) {
  if (typed == "\n") return true;
  // Character 8 is backspace; on an empty name it changes nothing.
  if (typed.length == 1 && typed.data[0] == 8) {
    if (TypedName.length > 0) TypedName = Substring(TypedName, 0, TypedName.length - 1);
    return false;
  }
  if (typed.length != 1) return false;
  if (typed >= "!" && typed <= "~") {
    if (TypedName.length < kMaxNameLength) TypedName += typed;
  } else if (typed == " ") {
    if (TypedName.length < kMaxNameLength) TypedName += "_";
  }
  return false;
}

void InsertLocalScore() {
  LoopCounter = 9;
  ScratchNumber = 0;
  // Index 9 holds the best score, so the search goes down from there. With 500 at index 9 and 300
  // at index 8, a score of 400 lands at 8: entries 1 to 8 first move to 0 to 7.
  do {
    if (Score > At(LocalScores, LoopCounter)) {
      ScratchNumber = 1;
      for (int32_t j = 0; j < LoopCounter; ++j) {
        At(LocalScores, j) = At(LocalScores, j + 1);
        At(LocalNames, j) = At(LocalNames, j + 1);
        At(LocalSent, j) = At(LocalSent, j + 1);
      }
      At(LocalScores, LoopCounter) = Score;
      if (TypedName == "") TypedName = "MELLOWFIN";
      At(LocalNames, LoopCounter) = TypedName;
      At(LocalSent, LoopCounter) = 0;
    }
    LoopCounter = LoopCounter - 1;
  } while (ScratchNumber == 0 && LoopCounter >= 0);
}

void NewHiScore() {
  GameCommands& cmd = Cmd();
  cmd.SelectFont(kGameFont);
  ScratchNumber = 0;
  TypedName = "";
  // Only keys pressed once the screen is there make the name: what was typed before its first
  // frame was shown (still on its way as the ship went, or taken in during that frame's end)
  // is taken in and dropped after that frame.
  bool shown = false;
  while (ScratchNumber == 0) {
    DrawNameEntry();
    cmd.ShowScreen();
    if (!shown) {
      shown = true;
      cmd.TakePendingInput();
      while (cmd.TypedKeyString() != "") {
      }
    }
    TypedChar = cmd.TypedKeyString();
    // Frames are shown until Enter is released, so the same press does not run on into what
    // follows.
    if (NameEntryKey(TypedChar)) {
      while (cmd.KeyState(kKeyReturn)) cmd.ShowScreen();
      ScratchNumber = 1;
    }
  }
  InsertLocalScore();
  SaveHiScore();
}
