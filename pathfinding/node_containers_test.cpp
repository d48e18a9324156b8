/*
 * Tests a ring deque of fixed capacity, a node pool and a chained hash table with its cursor,
 * first with small cases whose slots can be traced by hand, then with long seeded random runs. In
 * a random run the same change is made to the container and to a standard-library model, and the
 * two are compared in logical order. The tests also read fields such as head, tail, used and bits
 * directly, so a change of layout breaks them even where the results stay right.
 */
#include "pathfinding/node_containers.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace {

// Node* stand-ins for the deque: distinct addresses, never dereferenced.
Node* Tag(uintptr_t n) { return reinterpret_cast<Node*>(n * 16); }

// Reads through At, so index 0 is the front wherever head stands. Tests compare logical order with
// this and look at items directly when the slot matters.
std::vector<Node*> Contents(FixedDeque<Node*>& d) {
  std::vector<Node*> out;
  for (uint32_t i = 0; i < d.Size(); ++i) out.push_back(d.At(i));
  return out;
}

// head equals tail both in an empty deque and in a full one, so emptiness has to agree with Size()
// rather than with the two indices. With capacity 0 no index can lie below the capacity, and both
// must rest at 0.
void ExpectInvariants(FixedDeque<Node*>& d) {
  if (d.capacity == 0) {
    EXPECT_EQ(d.head, 0u);
    EXPECT_EQ(d.tail, 0u);
    return;
  }
  EXPECT_LT(d.head, d.capacity);
  EXPECT_LT(d.tail, d.capacity);
  EXPECT_LE(d.Size(), d.capacity);
  EXPECT_EQ(d.IsEmpty(), d.Size() == 0);
}

// ---------------------------------------------------------------------------------------
// FixedDeque

TEST(FixedDeque, PushFrontOnEmptyTakesTheLastSlot) {
  FixedDeque<Node*> d(4);
  ASSERT_TRUE(d.PushFront(Tag(7)));
  // head steps back from 0 and wraps to 3, while tail, the slot after the last element, stays at
  // 0. The size follows round the ring: (0 - 3 + 4) % 4 = 1.
  EXPECT_EQ(d.head, 3u);
  EXPECT_EQ(d.tail, 0u);
  EXPECT_EQ(d.Size(), 1u);
  EXPECT_EQ(d.items[3], Tag(7));
  // The last element sits one slot before tail, and from tail 0 that too wraps to slot 3.
  EXPECT_EQ(d.Back(), Tag(7));
  EXPECT_EQ(d.At(0), Tag(7));
}

TEST(FixedDeque, MiddleInsertThatFillsLeavesItFullAndUnwrapped) {
  FixedDeque<Node*> d(4);
  // Wrap it first so that the rebuild has to follow the ring.
  ASSERT_TRUE(d.PushBack(Tag(2)));
  ASSERT_TRUE(d.PushBack(Tag(3)));
  ASSERT_TRUE(d.PushFront(Tag(1)));
  ASSERT_EQ(d.head, 3u);
  // Before the call slot 3 holds tag 1, slot 0 tag 2 and slot 1 tag 3. The insert lays the
  // elements out again from slot 0, so four of them fill slots 0 to 3 and tail wraps round to 0,
  // where head is.
  ASSERT_TRUE(d.Insert(2, Tag(9)));
  EXPECT_EQ(d.head, 0u);
  EXPECT_EQ(d.tail, 0u);
  EXPECT_EQ(d.Size(), 4u);
  EXPECT_FALSE(d.IsEmpty());
  EXPECT_EQ(Contents(d), (std::vector<Node*>{Tag(1), Tag(2), Tag(9), Tag(3)}));
  // The indices now look like those of an empty deque, so these refusals show that fullness is
  // told apart from emptiness.
  EXPECT_FALSE(d.PushBack(Tag(5)));
  EXPECT_FALSE(d.PushFront(Tag(5)));
  EXPECT_FALSE(d.Insert(1, Tag(5)));
  EXPECT_EQ(Contents(d), (std::vector<Node*>{Tag(1), Tag(2), Tag(9), Tag(3)}));
}

