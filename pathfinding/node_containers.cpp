/*
 * Backs a grid search with one block of nodes and a chained hash table that links those nodes
 * through their own next field, so inserting and removing allocate nothing. A cursor finds or
 * walks nodes while remembering the pointer that holds the current one, so unlinking needs no
 * second search. Tables keep bare pointers into the block: empty them before it is reserved again.
 */
#include "pathfinding/node_containers.h"

#include <cstdlib>
#include <cstring>

#include "runtime/error_words.h"

// ---------------------------------------------------------------------------------------
// NodeFactory

NodeFactory::~NodeFactory() { delete[] nodes; }

bool NodeFactory::Reserve(uint32_t count) {
  if (count == 0 || count > uint32_t(INT32_MAX)) return false;
  // The old block goes first, so the two are never held together; every node taken earlier dangles
  // from here on.
  delete[] nodes;
  nodes = nullptr;
  capacity = 0;
  used = 0;
  nodes = new (std::nothrow) Node[count];
  if (!nodes) return false;
  capacity = int32_t(count);
  return true;
}

// ---------------------------------------------------------------------------------------
// NodeHashTable

namespace {

// A bucket array of 2^bits empty chains, or null. calloc: a large table comes as fresh
// zero pages instead of being cleared by hand.
Node** NewBuckets(int32_t bits) { return static_cast<Node**>(calloc(size_t(1) << bits, sizeof(Node*))); }
void FreeBuckets(Node** buckets) { free(buckets); }

}  // namespace

NodeHashTable::NodeHashTable() {
  // Zero bits still means one bucket: both masks are 0, so every cell lands in bucket 0 and
  // lookups need no null check.
  buckets = NewBuckets(0);
  if (!buckets) FatalOutOfMemory();
}

NodeHashTable::NodeHashTable(const NodeHashTable& other) : bits(other.bits) {
  buckets = NewBuckets(bits);
  if (!buckets) FatalOutOfMemory();
  memcpy(static_cast<void*>(buckets), other.buckets, BucketCount() * sizeof(Node*));
}

NodeHashTable& NodeHashTable::operator=(const NodeHashTable& other) {
  if (this == &other) return *this;
  Node** fresh = NewBuckets(other.bits);
  if (!fresh) FatalOutOfMemory();
  memcpy(static_cast<void*>(fresh), other.buckets, (size_t(1) << other.bits) * sizeof(Node*));
  FreeBuckets(buckets);
  buckets = fresh;
  bits = other.bits;
  return *this;
}

NodeHashTable::~NodeHashTable() { FreeBuckets(buckets); }

int32_t NodeHashTable::Resize(uint32_t wanted) {
  if (wanted > 24) wanted = 24;
  // BucketIndex gives x and y half the bits each. Asking for 7 gives 6, so 64 buckets, and cell
  // (9, 2) goes to 1 | (2 << 3) = 17.
  wanted &= ~1u;
  Node** fresh = NewBuckets(int32_t(wanted));
  if (!fresh) return -1;
  FreeBuckets(buckets);
  buckets = fresh;
  bits = int32_t(wanted);
  return bits;
}

bool NodeHashTable::Insert(Node* node) {
  if (!node) return false;
  // Linking a node twice could close its chain into a loop; a head node, for one, would become its
  // own next.
  for (Node* n = buckets[BucketIndex(node->x, node->y)]; n; n = n->next)
    if (n == node) return false;
  PushFront(node);
  return true;
}

int32_t NodeHashTable::Count() const {
  int32_t count = 0;
  for (uint32_t b = 0, n = BucketCount(); b < n; ++b)
    for (Node* node = buckets[b]; node; node = node->next) ++count;
  return count;
}

void NodeHashTable::Clear(NodeFactory& pool) {
  // Giving back only lowers the pool's count, so node->next is still readable afterwards.
  for (uint32_t b = 0, n = BucketCount(); b < n; ++b)
    for (Node* node = buckets[b]; node; node = node->next) pool.GiveBackNode();
  ClearBuckets();
}

void NodeHashTable::ClearBuckets() { memset(static_cast<void*>(buckets), 0, BucketCount() * sizeof(Node*)); }

// ---------------------------------------------------------------------------------------
// NodeHashCursor

Node* NodeHashCursor::Find(int32_t x, int32_t y) {
  if (!table) return nullptr;
  uint32_t b = table->BucketIndex(x, y);
  // On a miss this ends at the null slot closing the chain and current is null, so Unlink and Next
  // then do nothing.
  Node** at = &table->buckets[b];
  while (*at && ((*at)->x != x || (*at)->y != y)) at = &(*at)->next;
  bucket = int32_t(b);
  link = at;
  current = *at;
  return current;
}

Node* NodeHashCursor::Unlink() {
  if (!current) return nullptr;
  *link = current->next;
  return current;
}

Node* NodeHashCursor::SettleFrom(uint32_t b) {
  for (uint32_t n = table->BucketCount(); b < n; ++b) {
    if (table->buckets[b]) {
      bucket = int32_t(b);
      link = &table->buckets[b];
      current = *link;
      return current;
    }
  }
  current = nullptr;
  return nullptr;
}

Node* NodeHashCursor::First() {
  if (!table) return nullptr;
  return SettleFrom(0);
}

Node* NodeHashCursor::Next() {
  if (!current) return nullptr;
  if (current->next) {
    link = &current->next;
    current = current->next;
    return current;
  }
  // Chain finished; past the last bucket this sets current to null, which ends the walk.
  return SettleFrom(uint32_t(bucket) + 1);
}

Node* NodeHashCursor::UnlinkAndNext() {
  if (!current) return nullptr;
  // link stays put while the chain has a follower, since the slot that held the removed node now
  // holds that follower.
  Node* removed = current;
  *link = removed->next;
  // link now holds the follower of the same chain, if any.
  if (*link)
    current = *link;
  else
    SettleFrom(uint32_t(bucket) + 1);
  return removed;
}
