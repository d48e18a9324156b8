// Threads and an error-checking mutex. Thread handles are small numbers of this layer,
// never system values, so a stale or made-up handle is refused instead of misused.
#pragma once
#include <cstdint>

namespace platform {

// A mutex that refuses a second lock by its holder and an unlock by anyone else.
struct CheckedMutex;

CheckedMutex* CreateCheckedMutex();
// False (and nothing freed) while another thread holds it; a hold of the caller is released.
bool DestroyCheckedMutex(CheckedMutex* mutex);
// 0, or 36 when the calling thread holds it already (the hold does not deepen).
int32_t LockCheckedMutex(CheckedMutex* mutex);
// 0, or 1 when the calling thread does not hold it (nothing changes).
int32_t UnlockCheckedMutex(CheckedMutex* mutex);

using ThreadEntry = int32_t (*)(void* argument);

// Starts entry(argument). Joinable: a handle above 0; detached: 0; failure: -1.
int32_t StartThread(ThreadEntry entry, void* argument, bool joinable);
// Waits for a joinable thread and forgets its handle: 0, or 22 for a handle that is not
// a joinable thread of ours (or the wait failed).
int32_t JoinThread(int32_t handle, int32_t* exitCode);

void YieldThread();
void SleepThread(int32_t milliseconds);

}  // namespace platform
