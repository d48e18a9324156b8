/*
 * Checks GrowableArray from the outside: which capacities it picks, when its storage is replaced,
 * how elements are moved, assigned and destroyed, and how a growth that can't succeed ends the
 * process. Element types are picked for what they reveal: integers for capacities and addresses,
 * EngineString for owned buffers, NameOwner for the balance of constructions and destructions.
 * NameOwner counts in globals, so a test using it resets them first and reads the final balance
 * only after the array has left its scope.
 */
#include "runtime/growable_array.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/engine_string.h"

namespace {

TEST(GrowableArray, NewListIsEmptyWithDefaultStepAndMinimum) {
  GrowableArray<int32_t> list;
  EXPECT_EQ(list.data, nullptr);
  EXPECT_EQ(list.count, 0);
  EXPECT_EQ(list.capacity, 0);
  EXPECT_EQ(list.growBy, 128);
  EXPECT_EQ(list.minCapacity, 512);
}

// A request up to the minimum gives the minimum. Above it the capacity is the next multiple of
// growBy strictly greater than n: with 128/512, 513 gives 640, but 640, already a multiple, gives
// 768.
TEST(GrowableArray, ReserveCapacities) {
  // firstReserve < 0: the second reserve runs on an empty list.
  struct Case { int32_t growBy, minCapacity, firstReserve, n, capacity; } cases[] = {
      {128, 512, -1, 0, 512},   {128, 512, -1, 1, 512},    {128, 512, -1, 300, 512},
      {128, 512, -1, 512, 512}, {128, 512, -1, 513, 640},  {128, 512, -1, 640, 768},
      {128, 512, 513, 640, 768}, {128, 512, 1, 512, 512},  {128, 512, 513, 600, 640},
      {16, 8, -1, 9, 16},       {16, 8, -1, 16, 32},       {16, 8, -1, 8, 8},
      {32, 32, -1, 33, 64},     {32, 32, -1, 32, 32},      {16, 8, 1, 8, 8},
  };
  for (const Case& c : cases) {
    GrowableArray<int32_t> list;
    list.growBy = c.growBy;
    list.minCapacity = c.minCapacity;
    // With a first reserve of 513 the list already holds 640 slots, so a request for 600 changes
    // nothing, while one for 640 equals the capacity and grows to 768.
    if (c.firstReserve >= 0) {
      ASSERT_TRUE(list.Reserve(c.firstReserve));
    }
    EXPECT_TRUE(list.Reserve(c.n));
    EXPECT_EQ(list.capacity, c.capacity) << c.growBy << "/" << c.minCapacity << " after " << c.firstReserve
                                         << " reserving " << c.n;
  }
}

TEST(GrowableArray, ReserveBelowCapacityKeepsStorageAndEqualReallocates) {
  GrowableArray<int32_t> list;
  list.Reserve(10);
  int32_t* first = list.data;
  list.Reserve(511);
  EXPECT_EQ(list.data, first);
  list.Append(42);
  list.Reserve(512);  // equal to the capacity: new storage of the same size
  EXPECT_EQ(list.capacity, 512);
  // The addresses are certain to differ only if the old block is still allocated when the new one
  // is obtained, which moving the element across needs anyway.
  EXPECT_NE(list.data, first);
  EXPECT_EQ(list.count, 1);
  EXPECT_EQ(list[0], 42);
}

TEST(GrowableArray, AppendGrowsOnlyWhenFullAndKeepsStrings) {
  GrowableArray<EngineString> list;
  std::set<int32_t> capacitiesSeen;
  // One append more than the minimum capacity, so exactly the last one has to grow the list. The
  // texts are distinct, so an element landing in the wrong slot shows up.
  for (int i = 0; i < 513; ++i) {
    list.Append(EngineString::FromInt(i * 7));
    capacitiesSeen.insert(list.capacity);
    if (i == 511) {
      EXPECT_EQ(list.capacity, 512);  // 511 held before this one: no growth
    }
  }
  EXPECT_EQ(capacitiesSeen, (std::set<int32_t>{512, 640}));
  EXPECT_EQ(list.count, 513);
  for (int i = 0; i < 513; ++i) ASSERT_STREQ(list[i].data, EngineString::FromInt(i * 7).data) << i;
}

TEST(GrowableArray, AppendOfItsOwnElementWhileGrowing) {
  GrowableArray<EngineString> strings;
  // A minimum and a step of 2 make the third append the one that grows, with its argument living
  // in the storage being replaced.
  strings.minCapacity = 2;
  strings.growBy = 2;
  strings.Append(EngineString("first element, long enough to own a buffer"));
  strings.Append(EngineString("second"));
  ASSERT_EQ(strings.capacity, 2);
  strings.Append(strings[0]);  // the storage holding the value is released by the growth
  EXPECT_EQ(strings.count, 3);
  EXPECT_STREQ(strings[2].data, "first element, long enough to own a buffer");
  // The moved-from strings[1] has no promised content afterwards, so only the new slot is checked.
  strings.Append(std::move(strings[1]));
  EXPECT_STREQ(strings[3].data, "second");

  GrowableArray<int32_t> ints;
  // The second append finds the single slot full and grows to 3 while reading from the old
  // storage; the third then has room and takes the path without growth.
  ints.minCapacity = 1;
  ints.growBy = 1;
  ints.Append(77);
  ints.Append(ints[0]);
  ints.Append(ints[1]);
  EXPECT_EQ(ints.count, 3);
  EXPECT_EQ(ints[2], 77);
}

// An owner of a resource name that must exist exactly once, like a GPU buffer name.
int LiveNames = 0;
// These two count every object, empty ones included, whereas LiveNames counts only non-zero names.
// Spare slots therefore show up here but not there.
int Constructed = 0;
int Destroyed = 0;
struct NameOwner {
  int name = 0;
  NameOwner() { ++Constructed; }
  explicit NameOwner(int n) : name(n) { ++Constructed; ++LiveNames; }
  NameOwner(const NameOwner&) = delete;
  NameOwner& operator=(const NameOwner&) = delete;
  // Ownership passes without touching LiveNames. Zeroing the source keeps its destructor from
  // counting the same name down a second time.
  NameOwner(NameOwner&& o) noexcept : name(o.name) { ++Constructed; o.name = 0; }
  NameOwner& operator=(NameOwner&& o) noexcept {
    // Without this check a self-move would count the name down and then zero it, losing the only
    // owner.
    if (this != &o) {
      // The name being overwritten is released here; this is how a slot that is assigned over
      // gives up its old resource.
      if (name) --LiveNames;
      name = o.name;
      o.name = 0;
    }
    return *this;
  }
  ~NameOwner() {
    ++Destroyed;
    if (name) --LiveNames;
  }
};

TEST(GrowableArray, GrowthMovesElementsAndConstructsEverySlot) {
  LiveNames = Constructed = Destroyed = 0;
  {
    GrowableArray<NameOwner> list;
    // Ten appends with these settings go through capacities 4, 8 and 12: the fifth append and the
    // ninth find the list full.
    list.growBy = 4;
    list.minCapacity = 4;
    for (int i = 1; i <= 10; ++i) list.Append(NameOwner(i));
    EXPECT_EQ(list.capacity, 12);
    EXPECT_EQ(LiveNames, 10);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(list[i].name, i + 1);
    // Every slot of every storage so far was constructed, and all old ones destroyed:
    // storages of 4, 8 and 12 slots, plus one temporary per append.
    EXPECT_EQ(Constructed, 4 + 8 + 12 + 10);
    // That is 22 of the 34 objects: the storages of 4 and 8 slots and the ten temporaries. The 12
    // slots of the current storage are still alive.
    EXPECT_EQ(Destroyed, 4 + 8 + 10);
    // The last element, 10, takes slot 0 and name 1 is released, leaving nine live names.
    list.RemoveAt(0);
    EXPECT_EQ(list[0].name, 10);
    EXPECT_EQ(LiveNames, 9);
    list.Clear(false);
    EXPECT_EQ(list.capacity, 12);
  }
  EXPECT_EQ(Constructed, Destroyed);
  EXPECT_EQ(LiveNames, 0);
}

// The index of the first capacity from `from` on that is not at least half as much again as
// the one before it, or not a whole number of steps; the count when there is none.
size_t FirstSmallGrowth(const std::vector<int32_t>& capacities, size_t from, int32_t step) {
  // from must be at least 1, because each step reads the capacity before it. Comparing twice the
  // new with three times the old avoids fractions, and 64 bits avoid overflow: 1024 to 1536
  // compares 3072 with 3072 and passes.
  for (size_t k = from; k < capacities.size(); ++k)
    if (int64_t(capacities[k]) * 2 < int64_t(capacities[k - 1]) * 3 || capacities[k] % step != 0) return k;
  return capacities.size();
}

TEST(GrowableArray, GrowthIsGeometricPastTheFirstSteps) {
  // The first capacities follow the step; beyond four steps above the minimum each growth
  // takes at least half as much again, still in whole steps.
  struct Case { int32_t growBy, minCapacity; std::vector<int32_t> first; } cases[] = {
      {128, 512, {512, 640, 768, 896, 1024, 1536}},
      {16, 8, {8, 16, 32, 48, 64, 80, 128}},
      {32, 32, {32, 64, 96, 128, 160, 256}},
      {1, 1, {1, 3, 5, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.growBy << "/" << c.minCapacity);
    GrowableArray<int32_t> list;
    list.growBy = c.growBy;
    list.minCapacity = c.minCapacity;
    std::vector<int32_t> capacities;
    for (int32_t i = 0; i < 300000; ++i) {
      list.Append(i);
      // Records a capacity only when it changes, so the vector is the growth sequence, beginning
      // with the first allocation.
      if (capacities.empty() || capacities.back() != list.capacity) capacities.push_back(list.capacity);
    }
    ASSERT_GE(capacities.size(), c.first.size());
    // For 32/32 the capacity 160 is four steps above the minimum, so the next must reach 240,
    // which rounds up in steps of 32 to 256.
    EXPECT_EQ(std::vector<int32_t>(capacities.begin(), capacities.begin() + ptrdiff_t(c.first.size())), c.first);
    // Growth by a fixed step of 128 would need over two thousand storages for 300000 elements.
    EXPECT_LE(capacities.size(), 40u);
    EXPECT_EQ(FirstSmallGrowth(capacities, c.first.size(), c.growBy), capacities.size());
    for (int32_t i = 0; i < list.count; ++i) ASSERT_EQ(list[i], i);
  }
}

TEST(GrowableArray, AppendingConstructsAndMovesInProportionToTheCount) {
  LiveNames = Constructed = Destroyed = 0;
  // Large enough to tell the two costs apart: n * n / 256 is about 39 million, against a bound of
  // 600000.
  const int32_t n = 100000;
  {
    GrowableArray<NameOwner> list;
    for (int32_t i = 1; i <= n; ++i) list.Append(NameOwner(i));
    EXPECT_EQ(LiveNames, n);
    for (int32_t i = 0; i < n; ++i) ASSERT_EQ(list[i].name, i + 1);
    // One temporary per append and the slots of every storage: about 5n in all, where
    // growth by a fixed step constructs some n * n / 256.
    EXPECT_LE(Constructed, 6 * n);
  }
  EXPECT_EQ(Constructed, Destroyed);
  EXPECT_EQ(LiveNames, 0);
}

TEST(GrowableArray, PlainDataRelocatesBytes) {
  struct Vertex { float x, y; uint32_t colour; };
  GrowableArray<Vertex> list;
  // A minimum below the step and a step that is no power of two put the growths at uneven
  // capacities. The three fields get different values, so bytes copied to a wrong offset are
  // noticed.
  list.growBy = 3;
  list.minCapacity = 1;
  for (int i = 0; i < 100; ++i) list.Append(Vertex{float(i), float(-i), uint32_t(i * 3)});
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(list[i].x, float(i));
    ASSERT_EQ(list[i].y, float(-i));
    ASSERT_EQ(list[i].colour, uint32_t(i * 3));
  }
}

TEST(GrowableArray, SetCountReservesOnlyWhenNeeded) {
  GrowableArray<float> list;
  list.SetCount(100);
  EXPECT_EQ(list.count, 100);
  EXPECT_EQ(list.capacity, 512);
  float* storage = list.data;
  list.SetCount(511);
  EXPECT_EQ(list.data, storage);
  // Shrinking lowers the count alone; the storage stays for later use.
  list.SetCount(3);
  EXPECT_EQ(list.count, 3);
  EXPECT_EQ(list.capacity, 512);
  list.SetCount(512);  // not below the capacity: reserves, to the minimum again
  EXPECT_EQ(list.capacity, 512);
  EXPECT_NE(list.data, storage);
  // 600 lies above the 512 slots, and the next multiple of 128 is 640.
  list.SetCount(600);
  EXPECT_EQ(list.capacity, 640);
  EXPECT_EQ(list.count, 600);
}

TEST(GrowableArray, ClearWithoutReleaseReusesSlotsByAssignment) {
  GrowableArray<EngineString> list;
  list.Append(EngineString("a text that needs its own buffer"));
  char* text = list[0].data;
  EngineString* storage = list.data;
  list.Clear(false);
  EXPECT_EQ(list.count, 0);
  EXPECT_EQ(list.capacity, 512);
  EXPECT_EQ(list.data, storage);
  // A named constant forces the append to copy. A temporary could hand over its own buffer, and
  // the address check below would then prove nothing.
  const EngineString shorter("short");
  list.Append(shorter);
  EXPECT_EQ(list[0].data, text);  // assigned into the kept string buffer
  EXPECT_STREQ(list[0].data, "short");
  list.Clear(true);
  EXPECT_EQ(list.data, nullptr);
  EXPECT_EQ(list.capacity, 0);
  EXPECT_EQ(list.count, 0);
}

// The destination rounds the source's capacity with its own old settings, 128/512, and takes over
// 32/32 afterwards. So 640 becomes 768, where a step of 32 would have given 672, and 32 fits in
// the 512 slots it already has.
TEST(GrowableArray, CopyTakesCapacityRuleAndSourceSettings) {
  struct Case { int32_t sourceCapacity, copyCapacity; } cases[] = {{32, 512}, {512, 512}, {640, 768}, {704, 768}};
  for (const Case& c : cases) {
    GrowableArray<EngineString> source;
    source.growBy = 32;
    source.minCapacity = 32;
    // One less than the wanted capacity, because a request that is itself a multiple of the step
    // would land one step higher.
    source.Reserve(c.sourceCapacity - 1);
    ASSERT_EQ(source.capacity, c.sourceCapacity);
    for (const char* t : {"one", "two", "three"}) source.Append(EngineString(t));
    GrowableArray<EngineString> copy;
    copy.Append(EngineString("old"));
    copy = source;
    EXPECT_EQ(copy.count, 3);
    EXPECT_EQ(copy.capacity, c.copyCapacity);
    EXPECT_EQ(copy.growBy, 32);
    EXPECT_EQ(copy.minCapacity, 32);
    EXPECT_STREQ(copy[0].data, "one");
    EXPECT_STREQ(copy[2].data, "three");
    EXPECT_NE(copy[0].data, source[0].data);  // characters copied, not shared
  }
  GrowableArray<EngineString> self;
  self.Append(EngineString("kept"));
  // Assigning a list to itself must keep its elements, so the destination can't be emptied before
  // the source is read.
  GrowableArray<EngineString>& alias = self;
  self = alias;
  EXPECT_EQ(self.count, 1);
  EXPECT_STREQ(self[0].data, "kept");
}

// Order is not kept: removing B from ABCD brings D into slot 1 and gives ADC. When the removed
// element is the last or the only one, nothing has to take its place.
TEST(GrowableArray, RemoveAtPutsTheLastInPlace) {
  struct Case { int32_t index; std::string before, after; } cases[] = {
      {1, "ABCD", "ADC"}, {0, "ABCD", "DBC"}, {3, "ABCD", "ABC"}, {0, "A", ""}};
  for (const Case& c : cases) {
    GrowableArray<EngineString> list;
    for (char ch : c.before) list.Append(EngineString(std::string(1, ch).c_str()));
    list.RemoveAt(c.index);
    std::string got;
    for (int32_t i = 0; i < list.count; ++i) got += list[i].data;
    EXPECT_EQ(got, c.after);
  }
}

// A file that can't be opened reads as empty text, so the caller's comparison fails instead of
// this helper.
std::string ReadFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// 8 GiB per element. About a million of them come to some 2^53 bytes, a size that still fits a
// 64-bit size_t, so the request reaches the allocator and is refused there.
struct Huge {
  char bytes[size_t(1) << 33];
};

// Each block runs in a child process, so redirecting stdout there leaves the test's own output
// alone, and the parent can read the file once the child has ended. In the second block INT32_MAX
// rounds up to the next multiple of 128, which is 2^31, one more than an int32_t holds.
TEST(GrowableArrayDeath, FailedOrUnrepresentableGrowthEndsTheProcess) {
  // Beyond any address space: the allocation itself fails.
  EXPECT_EXIT(
      {
        freopen("growable_fatal_stdout.txt", "w", stdout);
        GrowableArray<Huge> list;
        list.Reserve(1 << 20);
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(ReadFile("growable_fatal_stdout.txt"), "exit\n");
  // A capacity above the 32-bit count.
  EXPECT_EXIT(
      {
        GrowableArray<uint8_t> list;
        list.Reserve(INT32_MAX);
      },
      ::testing::ExitedWithCode(1), "");
}

}  // namespace
