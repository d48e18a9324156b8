/*
 * Holds the parts of the array runtime that need no template: shape and capacity arithmetic,
 * failure reports, and the entry points for each element kind. The entry points pick a capacity
 * rule, and for re-dimensioning a number of kept dimensions, then hand over to DimArray and
 * RedimArray. Failed accesses write a bounds report to the debug output and stderr before the
 * fatal path ends the program. Appending to and sorting string arrays are built on the same
 * pieces.
 */
#include "runtime/engine_array.h"

#include <cstdio>
#include <cstring>

#include "platform/settings.h"
#include "platform/settings.h"
#include "runtime/growable_array.h"

int64_t ArrayElementCount(int32_t d1, int32_t d2, int32_t d3, int32_t d4) {
  // Checked after every product: four 31-bit factors would overflow even 64 bits.
  int64_t n = d1 < 0 ? 0 : d1;
  for (int32_t d : {d2, d3, d4}) {
    // Sizes of 0 or below count as 1, so 4 x 3 x 0 x 0 has 12 elements. n is at most INT32_MAX
    // before each product, so the product fits in 64 bits; 65536 x 65536 gives 2^32 and is refused
    // with -1.
    n *= d > 1 ? d : 1;
    if (n > INT32_MAX) return -1;
  }
  return n;
}

// Both rounding rules go strictly above the count: rounding to 8 turns 0 into 8 and 8 into 16,
// rounding to 64 turns 63 into 64 and 64 into 128. Only the 64 rule gives an empty array no
// buffer.
int64_t ArrayCapacityFor(int64_t count, ArrayCapacityRule rule) {
  switch (rule) {
    case ArrayCapacityRule::kRoundTo8: return count / 8 * 8 + 8;
    case ArrayCapacityRule::kExact: return count;
    case ArrayCapacityRule::kRoundTo64: return count == 0 ? 0 : count / 64 * 64 + 64;
  }
  return count;
}

// DimArray divides this by the element size and compares the rounded capacity, not the bare count.
// The default of 2^30 bytes allows 134217728 doubles.
int64_t ArrayByteBudget() {
  return platform::NumberSetting("BRINDLE_ARRAY_BUDGET_BYTES", int64_t(1) << 30, 1, INT64_MAX);
}

void FailArrayDimension(int64_t elements, size_t elementBytes) {
  char what[256];
  // A negative count comes from a shape that ArrayElementCount refused, so there is no size to
  // print.
  if (elements < 0)
    snprintf(what, sizeof what, "out of memory: an array whose element count does not fit in 32 bits");
  else
    snprintf(what, sizeof what,
             "out of memory: an array of %lld elements of %zu bytes cannot be made (the budget is %lld bytes, "
             "BRINDLE_ARRAY_BUDGET_BYTES)",
             static_cast<long long>(elements), elementBytes, static_cast<long long>(ArrayByteBudget()));
  FatalFailure(kErrorOutOfMemory, what);
}

namespace {

// "[" + the number right-aligned in four columns (more when it needs them) + "]", appended
// at p; at most 13 bytes and the terminator.
char* AppendBracketed(char* p, int32_t value) { return p + snprintf(p, 14, "[%4d]", int(value)); }

}  // namespace

// Writes two matching lines, such as "bounds: [  10]" and "access: [  12]". With full set, further
// dimensions follow up to the first one not in use; an index given for an unused dimension is not
// shown.
void WriteArrayBoundsReport(int32_t dim1, int32_t dim2, int32_t dim3, int32_t dim4, int32_t a, int32_t b,
                            int32_t c, int32_t d, bool full) {
  // Each bracket takes at most 13 bytes; four of them and the prefix fit easily.
  char bounds[96] = "bounds: ";
  char access[96] = "access: ";
  // The offset 8 is the length of both prefixes, so the first bracket overwrites their terminator.
  char* pb = AppendBracketed(bounds + 8, dim1);
  char* pa = AppendBracketed(access + 8, a);
  if (full && dim2 > 0) {
    pb = AppendBracketed(pb, dim2);
    pa = AppendBracketed(pa, b);
    if (dim3 > 0) {
      pb = AppendBracketed(pb, dim3);
      pa = AppendBracketed(pa, c);
      if (dim4 > 0) {
        pb = AppendBracketed(pb, dim4);
        pa = AppendBracketed(pa, d);
      }
    }
  }
  strcpy(pb, "\n");
  strcpy(pa, "\n");
  EngineString boundsLine(bounds), accessLine(access);
  DebugOutput(boundsLine);
  DebugOutput(accessLine);
  PrintStderr(boundsLine);
  PrintStderr(accessLine);
}

