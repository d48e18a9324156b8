// The session's lock: not recursive, and it tells a second lock by its holder (36) and an
// unlock by anyone else (1) apart from success instead of hanging or corrupting.
#pragma once
#include <cstdint>

struct Mutex;
using MutexHandle = Mutex*;

constexpr int32_t kMutexOk = 0;
constexpr int32_t kMutexNotOwner = 1;
constexpr int32_t kMutexOutOfMemory = 12;
constexpr int32_t kMutexInvalid = 22;
constexpr int32_t kMutexAlreadyOwner = 36;

// Each takes the address of the handle variable; a null address or an empty handle is 22.
int32_t MutexInit(MutexHandle* handle);
int32_t MutexLock(MutexHandle* handle);
int32_t MutexUnlock(MutexHandle* handle);
// Frees the record and clears the handle; 22 too while another thread holds it.
int32_t MutexDestroy(MutexHandle* handle);
