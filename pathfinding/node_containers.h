// The containers inside every grid planner: the node pool, the closed set (a chained hash
// table keyed by cell) and the open list (a fixed ring-buffer deque that also inserts and
// erases at an index). All storage is made up front; nothing allocates while a search runs.
#pragma once
#include <cstdint>
#include <new>

// One searched cell. The pool makes nodes without initialising them: whoever takes one
// sets the fields it reads.
struct Node {
  Node* parent;  // the node this cell was reached from; none for the start node
  int32_t x, y;
  float f;      // open-list key
  float g;      // cost from the start
  Node* next;   // closed-set chain
  uint32_t order;      // when it last entered the open list: ties of f leave oldest first
  uint32_t heapIndex;  // its place in the open list's heap, kNotOpen when not open
};

inline constexpr uint32_t kNotOpen = UINT32_MAX;

// ---------------------------------------------------------------------------------------
// The pool: one block of nodes handed out in order and given back by count.

class NodeFactory {
 public:
  int32_t capacity = 0;
  Node* nodes = nullptr;
  int32_t used = 0;  // the next node handed out is nodes[used]

  NodeFactory() = default;
  NodeFactory(const NodeFactory&) = delete;
  NodeFactory& operator=(const NodeFactory&) = delete;
  virtual ~NodeFactory();

  // count nodes, all free. 0, or a count above INT32_MAX, keeps the pool as it is and gives
  // false; when the new block cannot be had the pool is left empty and it gives false.
  bool Reserve(uint32_t count);

  Node* TakeNode() {
    if (!nodes || used >= capacity) return nullptr;
    return &nodes[used++];
  }
  void GiveBackNode() {
    if (used > 0) --used;
  }
};

// ---------------------------------------------------------------------------------------
// The closed set. The table does not own its nodes; they belong to the pool.

class NodeHashTable {
 public:
  Node** buckets = nullptr;  // 2^bits chain heads, linked through Node::next
  int32_t bits = 0;          // even, 0..24

  NodeHashTable();
  // The copy shares the chains: only the bucket heads are copied.
  NodeHashTable(const NodeHashTable& other);
  NodeHashTable& operator=(const NodeHashTable& other);
  virtual ~NodeHashTable();

  // Above 24 keeps 24, an odd count is rounded down. The old buckets go without giving
  // their nodes back. Gives the bits set, or -1 (and keeps the old table) when the new
  // bucket array cannot be had.
  int32_t Resize(uint32_t bits);

  uint32_t BucketCount() const { return uint32_t(1) << bits; }
  uint32_t BucketIndex(int32_t x, int32_t y) const {
    uint32_t s = uint32_t(bits) / 2;
    uint32_t m = (uint32_t(1) << s) - 1;
    return (uint32_t(x) & m) | ((uint32_t(y) & m) << s);
  }

  // Refuses none and the very node already in its chain; another node of the same cell
  // is not looked for.
  bool Insert(Node* node);
  // Insert without its checks, for a node known to be in no chain.
  void PushFront(Node* node) {
    Node*& head = buckets[BucketIndex(node->x, node->y)];
    node->next = head;
    head = node;
  }
  int32_t Count() const;
  // Every node in a chain goes back to the pool, then every bucket is emptied.
  void Clear(NodeFactory& pool);
  void ClearBuckets();
};

// A walk over one table, kept on the caller's stack.
struct NodeHashCursor {
  NodeHashTable* table;
  int32_t bucket = 0;
  Node* current = nullptr;
  Node** link = nullptr;  // what holds current: a bucket head or the next field before it

  explicit NodeHashCursor(NodeHashTable* t) : table(t) {}

  Node* Find(int32_t x, int32_t y);
  Node* Unlink();
  Node* First();
  Node* Next();
  Node* UnlinkAndNext();

 private:
  // current and link from the head of the first non-empty bucket at or after b.
  Node* SettleFrom(uint32_t b);
};

