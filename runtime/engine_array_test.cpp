/*
 * Pins down the engine's arrays from the outside: tests call the DIM, REDIM, access, push, assign
 * and sort functions, then read the array's own fields, so capacities, strides and buffer reuse
 * are checked along with the contents. Statements that must end the program run in a child
 * process, whose standard error and exit code are compared. Sorts are checked against std::sort
 * and a plain reference quicksort over shared input orders. Some tests change process-wide state,
 * such as environment variables, the generator for the erratic comparator and the comparison
 * counter, and each sets or restores what it needs.
 */
#include "runtime/engine_array.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/program_calls.h"

namespace {

// The shape of the game's global high-score entry.
struct ScoreRecord {
  // The key of the default record sort: without a comparator, records come out ascending by this
  // field.
  double score;
  EngineString name;
  // The sort tests store a record's starting index here, which shows afterwards whether the record
  // moved as one piece.
  double leading;
};
using ScoreArray = EngineArray<ScoreRecord>;

// A file that cannot be opened yields an empty string, so the comparison in the calling test fails
// instead of the read itself.
std::string ReadFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The whole of a text as a death-test pattern.
std::string Exactly(const std::string& text) {
  // A death test accepts a pattern found anywhere in the output. The two anchors make it cover the
  // whole output, so a repeated or extra report is a failure.
  std::string out = "^";
  for (char ch : text) {
    // Unescaped, the report's "[  10]" would be a bracket expression that matches a single
    // character.
    if (strchr("[](){}.*+?^$|\\", ch)) out += '\\';
    out += ch;
  }
  return out + "$";
}

// Installed in a dying child: shows the error code after the report, then the fatal path
// ends the process (code 1) because the handler returns.
void PrintCodeHandler() { fprintf(stderr, "code %d\n", int(LastErrorCode)); }

// The handler is assigned inside the death-test statement, so only the child gets it and the
// parent's table stays as it was. The code line printed by the handler becomes the last line of
// the expected text.
#define EXPECT_FATAL(statement, expected_stderr)  \
  EXPECT_EXIT(                                    \
      {                                           \
        ProgramCalls.fatalFailure = PrintCodeHandler; \
        statement;                                \
      },                                          \
      ::testing::ExitedWithCode(1), Exactly(expected_stderr))

// ---------------------------------------------------------------------------------------
// Shape arithmetic

TEST(EngineArray, ElementCountsAreExactOrRefused) {
  // A count of -1 means refused. Only a first size of 0 empties the shape; a later size of 0 or
  // below counts as 1, so (5, -2, 0, 3) gives 5 * 1 * 1 * 3 = 15. The limit is INT32_MAX: 65536 *
  // 32767 passes, while 65536 * 32768 is 2147483648, one too many, and 46341 * 46341 is
  // 2147488281.
  struct Case { int32_t d1, d2, d3, d4; int64_t count; } cases[] = {
      {0, 0, 0, 0, 0},
      {10, 0, 0, 0, 10},
      {4, 0, 3, 0, 12},
      {2, 3, 4, 5, 120},
      {5, -2, 0, 3, 15},
      {65536, 32767, 0, 0, 2147418112},
      {INT32_MAX, 1, 1, 1, INT32_MAX},
      {65536, 32768, 0, 0, -1},
      {100000, 100000, 0, 0, -1},
      {46341, 46341, 0, 0, -1},
      {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, -1},  // would overflow 64 bits unchecked
      {2, 2, 2, INT32_MAX, -1},
  };
  // The row (2, 2, 2, INT32_MAX) goes over the limit only at the last factor, so the range has to
  // be checked after each multiplication and not just for the first pair.
  for (const Case& c : cases)
    EXPECT_EQ(ArrayElementCount(c.d1, c.d2, c.d3, c.d4), c.count) << c.d1 << " " << c.d2 << " " << c.d3 << " " << c.d4;
}

// The state from which later tests call DIM, push and sort without preparation: no buffer, and
// zero in every size, stride and count.
TEST(EngineArray, NewRecordIsEmpty) {
  NumberArray numbers;
  StringArray strings;
  for (int32_t v : {numbers.stride1, numbers.stride2, numbers.stride3, numbers.dim1, numbers.dim2, numbers.dim3,
                    numbers.dim4, numbers.count, numbers.dimCount, numbers.capacity, strings.capacity})
    EXPECT_EQ(v, 0);
  EXPECT_EQ(numbers.data, nullptr);
  EXPECT_EQ(strings.data, nullptr);
}

// ---------------------------------------------------------------------------------------
// DIM

struct Shape { int32_t d1, d2, d3, d4; };

// -0.0 compares equal to 0, so the sign bit is tested too: a reset element must be positive zero.
bool IsDefault(double v) { return v == 0 && !std::signbit(v); }
bool IsDefault(uint8_t v) { return v == 0; }
// Reads data[0], so an empty string must still point at a terminated text.
bool IsDefault(const EngineString& s) { return s.length == 0 && s.data[0] == 0; }

// One row of a DIM table: an optional first DIM, the DIM under test and the fields expected after
// it. Capacity and count are in elements, not bytes.
template <typename T>
struct DimCase {
  const char* what;
  void (*dim)(EngineArray<T>&, int32_t, int32_t, int32_t, int32_t);
  // When false, the shape in before is ignored and the DIM under test meets an array without a
  // buffer.
  bool hasBefore;
  Shape before, shape;
  int32_t capacity, count, dimCount;
  bool reused;  // the buffer of the first DIM stays
};

// Runs each row on a fresh array. The marker must differ from the default value, since the
// untouched tail of a reused buffer is recognised by not being default.
template <typename T>
void RunDimCases(const std::vector<DimCase<T>>& cases, const T& marker) {
  for (const DimCase<T>& c : cases) {
    SCOPED_TRACE(c.what);
    EngineArray<T> array;
    T* before = nullptr;
    if (c.hasBefore) {
      c.dim(array, c.before.d1, c.before.d2, c.before.d3, c.before.d4);
      before = array.data;
      // Marks the whole capacity and not just the count. In the row from 9 to 10 elements, slots 0
      // to 9 must come back as zero while slots 10 to 15 must still hold 7.5.
      for (int32_t i = 0; i < array.capacity; ++i) array.data[i] = marker;  // to see the reset
    }
    c.dim(array, c.shape.d1, c.shape.d2, c.shape.d3, c.shape.d4);
    EXPECT_EQ(array.capacity, c.capacity);
    EXPECT_EQ(array.count, c.count);
    EXPECT_EQ(array.dimCount, c.dimCount);
    // A negative first size is stored as 0, but the second size keeps its sign, which the strides
    // and the index checks depend on.
    EXPECT_EQ(array.dim1, std::max(c.shape.d1, 0));
    EXPECT_EQ(array.dim2, c.shape.d2);
    // A buffer exists exactly when the capacity is above 0 in these tables. The exact DIM of an
    // int array with no elements is different and is tested apart.
    EXPECT_EQ(array.data == nullptr, c.capacity == 0);
    // A new buffer is all default (the allocator may hand back the old address); a reused
    // one has its first count elements reset and the rest untouched.
    int32_t resetUpTo = c.reused ? array.count : array.capacity;
    for (int32_t i = 0; i < resetUpTo; ++i) ASSERT_TRUE(IsDefault(array.data[i])) << i;
    if (c.reused) {
      EXPECT_EQ(array.data, before);
      for (int32_t i = array.count; i < array.capacity; ++i) ASSERT_FALSE(IsDefault(array.data[i])) << i;
    }
  }
}

TEST(EngineArray, DimCapacitiesOfNumberAndIntArrays) {
  // Lambdas without captures convert to the plain function pointer in DimCase, and they pass all
  // four sizes explicitly.
  auto num = [](NumberArray& a, int32_t p, int32_t q, int32_t r, int32_t s) { DimNumberArray(a, p, q, r, s); };
  auto exact = [](NumberArray& a, int32_t p, int32_t q, int32_t r, int32_t s) { DimNumberArrayExact(a, p, q, r, s); };
  // Capacity is the count rounded down to a multiple of 8, plus 8, so there is always a spare
  // slot: 7 gives 8, 8 gives 16, 20 gives 24 and 120 gives 128. The exact form takes the count
  // itself, 3 x 2 giving 6. dimCount is the position of the last nonzero size, so (4, 0, 3, 0) has
  // 3 and (5, -2, 0, 0) has 2.
  RunDimCases<double>(
      {
          {"empty shape gets 8", num, false, {}, {0, 0, 0, 0}, 8, 0, 0, false},
          {"8 elements get 16", num, false, {}, {8, 0, 0, 0}, 16, 8, 1, false},
          {"7 elements get 8", num, false, {}, {7, 0, 0, 0}, 8, 7, 1, false},
          {"10 fits 16", num, true, {9, 0, 0, 0}, {10, 0, 0, 0}, 16, 10, 1, true},
          {"20 outgrows 16", num, true, {9, 0, 0, 0}, {20, 0, 0, 0}, 24, 20, 1, false},
          {"empty shape always replaces", num, true, {9, 0, 0, 0}, {0, 0, 0, 0}, 8, 0, 0, false},
          {"negative first size is empty", num, true, {9, 0, 0, 0}, {-4, 3, 0, 0}, 8, 0, 2, false},
          {"4 x 0 x 3", num, false, {}, {4, 0, 3, 0}, 16, 12, 3, false},
          {"negative second size counts 1", num, false, {}, {5, -2, 0, 0}, 8, 5, 2, false},
          {"four dimensions", num, false, {}, {2, 3, 4, 5}, 128, 120, 4, false},
          {"exact 3 x 2", exact, false, {}, {3, 2, 0, 0}, 6, 6, 2, false},
          {"exact reuses when it fits", exact, true, {3, 2, 0, 0}, {5, 0, 0, 0}, 6, 5, 1, true},
      },
      7.5);
  IntArray ints;
  DimIntArrayExact(ints, 0, 0, 0, 0);
  EXPECT_EQ(ints.capacity, 0);
  EXPECT_NE(ints.data, nullptr);  // an empty buffer, not none
  // The 6 elements do not fit the empty buffer's capacity of 0, so a rounded one of 8 replaces it.
  DimIntArray(ints, 3, 2);
  EXPECT_EQ(ints.capacity, 8);
}

TEST(EngineArray, DimCapacitiesOfStringByteAndRecordArrays) {
  auto str = [](StringArray& a, int32_t p, int32_t q, int32_t r, int32_t s) { DimStringArray(a, p, q, r, s); };
  // Strings round in blocks of 64 by the same rule, 64 giving 128 and 130 giving 192, but a shape
  // without elements releases the buffer. Reuse only asks whether the count fits: 64 x 2 is 128
  // and stays in a buffer of 128, although a new array of that size would get 192.
  RunDimCases<EngineString>(
      {
          {"no elements, no buffer", str, false, {}, {0, 0, 0, 0}, 0, 0, 0, false},
          {"no elements drops the buffer", str, true, {10, 0, 0, 0}, {0, 5, 0, 0}, 0, 0, 2, false},
          {"1 gets 64", str, false, {}, {1, 0, 0, 0}, 64, 1, 1, false},
          {"64 gets 128", str, false, {}, {64, 0, 0, 0}, 128, 64, 1, false},
          {"100 gets 128", str, false, {}, {100, 0, 0, 0}, 128, 100, 1, false},
          {"64 x 2 fits 128", str, true, {100, 0, 0, 0}, {64, 2, 0, 0}, 128, 128, 2, true},
          {"65 x 2 gets 192", str, true, {100, 0, 0, 0}, {65, 2, 0, 0}, 192, 130, 2, false},
      },
      EngineString("marker text long enough for a buffer"));
  auto byte = [](ByteArray& a, int32_t p, int32_t q, int32_t r, int32_t s) { DimByteArray(a, p, q, r, s); };
  // Bytes use blocks of 64 as well: 9 gives 64, and a later 60 still fits it.
  RunDimCases<uint8_t>(
      {
          {"bytes new", byte, false, {}, {3, 3, 0, 0}, 64, 9, 2, false},
          {"bytes reused", byte, true, {50, 0, 0, 0}, {60, 0, 0, 0}, 64, 60, 1, true},
      },
      uint8_t(0xAB));

  ScoreArray records;
  // Records also come in blocks of 64, so 3 gives 64 and the later DIM to 10 takes the path that
  // resets records in place.
  DimRecordArray(records, 3);
  EXPECT_EQ(records.capacity, 64);
  NumberArrayAt(records, 2) = ScoreRecord{5.0, EngineString("a name long enough for a buffer"), 9.0};
  // Remembered to show below that the reset assigns over the old string instead of building a new
  // one in its place.
  char* nameBuffer = records.data[2].name.data;
  DimRecordArray(records, 10);  // fits: the records are reset by assignment
  EXPECT_EQ(records.data[2].score, 0.0);
  EXPECT_EQ(records.data[2].leading, 0.0);
  EXPECT_STREQ(records.data[2].name.data, "");
  EXPECT_EQ(records.data[2].name.data, nameBuffer);  // the emptied string kept its buffer
}

// ---------------------------------------------------------------------------------------
// Access

TEST(EngineArray, AccessAddressesByStrides) {
  IntArray ints;
  DimIntArray(ints, 3, 4, 2, 5);
  // Each stride is the product of the sizes before it: 3, then 3 * 4 = 12, then 12 * 2 = 24.
  // Element (a, b, c, d) lies at a + 3b + 12c + 24d.
  EXPECT_EQ(ints.stride1, 3);
  EXPECT_EQ(ints.stride2, 12);
  EXPECT_EQ(ints.stride3, 24);
  // Every index is a single digit, so the stored number spells out its own indexes and a wrongly
  // addressed element shows where it came from.
  for (int32_t d = 0; d < 5; ++d)
    for (int32_t c = 0; c < 2; ++c)
      for (int32_t b = 0; b < 4; ++b)
        for (int32_t a = 0; a < 3; ++a) IntArrayAt(ints, a, b, c, d) = a + 10 * b + 100 * c + 1000 * d;
  for (int32_t i = 0; i < ints.count; ++i) {
    // Undoes the stride formula, first index fastest. Reading the buffer directly keeps an error
    // shared by writing and reading through IntArrayAt from going unnoticed.
    int32_t a = i % 3, b = i / 3 % 4, c = i / 12 % 2, d = i / 24;
    ASSERT_EQ(ints.data[i], a + 10 * b + 100 * c + 1000 * d) << i;
  }
  // The first index -1 becomes 2, and 2 + 3 * 3 + 1 * 12 + 4 * 24 = 119, the last of 120 elements.
  EXPECT_EQ(&IntArrayAt(ints, -1, 3, 1, 4), &ints.data[ints.count - 1]);
  EXPECT_EQ(&NumberArrayAt(ints, 2), &ints.data[2]);  // one index: dimension 1 only
}

// Negative sizes count as one element but keep their sign in the strides, whose products
// can pass 64 bits; they saturate at the 32-bit ends with the product's sign.
TEST(EngineArray, StridesOfHugeNegativeShapesSaturate) {
  IntArray ints;
  // stride2 is 7 * -1869574000 = -13087018000, below the 32-bit range, so it stops at INT32_MIN.
  // Multiplying by the second negative size gives about 2.45e19, which is positive and beyond 64
  // bits, hence INT32_MAX. The count is still 7, as both negative sizes count as 1.
  DimIntArray(ints, 7, -1869574000, -1875501697, 0);
  EXPECT_EQ(ints.count, 7);
  EXPECT_EQ(ints.stride2, INT32_MIN);
  EXPECT_EQ(ints.stride3, INT32_MAX);
  DimIntArray(ints, 3, -2000000000, -2000000000, 3);
  EXPECT_EQ(ints.count, 9);
  EXPECT_EQ(ints.stride2, INT32_MIN);
  EXPECT_EQ(ints.stride3, INT32_MAX);
  // A second size of 1 leaves stride2 at 3, so only stride3, 3 * -2000000000, saturates.
  DimIntArray(ints, 3, 1, -2000000000, 3);
  EXPECT_EQ(ints.stride2, 3);
  EXPECT_EQ(ints.stride3, INT32_MIN);
}

TEST(EngineArray, IndexesCountFromTheEndAndUnusedDimensionsAdmitZero) {
  NumberArray numbers;
  DimNumberArray(numbers, 10);
  // The first size is added to a negative first index: -1 becomes 9 and -10 becomes 0, the
  // furthest back that is valid.
  EXPECT_EQ(&NumberArrayAt(numbers, -1), &numbers.data[9]);
  EXPECT_EQ(&NumberArrayAt(numbers, -10), &numbers.data[0]);
  EXPECT_EQ(&IntArrayAt(numbers, 3, 0, 0, 0), &numbers.data[3]);
  EXPECT_EQ(&IntArrayAt(numbers, -3, 0, 0, 0), &numbers.data[7]);

  // A four-index access is valid exactly when every index fits its dimension.
  struct Case { Shape shape; int32_t a, b, c, d; bool valid; } cases[] = {
      {{10, 0, 0, 0}, 3, 0, 0, 0, true},   {{10, 0, 0, 0}, 3, 1, 0, 0, false},
      {{10, 0, 0, 0}, 0, 0, 0, 1, false},  {{10, 0, 0, 0}, 10, 0, 0, 0, false},
      {{10, 0, 0, 0}, -11, 0, 0, 0, false}, {{4, 5, 0, 0}, 3, 4, 0, 0, true},
      {{4, 5, 0, 0}, 3, 5, 0, 0, false},   {{4, 5, 0, 0}, 3, -1, 0, 0, false},
      {{4, 0, 3, 0}, 1, 0, 2, 0, true},    {{4, 0, 3, 0}, 1, 0, 3, 0, false},
      {{5, -2, 0, 0}, 1, 0, 0, 0, false},  {{5, -2, 0, 0}, 1, 1, 0, 0, false},
      {{2, 2, 2, 2}, 1, 1, 1, 1, true},    {{2, 2, 2, 2}, 1, 1, 1, INT32_MIN, false},
      {{2, 2, 2, 2}, INT32_MIN, 0, 0, 0, false},
  };
  // Only the first index counts from the end, so a second index of -1 is refused in 4 x 5. An
  // unused dimension admits just 0, and a negative size admits nothing, not even 0, although it
  // counts as one element in the shape.
  for (const Case& c : cases) {
    DimNumberArray(numbers, c.shape.d1, c.shape.d2, c.shape.d3, c.shape.d4);
    int32_t a = c.a;
    EXPECT_EQ(ArrayIndexesValid(numbers, a, c.b, c.c, c.d), c.valid)
        << c.shape.d1 << "x" << c.shape.d2 << "x" << c.shape.d3 << "x" << c.shape.d4 << " at " << c.a << "," << c.b
        << "," << c.c << "," << c.d;
  }
  // (4, 0, 3, 0): the third index addresses element (a, 0, 0) since stride2 is 0.
  DimNumberArray(numbers, 4, 0, 3, 0);
  EXPECT_EQ(numbers.stride2, 0);
  EXPECT_EQ(&IntArrayAt(numbers, 1, 0, 2, 0), &numbers.data[1]);
}

TEST(EngineArray, FloatIndexesSaturate) {
  // Conversion cuts towards zero, stops at the ends of the 32-bit range and turns NaN into
  // INT32_MIN.
  struct Case { double index; int32_t converted; } cases[] = {
      {3.9, 3}, {-1.5, -1}, {1e300, INT32_MAX}, {-1e300, INT32_MIN}, {std::nan(""), INT32_MIN}};
  for (const Case& c : cases) EXPECT_EQ(ArrayIndex(c.index), c.converted);
  NumberArray numbers;
  DimNumberArray(numbers, 10);
  // The replacement values must not land on an element by accident. NaN becomes INT32_MIN, and
  // adding the size 10 for a negative index still leaves it far below 0; INT32_MAX is above every
  // valid index.
  for (double bad : {std::nan(""), 1e300, -1e300, 1e10}) {
    int32_t a = ArrayIndex(bad);
    EXPECT_FALSE(ArrayIndexValid(numbers, a)) << bad;
  }
}

TEST(EngineArray, BoundsReportOfTheWidestNumbers) {
  // Every column at its widest, all four dimensions in use.
  ::testing::internal::CaptureStderr();
  // The sizes come first, then the indexes. Columns are padded to four characters and widen for
  // longer numbers instead of cutting them, so INT32_MIN takes all its 11 characters.
  WriteArrayBoundsReport(INT32_MAX, 5, 6, 7, INT32_MIN, -1, 0, 99, true);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "bounds: [2147483647][   5][   6][   7]\naccess: [-2147483648][  -1][   0][  99]\n");
}

