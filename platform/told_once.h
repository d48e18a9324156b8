// What has been told already, so that a notice repeated at every frame, array or
// connection reaches the terminal once. Bounded: past the limit the oldest key is
// forgotten (and may be told again), so that a long run of distinct notices cannot grow it
// without end. Locked: notices come from session workers too.
#pragma once
#include <cstddef>
#include <deque>
#include <mutex>
#include <set>
#include <string>

namespace platform {

class ToldOnce {
 public:
  explicit ToldOnce(size_t limit) : limit_(limit) {}
  // True the first time `key` is seen (within the bound).
  bool First(const std::string& key);
  void Forget();
  size_t Count();

 private:
  const size_t limit_;
  std::mutex lock_;
  std::set<std::string> keys_;
  std::deque<std::string> order_;  // oldest first
};

}  // namespace platform
