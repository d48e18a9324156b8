// Scoped holds of the session's locks.
#pragma once
#include "mutex.h"

class SessionHold {
 public:
  explicit SessionHold(MutexHandle& handle) : handle_(&handle) { MutexLock(handle_); }
  ~SessionHold() {
    if (handle_) MutexUnlock(handle_);
  }
  // Lets go before the end of the scope (before a send or a sleep).
  void Release() {
    if (handle_) MutexUnlock(handle_);
    handle_ = nullptr;
  }
  SessionHold(const SessionHold&) = delete;
  SessionHold& operator=(const SessionHold&) = delete;

 private:
  MutexHandle* handle_;
};