TEST(EngineArrayDeath, BoundsReportsOnStandardErrorWithCode9) {
  NumberArray numbers;
  DimNumberArray(numbers, 10);
  EXPECT_FATAL(NumberArrayAt(numbers, 12), "bounds: [  10]\naccess: [  12]\ncode 9\n");
  // The report shows the index after counting from the end: -11 + 10 = -1.
  EXPECT_FATAL(NumberArrayAt(numbers, -11), "bounds: [  10]\naccess: [  -1]\ncode 9\n");
  // NaN converts to INT32_MIN, and adding the size 10 gives the -2147483638 in the report.
  EXPECT_FATAL(NumberArrayAt(numbers, ArrayIndex(std::nan(""))),
               "bounds: [  10]\naccess: [-2147483638]\ncode 9\n");

  // The four-index access reports three times over, with two, three and four indexes taken into
  // account. In a two-dimensional array the later ones add nothing, so the three reports are the
  // same.
  const std::string intReport = "bounds: [   4][   5]\naccess: [   3][   7]\n";
  IntArray ints;
  DimIntArray(ints, 4, 5);
  EXPECT_FATAL(IntArrayAt(ints, 3, 7, 0, 0), intReport + intReport + intReport + "code 9\n");

  // Full form: each level joins only while the one before it did.
  ByteArray bytes;
  DimByteArray(bytes, 2, 3, 4, 0);
  // The first report has not yet taken in the third index and shows 0 for it; the second and third
  // show the offending 4.
  EXPECT_FATAL(IntArrayAt(bytes, 1, 2, 4, 0),
               "bounds: [   2][   3][   4]\naccess: [   1][   2][   0]\n"
               "bounds: [   2][   3][   4]\naccess: [   1][   2][   4]\n"
               "bounds: [   2][   3][   4]\naccess: [   1][   2][   4]\ncode 9\n");
  DimByteArray(bytes, 2, 0, 4, 0);
  // The second size is 0, so no later dimension joins the report: the third index 9 is the bad
  // one, yet only the first column is printed.
  EXPECT_FATAL(IntArrayAt(bytes, 0, 0, 9, 0), "bounds: [   2]\naccess: [   0]\nbounds: [   2]\naccess: [   0]\n"
                                              "bounds: [   2]\naccess: [   0]\ncode 9\n");

  // Short form for the number, string and record kinds.
  StringArray strings;
  DimStringArray(strings, 3, 2);
  // The array is 3 x 2, but its kind reports the first dimension alone. 12345 is wider than the
  // four-character column and is printed whole.
  EXPECT_FATAL(IntArrayAt(strings, 12345, 1, 0, 0),
               "bounds: [   3]\naccess: [12345]\nbounds: [   3]\naccess: [12345]\n"
               "bounds: [   3]\naccess: [12345]\ncode 9\n");
  ScoreArray records;
  EXPECT_FATAL(NumberArrayAt(records, 0), "bounds: [   0]\naccess: [   0]\ncode 9\n");
  DimNumberArray(numbers, 0);
  // The DIM to 0 left a buffer of 8 slots, but access is checked against the size and not the
  // capacity, so index 0 is refused.
  EXPECT_FATAL(NumberArrayAt(numbers, 0), "bounds: [   0]\naccess: [   0]\ncode 9\n");

  // With the default handler the fatal path prints "exit" and ends with code 1.
  EXPECT_EXIT(
      {
        freopen("array_fatal_stdout.txt", "w", stdout);
        NumberArrayAt(numbers, 0) = 1.0;
      },
      ::testing::ExitedWithCode(1),
      Exactly("bounds: [   0]\naccess: [   0]\n"
              "brindle: fatal: an array index out of bounds (error 0009 out of bounds); the program ends with exit code "
              "1\n"));
  // EXPECT_EXIT has waited for the child by now, so the child's redirected output is complete in
  // the file.
  EXPECT_EQ(ReadFile("array_fatal_stdout.txt"), "exit\n");
}

