#include "pathfinding/grid_planner.h"

#include <cmath>

// ---------------------------------------------------------------------------------------
// Planner

Planner::~Planner() {
  Planner::Reset();
  delete[] costMap;
  delete[] cellNodes;
}

bool Planner::Ready() const {
  return costMap && request.width > 0 && request.height > 0 && pool.capacity > 0 && open.capacity > 0;
}

void Planner::FreeCostMap() {
  if (!costMap) return;
  delete[] costMap;
  costMap = nullptr;
  delete[] cellNodes;
  cellNodes = nullptr;
  stepCount = 0;
  result = nullptr;
  request = PathRequest{};
}

bool Planner::Init(const PathRequest& r) {
  // Sizes in 64 bits: a product beyond 32 bits is refused, never wrapped.
  int64_t cells = int64_t(r.width) * int64_t(r.height);
  if (r.width < 1 || r.height < 1 || cells > INT32_MAX || !r.grid) return false;
  // A negative bit count would ask for the largest table of all.
  if (r.poolSize < 0 || r.openCapacity < 0 || r.hashBits < 0) return false;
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
  cellNodes = new (std::nothrow) Node*[size_t(cells)]();
  if (!cellNodes) return false;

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
  // Every node in a container has its cell in the current grid: cellNodes and the request
  // are only ever replaced together, after a Reset.
  for (uint32_t i = 0, n = open.Size(); i < n; ++i) {
    Node* node = open.At(i);
    if (!node) continue;
    if (cellNodes) CellNode(node->x, node->y) = nullptr;
    pool.GiveBackNode();
  }
  open.Clear();
  NodeHashCursor cursor(&closed);
  for (Node* node = cursor.First(); node; node = cursor.Next()) {
    if (cellNodes) CellNode(node->x, node->y) = nullptr;
    pool.GiveBackNode();
  }
  closed.ClearBuckets();
  result = nullptr;
  idle = 1;
}

Node* Planner::TakeStartNode() {
  if (!Ready()) {
    idle = 1;
    return nullptr;
  }
  Planner::Start();
  // Its f is never compared: the start node is the only open node and leaves first.
  Node* node = TakeNode(nullptr, request.startX, request.startY, 0, 0);
  if (!node) idle = 1;
  return node;
}

Node* Planner::TakeNode(Node* parent, int32_t x, int32_t y, float g, float f) {
  Node* node = pool.TakeNode();
  if (!node) return nullptr;
  node->x = x;
  node->y = y;
  Reroute(node, parent, g, f);
  return node;
}

bool Planner::BeginStep() {
  ++stepCount;
  if (Ready()) return true;
  idle = 1;
  result = nullptr;
  return false;
}

int Planner::PathLength() const {
  int n = 0;
  for (const Node* node = result; node; node = node->parent) ++n;
  return n;
}

// ---------------------------------------------------------------------------------------
// AStarPlanner

bool AStarPlanner::Start() {
  Node* node = TakeStartNode();
  if (!node) return false;
  entries = 0;
  if (!Push(node)) {
    pool.GiveBackNode();
    idle = 1;
    return false;
  }
  CellNode(node->x, node->y) = node;
  return true;
}

namespace {

// Lower f first; of equal f the one that entered the open list first.
inline bool Before(const Node* a, const Node* b) { return a->f < b->f || (a->f == b->f && a->order < b->order); }

}  // namespace

void AStarPlanner::SiftUp(uint32_t i, Node* node) {
  Node** heap = open.items;
  while (i > 0) {
    uint32_t parent = (i - 1) / 2;
    if (!Before(node, heap[parent])) break;
    heap[i] = heap[parent];
    heap[i]->heapIndex = i;
    i = parent;
  }
  heap[i] = node;
  node->heapIndex = i;
}

void AStarPlanner::SiftDown(uint32_t i, Node* node) {
  Node** heap = open.items;
  const uint32_t size = open.Size();  // at most INT32_MAX: 2i + 2 cannot wrap
  for (;;) {
    uint32_t child = 2 * i + 1;
    if (child >= size) break;
    if (child + 1 < size && Before(heap[child + 1], heap[child])) ++child;
    if (!Before(heap[child], node)) break;
    heap[i] = heap[child];
    heap[i]->heapIndex = i;
    i = child;
  }
  heap[i] = node;
  node->heapIndex = i;
}

bool AStarPlanner::Push(Node* node) {
  if (!open.PushBack(node)) return false;
  node->order = entries++;
  SiftUp(open.Size() - 1, node);
  return true;
}

Node* AStarPlanner::PopFirst() {
  Node* first = open.items[0];
  Node* last = open.Back();
  open.PopBack();
  if (!open.IsEmpty()) SiftDown(0, last);
  first->heapIndex = kNotOpen;
  return first;
}

void AStarPlanner::Reorder(Node* node) {
  node->order = entries++;
  const uint32_t i = node->heapIndex;
  SiftUp(i, node);
  if (node->heapIndex == i) SiftDown(i, node);
}

bool AStarPlanner::Step() {
  if (!BeginStep()) return true;
  while (!open.IsEmpty()) {
    Node* cur = PopFirst();
    if (cur->x == request.goalX && cur->y == request.goalY) {
      closed.PushFront(cur);
      idle = 1;
      result = cur;
      return true;
    }
    bool poolLeft = ForEachStep(cur, [this, cur](int32_t x, int32_t y, float g, float f) {
      Node*& cell = CellNode(x, y);
      if (Node* node = cell) {
        if (!(g < node->g)) return true;
        if (node->heapIndex != kNotOpen) {
          Reroute(node, cur, g, f);
          Reorder(node);
        } else if (!open.IsFull()) {
          // Reopened only when there is room, else it stays closed as it was: a node that
          // left every container would let its cell get a second one.
          NodeHashCursor cursor(&closed);
          cursor.Find(x, y);
          cursor.Unlink();
          Reroute(node, cur, g, f);
          Push(node);
        }
        return true;
      }
      Node* node = TakeNode(cur, x, y, g, f);
      if (!node) return false;
      // A full open list drops the node: it goes straight back to the pool.
      if (Push(node))
        cell = node;
      else
        pool.GiveBackNode();
      return true;
    });
    closed.PushFront(cur);
    // A spent pool ends the search without a result, every node in a container.
    if (!poolLeft) break;
  }
  idle = 1;
  return true;
}
