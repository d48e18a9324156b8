/*
 * Runs a grid search to its end in one Step call, once Start has put the first node on the open
 * list. Step takes the lowest f from the back, updates or adds its neighbours, then closes it.
 * Reaching the goal sets result; an empty list or a spent pool ends the search without setting it.
 */
#include "pathfinding/sorted_list_search_testsupport.h"

bool SortedListPlanner::Start() {
  Node* node = TakeStartNode();
  if (!node) return false;
  if (!open.PushBack(node)) {
    pool.GiveBackNode();
    idle = 1;
    return false;
  }
  return true;
}

// f falls towards the back, and a new node goes in front of its equals: 5 put into 9, 5, 5, 2
// lands at index 1, so equal keys leave in the order they came.
bool SortedListPlanner::InsertOrdered(Node* node) {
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

int64_t SortedListPlanner::FindOpen(int32_t x, int32_t y) {
  for (int64_t i = int64_t(open.Size()) - 1; i >= 0; --i) {
    const Node* n = open.At(uint32_t(i));
    if (n->x == x && n->y == y) return i;
  }
  return -1;
}

bool SortedListPlanner::Step() {
  if (!BeginStep()) return true;
  while (!open.IsEmpty()) {
    Node* cur = open.Back();
    open.PopBack();
    if (cur->x == request.goalX && cur->y == request.goalY) {
      closed.Insert(cur);
      idle = 1;
      result = cur;
      return true;
    }
    bool poolLeft = ForEachStep(cur, [this, cur](int32_t x, int32_t y, float g, float f) {
      NodeHashCursor cursor(&closed);
      if (Node* node = cursor.Find(x, y)) {
        // Room is checked before the unlink: a node taken out of the closed set with the open list
        // full would end up in neither.
        if (g < node->g && !open.IsFull()) {
          cursor.Unlink();
          Reroute(node, cur, g, f);
          InsertOrdered(node);
        }
        return true;
      }
      int64_t at = FindOpen(x, y);
      if (at >= 0) {
        Node* node = open.At(uint32_t(at));
        if (g < node->g) {
          open.Erase(uint32_t(at));
          Reroute(node, cur, g, f);
          InsertOrdered(node);
        }
        return true;
      }
      Node* node = TakeNode(cur, x, y, g, f);
      if (!node) return false;
      if (!InsertOrdered(node)) pool.GiveBackNode();
      return true;
    });
    closed.Insert(cur);
    if (!poolLeft) break;
  }
  idle = 1;
  return true;
}
