// The record behind every array variable of the program and every array argument of the
// engine's commands: up to four dimensions over one element kind, every access checked.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "engine_string.h"
#include "error_words.h"
#include "number_text.h"
#include "slot_storage.h"

template <typename T>
struct EngineArray {
  T* data = nullptr;
  int32_t stride1 = 0;
  int32_t stride2 = 0;
  int32_t stride3 = 0;
  int32_t dim1 = 0;  // never negative
  int32_t dim2 = 0;
  int32_t dim3 = 0;
  int32_t dim4 = 0;
  int32_t count = 0;
  int32_t dimCount = 0;
  int32_t capacity = 0;

  constexpr EngineArray() = default;
  EngineArray(const EngineArray&) = delete;
  EngineArray& operator=(const EngineArray&) = delete;
  EngineArray(EngineArray&& other) noexcept { SwapFields(other); }
  EngineArray& operator=(EngineArray&& other) noexcept {
    if (this != &other) {
      Release();
      SwapFields(other);
    }
    return *this;
  }
  ~EngineArray() { Release(); }

  // Destroys every constructed slot, frees the buffer and empties the shape.
  void Release() {
    if (data) {
      slot_storage::DestroyAll(data, capacity);
      slot_storage::Free(data);
    }
    data = nullptr;
    stride1 = stride2 = stride3 = 0;
    dim1 = dim2 = dim3 = dim4 = 0;
    count = dimCount = capacity = 0;
  }

  void SwapFields(EngineArray& other) noexcept {
    std::swap(data, other.data);
    std::swap(stride1, other.stride1);
    std::swap(stride2, other.stride2);
    std::swap(stride3, other.stride3);
    std::swap(dim1, other.dim1);
    std::swap(dim2, other.dim2);
    std::swap(dim3, other.dim3);
    std::swap(dim4, other.dim4);
    std::swap(count, other.count);
    std::swap(dimCount, other.dimCount);
    std::swap(capacity, other.capacity);
  }
};

using NumberArray = EngineArray<double>;
using IntArray = EngineArray<int32_t>;
using StringArray = EngineArray<EngineString>;
using ByteArray = EngineArray<uint8_t>;

// ---------------------------------------------------------------------------------------
// Shape arithmetic, in 64 bits so that no shape wraps.

// d1 × max(1, d2) × max(1, d3) × max(1, d4) for d1 ≥ 0, or -1 when it exceeds INT32_MAX.
int64_t ArrayElementCount(int32_t d1, int32_t d2, int32_t d3, int32_t d4);

enum class ArrayCapacityRule {
  kRoundTo8,   // next multiple of 8 above the count (number and int arrays)
  kExact,      // exactly the count (pixel arrays)
  kRoundTo64,  // 0 for no elements, else the next multiple of 64 above (string, record, byte)
};
int64_t ArrayCapacityFor(int64_t count, ArrayCapacityRule rule);

// The most bytes one DIM may allocate: the setting BRINDLE_ARRAY_BUDGET_BYTES, 1 GiB by
// default. A larger buffer fails as an allocation that fails (code 7) before any of it is
// taken: a program or a file must not make the engine touch 16 GB.
int64_t ArrayByteBudget();
// An array that cannot be made (elements below 0: a shape whose count 32 bits cannot
// hold): code 7 and the fatal path, naming its size and the budget.
[[noreturn]] void FailArrayDimension(int64_t elements, size_t elementBytes);

// ---------------------------------------------------------------------------------------
// Failure reports. The int and byte kinds write every dimension in use; the others only
// the first.

template <typename T>
inline constexpr bool kFullBoundsReport = std::is_same_v<T, int32_t> || std::is_same_v<T, uint8_t>;

void WriteArrayBoundsReport(int32_t dim1, int32_t dim2, int32_t dim3, int32_t dim4, int32_t a, int32_t b,
                            int32_t c, int32_t d, bool full);
[[noreturn, gnu::cold, gnu::noinline]] void FailOneIndexAccess(int32_t dim1, int32_t dim2, int32_t dim3,
                                                               int32_t dim4, int32_t a, bool full);