// Returns at once and prints nothing, so the fatal path carries on and ends the process itself.
void ReturningHandler() {}

TEST(EngineArray, BoundsReportReachesTheDebuggerChannel) {
  // A writable array, because mkstemp replaces the X characters in place with the name it chose.
  char path[] = "/tmp/brindle-array-debug-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // Only the name is needed: the child finds the file through the environment variable, and the
  // parent reads it by name later.
  close(fd);
  // Set before the fork so that the child inherits it.
  setenv("BRINDLE_DEBUG_OUTPUT", path, 1);
  pid_t child = fork();
  if (child == 0) {
    // Makes the test process the child's tracer, so the child runs as a debugged process. The stop
    // that follows lets the parent wait for a known point before it continues the child.
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    raise(SIGSTOP);
    // Keeps the ordinary report out of the test log. The child has its own descriptors after the
    // fork, so the parent's standard error is unaffected.
    freopen("/dev/null", "w", stderr);
    ProgramCalls.fatalFailure = ReturningHandler;  // the fatal path then leaves with _exit
    NumberArray numbers;
    DimNumberArray(numbers, 10);
    NumberArrayAt(numbers, 12) = 0;
    // Reached only if the bad access returns. The parent expects status 1, so a missing fatal exit
    // shows up as 0.
    _exit(0);
  }
  int status = 0;
  // The first wait returns for the stop and the second for the exit. The null last argument of
  // PTRACE_CONT drops the stop signal; delivering it would stop the child again.
  waitpid(child, &status, 0);
  ptrace(PTRACE_CONT, child, nullptr, nullptr);
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(ReadFile(path), "TXbounds: [  10]\nTXaccess: [  12]\n");
  unsetenv("BRINDLE_DEBUG_OUTPUT");
  unlink(path);
}

