// The search as first built, kept for tests and benchmarks as the reference the planner
// must match node for node: the open list kept sorted in the deque (lowest key at the
// back) and searched linearly for a cell, the closed set looked up through its chains.
#pragma once
#include <cstdint>

#include "grid_planner.h"

class SortedListPlanner : public Planner {
 public:
  bool Start() override;
  bool Step() override;

 private:
  bool InsertOrdered(Node* node);
  int64_t FindOpen(int32_t x, int32_t y);
};