TEST(FixedDeque, ErasingTheElementInTheBuffersLastSlotOfAWrappedDeque) {
  FixedDeque<Node*> d(5);
  d.PushBack(Tag(1));
  d.PushBack(Tag(2));
  d.PushFront(Tag(3));  // slot 4, the buffer's last
  d.PushFront(Tag(4));  // slot 3
  ASSERT_EQ(d.items[4], Tag(3));
  ASSERT_EQ(Contents(d), (std::vector<Node*>{Tag(4), Tag(3), Tag(1), Tag(2)}));
  // Logical index 1 is slot (3 + 1) % 5 = 4. The three elements left then lie in slots 0 to 2,
  // which gives head 0 and tail 3.
  ASSERT_TRUE(d.Erase(1));
  EXPECT_EQ(Contents(d), (std::vector<Node*>{Tag(4), Tag(1), Tag(2)}));
  EXPECT_EQ(d.Back(), Tag(2));
  EXPECT_EQ(d.head, 0u);
  EXPECT_EQ(d.tail, 3u);
}

TEST(FixedDeque, ErasingTheOnlyElementEmptiesIt) {
  FixedDeque<Node*> d(3);
  d.PushBack(Tag(1));
  ASSERT_TRUE(d.Erase(0));
  EXPECT_TRUE(d.IsEmpty());
  EXPECT_EQ(d.Size(), 0u);
  // An index equal to the size is already out of range, so Erase(0) on an empty deque is refused
  // like the two pops.
  EXPECT_FALSE(d.Erase(0));
  EXPECT_FALSE(d.PopBack());
  EXPECT_FALSE(d.PopFront());
}

// The deque holds two elements in four slots, so a refusal here comes from the index and not from
// a lack of room. Insert takes 0 to 2, where 2 appends; Erase takes 0 and 1.
TEST(FixedDeque, RefusalsChangeNothing) {
  struct Case {
    const char* what;
    bool (*op)(FixedDeque<Node*>&);
  } cases[] = {
      {"insert past the size", [](FixedDeque<Node*>& d) { return d.Insert(3, Tag(9)); }},
      {"erase at the size", [](FixedDeque<Node*>& d) { return d.Erase(2); }},
      {"erase far past", [](FixedDeque<Node*>& d) { return d.Erase(1000); }},
  };
  for (const Case& c : cases) {
    FixedDeque<Node*> d(4);
    d.PushBack(Tag(1));
    d.PushBack(Tag(2));
    // The indices are kept as well as the contents, because a ring moved to other slots would
    // still read back the same through At.
    uint32_t head = d.head, tail = d.tail;
    EXPECT_FALSE(c.op(d)) << c.what;
    EXPECT_EQ(d.head, head) << c.what;
    EXPECT_EQ(d.tail, tail) << c.what;
    EXPECT_EQ(Contents(d), (std::vector<Node*>{Tag(1), Tag(2)})) << c.what;
  }
}

TEST(FixedDeque, CapacityZeroHoldsNothing) {
  FixedDeque<Node*> d(0);
  EXPECT_EQ(d.items, nullptr);
  EXPECT_FALSE(d.PushBack(Tag(1)));
  EXPECT_FALSE(d.PushFront(Tag(1)));
  EXPECT_FALSE(d.Insert(0, Tag(1)));
  EXPECT_TRUE(d.IsEmpty());
  // A deque without a buffer can be given one later. Resize(0) takes it away again even with an
  // element inside, after which a push is refused as before.
  EXPECT_TRUE(d.Resize(2));
  EXPECT_TRUE(d.PushBack(Tag(1)));
  EXPECT_TRUE(d.Resize(0));
  EXPECT_FALSE(d.PushBack(Tag(1)));
}

