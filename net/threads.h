// Threads for the session worker. Handles are the thread layer's small numbers.
#pragma once
#include <cstdint>

using ThreadRoutine = int32_t (*)(void* argument);

struct ThreadStartRecord {
  ThreadRoutine routine;
  void* argument;
};

// Joinable: the thread's handle (above 0); detached: 0; failure: -1.
int32_t ThreadCreate(ThreadRoutine routine, void* argument, bool joinable);
// Runs the record's routine after freeing the record; its result is the exit code.
int32_t ThreadStartTrampoline(void* record);
void ThreadYield();
// Waits for a joinable thread without a time limit: 0, or 22 when that is not possible.
int32_t ThreadJoin(int32_t handle, int32_t* exitCode);
void ThreadSleep(int32_t milliseconds);
