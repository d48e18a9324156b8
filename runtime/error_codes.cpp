#include "runtime/error_codes.h"

#include <cstdio>

#include "platform/files.h"
#include "platform/system.h"
#include "runtime/program_calls.h"

int32_t LastErrorCode = 0;
int32_t ErrorLine = 0;
int32_t CurrentLine = 0;

void SetLastErrorCode(int32_t code) {
  ErrorLine = CurrentLine;
  LastErrorCode = code;
}

void ClearLastErrorCode() { LastErrorCode = 0; }

const char* ErrorCodeText(int32_t code) {
  switch (code) {
    case 0: return "success";
    case 3: return "no such file";
    case 7: return "out of memory";
    case 9: return "out of bounds";
    case 20: return "out of data";
    default: return "unknown error";
  }
}

namespace {

// A fixed buffer: the cause of an out-of-memory ending is written without allocating.
char Cause[640];

// What a fatal code stands for when its caller names nothing more precise.
const char* WhatTheCodeMeans(int32_t code) {
  switch (code) {
    case kErrorNoSuchFile: return "a file channel could not read or write";
    case kErrorOutOfMemory: return "out of memory, or a number outside its table";
    case kErrorPushMultiDim: return "a push onto an array of more than one dimension";
    case kErrorOutOfBounds: return "an array index out of bounds";
    case kErrorOutOfData: return "a READ past the last DATA item";
    case kErrorAssertion: return "an assertion failed";
    default: return "a fatal failure";
  }
}

}  // namespace

const char* FatalFailureCause() { return Cause; }

void NoteFatalCause(const char* text) { snprintf(Cause, sizeof Cause, "%s", text ? text : ""); }

void FatalFailure(int32_t code, const char* what) {
  // No save under way is finished by an ending that came in its middle.
  platform::AbandonPendingSaves();
  SetLastErrorCode(code);
  snprintf(Cause, sizeof Cause, "%s (error %.4d %s)", what && *what ? what : WhatTheCodeMeans(code), int(code),
           ErrorCodeText(code));
  if (!ProgramCalls.fatalFailure) {
    // Without a program (tools, tests) the fatal path still says why, then "exit" and code 1.
    char line[sizeof Cause + 64];
    int n = snprintf(line, sizeof line, "brindle: fatal: %s; the program ends with exit code 1\n", Cause);
    platform::WriteStderr(line, n < 0 ? 0 : n >= int(sizeof line) ? sizeof line - 1 : size_t(n));
    static const char text[] = "exit\n";
    platform::WriteStdout(text, sizeof text - 1);
    platform::ExitProcess(1);
  }
  ProgramCalls.fatalFailure();
  // The handler came back: an END is already under way.
  platform::ExitProcessNow(1);
}

void FatalOutOfMemory() { FatalFailure(kErrorOutOfMemory); }