// ---------------------------------------------------------------------------------------
// DIM failures

struct HugeRecord {
  // One element is a little over 1 TiB, so a single block of 64 already exceeds 64 TiB while its
  // size in bytes still fits 64 bits. Only the size matters: the test expects the DIM to fail
  // before any element exists.
  double score;
  char padding[size_t(1) << 40];
};

// Sets the budget variable for one test and puts back what was there.
class BudgetVariable {
 public:
  // The text is copied because the pointer from getenv may no longer be valid once setenv changes
  // the variable.
  BudgetVariable() {
    const char* was = getenv(kName);
    if (was) saved = was;
    hadValue = was != nullptr;
  }
  // Runs however the test leaves its scope, an early return from a failed ASSERT included, so
  // later tests see the budget that was set before.
  ~BudgetVariable() {
    if (hadValue)
      setenv(kName, saved.c_str(), 1);
    else
      unsetenv(kName);
  }
  // A null text removes the variable, which is a different case from setting it to the empty
  // string.
  void Set(const char* text) {
    if (text)
      setenv(kName, text, 1);
    else
      unsetenv(kName);
  }

 private:
  static constexpr const char* kName = "BRINDLE_ARRAY_BUDGET_BYTES";
  std::string saved;
  // Tells a variable that was set but empty from one that was not set; saved is empty in both
  // cases.
  bool hadValue = false;
};

TEST(EngineArray, ByteBudgetComesFromTheEnvironment) {
  BudgetVariable variable;
  const int64_t gib = int64_t(1) << 30;
  // Only text that is wholly a positive decimal number in range counts. Zero, a sign, a leading
  // space, a hexadecimal prefix, trailing letters or too many digits all give the default of 1
  // GiB, not a partly read value.
  struct Case { const char* text; int64_t budget; } cases[] = {
      {nullptr, gib}, {"", gib},  {"1048576", 1048576}, {"0", gib}, {"-5", gib},
      {"12abc", gib}, {" 5", gib}, {"0x100", gib},       {"99999999999999999999999", gib},
  };
  for (const Case& c : cases) {
    // The variable changes between calls within one process, so the budget has to be read afresh
    // each time.
    variable.Set(c.text);
    EXPECT_EQ(ArrayByteBudget(), c.budget) << (c.text ? c.text : "(unset)");
  }
}

TEST(EngineArrayDeath, DimAboveTheByteBudgetFailsWithCode7) {
  BudgetVariable variable;
  variable.Set(nullptr);
  NumberArray numbers;
  EXPECT_FATAL(DimNumberArray(numbers, 2000000000), "code 7\n");  // 16 GB: refused, never touched
  variable.Set("1048576");
  ByteArray bytes, more;
  // 1048512 is a multiple of 64, so the capacity becomes 1048512 + 64 = 1048576. A size equal to
  // the budget is allowed.
  DimByteArray(bytes, 1048576 - 64);  // a capacity of exactly the budget
  EXPECT_EQ(bytes.capacity, 1048576);
  DimByteArray(bytes, 1048576);  // fits the buffer there is: nothing allocated
  EXPECT_EQ(bytes.count, 1048576);
  // The same DIM that succeeded above fails here because this array has no buffer to reuse, and a
  // new one would need 1048640 bytes, 64 over the budget.
  EXPECT_FATAL(DimByteArray(more, 1048576), "code 7\n");
  StringArray strings;
  EXPECT_FATAL(DimStringArray(strings, 65536), "code 7\n");
  // 131072 doubles are exactly the budget, but the rounded capacity of 131080 takes 1048640 bytes.
  // REDIM is held to the same limit as DIM.
  EXPECT_FATAL(RedimNumberArray(numbers, 131072), "code 7\n");
  DimNumberArray(numbers, 131000);  // 1048064 bytes
  EXPECT_EQ(numbers.capacity, 131008);
}

TEST(EngineArrayDeath, DimOfAnUnrepresentableShapeFailsWithCode7) {
  NumberArray numbers;
  EXPECT_FATAL(DimNumberArray(numbers, 100000, 100000, 0, 0), "code 7\n");
  EXPECT_FATAL(DimNumberArray(numbers, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX), "code 7\n");
  StringArray strings;
  EXPECT_FATAL(DimStringArray(strings, 65536, 32768, 0, 0), "code 7\n");
  // The count fits, the rounded capacity does not.
  EXPECT_FATAL(DimNumberArray(numbers, INT32_MAX), "code 7\n");
  // The count is 2147483637, and the next multiple of 64 is 2147483648, one past INT32_MAX. The
  // double array above reaches the same number with its blocks of 8.
  EXPECT_FATAL(DimStringArray(strings, INT32_MAX - 10), "code 7\n");
  IntArray ints;
  // REDIM refuses the shape as well: 65536 * 65536 is 2^32.
  EXPECT_FATAL(RedimIntArray(ints, 65536, 65536, 0, 0), "code 7\n");
  // Representable, but beyond any address space: the allocation itself fails.
  EngineArray<HugeRecord> huge;
  // Written out because the pattern is anchored only at its end, unlike that of EXPECT_FATAL: text
  // printed before the code line is accepted here.
  EXPECT_EXIT(
      {
        ProgramCalls.fatalFailure = PrintCodeHandler;
        DimRecordArray(huge, 1000);
      },
      ::testing::ExitedWithCode(1), "code 7\n$");
}

// ---------------------------------------------------------------------------------------
// REDIM

TEST(EngineArray, RedimKeepsTheSharedElements) {
  // The pairs cover growing, shrinking, growing in one dimension while shrinking in another,
  // adding and dropping dimensions, and starting from a negative size.
  struct Case { Shape from, to; } cases[] = {
      {{10, 5, 0, 0}, {20, 5, 0, 0}}, {{10, 5, 0, 0}, {4, 2, 0, 0}},  {{10, 5, 0, 0}, {3, 8, 0, 0}},
      {{3, 4, 5, 2}, {2, 6, 3, 3}},   {{6, 0, 0, 0}, {3, 4, 0, 0}},   {{3, 4, 0, 0}, {6, 0, 0, 0}},
      {{2, 2, 2, 0}, {3, 3, 2, 2}},   {{5, 0, 0, 0}, {9, 0, 0, 0}},   {{5, -1, 0, 0}, {5, 3, 0, 0}},
  };
  // The leading 1 keeps every value above 0, so a kept element can never be mistaken for a
  // zero-filled one. The indexes here stay below 10 and each fills its own digit.
  auto value = [](int32_t a, int32_t b, int32_t c, int32_t d) { return 1 + a + 10 * b + 100 * c + 1000 * d; };
  // How many index values a size admits: 0 means unused and admits only index 0, a negative size
  // admits none, and any other size admits itself.
  auto limit = [](int32_t size) { return size == 0 ? 1 : std::max(size, 0); };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.from.d1 << "x" << c.from.d2 << "x" << c.from.d3 << "x" << c.from.d4
                                      << " to " << c.to.d1 << "x" << c.to.d2 << "x" << c.to.d3 << "x" << c.to.d4);
    IntArray ints;
    DimIntArray(ints, c.from.d1, c.from.d2, c.from.d3, c.from.d4);
    for (int32_t a = 0; a < limit(c.from.d1); ++a)
      for (int32_t b = 0; b < limit(c.from.d2); ++b)
        for (int32_t k = 0; k < limit(c.from.d3); ++k)
          for (int32_t d = 0; d < limit(c.from.d4); ++d) IntArrayAt(ints, a, b, k, d) = value(a, b, k, d);
    int32_t* old = ints.data;
    RedimIntArray(ints, c.to.d1, c.to.d2, c.to.d3, c.to.d4);
    // The address differs even when the array shrinks, as from 10 x 5 to 4 x 2: the elements are
    // moved into a new buffer while the old one is still there to be read.
    EXPECT_NE(ints.data, old);
    EXPECT_EQ(ints.count, ArrayElementCount(c.to.d1, c.to.d2, c.to.d3, c.to.d4));
    // The capacity follows the new count alone, whatever the old buffer held: 4 x 2 gives 16 and
    // 20 x 5 gives 104.
    EXPECT_EQ(ints.capacity, ints.count / 8 * 8 + 8);
    // An element is kept when its indices fit both shapes (a dimension unused in either
    // admits only index 0, a negative one none).
    for (int32_t a = 0; a < limit(c.to.d1); ++a)
      for (int32_t b = 0; b < limit(c.to.d2); ++b)
        for (int32_t k = 0; k < limit(c.to.d3); ++k)
          for (int32_t d = 0; d < limit(c.to.d4); ++d) {
            // From 10 x 5 to 3 x 8, element (2, 4) is kept and (2, 5) is 0. From 6 to 3 x 4, only
            // the elements with second index 0 have a counterpart in the old array.
            bool kept = a < limit(c.from.d1) && b < limit(c.from.d2) && k < limit(c.from.d3) &&
                        d < limit(c.from.d4) && c.from.d2 >= 0;
            ASSERT_EQ(IntArrayAt(ints, a, b, k, d), kept ? value(a, b, k, d) : 0) << a << b << k << d;
          }
  }
}

