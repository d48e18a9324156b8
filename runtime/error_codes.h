// The process-wide error words, their codes and the fatal path. Nothing here needs the
// engine's strings, which end on the fatal path themselves when an allocation fails.
#pragma once
#include <cstdint>

extern int32_t LastErrorCode;
extern int32_t ErrorLine;
extern int32_t CurrentLine;

enum ErrorCode : int32_t {
  kErrorSuccess = 0,
  kErrorNoSuchFile = 3,
  kErrorOutOfMemory = 7,
  kErrorPushMultiDim = 8,
  kErrorOutOfBounds = 9,
  kErrorOutOfData = 20,
  kErrorAssertion = 21,
};

void SetLastErrorCode(int32_t code);
void ClearLastErrorCode();

// The text of a code as LastErrorText gives it, without the number.
const char* ErrorCodeText(int32_t code);

// The fatal path: notes what failed (null: what the code stands for), sets the code, then
// the program's END with code 1 (ProgramCalls.fatalFailure, runtime/program_calls.h), which
// tells FatalFailureCause() first. Without one: that line on standard error, "exit" and
// code 1. An END that returns (one is already under way) makes the process end at once
// with code 1: the failing access never goes on.
[[noreturn]] void FatalFailure(int32_t code, const char* what = nullptr);
// A failed allocation: code 7, then the fatal path.
[[noreturn]] void FatalOutOfMemory();
// What the fatal ending under way tells: "<what failed> (error 0003 no such file)"; empty
// before any.
const char* FatalFailureCause();
// Notes the cause of an ending that sets no code (a start that failed), told as it is.
void NoteFatalCause(const char* text);
