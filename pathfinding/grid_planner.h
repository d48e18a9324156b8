// The grid path planner: a base that owns the request, the cost map and the containers,
// and the weighted A* search over it. One Step runs a whole search.
#pragma once
#include <cstdint>

#include "pathfinding/node_containers.h"

struct PathRequest {
  int32_t startX = 0, startY = 0;
  int32_t goalX = 0, goalY = 0;
  uint8_t diagonalCost = 0;   // a diagonal step costs the target's cost times kDiagonalFactor
  uint8_t diagonalMoves = 0;  // search the four diagonal neighbours too
  int32_t poolSize = 0;       // nodes to preallocate; 0 means width × height
  int32_t openCapacity = 0;   // open-list capacity; 0 means width × height
  int32_t hashBits = 0;       // the closed set gets 2^hashBits buckets (rounded down to even, at most 24)
  float weight = 0;           // heuristic weight, clamped to 0..1: 0 uniform cost, 1 greedy
  int32_t width = 0, height = 0;
  const double* grid = nullptr;  // width × height cells, x fastest; read by Init only
};

// One unit in the last place above the single-precision root of two.
inline constexpr float kDiagonalFactor = 1.4142137f;

class Planner {
 public:
  uint8_t idle = 1;  // no search running
  NodeFactory pool;
  PathRequest request;
  float* costMap = nullptr;  // -1 blocked, else a cost in (1, 2]
  int32_t stepCount = 0;
  FixedDeque<Node*> open;  // highest f at the front, lowest at the back
  NodeHashTable closed;
  Node* result = nullptr;  // the goal node of the path found

  Planner() = default;
  Planner(const Planner&) = delete;
  Planner& operator=(const Planner&) = delete;
  virtual ~Planner();

  bool Init(const PathRequest& request);
  virtual bool Start();
  virtual bool Step() = 0;
  virtual void Reset();

  float PathCost() const { return result ? result->g : -1.0f; }
  int PathLength() const;
  int OpenCount() const { return int(open.Size()); }
  int ClosedCount() const { return closed.Count(); }
  void FreeCostMap();

 protected:
  // A good Init is in force: Start and Step may run.
  bool Ready() const;
};

class AStarPlanner : public Planner {
 public:
  AStarPlanner() = default;
  ~AStarPlanner() override = default;

  bool Start() override;
  bool Step() override;

 private:
  // Into the open list by key, in front of equal keys; false when it is full.
  bool InsertOrdered(Node* node);
  // Index of the open node of a cell, searched from the back, or -1.
  int64_t FindOpen(int32_t x, int32_t y);
};