[[noreturn, gnu::cold, gnu::noinline]] void FailFourIndexAccess(int32_t dim1, int32_t dim2, int32_t dim3,
                                                                int32_t dim4, int32_t a, int32_t b, int32_t c,
                                                                int32_t d, bool full);

void ReportNumberArrayBounds(const NumberArray& array, int32_t a, int32_t b, int32_t c, int32_t d);
void ReportIntArrayBounds(const IntArray& array, int32_t a, int32_t b, int32_t c, int32_t d);
void ReportStringArrayBounds(const StringArray& array, int32_t a, int32_t b, int32_t c, int32_t d);
void ReportByteArrayBounds(const ByteArray& array, int32_t a, int32_t b, int32_t c, int32_t d);
template <typename R>
void ReportRecordArrayBounds(const EngineArray<R>& array, int32_t a, int32_t b, int32_t c, int32_t d) {
  WriteArrayBoundsReport(array.dim1, array.dim2, array.dim3, array.dim4, a, b, c, d, false);
}

// ---------------------------------------------------------------------------------------
// Checked access. The tests are in line and cheap; only the report is out of line.

// A float index of the program becomes an index by the one saturating conversion: NaN and
// huge values then fail the bounds test cleanly.
inline int32_t ArrayIndex(double index) { return SaturateToInt32(index); }

// Counts a negative first index from the end; true when the one-index access may proceed.
template <typename T>
inline bool ArrayIndexValid(const EngineArray<T>& array, int32_t& a) {
  if (a < 0) a += array.dim1;  // cannot overflow: dim1 is never negative
  return array.data != nullptr && uint32_t(a) < uint32_t(array.dim1);
}

namespace engine_array_detail {
// A dimension that is not in use admits index 0 only; a negative size admits none.
inline uint32_t IndexLimit(int32_t size) { return size == 0 ? 1u : size < 0 ? 0u : uint32_t(size); }
}  // namespace engine_array_detail

template <typename T>
inline bool ArrayIndexesValid(const EngineArray<T>& array, int32_t& a, int32_t b, int32_t c, int32_t d) {
  using engine_array_detail::IndexLimit;
  if (a < 0) a += array.dim1;
  // One combined test rather than a chain of branches.
  uint32_t inside = uint32_t(uint32_t(a) < uint32_t(array.dim1)) & uint32_t(uint32_t(b) < IndexLimit(array.dim2)) &
                    uint32_t(uint32_t(c) < IndexLimit(array.dim3)) & uint32_t(uint32_t(d) < IndexLimit(array.dim4));
  return array.data != nullptr && inside != 0;
}

// The two accessors serve every kind of array, whatever their names say: NumberArrayAt is
// the one-index access (element a of the first dimension, a negative a counting from the
// end), IntArrayAt the four-index access (element (a, b, c, d), 0 for the dimensions not in
// use: (x, y) of a two-dimensional number array is IntArrayAt(grid, x, y, 0, 0)). An index
// outside the shape writes the bounds report and ends the program with code 9.
template <typename T>
inline T& NumberArrayAt(EngineArray<T>& array, int32_t a) {
  if (!ArrayIndexValid(array, a)) [[unlikely]]
    FailOneIndexAccess(array.dim1, array.dim2, array.dim3, array.dim4, a, kFullBoundsReport<T>);
  return array.data[a];
}
template <typename T>
inline const T& NumberArrayAt(const EngineArray<T>& array, int32_t a) {
  return NumberArrayAt(const_cast<EngineArray<T>&>(array), a);
}

template <typename T>
inline T& IntArrayAt(EngineArray<T>& array, int32_t a, int32_t b, int32_t c, int32_t d) {
  if (!ArrayIndexesValid(array, a, b, c, d)) [[unlikely]]
    FailFourIndexAccess(array.dim1, array.dim2, array.dim3, array.dim4, a, b, c, d, kFullBoundsReport<T>);
  return array.data[ptrdiff_t(a) + ptrdiff_t(b) * array.stride1 + ptrdiff_t(c) * array.stride2 +
                    ptrdiff_t(d) * array.stride3];
}
template <typename T>
inline const T& IntArrayAt(const EngineArray<T>& array, int32_t a, int32_t b, int32_t c, int32_t d) {
  return IntArrayAt(const_cast<EngineArray<T>&>(array), a, b, c, d);
}

