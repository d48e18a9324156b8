/*
 * Keeps a checked platform mutex in a heap record that callers reach only through their handle
 * variable, which is tested before each use.
 */
#include "net/mutex.h"

#include <new>

#include "platform/threads.h"

struct Mutex {
  platform::CheckedMutex* lock;
};

int32_t MutexInit(MutexHandle* handle) {
  if (!handle) return kMutexInvalid;
  Mutex* m = new (std::nothrow) Mutex;
  if (!m) return kMutexOutOfMemory;
  m->lock = platform::CreateCheckedMutex();
  if (!m->lock) {
    // Without its lock the record is useless; the caller's handle is left unwritten.
    delete m;
    return kMutexOutOfMemory;
  }
  *handle = m;
  return kMutexOk;
}

int32_t MutexLock(MutexHandle* handle) {
  if (!handle || !*handle) return kMutexInvalid;
  // The platform's result goes back unchanged, so its codes must agree with the kMutex values.
  return platform::LockCheckedMutex((*handle)->lock);
}

int32_t MutexUnlock(MutexHandle* handle) {
  if (!handle || !*handle) return kMutexInvalid;
  return platform::UnlockCheckedMutex((*handle)->lock);
}

int32_t MutexDestroy(MutexHandle* handle) {
  if (!handle || !*handle) return kMutexInvalid;
  // Freeing a lock another thread holds would pull it from under that thread.
  if (!platform::DestroyCheckedMutex((*handle)->lock)) return kMutexInvalid;
  delete *handle;
  *handle = nullptr;
  return kMutexOk;
}
