// DIM, REDIM, push and access sequences on an int and a string array, checked step by step
// against a plain model of the buffer. An operation the model predicts to end the program
// (an index outside the shape, a shape too large to represent) is skipped, so every run
// stays on the non-fatal paths; the predicate itself is compared with the engine's.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/engine_array.h"

namespace {

struct Input {
  const uint8_t* p;
  size_t n;
  bool Empty() const { return n == 0; }
  uint8_t Byte() {
    if (!n) return 0;
    --n;
    return *p++;
  }
  int32_t Int32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | Byte();
    return int32_t(v);
  }
  int32_t Range(int32_t lo, int32_t hi) { return lo + int32_t(Byte() % uint32_t(hi - lo + 1)); }
  // Mostly small sizes, sometimes anything at all.
  int32_t Size(int32_t lo, int32_t hi) {
    uint8_t mode = Byte();
    if (mode % 8 == 0) return Int32();
    if (mode % 8 < 3) return 0;
    return Range(lo, hi);
  }
};

#define CHECK(condition)                                                      \
  do {                                                                        \
    if (!(condition)) {                                                       \
      fprintf(stderr, "check failed at line %d: %s\n", __LINE__, #condition); \
      abort();                                                                \
    }                                                                         \
  } while (0)

int64_t Limit(int32_t size) { return size == 0 ? 1 : size < 0 ? 0 : size; }
int64_t AtLeastOne(int32_t size) { return size > 1 ? size : 1; }
int32_t Least(int32_t x, int32_t y) { return x < y ? x : y; }

int64_t RuleCapacity(int64_t n, ArrayCapacityRule rule) {
  switch (rule) {
    case ArrayCapacityRule::kRoundTo8: return (n / 8 + 1) * 8;
    case ArrayCapacityRule::kExact: return n;
    case ArrayCapacityRule::kRoundTo64: return n == 0 ? 0 : (n / 64 + 1) * 64;
  }
  return n;
}

// The buffer as the rules describe it: every allocated slot, in order.
template <typename V>
struct Model {
  std::vector<V> slots;
  bool hasBuffer = false;
  int32_t d1 = 0, d2 = 0, d3 = 0, d4 = 0;
  int64_t count = 0;

  bool Valid(int64_t& a, int64_t b, int64_t c, int64_t d) const {
    if (a < 0) a += d1;
    return hasBuffer && a >= 0 && a < d1 && b >= 0 && b < Limit(d2) && c >= 0 && c < Limit(d3) && d >= 0 &&
           d < Limit(d4);
  }
  int64_t Offset(int64_t a, int64_t b, int64_t c, int64_t d) const {
    return a + b * d1 + c * int64_t(d1) * d2 + d * int64_t(d1) * d2 * d3;
  }
  V* At(int64_t a, int64_t b, int64_t c, int64_t d) {
    if (!Valid(a, b, c, d)) return nullptr;
    return &slots[size_t(Offset(a, b, c, d))];
  }

  // atLeast: a larger buffer asked for when a new one is made (appends grow by it).
  void Dim(int32_t n1, int32_t n2, int32_t n3, int32_t n4, ArrayCapacityRule rule, int64_t atLeast = 0) {
    bool replace = n1 < 1;
    if (replace) n1 = 0;
    int64_t n = int64_t(n1) * AtLeastOne(n2) * AtLeastOne(n3) * AtLeastOne(n4);
    if (int64_t(slots.size()) < n || replace) {
      int64_t capacity = RuleCapacity(n, rule);
      slots.assign(size_t(atLeast > capacity ? atLeast : capacity), V{});
      hasBuffer = !slots.empty() || rule == ArrayCapacityRule::kExact;
    } else {
      for (int64_t i = 0; i < n; ++i) slots[size_t(i)] = V{};
    }
    d1 = n1, d2 = n2, d3 = n3, d4 = n4;
    count = n;
  }

  // False when one of the copies would fail its bounds test (the engine would end there).
  bool Redim(int32_t n1, int32_t n2, int32_t n3, int32_t n4, ArrayCapacityRule rule, int kept,
             int64_t atLeast = 0) {
    if (n1 < 1) {
      d1 = d2 = d3 = d4 = 0;
      count = 0;
      return true;
    }
    Model fresh;
    fresh.Dim(n1, n2, n3, n4, rule, atLeast);
    int32_t m1 = Least(n1, d1), m2 = Least(n2, d2), m3 = Least(n3, d3), m4 = Least(n4, d4);
    bool ok = true;
    auto keep = [&](int64_t a, int64_t b, int64_t c, int64_t d) {
      V* to = fresh.At(a, b, c, d);
      V* from = At(a, b, c, d);
      if (!to || !from) {
        ok = false;
        return;
      }
      *to = *from;
    };
    for (int32_t i = 0; i < m1 && ok; ++i) {
      if (kept == 1) {
        keep(i, 0, 0, 0);  // the one-index access tests dimension 1 only, as At(i, 0, 0, 0) may not
      } else if (m2 == 0) {
        keep(i, 0, 0, 0);
      } else {
        for (int32_t j = 0; j < m2 && ok; ++j) {
          if (kept == 2 || m3 == 0) {
            keep(i, j, 0, 0);
          } else {
            for (int32_t k = 0; k < m3 && ok; ++k) {
              if (m4 == 0)
                keep(i, j, k, 0);
              else
                for (int32_t l = 0; l < m4 && ok; ++l) keep(i, j, k, l);
            }
          }
        }
      }
    }
    if (ok) *this = std::move(fresh);
    return ok;
  }
};

template <typename T, typename V, typename Same>
void CheckAgainst(const EngineArray<T>& array, const Model<V>& model, Same same) {
  CHECK(array.capacity == int64_t(model.slots.size()));
  CHECK((array.data != nullptr) == model.hasBuffer);
  CHECK(array.dim1 == model.d1 && array.dim2 == model.d2 && array.dim3 == model.d3 && array.dim4 == model.d4);
  CHECK(array.count == model.count);
  CHECK(array.count <= array.capacity);
  int32_t dimCount = model.d4 ? 4 : model.d3 ? 3 : model.d2 ? 2 : model.d1 > 0 ? 1 : 0;
  CHECK(array.dimCount == dimCount);
  CHECK(array.stride1 == model.d1);
  for (size_t i = 0; i < model.slots.size(); ++i) CHECK(same(array.data[i], model.slots[i]));
}

bool SameInt(int32_t x, int32_t y) { return x == y; }
bool SameString(const EngineString& x, const std::string& y) {
  return std::string(x.data, size_t(x.length)) == y && x.data[x.length] == 0;
}

// Picks four indexes, compares the engine's predicate with the model's, and returns the
// model's slot when the access may proceed.
template <typename T, typename V>
V* PickElement(Input& in, EngineArray<T>& array, Model<V>& model, T** element) {
  int32_t a = in.Range(-14, 14), b = in.Range(-1, 5), c = in.Range(-1, 5), d = in.Range(-1, 5);
  if (in.Byte() % 16 == 0) a = in.Int32();
  int32_t engineA = a;
  int64_t modelA = a;
  bool valid = model.Valid(modelA, b, c, d);
  CHECK(ArrayIndexesValid(array, engineA, b, c, d) == valid);
  if (!valid) return nullptr;
  *element = &IntArrayAt(array, a, b, c, d);
  CHECK(*element - array.data == model.Offset(modelA, b, c, d));
  return &model.slots[size_t(model.Offset(modelA, b, c, d))];
}

// The buffer an append that outgrows `capacity` slots asks for at least: the blocks of 64
// up to 320, then half as much again, in whole blocks.
int64_t PushGrowth(size_t capacity) {
  if (capacity < 320) return 0;
  int64_t grown = int64_t(capacity) + (int64_t(capacity) + 1) / 2;
  return (grown + 63) / 64 * 64;
}

std::string SomeText(Input& in) {
  std::string text(size_t(in.Byte() % 40), 'x');
  for (char& ch : text) ch = char('a' + in.Byte() % 26);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in{data, size};
  IntArray ints;
  Model<int32_t> intModel;
  StringArray strings;
  Model<std::string> stringModel;
  int steps = 0;
  while (!in.Empty() && ++steps < 200) {
    switch (in.Byte() % 10) {
      case 0: {  // the count of any shape, against wide arithmetic
        int32_t d[4] = {in.Int32(), in.Int32(), in.Int32(), in.Int32()};
        __int128 n = d[0] < 0 ? 0 : d[0];
        for (int i = 1; i < 4; ++i) n *= d[i] > 1 ? d[i] : 1;
        CHECK(ArrayElementCount(d[0], d[1], d[2], d[3]) == (n > INT32_MAX ? -1 : int64_t(n)));
        break;
      }
      case 1:
      case 2: {  // DIM of either array
        bool onInts = in.Byte() & 1;
        int32_t d1 = in.Size(-2, 12), d2 = in.Size(-2, 5), d3 = in.Size(-2, 5), d4 = in.Size(-2, 5);
        int64_t n = ArrayElementCount(d1 < 0 ? 0 : d1, d2, d3, d4);
        if (n < 0 || n > 4096) break;  // would end the program, or too large to model quickly
        if (onInts) {
          auto rule = in.Byte() & 1 ? ArrayCapacityRule::kExact : ArrayCapacityRule::kRoundTo8;
          if (rule == ArrayCapacityRule::kExact)
            DimIntArrayExact(ints, d1, d2, d3, d4);
          else
            DimIntArray(ints, d1, d2, d3, d4);
          intModel.Dim(d1, d2, d3, d4, rule);
        } else {
          DimStringArray(strings, d1, d2, d3, d4);
          stringModel.Dim(d1, d2, d3, d4, ArrayCapacityRule::kRoundTo64);
        }
        break;
      }
      case 3: {  // REDIM of either array
        bool onInts = in.Byte() & 1;
        int32_t d1 = in.Size(-2, 12), d2 = in.Size(-2, 5), d3 = in.Size(-2, 5), d4 = in.Size(-2, 5);
        int64_t n = ArrayElementCount(d1 < 0 ? 0 : d1, d2, d3, d4);
        if (n < 0 || n > 4096) break;
        if (onInts) {
          Model<int32_t> next = intModel;
          if (!next.Redim(d1, d2, d3, d4, ArrayCapacityRule::kRoundTo8, 4)) break;
          RedimIntArray(ints, d1, d2, d3, d4);
          intModel = std::move(next);
        } else {
          Model<std::string> next = stringModel;
          if (!next.Redim(d1, d2, d3, d4, ArrayCapacityRule::kRoundTo64, 2)) break;
          RedimStringArray(strings, d1, d2, d3, d4);
          stringModel = std::move(next);
        }
        break;
      }
      case 4: {  // push onto the string array
        if (stringModel.d2 != 0) break;  // would end the program with code 8
        std::string text = SomeText(in);
        Model<std::string> next = stringModel;
        int64_t grown = int64_t(next.d1 + 1) * AtLeastOne(next.d3) * AtLeastOne(next.d4);
        if (grown < int64_t(next.slots.size())) {
          ++next.d1;
          next.count = grown;
        } else if (!next.Redim(next.d1 + 1, 0, 0, 0, ArrayCapacityRule::kRoundTo64, 2, PushGrowth(next.slots.size()))) {
          break;
        }
        std::string* slot = next.At(next.d1 - 1, 0, 0, 0);
        if (!slot) break;  // a negative third or fourth size: the store would fail
        *slot = text;
        bool ownElement = in.Byte() & 1 && strings.dim1 > 0;
        if (ownElement) {
          // Push one of the array's own elements; the model gets the same text.
          int32_t from = in.Range(0, 127) % strings.dim1;
          *slot = stringModel.slots[size_t(from)];
          StringArrayPush(strings, strings.data[from]);
        } else {
          StringArrayPush(strings, EngineString(text.c_str()));
        }
        stringModel = std::move(next);
        break;
      }
      case 5: {  // four-index write
        int32_t* element = nullptr;
        int32_t* slot = PickElement(in, ints, intModel, &element);
        if (slot) *slot = *element = in.Int32();
        break;
      }
      case 6: {  // four-index read and write of a string
        EngineString* element = nullptr;
        std::string* slot = PickElement(in, strings, stringModel, &element);
        if (slot) {
          CHECK(SameString(*element, *slot));
          std::string text = SomeText(in);
          *element = EngineString(text.c_str());
          *slot = text;
        }
        break;
      }
      case 7: {  // one-index access, integer or float index
        int32_t a;
        if (in.Byte() & 1) {
          double f;
          int64_t bits = int64_t(uint64_t(uint32_t(in.Int32())) << 32 | uint32_t(in.Int32()));
          memcpy(&f, &bits, sizeof f);
          a = ArrayIndex(f);
        } else {
          a = in.Range(-20, 20);
        }
        int32_t engineA = a;
        int64_t modelA = a < 0 ? int64_t(a) + intModel.d1 : a;
        bool valid = intModel.hasBuffer && modelA >= 0 && modelA < intModel.d1;
        CHECK(ArrayIndexValid(ints, engineA) == valid);
        if (valid) CHECK(NumberArrayAt(ints, a) == intModel.slots[size_t(modelA)]);
        break;
      }
      case 8: {  // sizes
        int32_t which = in.Range(-1, 4);
        int32_t sizes[4] = {intModel.d1, intModel.d2, intModel.d3, intModel.d4};
        CHECK(OtherArrayDimSize(ints, which) == (which >= 0 && which < 4 ? sizes[which] : 0));
        break;
      }
      case 9: {  // whole-array assignment onto a fresh array
        IntArray copy;
        AssignIntArray(copy, ints);
        CHECK(copy.dim1 == ints.dim1 && copy.dim2 == ints.dim2 && copy.count == ints.count);
        for (int32_t i = 0; i < copy.count; ++i) CHECK(copy.data[i] == ints.data[i]);
        break;
      }
    }
    CheckAgainst(ints, intModel, SameInt);
    CheckAgainst(strings, stringModel, SameString);
  }
  return 0;
}
