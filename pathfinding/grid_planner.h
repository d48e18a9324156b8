// The grid path planner: a base that owns the request, the cost map and the containers,
// and the weighted A* search over it. One Step runs a whole search.
#pragma once
#include <cstdint>
#include <cstdlib>

#include "node_containers.h"

struct PathRequest {
  int32_t startX = 0, startY = 0;
  int32_t goalX = 0, goalY = 0;
  uint8_t diagonalCost = 0;   // a diagonal step costs the target's cost times kDiagonalFactor
  uint8_t diagonalMoves = 0;  // search the four diagonal neighbours too
  int32_t poolSize = 0;       // nodes to preallocate; 0 means width × height
  int32_t openCapacity = 0;   // open-list capacity; 0 means width × height
  int32_t hashBits = 0;       // the closed set gets 2^hashBits buckets (rounded down to even, at most 24); not negative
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
  FixedDeque<Node*> open;  // the open list; AStarPlanner keeps it as a heap

  NodeHashTable closed;
  Node* result = nullptr;  // the goal node of the path found
  Node** cellNodes = nullptr;  // per cell, like the cost map: its node while open or closed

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
  Node*& CellNode(int32_t x, int32_t y) { return cellNodes[int64_t(x) + int64_t(y) * request.width]; }
  // Begins a search: the start node, taken from the pool and filled in; none (and idle
  // again) without a good Init or a free node.
  Node* TakeStartNode();
  // A node from the pool for cell (x, y) reached from parent, or none when the pool is spent.
  Node* TakeNode(Node* parent, int32_t x, int32_t y, float g, float f);
  // A cheaper way into a node's cell.
  static void Reroute(Node* node, Node* parent, float g, float f) {
    node->parent = parent;
    node->g = g;
    node->f = f;
  }
  // Counts the step; false (idle, no result) when no good Init is in force.
  bool BeginStep();
  // Calls visit(x, y, g, f), in search order, for every neighbour of cur that the search may
  // enter, with the cost of reaching it through cur and its key. Stops, giving false, when
  // visit gives false.
  template <typename Visit>
  bool ForEachStep(const Node* cur, Visit&& visit) const;
};

template <typename Visit>
bool Planner::ForEachStep(const Node* cur, Visit&& visit) const {
  struct Offset {
    int32_t dx, dy;
    bool diagonal;
  };
  static constexpr Offset kNeighbours[8] = {
      {-1, -1, true}, {0, -1, false}, {1, -1, true}, {1, 0, false},
      {-1, 0, false}, {-1, 1, true},  {0, 1, false}, {1, 1, true},
  };
  const float k = request.diagonalCost ? kDiagonalFactor : 1.0f;
  const float w = request.weight;
  for (const Offset& o : kNeighbours) {
    if (o.diagonal && !request.diagonalMoves) continue;
    int32_t x = cur->x + o.dx, y = cur->y + o.dy;
    if (x < 0 || x >= request.width || y < 0 || y >= request.height) continue;
    float c = costMap[int64_t(x) + int64_t(y) * request.width];
    if (c < 0) continue;
    float g = o.diagonal ? cur->g + c * k : cur->g + c;
    float h = float(int64_t(std::abs(int64_t(request.goalX) - x) + std::abs(int64_t(request.goalY) - y)));
    float f = g + w * (h - g);
    if (!visit(x, y, g, f)) return false;
  }
  return true;
}

class AStarPlanner : public Planner {
 public:
  AStarPlanner() = default;
  ~AStarPlanner() override = default;

  bool Start() override;
  bool Step() override;

 private:
  // The open list as a heap in the deque's buffer. Only PushBack and PopBack move the
  // deque's ends, so it never wraps: element i sits in items[i].
  bool Push(Node* node);  // false when the list is full
  Node* PopFirst();
  void Reorder(Node* node);  // after its key changed; it counts as entering anew
  void SiftUp(uint32_t i, Node* node);
  void SiftDown(uint32_t i, Node* node);

  uint32_t entries = 0;  // entries into the open list since Start
};