TEST(FixedDeque, ResizeAndClearDiscardTheElements) {
  FixedDeque<Node*> d(3);
  d.PushBack(Tag(1));
  d.PushFront(Tag(2));
  d.Clear();
  EXPECT_TRUE(d.IsEmpty());
  EXPECT_EQ(d.head, 0u);
  EXPECT_EQ(d.tail, 0u);
  d.PushBack(Tag(3));
  // The one element would fit in six slots, yet it is dropped: Resize starts an empty buffer and
  // does not carry elements over.
  ASSERT_TRUE(d.Resize(6));
  EXPECT_EQ(d.capacity, 6u);
  EXPECT_TRUE(d.IsEmpty());
}

// Every operation against std::deque, at every small capacity, from a fixed seed.
TEST(FixedDeque, AgreesWithStdDequeAtSmallCapacities) {
  std::mt19937 rng(12345);
  for (uint32_t capacity = 1; capacity <= 8; ++capacity) {
    FixedDeque<Node*> d(capacity);
    std::deque<Node*> model;
    uintptr_t next = 1;
    for (int step = 0; step < 4000; ++step) {
      uint32_t op = rng() % 6;
      // The range reaches one past the append position, so refusals come up as often as the edges.
      // With three elements the index is 0 to 4, of which Insert accepts 0 to 3 and Erase 0 to 2.
      uint32_t index = model.empty() ? rng() % 2 : rng() % (model.size() + 2);
      bool full = model.size() == capacity;
      bool ok = false, want = false;
      switch (op) {
        case 0:
          want = !full;
          ok = d.PushBack(Tag(next));
          // std::deque has no capacity of its own, so the model changes only when the expected
          // answer is yes.
          if (want) model.push_back(Tag(next));
          break;
        case 1:
          want = !full;
          ok = d.PushFront(Tag(next));
          if (want) model.push_front(Tag(next));
          break;
        case 2:
          want = !model.empty();
          ok = d.PopBack();
          if (want) model.pop_back();
          break;
        case 3:
          want = !model.empty();
          ok = d.PopFront();
          if (want) model.pop_front();
          break;
        case 4:
          want = !full && index <= model.size();
          ok = d.Insert(index, Tag(next));
          if (want) model.insert(model.begin() + index, Tag(next));
          break;
        case 5:
          want = index < model.size();
          ok = d.Erase(index);
          if (want) model.erase(model.begin() + index);
          break;
      }
      // The tag moves on even after a refused or unrelated step, so no two steps push the same one
      // and a stale or misplaced element cannot pass for the right one.
      ++next;
      ASSERT_EQ(ok, want) << "capacity " << capacity << " step " << step << " op " << op << " index " << index;
      ASSERT_EQ(Contents(d), std::vector<Node*>(model.begin(), model.end()))
          << "capacity " << capacity << " step " << step << " op " << op;
      // back() on an empty std::deque is undefined, so the last element is compared only when
      // there is one.
      if (!model.empty()) {
        ASSERT_EQ(d.Back(), model.back());
      }
      ExpectInvariants(d);
    }
  }
}

// ---------------------------------------------------------------------------------------
// NodeFactory

TEST(NodeFactory, HandsOutInOrderAndReusesFromTheStart) {
  NodeFactory pool;
  // Before Reserve the pool has no nodes, and taking one gives null instead of failing.
  EXPECT_EQ(pool.TakeNode(), nullptr);
  ASSERT_TRUE(pool.Reserve(3));
  EXPECT_EQ(pool.capacity, 3);
  Node* a = pool.TakeNode();
  Node* b = pool.TakeNode();
  Node* c = pool.TakeNode();
  EXPECT_EQ(pool.TakeNode(), nullptr);
  EXPECT_EQ(pool.used, 3);
  // Nodes are neighbours in one array, handed out in index order.
  EXPECT_EQ(b, a + 1);
  EXPECT_EQ(c, a + 2);
  // GiveBackNode names no node; it lowers the count of used ones. Five calls for three nodes show
  // that the count stops at 0.
  for (int i = 0; i < 5; ++i) pool.GiveBackNode();
  EXPECT_EQ(pool.used, 0);
  // With the count back at 0 the first node is handed out again, so a pointer kept from before now
  // refers to a node in use elsewhere.
  EXPECT_EQ(pool.TakeNode(), a);
}

