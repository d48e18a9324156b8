// The endings the engine does not start itself, over POSIX signals, a watch thread and the
// C++ run time's terminate handler. The display's I/O-error handler is the window's
// (window_linux.cpp); it ends here too.
#include "platform/endings.h"

#include <SDL.h>
#include <cxxabi.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <typeinfo>

#include "platform/files.h"
#include "platform/system.h"

namespace platform {
namespace {

// Written once, on the main thread, before any handler or the watch thread exists.
EndingCalls Calls;
pthread_t MainThread;
bool Watching = false;

// The signal handler's side: only lock-free atomics and sem_post, which a handler may use.
std::atomic<int> SignalsArrived{0};
std::atomic<int> SignalsTaken{0};
std::atomic<int> FirstSignal{0};
std::atomic<int> SecondSignal{0};
sem_t Wake;

static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs lock-free atomics");

void OnQuitSignal(int number) {
  const int saved = errno;
  int expected = 0;
  if (!FirstSignal.compare_exchange_strong(expected, number)) SecondSignal.store(number);
  SignalsArrived.fetch_add(1);
  sem_post(&Wake);
  errno = saved;
}

const char* SignalName(int number) { return number == SIGINT ? "SIGINT" : "SIGTERM"; }

// Without the program's calls (a test, a tool): the line and code 1, nothing else.
[[noreturn]] void EndWithoutProgram(const char* cause) {
  AbandonPendingSaves();
  char line[768];
  int n = snprintf(line, sizeof line, "brindle: fatal: %s; the program ends with exit code 1\n", cause);
  WriteStderr(line, n < 0 ? 0 : n >= int(sizeof line) ? sizeof line - 1 : size_t(n));
  ExitProcessNow(1);
}

[[noreturn]] void EndBeside(const char* cause) {
  if (Calls.fatalBeside) Calls.fatalBeside(cause);
  EndWithoutProgram(cause);
}

int64_t MonotonicMs() { return MonotonicNanoseconds() / 1000000; }

// Waits for SIGTERM and SIGINT. A signal the pump takes within the grace is the program's
// own quit; one it does not take (the program is busy in its own loop or hung in a driver),
// or a second one, ends the process from here, since the main thread cannot be asked to.
void* WatchQuitSignals(void*) {
  int64_t untakenSince = -1;
  for (;;) {
    const int arrived = SignalsArrived.load();
    const int taken = SignalsTaken.load();
    if (arrived >= 2) {
      char cause[160];
      snprintf(cause, sizeof cause, "a second signal (%s) came before the first (%s) had ended the program",
               SignalName(SecondSignal.load()), SignalName(FirstSignal.load()));
      EndBeside(cause);
    }
    if (arrived == taken) {
      untakenSince = -1;
      while (sem_wait(&Wake) != 0 && errno == EINTR) {
      }
      continue;
    }
    const int64_t now = MonotonicMs();
    if (untakenSince < 0) untakenSince = now;
    if (now - untakenSince >= int64_t(kQuitSignalGraceSeconds) * 1000) {
      char cause[200];
      snprintf(cause, sizeof cause,
               "%s was not taken within %d s: the program does not pump its events (it is busy or hung)",
               SignalName(FirstSignal.load()), kQuitSignalGraceSeconds);
      EndBeside(cause);
    }
    SleepMilliseconds(50);
    while (sem_trywait(&Wake) == 0) {
    }
  }
  return nullptr;
}

// What left the program: the exception's type, and what() where it is a std::exception.
// The engine throws and catches nothing; this handler is the one place that looks at an
// exception, because a program's own code (or the C++ library under it) may still throw,
// and without it the run time ends the process with SIGABRT and no word of ours.
void DescribeCurrentException(char* out, size_t size) {
  std::type_info* type = abi::__cxa_current_exception_type();
  if (!type) {
    snprintf(out, size, "std::terminate was called without an exception");
    return;
  }
  int status = 0;
  char* readable = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
  const char* name = status == 0 && readable ? readable : type->name();
  const char* what = nullptr;
  try {
    std::rethrow_exception(std::current_exception());
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
  }
  // std::bad_alloc and its kind say no more than their own name.
  if (what && *what && strcmp(what, name) != 0)
    snprintf(out, size, "an exception nobody caught: %s (%s)", name, what);
  else
    snprintf(out, size, "an exception nobody caught: %s", name);
  free(readable);
}

[[noreturn]] void OnTerminate() {
  // A fixed buffer: the exception may be a failed allocation.
  static char cause[640];
  DescribeCurrentException(cause, sizeof cause);
  EndFatally(cause);
}

void OnFatalDeadline(int) {
  // The teardown of a fatal ending did not finish: the reason was told before it began.
  AbandonPendingSaves();
  _exit(1);
}

std::atomic<int> Claimed{0};
std::atomic<bool> ClaimerKnown{false};
pthread_t Claimer;

}  // namespace

void WatchEndings(const EndingCalls& calls) {
  if (Watching) return;
  Calls = calls;
  MainThread = pthread_self();
  std::set_terminate(OnTerminate);
  sem_init(&Wake, 0, 0);
  // SIGTERM and SIGINT are ours, not SDL's: its handlers would turn them into a quit event
  // that a program which does not pump never sees.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // The watch thread takes no signals: they reach the main thread, and no wait of the
  // watch is cut short.
  sigset_t quiet, before;
  sigemptyset(&quiet);
  sigaddset(&quiet, SIGTERM);
  sigaddset(&quiet, SIGINT);
  sigaddset(&quiet, SIGALRM);
  pthread_sigmask(SIG_BLOCK, &quiet, &before);
  pthread_t watch;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_attr_setstacksize(&attr, 256 * 1024);
  const bool started = pthread_create(&watch, &attr, WatchQuitSignals, nullptr) == 0;
  pthread_attr_destroy(&attr);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (started) {
    struct sigaction a;
    memset(&a, 0, sizeof a);
    a.sa_handler = OnQuitSignal;
    sigemptyset(&a.sa_mask);
    a.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &a, nullptr);
    sigaction(SIGINT, &a, nullptr);
  }
  Watching = true;
}