TEST(EngineArray, RedimOfStringsKeepsTwoDimensionsAndOfRecordsOne) {
  StringArray strings;
  DimStringArray(strings, 2, 2, 2, 0);
  // The three indexes become the three digits of the text, so (1, 0, 1) holds "101" and a
  // misplaced string can be recognised.
  for (int32_t a = 0; a < 2; ++a)
    for (int32_t b = 0; b < 2; ++b)
      for (int32_t c = 0; c < 2; ++c)
        IntArrayAt(strings, a, b, c, 0) = EngineString::FromInt(100 * a + 10 * b + c);
  RedimStringArray(strings, 3, 2, 2, 0);
  for (int32_t a = 0; a < 2; ++a)
    for (int32_t b = 0; b < 2; ++b) {
      EXPECT_STREQ(IntArrayAt(strings, a, b, 0, 0).data, EngineString::FromInt(100 * a + 10 * b).data);
      EXPECT_STREQ(IntArrayAt(strings, a, b, 1, 0).data, "");  // third index 1 is not kept
    }

  ScoreArray records;
  DimRecordArray(records, 3, 2);
  for (int32_t i = 0; i < 6; ++i) records.data[i] = ScoreRecord{double(i), EngineString::FromInt(i), -double(i)};
  RedimRecordArray(records, 4, 2);
  // In the old 3 x 2 array the first three slots are the elements with second index 0, and only
  // these are carried over.
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(records.data[i].score, double(i));
    EXPECT_STREQ(records.data[i].name.data, EngineString::FromInt(i).data);
    EXPECT_EQ(records.data[i].leading, -double(i));
  }
  // Slot 3 held element (0, 1) before. REDIM of records does not carry the second dimension, so
  // everything from slot 3 to the last of the 8 is empty.
  for (int32_t i = 3; i < 8; ++i) EXPECT_STREQ(records.data[i].name.data, "") << i;
}

TEST(EngineArray, RedimToEmptyKeepsTheBufferForTheNextDim) {
  StringArray strings;
  DimStringArray(strings, 100);
  EngineString* buffer = strings.data;
  // REDIM to nothing clears the shape and leaves the buffer, whereas a string DIM to nothing
  // releases it.
  RedimStringArray(strings, 0, 0, 0, 0);
  EXPECT_EQ(strings.capacity, 128);
  EXPECT_EQ(strings.data, buffer);
  for (int32_t v : {strings.dim1, strings.dim2, strings.stride1, strings.count, strings.dimCount}) EXPECT_EQ(v, 0);
  // 127 elements fit the kept 128, so no new buffer is needed.
  DimStringArray(strings, 127);
  EXPECT_EQ(strings.data, buffer);
  EXPECT_EQ(strings.capacity, 128);
}

// ---------------------------------------------------------------------------------------
// Push

TEST(EngineArray, PushGrowsInPlaceUntilTheCapacityAndThenRedims) {
  StringArray strings;
  // Pushing onto an array that was never dimensioned makes it a one-dimensional array in a first
  // block of 64.
  StringArrayPush(strings, EngineString("first"));
  EXPECT_EQ(strings.dim1, 1);
  EXPECT_EQ(strings.capacity, 64);
  EXPECT_EQ(strings.dimCount, 1);
  EXPECT_STREQ(NumberArrayAt(strings, 0).data, "first");

  DimStringArray(strings, 62);
  for (int32_t i = 0; i < 62; ++i) NumberArrayAt(strings, i) = EngineString::FromInt(i);
  EngineString* buffer = strings.data;
  StringArrayPush(strings, EngineString("62"));  // 62 + 1 < 64: in place
  EXPECT_EQ(strings.data, buffer);
  EXPECT_EQ(strings.dim1, 63);
  // The stride and the count must follow dim1 even when the push stays in place, because they
  // describe the same shape.
  EXPECT_EQ(strings.stride1, 63);
  EXPECT_EQ(strings.count, 63);
  // The argument refers to an element of the buffer that this push replaces, so its text must
  // survive the move. The old capacity was 64 and the new one for 64 elements is 128.
  StringArrayPush(strings, NumberArrayAt(strings, 5));  // 63 + 1 is not below 64; pushes its own element
  EXPECT_NE(strings.data, buffer);
  EXPECT_EQ(strings.capacity, 128);
  EXPECT_EQ(strings.dim1, 64);
  for (int32_t i = 0; i < 63; ++i) ASSERT_STREQ(NumberArrayAt(strings, i).data, EngineString::FromInt(i).data);
  EXPECT_STREQ(NumberArrayAt(strings, 63).data, "5");

  RedimStringArray(strings, 0, 0, 0, 0);
  // After a REDIM to nothing the array has no dimensions but still has a buffer, and a push must
  // accept that state too.
  StringArrayPush(strings, EngineString("again"));
  EXPECT_EQ(strings.dim1, 1);
  EXPECT_EQ(strings.dimCount, 1);
  EXPECT_STREQ(NumberArrayAt(strings, -1).data, "again");
}

TEST(EngineArray, PushGrowsGeometricallyPastTheFirstBlocks) {
  StringArray strings;
  std::vector<int32_t> capacities;
  const int32_t n = 100000;
  for (int32_t i = 0; i < n; ++i) {
    StringArrayPush(strings, EngineString::FromInt(i));
    // Notes the capacity only when it changes, so the list holds one entry for each buffer the
    // array went through.
    if (capacities.empty() || capacities.back() != strings.capacity) capacities.push_back(strings.capacity);
  }
  // The next check builds a range from the first six entries, which needs that many to exist.
  ASSERT_GE(capacities.size(), 6u);
  EXPECT_EQ(std::vector<int32_t>(capacities.begin(), capacities.begin() + 6),
            (std::vector<int32_t>{64, 128, 192, 256, 320, 512}));
  // Each later capacity half as much again at least, in whole blocks.
  for (size_t k = 6; k < capacities.size(); ++k) {
    // The comparison is by whole numbers: new * 2 >= old * 3 means a growth of at least one half.
    // The step from 320 to 512 already follows it, as 480 rounds up to 512.
    ASSERT_GE(int64_t(capacities[k]) * 2, int64_t(capacities[k - 1]) * 3) << k;
    ASSERT_EQ(capacities[k] % 64, 0) << k;
  }
  // Growth by one block at a time would pass through more than 1500 buffers for 100000 elements
  // and copy the array each time.
  EXPECT_LE(capacities.size(), 30u);
  EXPECT_EQ(strings.dim1, n);
  EXPECT_EQ(strings.count, n);
  for (int32_t i = 0; i < n; ++i) ASSERT_STREQ(NumberArrayAt(strings, i).data, EngineString::FromInt(i).data) << i;
}

TEST(EngineArray, PushKeepsTheCountWithinTheCapacity) {
  // A third size with no second one counts in the shape although its stride is 0.
  StringArray strings;
  // Push goes by the second size and not by dimCount: this shape has dimCount 3 and a second size
  // of 0, and is accepted, while second sizes of 2 and -1 are refused.
  DimStringArray(strings, 20, 0, 3, 0);
  ASSERT_EQ(strings.count, 60);
  for (int32_t i = 0; i < 20; ++i) NumberArrayAt(strings, i) = EngineString::FromInt(i);
  StringArrayPush(strings, EngineString("20"));  // 21 x 3 still fits 64
  EXPECT_EQ(strings.count, 63);
  EXPECT_EQ(strings.dim3, 3);
  // 22 x 3 is 66 and exceeds the capacity, although the 22 elements that can be addressed fit
  // easily. Dropping the third size brings the count back under the capacity without a larger
  // buffer.
  StringArrayPush(strings, EngineString("21"));  // 22 x 3 does not: one dimension of 22
  EXPECT_EQ(strings.capacity, 64);
  EXPECT_EQ(strings.count, 22);
  EXPECT_EQ(strings.dim3, 0);
  EXPECT_EQ(strings.dimCount, 1);
  for (int32_t i = 0; i < 22; ++i) ASSERT_STREQ(NumberArrayAt(strings, i).data, EngineString::FromInt(i).data);
}

TEST(EngineArrayDeath, PushOntoAMultiDimensionArrayFailsWithCode8) {
  StringArray strings;
  DimStringArray(strings, 3, 2);
  EXPECT_FATAL(StringArrayPush(strings, EngineString("x")), "code 8\n");
  // A second size of -1 adds no elements, yet it makes the array two-dimensional for a push.
  DimStringArray(strings, 3, -1);
  EXPECT_FATAL(StringArrayPush(strings, EngineString("x")), "code 8\n");
}