TEST(NodeFactory, ReserveZeroOrTooManyKeepsThePool) {
  NodeFactory pool;
  ASSERT_TRUE(pool.Reserve(4));
  Node* first = pool.TakeNode();
  // Zero, 2147483648 (the first count that an int32_t cannot hold) and the largest uint32_t. A
  // refusal must come before the old nodes are released, since the node taken above is still
  // expected to be the pool's first.
  for (uint32_t count : {0u, uint32_t(INT32_MAX) + 1u, 0xFFFFFFFFu}) {
    EXPECT_FALSE(pool.Reserve(count)) << count;
    EXPECT_EQ(pool.capacity, 4) << count;
    EXPECT_EQ(pool.nodes, first) << count;
    EXPECT_EQ(pool.used, 1) << count;
  }
  // A smaller request that is accepted replaces the pool and resets the count, so nodes taken
  // earlier must not be used after it.
  ASSERT_TRUE(pool.Reserve(2));
  EXPECT_EQ(pool.used, 0);
  EXPECT_EQ(pool.capacity, 2);
}

// ---------------------------------------------------------------------------------------
// NodeHashTable and its cursor

TEST(NodeHashTable, ResizeKeepsAnEvenCountUpTo24) {
  // The bits are shared equally between x and y, so an odd request is rounded down: 7 gives 6, and
  // 1 gives 0. With 0 bits there is still one bucket, as 1 << 0 is 1.
  struct Case { uint32_t asked; int32_t bits; } cases[] = {
      {25, 24}, {7, 6}, {8, 8}, {1, 0}, {0, 0}, {17, 16},
  };
  for (const Case& c : cases) {
    NodeHashTable table;
    EXPECT_EQ(table.Resize(c.asked), c.bits) << c.asked;
    EXPECT_EQ(table.bits, c.bits) << c.asked;
    EXPECT_EQ(table.BucketCount(), 1u << c.bits) << c.asked;
    if (c.bits <= 16) {
      EXPECT_EQ(table.Count(), 0) << c.asked;  // walking 2^24 buckets is slow to no purpose
    }
  }
}

// The lower half of the index comes from x and the upper half from y. With 6 bits, 9 & 7 = 1 and
// 10 & 7 = 2, so the index is 1 | 2 << 3 = 17. A coordinate of -1 has its low bits set, so
// negative cells stay in range too: 15 | 15 << 4 = 255.
TEST(NodeHashTable, BucketIndexTakesTheLowBitsOfBothCoordinates) {
  struct Case { uint32_t bits; int32_t x, y; uint32_t index; } cases[] = {
      {8, 17, 3, 1 | 3 << 4}, {8, 16, 16, 0}, {8, -1, -1, 255}, {6, 9, 10, 1 | 2 << 3},
      {0, 12345, -7, 0},      {24, 4095, 1, 4095 | 1 << 12},
  };
  for (const Case& c : cases) {
    NodeHashTable table;
    table.bits = int32_t(c.bits);  // the index reads only the bits
    EXPECT_EQ(table.BucketIndex(c.x, c.y), c.index) << c.bits << " " << c.x << " " << c.y;
  }
}

TEST(NodeHashTable, TheSameNodeTwiceIsRefusedASecondOfOneCellIsNot) {
  NodeHashTable table;
  table.Resize(8);
  Node a{}, b{};
  a.x = b.x = 3;
  a.y = b.y = 5;
  EXPECT_FALSE(table.Insert(nullptr));
  EXPECT_TRUE(table.Insert(&a));
  // Nodes are told apart by address, not by cell. Linking the same node at the front of its own
  // chain again would make it its own successor, and a walk would never end.
  EXPECT_FALSE(table.Insert(&a));
  EXPECT_EQ(table.Count(), 1);
  EXPECT_EQ(a.next, nullptr);
  EXPECT_TRUE(table.Insert(&b));
  EXPECT_EQ(table.Count(), 2);
  NodeHashCursor cursor(&table);
  EXPECT_EQ(cursor.Find(3, 5), &b);  // the newest is at the front of the chain
  // Also when the node sits behind another in its chain.
  EXPECT_FALSE(table.Insert(&a));
  EXPECT_EQ(table.Count(), 2);
}

