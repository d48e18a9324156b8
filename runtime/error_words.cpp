/*
 * Turns the last error code into text and sends engine strings to the debugger, standard output or
 * standard error.
 */
#include "runtime/error_words.h"

#include <cstdio>

#include "platform/system.h"

EngineString LastErrorText() {
  char buf[64];
  snprintf(buf, sizeof buf, "%.4d %s", int(LastErrorCode), ErrorCodeText(LastErrorCode));
  return EngineString(buf);
}

void DebugOutput(const EngineString& text) {
  if (!platform::DebuggerAttached()) return;
  EngineString line = ConcatCStringString("TX", text);
  platform::WriteDebugger(line.data, size_t(line.length));
}

// ScanLength and not length: output stops at the first embedded NUL.
void PrintStdout(const EngineString& text) { platform::WriteStdout(text.data, size_t(text.ScanLength())); }
void PrintStderr(const EngineString& text) { platform::WriteStderr(text.data, size_t(text.ScanLength())); }