// ---------------------------------------------------------------------------------------
// The open list: a ring buffer of fixed capacity. Middle inserts and erases rebuild the
// whole deque, unwrapped, into the second buffer and swap the two.

template <typename T>
class FixedDeque {
 public:
  T* items = nullptr;
  T* scratch = nullptr;
  uint32_t capacity = 0;
  uint32_t head = 0;
  uint32_t tail = 0;  // one past the last element, wrapping to 0 at capacity
  uint8_t empty = 1;

  explicit FixedDeque(uint32_t n = 0) { Resize(n); }
  FixedDeque(const FixedDeque&) = delete;
  FixedDeque& operator=(const FixedDeque&) = delete;
  virtual ~FixedDeque() { ReleaseBuffers(); }

  // Discards the elements. False (and capacity 0) when the buffers cannot be had.
  bool Resize(uint32_t n) {
    ReleaseBuffers();
    head = tail = 0;
    empty = 1;
    if (n == 0) return true;
    items = new (std::nothrow) T[n];
    scratch = new (std::nothrow) T[n];
    if (!items || !scratch) {
      ReleaseBuffers();
      return false;
    }
    capacity = n;
    return true;
  }

  void Clear() {
    head = tail = 0;
    empty = 1;
  }
  bool IsEmpty() const { return empty != 0; }
  bool IsFull() const { return capacity == 0 || (head == tail && !empty); }
  uint32_t Size() const {
    if (empty) return 0;
    return tail > head ? tail - head : capacity - head + tail;
  }

  // No checks: the caller keeps index below the size and calls Back only when not empty.
  T& At(uint32_t index) { return items[Slot(index)]; }
  T& Back() { return items[tail == 0 ? capacity - 1 : tail - 1]; }

  bool PushBack(const T& element) {
    if (IsFull()) return false;
    items[tail] = element;
    tail = tail + 1 == capacity ? 0 : tail + 1;
    empty = 0;
    return true;
  }
  bool PushFront(const T& element) {
    if (IsFull()) return false;
    head = head == 0 ? capacity - 1 : head - 1;
    items[head] = element;
    empty = 0;
    return true;
  }
  bool PopBack() {
    if (empty) return false;
    tail = tail == 0 ? capacity - 1 : tail - 1;
    if (tail == head) empty = 1;
    return true;
  }
  bool PopFront() {
    if (empty) return false;
    head = head + 1 == capacity ? 0 : head + 1;
    if (head == tail) empty = 1;
    return true;
  }

  bool Insert(uint32_t index, const T& element) {
    uint32_t size = Size();
    if (index == size) return PushBack(element);
    if (index == 0) return PushFront(element);
    if (IsFull() || index > size) return false;
    for (uint32_t i = 0; i < index; ++i) scratch[i] = At(i);
    scratch[index] = element;
    for (uint32_t i = index; i < size; ++i) scratch[i + 1] = At(i);
    SwapBuffers();
    head = 0;
    tail = size + 1 == capacity ? 0 : size + 1;
    empty = 0;
    return true;
  }

  bool Erase(uint32_t index) {
    uint32_t size = Size();
    if (index == size - 1) return PopBack();
    if (index == 0) return PopFront();
    if (empty || index >= size) return false;
    for (uint32_t i = 0; i < index; ++i) scratch[i] = At(i);
    for (uint32_t i = index + 1; i < size; ++i) scratch[i - 1] = At(i);
    SwapBuffers();
    head = 0;
    tail = size - 1;
    empty = tail == 0;
    return true;
  }

 private:
  uint32_t Slot(uint32_t index) const {
    // Written so that head + index cannot wrap 32 bits.
    return index < capacity - head ? head + index : index - (capacity - head);
  }
  void SwapBuffers() {
    T* t = items;
    items = scratch;
    scratch = t;
  }
  void ReleaseBuffers() {
    delete[] items;
    delete[] scratch;
    items = scratch = nullptr;
    capacity = 0;
  }
};
