// Threads and error-checking mutexes over pthreads.
#include "platform/threads.h"

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <new>
#include <unordered_map>

#include "platform/system.h"

namespace platform {

// The holder is kept beside the lock, so that a second lock by the holder or an unlock by
// anyone else is answered without touching the system lock at all.
struct CheckedMutex {
  pthread_mutex_t mutex;
  // Number of the holding thread, 0 while the lock is free.
  std::atomic<uint32_t> owner{0};
};

namespace {
std::atomic<uint32_t> lastThreadNumber{0};
thread_local uint32_t threadNumber = 0;
uint32_t CurrentThreadNumber() {
  // The increment comes first, so numbers start at 1 and 0 can mean both "not numbered yet" and
  // "no holder".
  if (threadNumber == 0) threadNumber = ++lastThreadNumber;
  return threadNumber;
}
}  // namespace

CheckedMutex* CreateCheckedMutex() {
  CheckedMutex* m = new (std::nothrow) CheckedMutex;
  if (!m) return nullptr;
  pthread_mutexattr_t attr;
  bool made = pthread_mutexattr_init(&attr) == 0;
  if (made) {
    made = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ERRORCHECK) == 0 &&
           pthread_mutex_init(&m->mutex, &attr) == 0;
    pthread_mutexattr_destroy(&attr);
  }
  if (!made) {
    delete m;
    return nullptr;
  }
  return m;
}

// Refuses while another thread holds the lock, and m stays valid whenever the result is false. The
// holder itself may destroy it: it is unlocked first, since a locked pthread mutex must not be
// destroyed.
bool DestroyCheckedMutex(CheckedMutex* m) {
  if (!m) return false;
  uint32_t holder = m->owner.load(std::memory_order_relaxed);
  if (holder != 0 && holder != CurrentThreadNumber()) return false;
  if (holder != 0) UnlockCheckedMutex(m);
  if (pthread_mutex_destroy(&m->mutex) != 0) return false;
  delete m;
  return true;
}

int32_t LockCheckedMutex(CheckedMutex* m) {
  uint32_t self = CurrentThreadNumber();
  // Only this thread ever stores its own number, so seeing it means we hold the lock.
  if (m->owner.load(std::memory_order_relaxed) == self) return 36;
  int r = pthread_mutex_lock(&m->mutex);
  if (r != 0) return r == EDEADLK ? 36 : 22;
  // Stored only once the lock is held, so two threads cannot both write their numbers.
  m->owner.store(self, std::memory_order_relaxed);
  return 0;
}

// Returns 1 to a thread that is not the holder.
int32_t UnlockCheckedMutex(CheckedMutex* m) {
  if (m->owner.load(std::memory_order_relaxed) != CurrentThreadNumber()) return 1;
  // Cleared before the unlock: afterwards another thread could already have stored its number, and
  // the 0 would erase it.
  m->owner.store(0, std::memory_order_relaxed);
  int r = pthread_mutex_unlock(&m->mutex);
  return r == 0 ? 0 : r == EPERM ? 1 : 22;
}

namespace {

// Carries both values through the single pointer pthread_create passes on; RunThread frees it.
struct ThreadStart {
  ThreadEntry entry;
  void* argument;
};

void* RunThread(void* p) {
  // Copied and freed before the entry runs, so nothing leaks even if the thread ends inside it.
  ThreadStart start = *static_cast<ThreadStart*>(p);
  delete static_cast<ThreadStart*>(p);
  return reinterpret_cast<void*>(intptr_t(start.entry(start.argument)));
}

// Guards both the registry and nextHandle.
pthread_mutex_t registryLock = PTHREAD_MUTEX_INITIALIZER;
std::unordered_map<int32_t, pthread_t>& Registry() {
  static std::unordered_map<int32_t, pthread_t> registry;
  return registry;
}
int32_t nextHandle = 1;

}  // namespace

// Returns a handle of 1 or more for a joinable thread, 0 for a detached one, and -1 with errno set
// on failure.
int32_t StartThread(ThreadEntry entry, void* argument, bool joinable) {
  ThreadStart* start = new (std::nothrow) ThreadStart{entry, argument};
  if (!start) {
    errno = ENOMEM;
    return -1;
  }
  pthread_t thread;
  int r = pthread_create(&thread, nullptr, RunThread, start);
  if (r != 0) {
    // RunThread never ran, so the block still belongs to this function.
    delete start;
    errno = r;
    return -1;
  }
  if (!joinable) {
    pthread_detach(thread);
    return 0;
  }
  pthread_mutex_lock(&registryLock);
  auto& registry = Registry();
  while (registry.count(nextHandle)) nextHandle = nextHandle == INT32_MAX ? 1 : nextHandle + 1;
  int32_t handle = nextHandle;
  // After INT32_MAX the count restarts at 1; the loop above then steps over handles still
  // registered.
  nextHandle = nextHandle == INT32_MAX ? 1 : nextHandle + 1;
  registry.emplace(handle, thread);
  pthread_mutex_unlock(&registryLock);
  return handle;
}

// Returns 0 once the thread has ended, else 22; exitCode may be null.
int32_t JoinThread(int32_t handle, int32_t* exitCode) {
  pthread_mutex_lock(&registryLock);
  auto& registry = Registry();
  auto found = registry.find(handle);
  if (found == registry.end()) {
    pthread_mutex_unlock(&registryLock);
    return 22;
  }
  pthread_t thread = found->second;
  // A thread joining itself would wait for ever: refused, and the handle stays.
  if (pthread_equal(thread, pthread_self())) {
    pthread_mutex_unlock(&registryLock);
    return 22;
  }
  // Removing the entry before waiting lets only one caller join a handle; a second finds nothing
  // and gets 22. The lock is released before the join so that other threads can start and join
  // meanwhile.
  registry.erase(found);
  pthread_mutex_unlock(&registryLock);
  void* result = nullptr;
  if (pthread_join(thread, &result) != 0) return 22;
  // Reverses the widening to a pointer done in RunThread.
  if (exitCode) *exitCode = int32_t(reinterpret_cast<intptr_t>(result));
  return 0;
}

void YieldThread() { sched_yield(); }

// Zero or less just gives up the processor for a turn.
void SleepThread(int32_t milliseconds) {
  if (milliseconds <= 0) {
    sched_yield();
    return;
  }
  SleepMilliseconds(double(milliseconds));
}

}  // namespace platform