// ---------------------------------------------------------------------------------------
// Dimensioning, for every kind.

namespace engine_array_detail {

inline int32_t NarrowStride(int64_t v) {
  // Only a negative size can make a stride leave 32 bits, and then every four-index access
  // fails before the stride is used.
  return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v);
}

template <typename T>
void SetShape(EngineArray<T>& array, int32_t d1, int32_t d2, int32_t d3, int32_t d4, int32_t n) {
  array.dim1 = d1;
  array.dim2 = d2;
  array.dim3 = d3;
  array.dim4 = d4;
  array.stride1 = d1;
  array.stride2 = NarrowStride(int64_t(d1) * d2);
  // Saturating the first product first keeps the second within 64 bits and gives the
  // same answer: past 32 bits either way, with the same sign.
  array.stride3 = NarrowStride(int64_t(array.stride2) * d3);
  array.count = n;
  array.dimCount = d4 != 0 ? 4 : d3 != 0 ? 3 : d2 != 0 ? 2 : d1 > 0 ? 1 : 0;
}

template <typename T>
void ResetElements(T* p, int64_t n) {
  if (n <= 0) return;
  if constexpr (slot_storage::kPlain<T>) {
    memset(static_cast<void*>(p), 0, size_t(n) * sizeof(T));
  } else {
    // Copy assignment from an empty element: strings keep their character buffers.
    const T empty{};
    for (int64_t i = 0; i < n; ++i) p[i] = empty;
  }
}

}  // namespace engine_array_detail

// atLeast asks for a larger buffer than the rule gives when one is made at all and the
// budget allows it: appends grow by it.
template <typename T>
void DimArray(EngineArray<T>& array, int32_t d1, int32_t d2, int32_t d3, int32_t d4, ArrayCapacityRule rule,
              int64_t atLeast = 0) {
  bool replace = d1 < 1;
  if (replace) d1 = 0;
  int64_t n = ArrayElementCount(d1, d2, d3, d4);
  if (n < 0) FailArrayDimension(-1, sizeof(T));  // a shape that 32-bit counts cannot hold
  if (array.capacity < n || replace) {
    array.Release();
    const int64_t budget = ArrayByteBudget() / int64_t(sizeof(T));  // in elements
    int64_t fresh = ArrayCapacityFor(n, rule);
    if (atLeast > fresh && atLeast <= INT32_MAX && atLeast <= budget) fresh = atLeast;
    if (fresh > INT32_MAX || fresh > budget) FailArrayDimension(fresh, sizeof(T));
    if (fresh > 0 || rule == ArrayCapacityRule::kExact) {
      T* storage = slot_storage::Allocate<T>(fresh);
      if (!storage) FailArrayDimension(fresh, sizeof(T));
      if constexpr (slot_storage::kPlain<T>)
        engine_array_detail::ResetElements(storage, fresh);
      else
        slot_storage::ConstructAll(storage, fresh);
      array.data = storage;
      array.capacity = int32_t(fresh);
    }
  } else {
    engine_array_detail::ResetElements(array.data, n);
  }
  engine_array_detail::SetShape(array, d1, d2, d3, d4, int32_t(n));
}

void DimNumberArray(NumberArray& array, int32_t d1, int32_t d2 = 0, int32_t d3 = 0, int32_t d4 = 0);
void DimIntArray(IntArray& array, int32_t d1, int32_t d2 = 0, int32_t d3 = 0, int32_t d4 = 0);
void DimNumberArrayExact(NumberArray& array, int32_t d1, int32_t d2 = 0, int32_t d3 = 0, int32_t d4 = 0);
void DimIntArrayExact(IntArray& array, int32_t d1, int32_t d2 = 0, int32_t d3 = 0, int32_t d4 = 0);
void DimStringArray(StringArray& array, int32_t d1, int32_t d2 = 0, int32_t d3 = 0, int32_t d4 = 0);
void DimByteArray(ByteArray& array, int32_t d1, int32_t d2 = 0, int32_t d3 = 0, int32_t d4 = 0);
template <typename R>
void DimRecordArray(EngineArray<R>& array, int32_t d1, int32_t d2 = 0, int32_t d3 = 0, int32_t d4 = 0) {
  DimArray(array, d1, d2, d3, d4, ArrayCapacityRule::kRoundTo64);
}

