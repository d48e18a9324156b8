/*
 * Starts, joins, yields and sleeps threads through the platform layer; creation hands routine and
 * argument over in one heap record, which the new thread unpacks and frees.
 */
#include "net/threads.h"

#include <cerrno>
#include <new>

#include "platform/threads.h"

int32_t ThreadStartTrampoline(void* record) {
  ThreadStartRecord* start = static_cast<ThreadStartRecord*>(record);
  ThreadRoutine routine = start->routine;
  void* argument = start->argument;
  // Freed before the routine runs, so a routine that does not return still leaks nothing.
  delete start;
  return routine(argument);
}

int32_t ThreadCreate(ThreadRoutine routine, void* argument, bool joinable) {
  ThreadStartRecord* start = new (std::nothrow) ThreadStartRecord{routine, argument};
  if (!start) {
    errno = ENOMEM;
    return -1;
  }
  int32_t handle = platform::StartThread(ThreadStartTrampoline, start, joinable);
  if (handle < 0) {
    // No thread took the record over, so it is still owned here.
    delete start;
    return -1;
  }
  return handle;
}

void ThreadYield() { platform::YieldThread(); }

int32_t ThreadJoin(int32_t handle, int32_t* exitCode) { return platform::JoinThread(handle, exitCode); }

void ThreadSleep(int32_t milliseconds) { platform::SleepThread(milliseconds); }
