// The local top ten and its enciphered file: 30 lines, name, score and sent flag of each
// entry from index 0 up, each line the local key's cipher of the value's text.
#pragma once

// (i + 1) x 1000, "MELLOWFIN", sent, for i = 0..9.
void SetDefaultLocalTable();
// Reads LocalScoreFile over the table; values the file does not hold keep what they were.
void ReadLocalScoreFile();
// Writes the whole table to LocalScoreFile (a temporary file renamed over it at the close).
void WriteLocalScoreFile();