// The index arrives after the count from the end was applied: -7 on an array of 5 is reported as
// -2.
void FailOneIndexAccess(int32_t dim1, int32_t dim2, int32_t dim3, int32_t dim4, int32_t a, bool full) {
  WriteArrayBoundsReport(dim1, dim2, dim3, dim4, a, 0, 0, 0, full);
  FatalFailure(kErrorOutOfBounds);
}

// Writes three reports, with two, three and then all four indexes filled in. Without full they are
// identical, as only the first dimension is printed.
void FailFourIndexAccess(int32_t dim1, int32_t dim2, int32_t dim3, int32_t dim4, int32_t a, int32_t b, int32_t c,
                         int32_t d, bool full) {
  WriteArrayBoundsReport(dim1, dim2, dim3, dim4, a, b, 0, 0, full);
  WriteArrayBoundsReport(dim1, dim2, dim3, dim4, a, b, c, 0, full);
  WriteArrayBoundsReport(dim1, dim2, dim3, dim4, a, b, c, d, full);
  FatalFailure(kErrorOutOfBounds);
}

// This and the next three only write the report and return, unlike the Fail functions above.
void ReportNumberArrayBounds(const NumberArray& array, int32_t a, int32_t b, int32_t c, int32_t d) {
  WriteArrayBoundsReport(array.dim1, array.dim2, array.dim3, array.dim4, a, b, c, d, false);
}
void ReportIntArrayBounds(const IntArray& array, int32_t a, int32_t b, int32_t c, int32_t d) {
  WriteArrayBoundsReport(array.dim1, array.dim2, array.dim3, array.dim4, a, b, c, d, true);
}
void ReportStringArrayBounds(const StringArray& array, int32_t a, int32_t b, int32_t c, int32_t d) {
  WriteArrayBoundsReport(array.dim1, array.dim2, array.dim3, array.dim4, a, b, c, d, false);
}
void ReportByteArrayBounds(const ByteArray& array, int32_t a, int32_t b, int32_t c, int32_t d) {
  WriteArrayBoundsReport(array.dim1, array.dim2, array.dim3, array.dim4, a, b, c, d, true);
}

// A buffer that is large enough is kept and its first elements are cleared; a smaller one is
// replaced. A first size below 1 frees the buffer.
void DimNumberArray(NumberArray& array, int32_t d1, int32_t d2, int32_t d3, int32_t d4) {
  DimArray(array, d1, d2, d3, d4, ArrayCapacityRule::kRoundTo8);
}
void DimIntArray(IntArray& array, int32_t d1, int32_t d2, int32_t d3, int32_t d4) {
  DimArray(array, d1, d2, d3, d4, ArrayCapacityRule::kRoundTo8);
}
// The capacity matches the count only when a new buffer is made; a larger existing one is reused
// as it is.
void DimNumberArrayExact(NumberArray& array, int32_t d1, int32_t d2, int32_t d3, int32_t d4) {
  DimArray(array, d1, d2, d3, d4, ArrayCapacityRule::kExact);
}
void DimIntArrayExact(IntArray& array, int32_t d1, int32_t d2, int32_t d3, int32_t d4) {
  DimArray(array, d1, d2, d3, d4, ArrayCapacityRule::kExact);
}
void DimStringArray(StringArray& array, int32_t d1, int32_t d2, int32_t d3, int32_t d4) {
  DimArray(array, d1, d2, d3, d4, ArrayCapacityRule::kRoundTo64);
}
void DimByteArray(ByteArray& array, int32_t d1, int32_t d2, int32_t d3, int32_t d4) {
  DimArray(array, d1, d2, d3, d4, ArrayCapacityRule::kRoundTo64);
}

void RedimNumberArray(NumberArray& array, int32_t d1, int32_t d2, int32_t d3, int32_t d4) {
  RedimArray(array, d1, d2, d3, d4, ArrayCapacityRule::kRoundTo8, 4);
}
void RedimIntArray(IntArray& array, int32_t d1, int32_t d2, int32_t d3, int32_t d4) {
  RedimArray(array, d1, d2, d3, d4, ArrayCapacityRule::kRoundTo8, 4);
}
// Only two dimensions are kept: elements with a third or fourth index above 0 are lost, unlike in
// the number and int versions above.
void RedimStringArray(StringArray& array, int32_t d1, int32_t d2, int32_t d3, int32_t d4) {
  RedimArray(array, d1, d2, d3, d4, ArrayCapacityRule::kRoundTo64, 2);
}