// ---------------------------------------------------------------------------------------
// Re-dimensioning that keeps the elements both shapes share.

template <typename T>
void RedimArray(EngineArray<T>& array, int32_t d1, int32_t d2, int32_t d3, int32_t d4, ArrayCapacityRule rule,
                int keptDimensions, int64_t atLeast = 0) {
  if (d1 < 1) {
    // The buffer and its capacity stay for the next DIM that fits.
    engine_array_detail::SetShape(array, 0, 0, 0, 0, 0);
    return;
  }
  EngineArray<T> fresh;
  DimArray(fresh, d1, d2, d3, d4, rule, atLeast);
  auto least = [](int32_t x, int32_t y) { return x < y ? x : y; };
  int32_t m1 = least(d1, array.dim1), m2 = least(d2, array.dim2), m3 = least(d3, array.dim3),
          m4 = least(d4, array.dim4);
  // The old buffer goes at the end, so its elements may move rather than copy.
  auto keep = [&](int32_t i, int32_t j, int32_t k, int32_t l) {
    IntArrayAt(fresh, i, j, k, l) = std::move(IntArrayAt(array, i, j, k, l));
  };
  for (int32_t i = 0; i < m1; ++i) {
    if (keptDimensions == 1) {
      NumberArrayAt(fresh, i) = std::move(NumberArrayAt(array, i));
    } else if (m2 == 0) {
      keep(i, 0, 0, 0);
    } else {
      for (int32_t j = 0; j < m2; ++j) {
        if (keptDimensions == 2 || m3 == 0) {
          keep(i, j, 0, 0);
        } else {
          for (int32_t k = 0; k < m3; ++k) {
            if (m4 == 0) {
              keep(i, j, k, 0);
            } else {
              for (int32_t l = 0; l < m4; ++l) keep(i, j, k, l);
            }
          }
        }
      }
    }
  }
  array.SwapFields(fresh);  // fresh now holds the old buffer and releases it
}

void RedimNumberArray(NumberArray& array, int32_t d1, int32_t d2 = 0, int32_t d3 = 0, int32_t d4 = 0);
void RedimIntArray(IntArray& array, int32_t d1, int32_t d2 = 0, int32_t d3 = 0, int32_t d4 = 0);
void RedimStringArray(StringArray& array, int32_t d1, int32_t d2 = 0, int32_t d3 = 0, int32_t d4 = 0);
template <typename R>
void RedimRecordArray(EngineArray<R>& array, int32_t d1, int32_t d2 = 0, int32_t d3 = 0, int32_t d4 = 0) {
  RedimArray(array, d1, d2, d3, d4, ArrayCapacityRule::kRoundTo64, 1);
}

// ---------------------------------------------------------------------------------------
// Whole-array operations.

void AssignNumberArray(NumberArray& destination, const NumberArray& source);
void AssignIntArray(IntArray& destination, const IntArray& source);

void NumberArrayFromList(NumberArray& array, int32_t n, const double* values);
void IntArrayFromList(IntArray& array, int32_t n, const int32_t* values);
// (array, n, n values): the values of the list in order; n beyond the values given counts
// only the values given.
template <typename... V>
void NumberArrayFromValues(NumberArray& array, int32_t n, V... values) {
  const double list[sizeof...(V) + 1] = {double(values)...};
  NumberArrayFromList(array, n < int32_t(sizeof...(V)) ? n : int32_t(sizeof...(V)), list);
}
template <typename... V>
void IntArrayFromValues(IntArray& array, int32_t n, V... values) {
  const int32_t list[sizeof...(V) + 1] = {int32_t(values)...};
  IntArrayFromList(array, n < int32_t(sizeof...(V)) ? n : int32_t(sizeof...(V)), list);
}

