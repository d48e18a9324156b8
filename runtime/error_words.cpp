#include "runtime/error_words.h"

#include <cstdio>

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

EngineString LastErrorText() {
  const char* text = "unknown error";
  switch (LastErrorCode) {
    case 0: text = "success"; break;
    case 3: text = "no such file"; break;
    case 7: text = "out of memory"; break;
    case 9: text = "out of bounds"; break;
    case 20: text = "out of data"; break;
    default: break;
  }
  char buf[64];
  snprintf(buf, sizeof buf, "%.4d %s", int(LastErrorCode), text);
  return EngineString(buf);
}

void DebugOutput(const EngineString& text) {
  if (!platform::DebuggerAttached()) return;
  EngineString line = ConcatCStringString("TX", text);
  platform::WriteDebugger(line.data, size_t(line.length));
}

void PrintStdout(const EngineString& text) { platform::WriteStdout(text.data, size_t(text.ScanLength())); }
void PrintStderr(const EngineString& text) { platform::WriteStderr(text.data, size_t(text.ScanLength())); }

void FatalFailure(int32_t code) {
  SetLastErrorCode(code);
  if (!ProgramCalls.fatalFailure) {
    // Without a program (tools, tests) the fatal path still ends with "exit" and code 1.
    static const char text[] = "exit\n";
    platform::WriteStdout(text, sizeof text - 1);
    platform::ExitProcess(1);
  }
  ProgramCalls.fatalFailure();
  // The handler came back: an END is already under way.
  platform::ExitProcessNow(1);
}

void FatalOutOfMemory() { FatalFailure(kErrorOutOfMemory); }