bool QuitSignalWaiting() { return SignalsArrived.load() != SignalsTaken.load(); }

bool TakeQuitSignal() {
  int arrived = SignalsArrived.load();
  if (arrived == SignalsTaken.load()) return false;
  SignalsTaken.store(arrived);
  return true;
}

void EndFatally(const char* cause) {
  if (!Watching) EndWithoutProgram(cause);
  if (pthread_equal(pthread_self(), MainThread) && Calls.fatal) Calls.fatal(cause);
  EndBeside(cause);
}

FatalClaim ClaimFatalEnding() {
  int expected = 0;
  if (Claimed.compare_exchange_strong(expected, 1)) {
    // The saves under way end with the process: their temporaries go, the old files stay.
    AbandonPendingSaves();
    Claimer = pthread_self();
    ClaimerKnown.store(true);
    struct sigaction a;
    memset(&a, 0, sizeof a);
    a.sa_handler = OnFatalDeadline;
    sigemptyset(&a.sa_mask);
    sigaction(SIGALRM, &a, nullptr);
    // Unblocked here, so that a thread that ends the process is never the one that hides
    // its deadline.
    sigset_t alarmOnly;
    sigemptyset(&alarmOnly);
    sigaddset(&alarmOnly, SIGALRM);
    pthread_sigmask(SIG_UNBLOCK, &alarmOnly, nullptr);
    alarm(kFatalEndingSeconds);
    return FatalClaim::First;
  }
  while (!ClaimerKnown.load()) sched_yield();
  return pthread_equal(Claimer, pthread_self()) ? FatalClaim::Again : FatalClaim::Elsewhere;
}

void AwaitFatalEnding() {
  for (;;) pause();
}

}  // namespace platform