namespace {

// Gives the destination the source's shape and copies the elements as one flat run, which works
// because equal sizes give equal strides. An array assigned to itself has to leave first, since
// DimArray would clear or free the elements before the copy.
template <typename T>
void AssignPlainArray(EngineArray<T>& destination, const EngineArray<T>& source) {
  // Assigning an array to itself keeps its elements.
  if (&destination == &source) return;
  DimArray(destination, source.dim1, source.dim2, source.dim3, source.dim4, ArrayCapacityRule::kRoundTo8);
  int32_t n = source.count < destination.count ? source.count : destination.count;
  if (n > 0 && source.data) memcpy(destination.data, source.data, size_t(n) * sizeof(T));
}

// values must not point into the array itself, because DimArray clears or frees the old elements
// first. With n below 1 the array becomes empty and values is not read.
template <typename T>
void PlainArrayFromList(EngineArray<T>& array, int32_t n, const T* values) {
  DimArray(array, n, 0, 0, 0, ArrayCapacityRule::kRoundTo8);
  for (int32_t i = 0; i < n; ++i) IntArrayAt(array, i, 0, 0, 0) = values[i];
}

}  // namespace

void AssignNumberArray(NumberArray& destination, const NumberArray& source) { AssignPlainArray(destination, source); }
void AssignIntArray(IntArray& destination, const IntArray& source) { AssignPlainArray(destination, source); }

void NumberArrayFromList(NumberArray& array, int32_t n, const double* values) { PlainArrayFromList(array, n, values); }
void IntArrayFromList(IntArray& array, int32_t n, const int32_t* values) { PlainArrayFromList(array, n, values); }

int32_t StringArrayDimSize(const StringArray& array, int32_t which) { return ArrayDimSize(array, which); }

void StringArrayPush(StringArray& array, const EngineString& value) {
  if (array.dim2 != 0) FatalFailure(kErrorPushMultiDim);
  // Keeps dim1 + 1 below from overflowing.
  if (array.dim1 == INT32_MAX) FatalOutOfMemory();
  // The count of the grown shape: one more for a plain list, more when a third or fourth
  // size is set (they count even with a stride of 0); in place only while it fits.
  int64_t grown = ArrayElementCount(array.dim1 + 1, 0, array.dim3, array.dim4);
  // Strictly below the capacity, so one slot stays spare: with 64 slots, appends work in place up
  // to 63 elements and the 64th goes to the larger buffer. A count of -1 also takes the growing
  // path.
  if (grown >= 0 && grown < array.capacity) {
    // The next constructed slot joins the shape.
    ++array.dim1;
    // Keeps the fields as SetShape would leave them. The other strides need no change: they are
    // products with dim2, which is 0 here.
    array.stride1 = array.dim1;
    array.count = int32_t(grown);
    if (array.dimCount == 0) array.dimCount = 1;
    // The slot may still hold an old string, since RedimArray to size 0 keeps the buffer; the
    // assignment replaces it.
    IntArrayAt(array, array.dim1 - 1, 0, 0, 0) = value;
    return;
  }
  // Growing releases the old buffer, and value may be one of its elements. Past the first
  // blocks the buffer grows by half at least, so a long run of appends is not quadratic.
  EngineString held(value);
  // The new shape has one dimension only, so a third or fourth size set before is dropped here.
  RedimArray(array, array.dim1 + 1, 0, 0, 0, ArrayCapacityRule::kRoundTo64, 2,
             GeometricGrowthFloor(array.capacity, 64, 64));
  IntArrayAt(array, array.dim1 - 1, 0, 0, 0) = std::move(held);
}

// The comparator's result is cut to an integer, so -0.5 counts as equal; a difference must be at
// least 1 in size to order two strings.
int32_t CompareStringsWith(EngineString& x, EngineString& y, StringComparator comparator) {
  return SaturateToInt32(comparator(x, y));
}

void SwapStringElements(EngineString& x, EngineString& y) { x.Swap(y); }

// last points at the final element, not past it, so last - first is the highest index that SortRun
// expects. Null pointers and runs of fewer than two elements are left alone.
void QuickSortStrings(EngineString* first, EngineString* last, StringComparator comparator) {
  if (!first || !last || last <= first) return;
  auto compare = [comparator](EngineString& x, EngineString& y) -> int32_t {
    if (comparator) return CompareStringsWith(x, y, comparator);
    // strcmp stops at a zero byte, so strings that differ only after one compare as equal.
    int r = strcmp(x.data, y.data);
    return r < 0 ? -1 : r > 0 ? 1 : 0;
  };
  auto exchange = [](EngineString& x, EngineString& y) { SwapStringElements(x, y); };
  engine_array_detail::SortRun(first, last - first, compare, exchange);
}