// ---------------------------------------------------------------------------------------
// Whole arrays and sizes

TEST(EngineArray, AssignCopiesShapeAndElements) {
  NumberArray source, destination;
  DimNumberArray(source, 3, 2);
  for (int32_t i = 0; i < 6; ++i) source.data[i] = i * 1.5;
  // Gives the destination a different shape and more elements than the source, so old sizes left
  // behind would show.
  DimNumberArray(destination, 50);
  AssignNumberArray(destination, source);
  EXPECT_EQ(destination.dim1, 3);
  EXPECT_EQ(destination.dim2, 2);
  EXPECT_EQ(destination.count, 6);
  // The copy has a buffer of its own, so later writes to one array do not reach the other.
  EXPECT_NE(destination.data, source.data);
  for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(destination.data[i], i * 1.5);
  AssignNumberArray(source, source);  // onto itself: kept
  EXPECT_EQ(source.data[5], 7.5);

  IntArray never, ints;
  DimIntArray(ints, 4);
  // The source has no buffer at all. Assigning it must empty the destination, not fail or leave
  // the old 4 elements.
  AssignIntArray(ints, never);
  EXPECT_EQ(ints.dim1, 0);
  EXPECT_EQ(ints.count, 0);
}

TEST(EngineArray, FillFromValues) {
  NumberArray numbers;
  NumberArrayFromValues(numbers, 4, 1.5, 2, -3.25, 1e10);
  EXPECT_EQ(numbers.dim1, 4);
  EXPECT_EQ(numbers.dimCount, 1);
  const double expected[] = {1.5, 2, -3.25, 1e10};
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(NumberArrayAt(numbers, i), expected[i]);
  // A count of 0 with no values empties an array that held 4.
  NumberArrayFromValues(numbers, 0);
  EXPECT_EQ(numbers.dim1, 0);
  IntArray ints;
  IntArrayFromValues(ints, 3, 7, -8, 9);
  EXPECT_EQ(ints.dim1, 3);
  EXPECT_EQ(NumberArrayAt(ints, 1), -8);
  // A negative count is treated as 0, and the values passed with it are ignored.
  IntArrayFromValues(ints, -2, 1, 2);
  EXPECT_EQ(ints.dim1, 0);
  EXPECT_EQ(ints.count, 0);
}

