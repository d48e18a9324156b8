/*
 * Keeps every key twice, in a set for lookup and in a queue whose front is the oldest, to be
 * dropped past the limit.
 */
#include "platform/told_once.h"

namespace platform {

bool ToldOnce::First(const std::string& key) {
  std::lock_guard<std::mutex> hold(lock_);
  // A repeat leaves the queue alone, so it does not make the key any younger.
  if (!keys_.insert(key).second) return false;
  order_.push_back(key);
  while (order_.size() > limit_) {
    keys_.erase(order_.front());
    order_.pop_front();
  }
  return true;
}

void ToldOnce::Forget() {
  std::lock_guard<std::mutex> hold(lock_);
  keys_.clear();
  order_.clear();
}

size_t ToldOnce::Count() {
  std::lock_guard<std::mutex> hold(lock_);
  return keys_.size();
}

}  // namespace platform
