// Time, standard streams, debugger channel and process end.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

int64_t MonotonicNanoseconds();
void SleepMilliseconds(double ms);
// Sleeps until the monotonic clock reads the deadline (an absolute time, so that time lost
// to a signal or a late start is not slept again); at once when it has passed.
void SleepUntilMonotonic(int64_t deadlineNanoseconds);

void WriteStdout(const char* text, size_t n);
void WriteStderr(const char* text, size_t n);
void FlushStdStreams();

// A debugger is attached when /proc/self/status shows a tracer; read at each call.
bool DebuggerAttached();
// Debugger texts: standard error, or the file named by BRINDLE_DEBUG_OUTPUT.
void WriteDebugger(const char* text, size_t n);

// Ignores SIGPIPE so that a closed pipe cannot end the process before its at-exit work.
void PrepareProcess();
// Normal end: at-exit handlers run.
[[noreturn]] void ExitProcess(int code);
// Immediate end, for a failure inside an end already under way: flushes the C streams first.
[[noreturn]] void ExitProcessNow(int code);

// Environment
const char* GetEnvironment(const char* name);
// The system keeps copies of name and value. Main thread only.
bool SetEnvironmentVariable(const char* name, const char* value);
bool UnsetEnvironmentVariable(const char* name);
// Every "name=value" of the environment, in its order.
std::vector<std::string> EnvironmentEntries();

}  // namespace platform
