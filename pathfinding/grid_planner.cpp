#include "pathfinding/grid_planner.h"

#include <cmath>

// ---------------------------------------------------------------------------------------
// Planner

Planner::~Planner() {
  Planner::Reset();
  delete[] costMap;
}

bool Planner::Ready() const {
  return costMap && request.width > 0 && request.height > 0 && pool.capacity > 0 && open.capacity > 0;
}

void Planner::FreeCostMap() {
  if (!costMap) return;
  delete[] costMap;
  costMap = nullptr;
  stepCount = 0;
  result = nullptr;
  request = PathRequest{};
}

bool Planner::Init(const PathRequest& r) {
  // Sizes in 64 bits: a product beyond 32 bits is refused, never wrapped.
  int64_t cells = int64_t(r.width) * int64_t(r.height);
  if (r.width < 1 || r.height < 1 || cells > INT32_MAX || !r.grid) return false;
  if (r.poolSize < 0 || r.openCapacity < 0) return false;
  if (r.startX < 0 || r.startX >= r.width || r.goalX < 0 || r.goalX >= r.width) return false;
  if (r.startY < 0 || r.startY >= r.height || r.goalY < 0 || r.goalY >= r.height) return false;
  if (r.startX == r.goalX && r.startY == r.goalY) return false;

  // Nothing may stay in the containers: the pool and the open list are remade below, and
  // a refusal past this point must not leave pointers to old nodes.
  Reset();
  FreeCostMap();

  costMap = new (std::nothrow) float[size_t(cells)];
  if (!costMap) return false;
  float maximum = -1;
  for (int64_t i = 0; i < cells; ++i) {
    float v = float(r.grid[i]);
    // NaN, and doubles beyond float range (infinite as floats), block like values ≤ 0.
    if (!(v > 0) || std::isinf(v)) {
      costMap[i] = -1;
      continue;
    }
    costMap[i] = v;
    if (v > maximum) maximum = v;
  }
  if (!(maximum > 0)) return false;
  for (int64_t i = 0; i < cells; ++i) {
    float v = costMap[i];
    if (v > 0) costMap[i] = float(float(v / maximum) + 1.0f);
  }

  uint32_t poolSize = uint32_t(r.poolSize ? r.poolSize : cells);
  uint32_t openCapacity = uint32_t(r.openCapacity ? r.openCapacity : cells);
  if (!pool.Reserve(poolSize)) return false;
  if (!open.Resize(openCapacity)) return false;
  if (closed.Resize(uint32_t(r.hashBits)) < 0) return false;

  request = r;
  result = nullptr;
  float w = request.weight;
  // NaN acts as 1, as the command's clamp makes it.
  request.weight = w < 0 ? 0.0f : w <= 1 ? w : 1.0f;
  stepCount = 0;
  idle = 1;
  return true;
}

bool Planner::Start() {
  idle = 0;
  stepCount = 0;
  result = nullptr;
  return true;
}

void Planner::Reset() {
  for (uint32_t i = 0, n = open.Size(); i < n; ++i)
    if (open.At(i)) pool.GiveBackNode();
  open.Clear();
  closed.Clear(pool);
  result = nullptr;
  idle = 1;
}

int Planner::PathLength() const {
  int n = 0;
  for (const Node* node = result; node; node = node->parent) ++n;
  return n;
}

// ---------------------------------------------------------------------------------------
// AStarPlanner

bool AStarPlanner::Start() {
  if (!Ready()) {
    idle = 1;
    return false;
  }
  Planner::Start();
  Node* node = pool.TakeNode();
  if (!node) {
    idle = 1;
    return false;
  }
  node->parent = nullptr;
  node->x = request.startX;
  node->y = request.startY;
  node->g = 0;
  node->f = 0;  // never compared: the start node is the only open node and leaves first
  if (!open.PushBack(node)) {
    pool.GiveBackNode();
    idle = 1;
    return false;
  }
  return true;
}

bool AStarPlanner::InsertOrdered(Node* node) {
  uint32_t lo = 0, hi = open.Size();
  while (lo < hi) {
    uint32_t mid = lo + (hi - lo) / 2;
    if (open.At(mid)->f > node->f)
      lo = mid + 1;
    else
      hi = mid;
  }
  return open.Insert(lo, node);
}

int64_t AStarPlanner::FindOpen(int32_t x, int32_t y) {
  for (int64_t i = int64_t(open.Size()) - 1; i >= 0; --i) {
    const Node* n = open.At(uint32_t(i));
    if (n->x == x && n->y == y) return i;
  }
  return -1;
}

bool AStarPlanner::Step() {
  ++stepCount;
  if (!Ready()) {
    idle = 1;
    result = nullptr;
    return true;
  }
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
  const int32_t width = request.width, height = request.height;
  const int32_t goalX = request.goalX, goalY = request.goalY;

  while (!open.IsEmpty()) {
    Node* cur = open.Back();
    open.PopBack();
    if (cur->x == goalX && cur->y == goalY) {
      closed.Insert(cur);
      idle = 1;
      result = cur;
      return true;
    }
    for (const Offset& o : kNeighbours) {
      if (o.diagonal && !request.diagonalMoves) continue;
      int32_t x = cur->x + o.dx, y = cur->y + o.dy;
      if (x < 0 || x >= width || y < 0 || y >= height) continue;
      float c = costMap[int64_t(x) + int64_t(y) * width];
      if (c < 0) continue;
      float g = o.diagonal ? cur->g + c * k : cur->g + c;
      float h = float(int64_t(std::abs(int64_t(goalX) - x) + std::abs(int64_t(goalY) - y)));
      float f = g + w * (h - g);

      NodeHashCursor cursor(&closed);
      if (Node* node = cursor.Find(x, y)) {
        // Reopened only when there is room, else it stays closed as it was: a node that
        // left every container would let its cell get a second one.
        if (g < node->g && !open.IsFull()) {
          cursor.Unlink();
          node->parent = cur;
          node->g = g;
          node->f = f;
          InsertOrdered(node);
        }
        continue;
      }
      int64_t at = FindOpen(x, y);
      if (at >= 0) {
        Node* node = open.At(uint32_t(at));
        if (g < node->g) {
          open.Erase(uint32_t(at));  // makes the room the insertion needs
          node->parent = cur;
          node->g = g;
          node->f = f;
          InsertOrdered(node);
        }
        continue;
      }
      Node* node = pool.TakeNode();
      if (!node) {
        // The pool is spent: the search ends without a result, every node in a container.
        closed.Insert(cur);
        idle = 1;
        result = nullptr;
        return true;
      }
      node->parent = cur;
      node->x = x;
      node->y = y;
      node->g = g;
      node->f = f;
      // A full open list drops the node: it goes straight back to the pool.
      if (!InsertOrdered(node)) pool.GiveBackNode();
    }
    closed.Insert(cur);
  }
  idle = 1;
  return true;
}