TEST(EngineArray, DimensionSizes) {
  NumberArray numbers;
  DimNumberArray(numbers, 7, 0, -3, 2);
  StringArray strings;
  DimStringArray(strings, 7, 0, -3, 2);
  ScoreArray records;
  DimRecordArray(records, 7, 0, -3, 2);
  // Sizes are returned as they were given, so an unused one reads 0 and a negative one -3. Any
  // position outside 0 to 3 gives 0, INT32_MIN included, which must not be used as an offset.
  struct Case { int32_t which, size; } cases[] = {{0, 7}, {1, 0}, {2, -3}, {3, 2}, {4, 0}, {-1, 0}, {INT32_MIN, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(OtherArrayDimSize(numbers, c.which), c.size) << c.which;
    EXPECT_EQ(StringArrayDimSize(strings, c.which), c.size) << c.which;
    EXPECT_EQ(RecordArrayDimSize(records, c.which), c.size) << c.which;
  }
}

// ---------------------------------------------------------------------------------------
// Sorting

double DescendingByScore(ScoreRecord& x, ScoreRecord& y) { return y.score - x.score; }

TEST(EngineArray, SortRecordsWithAndWithoutComparator) {
  ScoreArray records;
  SortRecordArray(records);  // nothing to do without elements
  DimRecordArray(records, 1);
  NumberArrayAt(records, 0).score = 3;
  SortRecordArray(records, DescendingByScore);
  EXPECT_EQ(NumberArrayAt(records, 0).score, 3);

  const double scores[] = {5, 1, 4, 1, 5, 9, 2, 6, 5, 3, 0, -7, 12};
  const int32_t n = int32_t(std::size(scores));
  DimRecordArray(records, n);
  // The name is the text of the score, which lets the loop after the sort check that both fields
  // still belong together.
  for (int32_t i = 0; i < n; ++i)
    NumberArrayAt(records, i) = ScoreRecord{scores[i], EngineString::FromDouble(scores[i]), double(i)};
  SortRecordArray(records);
  std::vector<double> ascending(std::begin(scores), std::end(scores));
  std::sort(ascending.begin(), ascending.end());
  for (int32_t i = 0; i < n; ++i) {
    EXPECT_EQ(NumberArrayAt(records, i).score, ascending[i]);
    EXPECT_STREQ(NumberArrayAt(records, i).name.data, EngineString::FromDouble(ascending[i]).data);  // moved whole
  }
  SortRecordArray(records, DescendingByScore);
  for (int32_t i = 0; i < n; ++i) EXPECT_EQ(NumberArrayAt(records, i).score, ascending[n - 1 - i]);

  // Differences below 1 truncate to 0: such records count as equal.
  const double close[] = {1.5, 3.0, 1.2, 1.9, 0.1};
  // 3.0 is at least 1 above every other score and 0.1 at least 1 below, so both ends are fixed.
  // The three between them differ by at most 0.7 and count as equal.
  DimRecordArray(records, 5);
  for (int32_t i = 0; i < 5; ++i) NumberArrayAt(records, i).score = close[i];
  SortRecordArray(records, DescendingByScore);
  EXPECT_EQ(NumberArrayAt(records, 0).score, 3.0);
  EXPECT_EQ(NumberArrayAt(records, 4).score, 0.1);
  // The order among equal records is not fixed, so the middle three are sorted before they are
  // compared.
  std::vector<double> middle;
  for (int32_t i = 1; i < 4; ++i) middle.push_back(NumberArrayAt(records, i).score);
  std::sort(middle.begin(), middle.end());
  EXPECT_EQ(middle, (std::vector<double>{1.2, 1.5, 1.9}));
}

TEST(EngineArray, SwapsExchangeBuffersWithoutCopying) {
  ScoreRecord x{1, EngineString("left name"), 2}, y{3, EngineString("right name"), 4};
  // Taken before the swap: if the pointers themselves change places, no text was copied.
  char* xName = x.name.data;
  char* yName = y.name.data;
  SwapRecordElements(x, y);
  EXPECT_EQ(x.score, 3);
  EXPECT_EQ(x.leading, 4);
  EXPECT_EQ(x.name.data, yName);
  EXPECT_EQ(y.name.data, xName);
  // Swapping the names back on their own returns each buffer to its first owner and leaves the
  // numbers where they are.
  SwapStringElements(x.name, y.name);
  EXPECT_EQ(x.name.data, xName);
  EXPECT_STREQ(y.name.data, "right name");
}

TEST(EngineArray, SortStringsByBytesAndWithinTheGivenRun) {
  const char* texts[] = {"zeta", "a", "B", "", "alpha", "Zulu", "b", "", "a"};
  const int32_t n = int32_t(std::size(texts));
  StringArray strings;
  // Two more slots than texts, one on each side of the run, show whether the sort reaches outside
  // it.
  DimStringArray(strings, n + 2);
  NumberArrayAt(strings, 0) = EngineString("outside before");
  NumberArrayAt(strings, -1) = EngineString("outside after");
  for (int32_t i = 0; i < n; ++i) NumberArrayAt(strings, i + 1) = EngineString(texts[i]);
  // Both pointers name elements that belong to the run: the second is the last element and not one
  // past it. A null comparator means byte order.
  QuickSortStrings(&NumberArrayAt(strings, 1), &NumberArrayAt(strings, n), nullptr);
  std::vector<std::string> expected(std::begin(texts), std::end(texts));
  std::sort(expected.begin(), expected.end());  // byte order: "" < "B" < "Zulu" < "a"
  for (int32_t i = 0; i < n; ++i) EXPECT_EQ(NumberArrayAt(strings, i + 1).data, expected[i]) << i;
  EXPECT_STREQ(NumberArrayAt(strings, 0).data, "outside before");
  EXPECT_STREQ(NumberArrayAt(strings, -1).data, "outside after");
}

// Comparators that break the ordering rules in every way a program could.
std::mt19937 HostileRandom;
double AlwaysBefore(EngineString&, EngineString&) { return -1; }
double AlwaysAfter(EngineString&, EngineString&) { return 1; }
// The answer is -1, 0 or 1 and changes between calls, so even the same pair may compare
// differently the next time.
double CoinToss(EngineString&, EngineString&) { return double(int(HostileRandom() % 3)) - 1; }
double NotANumber(EngineString&, EngineString&) { return std::nan(""); }
// Looks at the first string alone, so swapping the arguments need not flip the sign, and the
// result lies far outside the 32-bit range.
double Enormous(EngineString& x, EngineString&) { return x.length % 2 ? 1e300 : -1e300; }
double ByLength(EngineString& x, EngineString& y) { return double(x.length) - double(y.length); }
// A consistent order whose differences are out of integer range: lengths 3 and 5 give -2e300,
// while equal lengths still give exactly 0. The sort is right only if such values saturate and
// keep their sign.
double ByLengthHuge(EngineString& x, EngineString& y) { return (double(x.length) - double(y.length)) * 1e300; }

TEST(EngineArray, SortStaysInsideTheRunForAnyComparator) {
  // The last field says whether the comparator defines an order. For the others only the bounds
  // and the set of elements are checked.
  struct Case { const char* what; StringComparator comparator; bool ordered; } cases[] = {
      {"always before", AlwaysBefore, false}, {"always after", AlwaysAfter, false},
      {"coin toss", CoinToss, false},         {"NaN", NotANumber, false},
      {"enormous", Enormous, false},          {"by length", ByLength, true},
      {"by length, saturating", ByLengthHuge, true},
  };
  for (const Case& c : cases) {
    for (int32_t n : {2, 3, 17, 200}) {
      SCOPED_TRACE(::testing::Message() << c.what << ", " << n << " elements");
      // Seeding by the size makes the texts and the coin tosses the same on every run, so a
      // failure can be repeated.
      HostileRandom.seed(uint32_t(n));
      StringArray strings;
      DimStringArray(strings, n + 2);
      std::vector<std::string> before;
      for (int32_t i = 1; i <= n; ++i) {
        // Lengths run from 0 to 8, so empty strings and many ties in length occur.
        std::string text(size_t(HostileRandom() % 9), char('a' + i % 26));
        NumberArrayAt(strings, i) = EngineString(text.c_str());
        before.push_back(text);
      }
      NumberArrayAt(strings, 0) = EngineString("guard");
      NumberArrayAt(strings, n + 1) = EngineString("guard");
      QuickSortStrings(&NumberArrayAt(strings, 1), &NumberArrayAt(strings, n), c.comparator);
      std::vector<std::string> after;
      for (int32_t i = 1; i <= n; ++i) after.push_back(NumberArrayAt(strings, i).data);
      EXPECT_STREQ(NumberArrayAt(strings, 0).data, "guard");
      EXPECT_STREQ(NumberArrayAt(strings, n + 1).data, "guard");
      if (c.ordered) {
        // Only lengths are compared, since strings of equal length may stand in any order.
        for (size_t i = 1; i < after.size(); ++i) ASSERT_LE(after[i - 1].size(), after[i].size()) << i;
      }
      std::sort(before.begin(), before.end());
      std::sort(after.begin(), after.end());
      EXPECT_EQ(after, before);  // a permutation: nothing lost, nothing duplicated
    }
  }
}

// The worst case for a last-element pivot: sorted input. The smaller part recurses, the
// larger loops, so a small stack suffices.
void* SortSortedRecords(void* arg) {
  // The thread works directly on the caller's array, which the caller leaves alone until it has
  // joined the thread.
  auto* records = static_cast<ScoreArray*>(arg);
  SortRecordArray(*records);
  return nullptr;
}

TEST(EngineArray, SortedInputNeedsLittleStack) {
  ScoreArray records;
  const int32_t n = 3000;
  DimRecordArray(records, n);
  // Rising odd values interleaved with falling even ones: 3000, 1, 2998, 3 and so on. This first
  // sort runs on the test's own stack.
  for (int32_t i = 0; i < n; ++i) NumberArrayAt(records, i).score = double(i % 2 ? i : n - i);
  SortRecordArray(records);
  for (int32_t i = 0; i < n; ++i) NumberArrayAt(records, i).score = double(i);
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 64 * 1024);  // far below 3000 nested calls
  pthread_t thread;
  // Stack use by depth is what is tested here: one nested call per element would overflow this
  // stack and end the whole test process.
  ASSERT_EQ(pthread_create(&thread, &attributes, SortSortedRecords, &records), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
  for (int32_t i = 0; i < n; ++i) ASSERT_EQ(NumberArrayAt(records, i).score, double(i));
}

TEST(EngineArray, RandomSortsAgreeWithTheStandardSort) {
  std::mt19937 random(1234);
  for (int round = 0; round < 50; ++round) {
    // The size can be 0, so some rounds may sort an empty array.
    int32_t n = int32_t(random() % 300);
    ScoreArray records;
    DimRecordArray(records, n);
    std::vector<double> expected;
    for (int32_t i = 0; i < n; ++i) {
      double v = double(int(random() % 40)) - 20;  // many ties
      // An infinity placed first has to travel to the end. Subtracting it from itself gives NaN,
      // so a default order based on differences would be at risk here.
      if (n && i == 0) v = std::numeric_limits<double>::infinity();
      NumberArrayAt(records, i).score = v;
      expected.push_back(v);
    }
    SortRecordArray(records);
    std::sort(expected.begin(), expected.end());
    for (int32_t i = 0; i < n; ++i) ASSERT_EQ(NumberArrayAt(records, i).score, expected[i]) << round << " " << i;
  }
}

// The plain quicksort with the last element of each pass as the pivot: the reference order.
// Any correct sort agrees with it up to elements that compare equal.
template <typename T, typename Compare, typename Exchange>
void ReferenceQuickSort(T* base, ptrdiff_t first, ptrdiff_t last, Compare& compare, Exchange& exchange) {
  // The smaller part is handled by recursion and the larger by this loop, which keeps the depth
  // near log2 n even when the partitions are lopsided.
  while (first < last) {
    ptrdiff_t i = first, j = last;
    do {
      // A reference to the slot and not a copy: once an exchange has touched base[last], the next
      // pass compares with whatever stands there now.
      T& pivot = base[last];
      while (i <= last && compare(base[i], pivot) < 0) ++i;
      while (j >= first && compare(base[j], pivot) > 0) --j;
      // Also taken when i equals j. The exchange then changes nothing, but both indexes still move
      // on, without which the loop would not end.
      if (i <= j) {
        exchange(base[i], base[j]);
        ++i;
        --j;
      }
    } while (i <= j);
    if (j - first < last - i) {
      if (j > first) ReferenceQuickSort(base, first, j, compare, exchange);
      first = i;
    } else {
      if (i < last) ReferenceQuickSort(base, i, last, compare, exchange);
      last = j;
    }
  }
}

// Sorted, reversed and organ-pipe inputs are hard on a pivot taken from an end, while sawtooth,
// equal and few distinct keys test the handling of ties.
enum class InputOrder { kShuffled, kSorted, kReversed, kOrganPipe, kSawtooth, kAllEqual, kFewDistinct };

// n keys 0..n-1 (or fewer distinct ones) laid out in the given order.
std::vector<int32_t> KeysInOrder(int32_t n, InputOrder order, std::mt19937& random) {
  std::vector<int32_t> keys(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    switch (order) {
      case InputOrder::kShuffled:
      // Shuffled keys start out ascending as well and are mixed after the loop.
      case InputOrder::kSorted: keys[size_t(i)] = i; break;
      case InputOrder::kReversed: keys[size_t(i)] = n - i; break;
      // Rises to the middle and falls again: 0, 1, 2, 3, 2, 1 for n = 6.
      case InputOrder::kOrganPipe: keys[size_t(i)] = i < n / 2 ? i : n - i; break;
      case InputOrder::kSawtooth: keys[size_t(i)] = i % 17; break;
      case InputOrder::kAllEqual: keys[size_t(i)] = 5; break;
      case InputOrder::kFewDistinct: keys[size_t(i)] = int32_t(random() % 4); break;
    }
  }
  // The generator is shared by all calls of a test, so each call gets another permutation while
  // the whole run stays repeatable.
  if (order == InputOrder::kShuffled) std::shuffle(keys.begin(), keys.end(), random);
  return keys;
}

const InputOrder kAllOrders[] = {InputOrder::kShuffled, InputOrder::kSorted,   InputOrder::kReversed,
                                 InputOrder::kOrganPipe, InputOrder::kSawtooth, InputOrder::kAllEqual,
                                 InputOrder::kFewDistinct};

// Texts whose byte order, case-blind order and length order all differ from the keys'.
std::string TextOfKey(int32_t key) {
  // Key 1 gives "919", key 2 "838", key 3 "Q757", and key 15 both letters, "qQ785". Keys go up to
  // 1000 in these tests, so the product stays well within an int.
  std::string t = std::to_string(key * 7919 % 1000);
  if (key % 3 == 0) t = "Q" + t;
  if (key % 5 == 0) t = "q" + t;
  return t;
}

double CaseBlind(EngineString& x, EngineString& y) {
  for (const char *a = x.data, *b = y.data;; ++a, ++b) {
    // The casts are needed because tolower is undefined for negative values, which a plain char
    // can hold.
    int ca = tolower(static_cast<unsigned char>(*a)), cb = tolower(static_cast<unsigned char>(*b));
    // When one text is shorter, its terminator differs from the other's character and ends the
    // loop, so neither is read past its end. Two equal terminators give 0.
    if (ca != cb || ca == 0) return double(ca - cb);
  }
}
double LongerFirst(EngineString& x, EngineString& y) { return double(y.length) - double(x.length); }

TEST(EngineArray, StringSortsAgreeWithTheReferenceOrder) {
  struct Comparator { const char* what; StringComparator compare; } comparators[] = {
      {"bytes", nullptr}, {"case-blind", CaseBlind}, {"longer first", LongerFirst}};
  std::mt19937 random(99);
  for (const Comparator& c : comparators) {
    // The reference sort converts comparator results with the same CompareStringsWith as a caller
    // of the engine would, so both sides agree on which strings are equal. Without a comparator
    // the order is that of strcmp, reduced to its sign.
    auto compare = [&c](EngineString& x, EngineString& y) -> int32_t {
      if (c.compare) return CompareStringsWith(x, y, c.compare);
      int r = strcmp(x.data, y.data);
      return r < 0 ? -1 : r > 0 ? 1 : 0;
    };
    auto exchange = [](EngineString& x, EngineString& y) { SwapStringElements(x, y); };
    for (InputOrder order : kAllOrders) {
      for (int32_t n : {2, 3, 5, 16, 17, 33, 100, 1000}) {
        SCOPED_TRACE(::testing::Message() << c.what << ", order " << int(order) << ", " << n << " elements");
        StringArray sorted, reference;
        DimStringArray(sorted, n);
        DimStringArray(reference, n);
        std::vector<int32_t> keys = KeysInOrder(n, order, random);
        for (int32_t i = 0; i < n; ++i) {
          sorted.data[i] = EngineString(TextOfKey(keys[size_t(i)]).c_str());
          // Both arrays start with the same texts in the same order, so any difference afterwards
          // comes from the sorts.
          reference.data[i] = sorted.data[i];
        }
        QuickSortStrings(&sorted.data[0], &sorted.data[n - 1], c.compare);
        ReferenceQuickSort(reference.data, 0, n - 1, compare, exchange);
        std::vector<std::string> got, want;
        for (int32_t i = 0; i < n; ++i) {
          // Compared by the comparator and not by text: under "longer first", different texts of
          // one length may take each other's places.
          ASSERT_EQ(compare(sorted.data[i], reference.data[i]), 0) << i << ": " << sorted.data[i].data << " against "
                                                                   << reference.data[i].data;
          got.push_back(sorted.data[i].data);
          want.push_back(reference.data[i].data);
        }
        if (!c.compare) {
          EXPECT_EQ(got, want);  // equal under strcmp means the same text
        }
        // Sorting both lists by text removes the freedom among ties, and what is left shows a lost
        // or duplicated string.
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want);  // the same elements
      }
    }
  }
}