TEST(NodeHashTable, FindOfAnAbsentCellThenUnlinkGivesNone) {
  NodeHashTable table;
  table.Resize(2);  // 2 bits: (0,0) and (2,2) share a chain
  Node a{};
  a.x = 0;
  a.y = 0;
  table.Insert(&a);
  NodeHashCursor cursor(&table);
  // With one bit for each coordinate, 2 & 1 = 0, so this search walks the chain that holds (0, 0)
  // and has to compare the coordinates to report a miss.
  EXPECT_EQ(cursor.Find(2, 2), nullptr);
  // A miss leaves the cursor on no node, so the unlink must not take out the node the search last
  // passed.
  EXPECT_EQ(cursor.Unlink(), nullptr);
  EXPECT_EQ(table.Count(), 1);
  EXPECT_EQ(cursor.Find(0, 0), &a);
  EXPECT_EQ(cursor.Unlink(), &a);
  // Unlink stays on the node it removed, unlike UnlinkAndNext, which moves current on to the
  // successor.
  EXPECT_EQ(cursor.current, &a);
  EXPECT_EQ(table.Count(), 0);
  NodeHashCursor none(nullptr);
  EXPECT_EQ(none.Find(0, 0), nullptr);
  EXPECT_EQ(none.First(), nullptr);
  EXPECT_EQ(none.Next(), nullptr);
  EXPECT_EQ(none.UnlinkAndNext(), nullptr);
}

// The expected count is used minus chained, held at 0: 5 - 3 = 2, but 2 - 3 gives 0.
TEST(NodeHashTable, ClearGivesEveryChainedNodeBack) {
  struct Case { int32_t used, chained, after; } cases[] = {{0, 0, 0}, {0, 3, 0}, {5, 3, 2}, {2, 3, 0}};
  for (const Case& c : cases) {
    NodeFactory pool;
    pool.Reserve(8);
    NodeHashTable table;
    table.Resize(4);
    for (int32_t i = 0; i < c.chained; ++i) {
      // Nodes are picked from the array rather than through TakeNode, so that used can be set
      // apart from the number chained.
      Node* n = &pool.nodes[i];
      n->x = i;
      n->y = 2 * i;
      table.Insert(n);
    }
    pool.used = c.used;
    table.Clear(pool);
    EXPECT_EQ(pool.used, c.after) << c.used << " " << c.chained;
    EXPECT_EQ(table.Count(), 0);
  }
}

TEST(NodeHashTable, ClearBucketsLeavesThePoolAlone) {
  NodeFactory pool;
  pool.Reserve(2);
  NodeHashTable table;
  table.Insert(pool.TakeNode());
  table.ClearBuckets();
  EXPECT_EQ(table.Count(), 0);
  // ClearBuckets is given no pool, so the node it drops still counts as used; Clear is the call
  // that gives nodes back.
  EXPECT_EQ(pool.used, 1);
}

TEST(NodeHashTable, CopiesShareTheChains) {
  NodeHashTable table;
  table.Resize(4);
  Node a{}, b{};
  a.x = 1;
  b.x = 2;
  table.Insert(&a);
  NodeHashTable copy(table);
  EXPECT_EQ(copy.bits, 4);
  EXPECT_NE(copy.buckets, table.buckets);
  EXPECT_EQ(NodeHashCursor(&copy).Find(1, 0), &a);
  // The copy has its own bucket array but the same nodes. Cell (2, 0) falls in another bucket than
  // (1, 0), so the new chain head is written to the copy's array alone and the counts part.
  copy.Insert(&b);
  EXPECT_EQ(copy.Count(), 2);
  EXPECT_EQ(table.Count(), 1);
  NodeHashTable assigned;
  assigned = table;
  EXPECT_EQ(assigned.bits, 4);
  EXPECT_EQ(NodeHashCursor(&assigned).Find(1, 0), &a);
  // Self-assignment has to keep the bucket array: releasing it before copying would leave nothing
  // to copy from.
  Node** before = assigned.buckets;
  NodeHashTable& self = assigned;
  assigned = self;
  EXPECT_EQ(assigned.buckets, before);
  EXPECT_EQ(assigned.Count(), 1);
}

