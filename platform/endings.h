// The endings the engine does not start itself: a display that is lost, an exception that
// nobody catches, and SIGTERM or SIGINT that the program does not take at a pump. Each
// becomes the program's fatal ending, with its cause named, instead of a silent end or an
// end by Xlib or the C++ run time.
#pragma once

namespace platform {

struct EndingCalls {
  // The fatal ending on the thread that failed, the main one: tells the cause, shuts the
  // engine down and ends with code 1. Must not return.
  void (*fatal)(const char* cause) = nullptr;
  // The fatal ending from another thread while the main one goes on (busy in its own loop,
  // or hung in a driver): only what is safe beside it. Must not return.
  void (*fatalBeside)(const char* cause) = nullptr;
};

// Takes over the endings: the terminate handler, the display's I/O-error handler, and
// SIGTERM and SIGINT with the thread that watches them. Called once from the program's
// entry, on the main thread.
void WatchEndings(const EndingCalls& calls);

// A SIGTERM or SIGINT arrived that the program has not taken yet. A signal the pump takes
// is a quit event: the ordinary END with code 0. One not taken within
// kQuitSignalGraceSeconds, or a second signal, is a fatal ending.
bool QuitSignalWaiting();
bool TakeQuitSignal();
constexpr int kQuitSignalGraceSeconds = 3;

// The failing thread's way into the fatal ending: the main thread's, or the one beside it.
// Without WatchEndings: the line on standard error and code 1.
[[noreturn]] void EndFatally(const char* cause);

// Every fatal ending claims the end of the process first. The first claim also sets a
// deadline: whatever the teardown meets (a display that is gone, a hung driver), the
// process has ended with code 1 kFatalEndingSeconds later.
enum class FatalClaim {
  First,      // this thread ends the process
  Again,      // a failure inside this thread's own fatal ending: end at once, told already
  Elsewhere,  // another thread is ending the process: wait for it (AwaitFatalEnding)
};
FatalClaim ClaimFatalEnding();
[[noreturn]] void AwaitFatalEnding();
constexpr int kFatalEndingSeconds = 4;

}  // namespace platform