// which: 0 to 3 for dim1 to dim4; anything else gives 0.
template <typename T>
int32_t ArrayDimSize(const EngineArray<T>& array, int32_t which) {
  switch (which) {
    case 0: return array.dim1;
    case 1: return array.dim2;
    case 2: return array.dim3;
    case 3: return array.dim4;
    default: return 0;
  }
}
template <typename T>
int32_t OtherArrayDimSize(const EngineArray<T>& array, int32_t which) {
  static_assert(std::is_same_v<T, double> || std::is_same_v<T, int32_t>, "number and int arrays");
  return ArrayDimSize(array, which);
}
int32_t StringArrayDimSize(const StringArray& array, int32_t which);
template <typename R>
int32_t RecordArrayDimSize(const EngineArray<R>& array, int32_t which) {
  return ArrayDimSize(array, which);
}

void StringArrayPush(StringArray& array, const EngineString& value);

// ---------------------------------------------------------------------------------------
// Sorting: in place, n log n for every order of the input, and unstable: elements that
// compare equal may end in any order among themselves (compare a second key to keep one).
// Without a comparator strings sort in byte order, records by their first field ascending;
// a comparator returns below 0 when x goes first, cut toward zero (0.5 counts as equal).

using StringComparator = double (*)(EngineString& x, EngineString& y);
template <typename R>
using RecordComparator = double (*)(R& x, R& y);

int32_t CompareStringsWith(EngineString& x, EngineString& y, StringComparator comparator);
void SwapStringElements(EngineString& x, EngineString& y);
// Sorts first..last inclusive.
void QuickSortStrings(EngineString* first, EngineString* last, StringComparator comparator);

template <typename R>
int32_t CompareRecordsWith(R& x, R& y, RecordComparator<R> comparator) {
  return SaturateToInt32(comparator(x, y));
}

template <typename R>
void SwapRecordElements(R& x, R& y) {
  R held(std::move(x));  // strings change owners; no characters are copied
  x = std::move(y);
  y = std::move(held);
}

// The default order of records: their first field, a 64-bit float.
template <typename R>
double RecordSortKey(const R& record) {
  static_assert(std::is_standard_layout_v<R> && sizeof(R) >= sizeof(double),
                "a record's first field is the 64-bit float it sorts by");
  double key;
  memcpy(&key, static_cast<const void*>(&record), sizeof key);
  return key;
}

