// The new high-score screen: the player's name typed from the typed-character queue, then
// the score placed in the local top ten and the table saved.
#pragma once

#include "../runtime/engine_string.h"

void NewHiScore();
// Acts on one typed character; true when it was Enter.
bool NameEntryKey(const EngineString& typed);
// Places Score in the local table below any equal entry; entry 0 leaves the table.
void InsertLocalScore();
