// The exchange with the online high-score service: the global list's download and parse,
// and the submission of local scores the service has not received yet.
#pragma once

#include "../runtime/engine_string.h"

// Downloads the list into "global.ini" and fills GlobalScores and GlobalNames; sets OnlineOk.
void CheckOnlineHiScore();
// Submits the unsent local scores, fetches the list again when one was tried, then writes
// the local file.
void SaveHiScore();
// Start-up: the unsent scores go to the resubmission host under the start-up key, one frame
// after each place; the list is fetched again when one was tried.
void ResubmitAtStartup();

// Parses an open list file on the score channel into OnlineScoreRecords; false when the list
// is damaged (ends inside a record or without "eof", a cipher line that is not whole 8-byte
// blocks of hexadecimal, more records than ListMaxRecords).
bool ParseGlobalList(const EngineString& serverKey);
// The best ten of OnlineScoreRecords into the global table, index 9 the best; places the
// list does not fill get ("----------", 0).
void FillGlobalTableFromRecords();
void FillFallbackGlobalTable();
// True for "" and for whole 16-digit blocks of hexadecimal digits of either case.
bool IsCipherLine(const EngineString& line);
