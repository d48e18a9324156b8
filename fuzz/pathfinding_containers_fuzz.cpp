// The open list and the closed set driven by arbitrary operation sequences: the deque
// against std::deque at capacities 1 to 8 with its head and tail invariants, the hash
// table and its cursor against std::multimap.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "pathfinding/node_containers.h"

namespace {

void Require(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "pathfinding_containers: %s\n", what);
    abort();
  }
}

// Past the end Byte gives 0 and moves nothing, so an operation begun on the last byte still
// completes, with zeros as its operands.
struct Reader {
  const uint8_t* data;
  size_t size, at = 0;
  bool More() const { return at < size; }
  uint8_t Byte() { return at < size ? data[at++] : 0; }
};

// Each operation settles the expected result from the model before the deque runs, and the model
// changes only when success was expected. A refused operation must therefore leave the deque's
// contents as they were.
void Deque(Reader& in) {
  uint32_t capacity = in.Byte() % 8 + 1;
  FixedDeque<Node*> d(capacity);
  std::deque<Node*> model;
  // One distinct address per operation, so an element in the wrong position shows up. The size
  // must cover the loop's limit of 256.
  std::vector<Node> tags(256);
  for (int ops = 0; ops < 256 && in.More(); ++ops) {
    uint8_t op = in.Byte();
    // Reaches 9, beyond the largest capacity of 8, so out-of-range positions come up at each
    // capacity.
    uint32_t index = in.Byte() % 10;
    Node* tag = &tags[size_t(ops)];
    bool full = model.size() == capacity, ok = false, want = false;
    switch (op % 6) {
      case 0: want = !full, ok = d.PushBack(tag); if (want) model.push_back(tag); break;
      case 1: want = !full, ok = d.PushFront(tag); if (want) model.push_front(tag); break;
      case 2: want = !model.empty(), ok = d.PopBack(); if (want) model.pop_back(); break;
      case 3: want = !model.empty(), ok = d.PopFront(); if (want) model.pop_front(); break;
      case 4:
        // Insert takes the index equal to the size, Erase does not: with 3 elements and capacity
        // 4, inserting at 3 appends while erasing at 3 is refused.
        want = !full && index <= model.size(), ok = d.Insert(index, tag);
        if (want) model.insert(model.begin() + index, tag);
        break;
      case 5:
        want = index < model.size(), ok = d.Erase(index);
        if (want) model.erase(model.begin() + index);
        break;
    }
    Require(ok == want, "deque result");
    Require(d.Size() == model.size() && d.IsEmpty() == model.empty(), "deque size");
    Require(d.head < capacity && d.tail < capacity, "head and tail in the buffer");
    for (uint32_t i = 0; i < d.Size(); ++i) Require(d.At(i) == model[i], "deque element");
    if (!model.empty()) Require(d.Back() == model.back(), "deque back");
  }
}

using Cell = std::pair<int32_t, int32_t>;

void HashTable(Reader& in) {
  NodeHashTable table;
  table.Resize(in.Byte() % 10);
  std::vector<Node> nodes(32);
  std::vector<bool> inTable(nodes.size());
  std::multimap<Cell, Node*> model;
  // Several nodes may share a cell, so the pointer picks the entry within the cell's range. The
  // node's coordinates must still be those it was inserted with, or the lookup misses it.
  auto forget = [&](Node* n) {
    auto range = model.equal_range({n->x, n->y});
    for (auto it = range.first; it != range.second; ++it)
      if (it->second == n) {
        model.erase(it);
        break;
      }
    inTable[size_t(n - nodes.data())] = false;
  };
  for (Node& n : nodes) n.x = n.y = 0;
  for (int ops = 0; ops < 256 && in.More(); ++ops) {
    uint8_t op = in.Byte();
    size_t which = in.Byte() % nodes.size();
    // Coordinates run from -2 to 5: negative cells occur, and 32 nodes over 64 cells often share
    // one.
    int32_t x = int32_t(in.Byte() % 8) - 2, y = int32_t(in.Byte() % 8) - 2;
    Node* n = &nodes[which];
    switch (op % 5) {
      case 0:  // insert; a node out of the table may take a new cell first
        // A node's cell is its key in the model, so it may change only while the node is out of
        // the table.
        if (!inTable[which]) n->x = x, n->y = y;
        Require(table.Insert(n) == !inTable[which], "insert refuses only the same node");
        if (!inTable[which]) model.insert({{n->x, n->y}, n}), inTable[which] = true;
        break;
      case 1: {  // find, maybe unlink
        NodeHashCursor cursor(&table);
        Node* found = cursor.Find(x, y);
        // Any node of the cell will do, so the coordinates are compared and not the pointer.
        Require((found != nullptr) == (model.count({x, y}) > 0), "find");
        if (found) Require(found->x == x && found->y == y, "find gives the cell");
        if (op & 8) {
          // After a failed find this also requires Unlink to return null.
          Require(cursor.Unlink() == found, "unlink gives the found node");
          if (found) forget(found);
        }
        break;
      }
      case 2: {  // walk, removing the nodes of one parity
        NodeHashCursor cursor(&table);
        for (Node* c = cursor.First(); c;) {
          // The top bit of op picks the parity: op 2 removes even sums, op 132 odd ones. The mask
          // works for negative sums too, as -1 & 1 is 1.
          if (((c->x + c->y) & 1) == (op >> 7)) {
            Require(cursor.UnlinkAndNext() == c, "unlink-and-next gives the current node");
            forget(c);
            // UnlinkAndNext returns the node it removed, so the walk's next node has to come from
            // the cursor.
            c = cursor.current;
          } else {
            c = cursor.Next();
          }
        }
        break;
      }
      case 3: {
        NodeFactory pool;
        pool.Reserve(64);
        // The nodes live in the vector above, so only the pool's counter matters. The extra 0 to 3
        // stand for nodes in use outside the table: with 5 chained and op 193, used starts at 8
        // and must end at 3.
        pool.used = int32_t(model.size()) + (op >> 6);
        table.Clear(pool);
        Require(pool.used == (op >> 6), "clear gives every chained node back");
        model.clear();
        inTable.assign(nodes.size(), false);
        break;
      }
      case 4: {
        // Multisets keep duplicates, so a node visited twice cannot pass for one visited once.
        std::multiset<std::pair<Cell, Node*>> seen, want(model.begin(), model.end());
        NodeHashCursor cursor(&table);
        size_t visits = 0;
        for (Node* c = cursor.First(); c; c = cursor.Next()) seen.insert({{c->x, c->y}, c}), ++visits;
        Require(visits == model.size() && seen == want, "the walk sees every node once");
        break;
      }
    }
    Require(table.Count() == int32_t(model.size()), "count");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Reader in{data + 1, size - 1};
  // The low bit of the first byte picks the container, and the remaining bytes are its script.
  if (data[0] & 1)
    HashTable(in);
  else
    Deque(in);
  return 0;
}