using CellMap = std::multimap<std::pair<int32_t, int32_t>, Node*>;

// The walk as a set, so that the order of one cell's nodes does not matter; a node seen
// twice fails the count.
using Seen = std::set<std::pair<std::pair<int32_t, int32_t>, Node*>>;

Seen Walk(NodeHashTable& table, size_t* visits) {
  Seen seen;
  *visits = 0;
  NodeHashCursor cursor(&table);
  for (Node* n = cursor.First(); n; n = cursor.Next()) {
    seen.insert({{n->x, n->y}, n});
    ++*visits;
  }
  return seen;
}

// The multimap's entries differ from the set's only in a const key, so they convert as the range
// is read.
Seen AsSet(const CellMap& model) { return Seen(model.begin(), model.end()); }

// Random contents against std::multimap: the walk sees every node once, and removing
// while walking removes exactly the nodes chosen.
TEST(NodeHashTable, CursorWalkAndRemovalAgreeWithAMultimap) {
  std::mt19937 rng(777);
  // 0 bits puts the 200 nodes in one chain, while 8 bits spreads them over 256 buckets, so both
  // long and empty chains are walked.
  for (uint32_t bits : {0u, 2u, 4u, 8u}) {
    // Sized once and never grown, because the table and the model keep the nodes' addresses.
    std::vector<Node> nodes(200);
    NodeHashTable table;
    table.Resize(bits);
    CellMap model;
    for (Node& n : nodes) {
      n.x = int32_t(rng() % 40) - 5;
      n.y = int32_t(rng() % 40) - 5;
      ASSERT_TRUE(table.Insert(&n));
      model.insert({{n.x, n.y}, &n});
    }
    ASSERT_EQ(table.Count(), int32_t(nodes.size()));
    size_t visits = 0;
    ASSERT_EQ(Walk(table, &visits), AsSet(model)) << bits;
    ASSERT_EQ(visits, model.size());

    NodeHashCursor cursor(&table);
    // The loop header does not advance, since both branches do. A Next after UnlinkAndNext would
    // skip a node.
    for (Node* n = cursor.First(); n;) {
      if ((n->x + n->y) % 3 == 0) {
        Node* removed = cursor.UnlinkAndNext();
        ASSERT_EQ(removed, n);
        // Several nodes can share a cell, so the entry is matched by address; erasing by key would
        // drop the others as well. The loop must stop after the erase, which invalidates the
        // iterator.
        auto range = model.equal_range({n->x, n->y});
        for (auto it = range.first; it != range.second; ++it)
          if (it->second == n) {
            model.erase(it);
            break;
          }
        n = cursor.current;
      } else {
        n = cursor.Next();
      }
    }
    ASSERT_EQ(table.Count(), int32_t(model.size())) << bits;
    ASSERT_EQ(Walk(table, &visits), AsSet(model)) << bits;
    ASSERT_EQ(visits, model.size());
    // Find sees the newest node of a cell, or none when the cell is gone.
    for (int32_t x = -5; x < 35; ++x) {
      for (int32_t y = -5; y < 35; ++y) {
        Node* found = NodeHashCursor(&table).Find(x, y);
        ASSERT_EQ(found != nullptr, model.count({x, y}) > 0) << x << " " << y;
        if (found) {
          ASSERT_EQ(found->x, x);
          ASSERT_EQ(found->y, y);
        }
      }
    }
  }
}

}  // namespace
