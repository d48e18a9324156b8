// The string and record quicksorts under comparators that answer anything at all: the run
// must end up a permutation of itself, nothing outside it may change, the number of
// comparisons stays quadratic at worst, and consistent orders still come out sorted.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "runtime/engine_array.h"

namespace {

// The first input byte picks strings or records by its lowest bit, and by the rest one of three
// modes: no comparator, an honest order, or answers replayed from the input. Both drivers build 0
// to 64 elements between two guards, hand the leftover bytes to the script globals, sort only the
// run between the guards, then check guards, order and contents. The comparators share the script
// and the call counter, so each driver sets them again before it sorts.
#define CHECK(condition)                                                      \
  do {                                                                        \
    if (!(condition)) {                                                       \
      fprintf(stderr, "check failed at line %d: %s\n", __LINE__, #condition); \
      abort();                                                                \
    }                                                                         \
  } while (0)

// leading holds the record's starting index and name the same number as text, so a record whose
// fields were moved apart shows up after the sort.
struct FuzzRecord {
  double score;
  EngineString name;
  double leading;
};

// The comparator's answers, replayed from the input.
const uint8_t* Script = nullptr;
size_t ScriptLength = 0;
size_t ScriptPosition = 0;
uint64_t Calls = 0;

double NextAnswer() {
  static const double answers[] = {-1e300, -3, -1, -0.7, 0, 0.7, 1, 3, 1e300,
                                   std::numeric_limits<double>::quiet_NaN(),
                                   std::numeric_limits<double>::infinity(), -0.0};
  ++Calls;
  if (!ScriptLength) return 0;
  // The script wraps round: with 3 bytes, the fourth call reads byte 0 again. An empty script has
  // returned 0 before this, since the remainder by zero is undefined.
  uint8_t b = Script[ScriptPosition++ % ScriptLength];
  return answers[b % (sizeof answers / sizeof answers[0])];
}

double ScriptedStrings(EngineString&, EngineString&) { return NextAnswer(); }
double ScriptedRecords(FuzzRecord&, FuzzRecord&) { return NextAnswer(); }
double StringsByLength(EngineString& x, EngineString& y) {
  ++Calls;
  return (double(x.length) - double(y.length)) * 1e300;  // saturates, keeps the sign
}
// The larger leading goes first: 3 against 5 gives 2, and a positive answer puts x after y.
double RecordsDescending(FuzzRecord& x, FuzzRecord& y) {
  ++Calls;
  return y.leading - x.leading;
}

// For 64 elements this allows 4 * 66 * 66 = 17424 calls; the + 2 leaves room for the smallest
// runs.
uint64_t Bound(size_t n) { return 4 * uint64_t(n + 2) * uint64_t(n + 2); }

void SortStrings(const uint8_t* data, size_t size, uint8_t mode) {
  size_t n = size ? data[0] % 65 : 0;
  std::vector<std::string> texts;
  size_t at = 1;
  for (size_t i = 0; i < n; ++i) {
    size_t length = at < size ? data[at++] % 6 : 0;
    std::string text;
    // When the input runs out in the middle of a text, the rest is filled with 'A'; later texts
    // are empty.
    for (size_t k = 0; k < length; ++k) text += char(at < size ? 'A' + data[at++] % 40 : 'A');
    texts.push_back(text);
  }
  Script = data + at;
  ScriptLength = at < size ? size - at : 0;
  ScriptPosition = 0;
  Calls = 0;

  StringArray strings;
  DimStringArray(strings, int32_t(n) + 2);
  NumberArrayAt(strings, 0) = EngineString("guard before");
  // A negative index counts from the end, so -1 is slot n + 1, just behind the run.
  NumberArrayAt(strings, -1) = EngineString("guard after");
  for (size_t i = 0; i < n; ++i) NumberArrayAt(strings, int32_t(i) + 1) = EngineString(texts[i].c_str());
  StringComparator comparator = mode == 0 ? nullptr : mode == 1 ? StringsByLength : ScriptedStrings;
  // Both pointers are inclusive, so an empty run would have its last element before its first and
  // is not sorted.
  if (n > 0) QuickSortStrings(&strings.data[1], &strings.data[n], comparator);

  CHECK(strcmp(strings.data[0].data, "guard before") == 0);
  CHECK(strcmp(strings.data[n + 1].data, "guard after") == 0);
  std::vector<std::string> after;
  for (size_t i = 1; i <= n; ++i) after.emplace_back(strings.data[i].data, size_t(strings.data[i].length));
  if (mode == 0) CHECK(std::is_sorted(after.begin(), after.end()));
  if (mode == 1)
    for (size_t i = 1; i < n; ++i) CHECK(after[i - 1].size() <= after[i].size());
  // Mode 0 passes no comparator, so nothing is counted there.
  if (mode != 0) CHECK(Calls <= Bound(n));
  std::sort(texts.begin(), texts.end());
  std::sort(after.begin(), after.end());
  // With both sides sorted, this compares contents with their duplicates, whatever order the
  // engine left.
  CHECK(after == texts);
}

void SortRecords(const uint8_t* data, size_t size, uint8_t mode) {
  size_t n = size ? data[0] % 65 : 0;
  static const double scores[] = {0, 1, -1, 2.5, 1e300, -1e300, std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::quiet_NaN(), -0.0, 7};
  std::vector<double> keys;
  size_t at = 1;
  bool anyNaN = false;
  for (size_t i = 0; i < n; ++i) {
    double v = scores[(at < size ? data[at++] : 0) % (sizeof scores / sizeof scores[0])];
    anyNaN |= std::isnan(v);
    keys.push_back(v);
  }
  Script = data + at;
  ScriptLength = at < size ? size - at : 0;
  ScriptPosition = 0;
  Calls = 0;

  EngineArray<FuzzRecord> records;
  DimRecordArray(records, int32_t(n) + 2);
  for (size_t i = 0; i < n + 2; ++i) {
    FuzzRecord& r = records.data[i];
    r.score = i == 0 || i == n + 1 ? -42.0 : keys[i - 1];
    r.leading = double(i);  // identity, to check the permutation
    r.name = EngineString::FromInt(int32_t(i));
  }
  // Sort the middle run only; the whole-array entry point sorts everything.
  RecordComparator<FuzzRecord> comparator = mode == 0 ? nullptr : mode == 1 ? RecordsDescending : ScriptedRecords;
  if (n > 0) QuickSortRecords(&records.data[1], &records.data[n], comparator);

  CHECK(records.data[0].leading == 0 && records.data[0].score == -42.0);
  CHECK(records.data[n + 1].leading == double(n + 1) && records.data[n + 1].score == -42.0);
  std::vector<bool> seen(n + 2, false);
  for (size_t i = 1; i <= n; ++i) {
    const FuzzRecord& r = records.data[i];
    size_t id = size_t(r.leading);
    // n ids, all within 1 to n and none seen twice, can only be a permutation.
    CHECK(id >= 1 && id <= n && !seen[id]);
    seen[id] = true;
    // Each record moved whole: its name and score still belong to it.
    CHECK(strcmp(r.name.data, EngineString::FromInt(int32_t(id)).data) == 0);
    // Compared as bytes because NaN is not equal to itself, while -0.0 and 0 would pass as equal.
    CHECK(std::memcmp(&r.score, &keys[id - 1], sizeof(double)) == 0);
  }
  // A NaN among the keys compares false with everything, so no ascending order can be asked for
  // then.
  if (mode == 0 && !anyNaN)
    for (size_t i = 2; i <= n; ++i) CHECK(!(records.data[i].score < records.data[i - 1].score));
  if (mode == 1)
    for (size_t i = 2; i <= n; ++i) CHECK(records.data[i].leading <= records.data[i - 1].leading);
  if (mode != 0) CHECK(Calls <= Bound(n));

  // And the whole-array entry point, on what is left.
  SortRecordArray(records, comparator);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  uint8_t selector = data[0];
  // Selector 5 is odd, so it sorts records, and 5 / 2 % 3 gives mode 2, the scripted answers.
  uint8_t mode = uint8_t(selector / 2 % 3);
  if (selector % 2)
    SortRecords(data + 1, size - 1, mode);
  else
    SortStrings(data + 1, size - 1, mode);
  return 0;
}