namespace engine_array_detail {

// Runs up to kInsertionRun elements long are finished by insertion; from kNintherRun on the
// pivot is the median of nine elements.
constexpr ptrdiff_t kInsertionRun = 16;
constexpr ptrdiff_t kNintherRun = 128;

// Insertion by exchanges of neighbours; j never leaves the run whatever the comparator says.
template <typename T, typename Compare, typename Exchange>
void InsertionSortRun(T* base, ptrdiff_t first, ptrdiff_t last, Compare& compare, Exchange& exchange) {
  for (ptrdiff_t i = first + 1; i <= last; ++i)
    for (ptrdiff_t j = i; j > first && compare(base[j], base[j - 1]) < 0; --j) exchange(base[j], base[j - 1]);
}

// The heap of count elements at base + first; node k's children are 2k + 1 and 2k + 2.
template <typename T, typename Compare, typename Exchange>
void SiftDown(T* base, ptrdiff_t first, ptrdiff_t node, ptrdiff_t count, Compare& compare, Exchange& exchange) {
  for (;;) {
    ptrdiff_t child = 2 * node + 1;
    if (child >= count) return;
    if (child + 1 < count && compare(base[first + child], base[first + child + 1]) < 0) ++child;
    if (compare(base[first + node], base[first + child]) >= 0) return;
    exchange(base[first + node], base[first + child]);
    node = child;
  }
}

template <typename T, typename Compare, typename Exchange>
void HeapSortRun(T* base, ptrdiff_t first, ptrdiff_t last, Compare& compare, Exchange& exchange) {
  const ptrdiff_t count = last - first + 1;
  for (ptrdiff_t node = count / 2; node-- > 0;) SiftDown(base, first, node, count, compare, exchange);
  for (ptrdiff_t end = count - 1; end > 0; --end) {
    exchange(base[first], base[first + end]);
    SiftDown(base, first, 0, end, compare, exchange);
  }
}

// Quicksort with the median of the first, middle and last element as the pivot (of nine
// spread elements in long runs), so that sorted and reversed runs split evenly; a run that
// still splits badly too often is finished by heapsort, which bounds every order at n log n.
// Only exchanges move elements, every scan is bounded by the run, every part handed on is
// smaller than the run and only the smaller part recurses: whatever the comparator answers,
// the run stays a permutation of itself and the stack stays logarithmic.
template <typename T, typename Compare, typename Exchange>
void IntroSortRun(T* base, ptrdiff_t first, ptrdiff_t last, int depth, Compare& compare, Exchange& exchange) {
  while (last - first >= kInsertionRun) {
    if (depth-- == 0) {
      HeapSortRun(base, first, last, compare, exchange);
      return;
    }
    // Leaves the median of three elements at the second position.
    auto median = [&](ptrdiff_t a, ptrdiff_t b, ptrdiff_t c) {
      if (compare(base[b], base[a]) < 0) exchange(base[b], base[a]);
      if (compare(base[c], base[b]) < 0) {
        exchange(base[c], base[b]);
        if (compare(base[b], base[a]) < 0) exchange(base[b], base[a]);
      }
    };
    const ptrdiff_t mid = first + (last - first) / 2;
    if (last - first >= kNintherRun) {
      // Long runs take the median of three medians, which also splits organ pipes well.
      const ptrdiff_t s = (last - first) / 8;
      median(first, first + s, first + 2 * s);
      median(mid - s, mid, mid + s);
      median(last - 2 * s, last - s, last);
      median(first + s, mid, last - s);
    } else {
      median(first, mid, last);
    }
    exchange(base[first], base[mid]);  // the pivot waits at first while the rest is split
    T& pivot = base[first];
    ptrdiff_t i = first, j = last + 1;
    for (;;) {
      // Both scans stop at elements equal to the pivot, so runs of equal elements split evenly.
      do ++i;
      while (i <= last && compare(base[i], pivot) < 0);
      do --j;
      while (j > first && compare(base[j], pivot) > 0);
      if (i >= j) break;
      exchange(base[i], base[j]);
    }
    if (j != first) exchange(base[first], base[j]);
    // first..j - 1 order at or before the pivot at j, j + 1..last at or after it.
    if (j - first < last - j) {
      IntroSortRun(base, first, j - 1, depth, compare, exchange);
      first = j + 1;
    } else {
      IntroSortRun(base, j + 1, last, depth, compare, exchange);
      last = j - 1;
    }
  }
  if (first < last) InsertionSortRun(base, first, last, compare, exchange);
}

// Sorts base[0..last].
template <typename T, typename Compare, typename Exchange>
void SortRun(T* base, ptrdiff_t last, Compare& compare, Exchange& exchange) {
  int depth = 0;
  for (ptrdiff_t n = last + 1; n > 1; n >>= 1) depth += 2;
  IntroSortRun(base, 0, last, depth, compare, exchange);
}

}  // namespace engine_array_detail

template <typename R>
void QuickSortRecords(R* first, R* last, RecordComparator<R> comparator) {
  if (!first || !last || last <= first) return;
  auto compare = [comparator](R& x, R& y) -> int32_t {
    if (comparator) return CompareRecordsWith(x, y, comparator);
    double a = RecordSortKey(x), b = RecordSortKey(y);
    return a < b ? -1 : a > b ? 1 : 0;
  };
  auto exchange = [](R& x, R& y) { SwapRecordElements(x, y); };
  engine_array_detail::SortRun(first, last - first, compare, exchange);
}

template <typename R>
void SortRecordArray(EngineArray<R>& array, RecordComparator<R> comparator = nullptr) {
  int32_t n = RecordArrayDimSize(array, 0);
  if (n < 2) return;
  R* last = &NumberArrayAt(array, n - 1);
  R* first = &NumberArrayAt(array, 0);
  QuickSortRecords(first, last, comparator);
}

// ---------------------------------------------------------------------------------------
// Minimum and maximum, used across the engine. The second argument wins ties and NaNs.

inline double MaxDouble(double a, double b) { return a > b ? a : b; }
inline double MinDouble(double a, double b) { return b > a ? a : b; }
inline int32_t MaxInt(int32_t a, int32_t b) { return b >= a ? b : a; }
inline int32_t MinInt(int32_t a, int32_t b) { return b <= a ? b : a; }
inline int32_t MaxIntDouble(int32_t a, double x) {
  int32_t t = SaturateToInt32(x);
  return t >= a ? t : a;
}