TEST(EngineArray, RecordSortsAgreeWithTheReferenceOrder) {
  std::mt19937 random(7);
  // The null entry is given its type explicitly so that both entries of the list have the same
  // one. It selects the default ascending order.
  for (RecordComparator<ScoreRecord> comparator : {RecordComparator<ScoreRecord>(nullptr), &DescendingByScore}) {
    auto compare = [comparator](ScoreRecord& x, ScoreRecord& y) -> int32_t {
      if (comparator) return CompareRecordsWith(x, y, comparator);
      return x.score < y.score ? -1 : x.score > y.score ? 1 : 0;
    };
    auto exchange = [](ScoreRecord& x, ScoreRecord& y) { SwapRecordElements(x, y); };
    for (InputOrder order : kAllOrders) {
      for (int32_t n : {2, 7, 16, 17, 64, 500}) {
        SCOPED_TRACE(::testing::Message() << (comparator ? "descending" : "default") << ", order " << int(order)
                                          << ", " << n << " elements");
        ScoreArray sorted, reference;
        DimRecordArray(sorted, n);
        DimRecordArray(reference, n);
        std::vector<int32_t> keys = KeysInOrder(n, order, random);
        for (int32_t i = 0; i < n; ++i) {
          // Whole scores, so that the comparator's truncated differences order consistently.
          sorted.data[i] = ScoreRecord{double(keys[size_t(i)] / 2), EngineString::FromInt(i), double(i)};
          reference.data[i] = sorted.data[i];
        }
        SortRecordArray(sorted, comparator);
        ReferenceQuickSort(reference.data, 0, n - 1, compare, exchange);
        std::vector<double> got, want;
        for (int32_t i = 0; i < n; ++i) {
          ASSERT_EQ(sorted.data[i].score, reference.data[i].score) << i;
          // The name was made from the same index as the last field, so a record whose parts were
          // separated by a swap shows a mismatch here.
          ASSERT_STREQ(sorted.data[i].name.data, EngineString::FromDouble(sorted.data[i].leading).data);
          got.push_back(sorted.data[i].leading);
          want.push_back(reference.data[i].leading);
        }
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want);  // every record once, moved whole
      }
    }
  }
}

// The work of a sort, counted in comparisons: proportional to n log n for every input
// order, where a last-element pivot needs n * n / 2 on sorted input.
int64_t Comparisons = 0;
// Counts each call. The test sets the counter to 0 before a sort, after the array has been filled.
double CountedBytes(EngineString& x, EngineString& y) {
  ++Comparisons;
  return double(strcmp(x.data, y.data));
}

TEST(EngineArray, SortComparisonsGrowAsNLogNForEveryOrder) {
  const int32_t n = 4096;  // log2 n = 12
  std::mt19937 random(3);
  for (InputOrder order : kAllOrders) {
    SCOPED_TRACE(::testing::Message() << "order " << int(order));
    StringArray strings;
    DimStringArray(strings, n);
    std::vector<int32_t> keys = KeysInOrder(n, order, random);
    char text[16];
    for (int32_t i = 0; i < n; ++i) {
      // Zero padding to eight digits makes byte order the same as numeric order; without it "10"
      // would sort before "9".
      snprintf(text, sizeof text, "%08d", keys[size_t(i)]);
      strings.data[i] = text;
    }
    Comparisons = 0;
    QuickSortStrings(&strings.data[0], &strings.data[n - 1], CountedBytes);
    // The limit is 3 * 4096 * 12 = 147456 comparisons, whereas n * n / 2 would be 8388608.
    EXPECT_LE(Comparisons, int64_t(3) * n * 12);
    for (int32_t i = 1; i < n; ++i) ASSERT_LE(strcmp(strings.data[i - 1].data, strings.data[i].data), 0) << i;
  }
}

// ---------------------------------------------------------------------------------------
// Minimum and maximum

TEST(EngineArray, MinimumAndMaximum) {
  const double nan = std::nan("");
  // When neither argument is greater, the second is returned. That covers the two zeros, where
  // (0.0, -0.0) gives -0.0 for both functions, and NaN, where (NaN, 1) gives 1 but (1, NaN) gives
  // NaN.
  struct DoubleCase { double a, b, max, min; } doubles[] = {
      {1, 2, 2, 1}, {2, 1, 2, 1}, {-0.0, 0.0, 0.0, 0.0}, {0.0, -0.0, -0.0, -0.0}, {nan, 1, 1, 1}, {1, nan, nan, nan}};
  for (const DoubleCase& c : doubles) {
    double max = MaxDouble(c.a, c.b), min = MinDouble(c.a, c.b);
    // NaN never equals itself and -0.0 equals 0.0, so plain equality could confirm neither case.
    EXPECT_TRUE(std::isnan(c.max) ? std::isnan(max) : max == c.max && std::signbit(max) == std::signbit(c.max))
        << c.a << " " << c.b;
    EXPECT_TRUE(std::isnan(c.min) ? std::isnan(min) : min == c.min && std::signbit(min) == std::signbit(c.min))
        << c.a << " " << c.b;
  }
  EXPECT_EQ(MaxInt(3, -4), 3);
  EXPECT_EQ(MaxInt(-4, 3), 3);
  EXPECT_EQ(MinInt(3, -4), -4);
  EXPECT_EQ(MinInt(INT32_MIN, INT32_MAX), INT32_MIN);
  // The result is an int, so a winning double is cut towards zero: 4.9 gives 4 and -3.7 gives -3.
  // Values out of range saturate, and NaN leaves the integer as the result.
  struct IntDoubleCase { int32_t a; double x; int32_t result; } mixed[] = {
      {3, 4.9, 4}, {-5, -3.7, -3}, {5, 4.9, 5}, {0, 1e300, INT32_MAX}, {0, -1e300, 0}, {-1, nan, -1}, {0, 0.99, 0}};
  for (const IntDoubleCase& c : mixed) EXPECT_EQ(MaxIntDouble(c.a, c.x), c.result) << c.a << " " << c.x;
}

}  // namespace
