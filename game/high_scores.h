// The local top ten and its enciphered file: 30 lines, name, score and sent flag of each
// entry from index 0 up, each line the local key's cipher of the value's text.
#pragma once
#include <cstdint>

#include "../runtime/engine_string.h"

constexpr int32_t kLocalEntries = 10;
constexpr int32_t kLocalFileLines = 3 * kLocalEntries;
// What the name entry lets a player type: 1 to 9 characters from "!" to "~".
constexpr int32_t kLongestLocalName = 9;

// Why an entry of the file was not taken.
enum class LocalEntryFault { None, Missing, CutShort, BadName, BadScore, BadSentFlag, OutOfOrder };
const char* LocalEntryFaultText(LocalEntryFault fault);

// (i + 1) x 1000, "MELLOWFIN", sent, for i = 0..9.
void SetDefaultLocalTable();
// Takes the file's lines (the first 30 of count) into the table, checking each entry: its
// three lines exactly as enciphering their texts writes them, a name of at most nine
// characters from "!" to "~", a score in the number text that the writer gives it, a sent
// flag of 0 or 1, and scores ascending from index 0. An entry that fails takes its default;
// the fewest entries are taken out that leave the others in order, and the table is then
// put in ascending order again. faults receives each entry's fault.
void TakeLocalScoreLines(const EngineString* lines, int32_t count, LocalEntryFault faults[kLocalEntries]);
// The file's lines for the table as it stands.
void LocalScoreLines(EngineString lines[kLocalFileLines]);
// Reads LocalScoreFile over the table, logging each entry that took its default. A damaged
// file on disk is first copied beside itself as "<name>.bad", so that the next save, which
// writes the checked table, loses nothing of it.
void ReadLocalScoreFile();
// Writes the whole table to LocalScoreFile (a temporary file renamed over it when whole). A
// save that fails keeps the old file, tells the user and sets code 3; the game goes on.
void WriteLocalScoreFile();
