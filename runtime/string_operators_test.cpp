/*
 * Checks the joining, appending and comparing of engine strings, mainly through tables of inputs
 * with the wanted results written out. Two helpers run the operators over one pair of operands:
 * ExpectTextOrder takes the expected sign, while ExpectNumberOrder takes the value the text should
 * read as and uses the plain C++ relations on it as reference. Further cases pin rules that a
 * table hides, such as NUL bytes inside a text, NaN and widened floats.
 */
#include "runtime/string_operators.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace {

// Built from the stored length and not from the first NUL, so a wrong length or a stray NUL in the
// data shows up in comparisons.
std::string Text(const EngineString& s) { return std::string(s.data, size_t(s.length)); }

EngineString S(const char* text) { return EngineString(text); }

const double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(StringOperators, AppendingNumbersAndTexts) {
  EngineString s("n=");
  s += 1500.0;
  s += ' ';  // a char is an i32 here: its code
  s += -5;
  s += 0.1f;
  s += "|";
  s += (const char*)nullptr;
  s += "";
  s += EngineString();
  // The pieces are n=, 1500, 32 for the blank, -5, 0.1000000015 for the widened 0.1f, and the bar.
  EXPECT_EQ(Text(s), "n=150032-50.1000000015|");
  // The terminator has to follow the last byte after growth, since strcmp and the number readers
  // rely on it.
  EXPECT_EQ(s.data[s.length], 0);

  EngineString t("ab");
  // Source and target are one object. The returned reference must be t itself, not a copy.
  EngineString& back = (t += t);
  EXPECT_EQ(&back, &t);
  EXPECT_EQ(Text(t), "abab");
  t += t;
  EXPECT_EQ(Text(t), "abababab");
}

TEST(StringOperators, JoiningTable) {
  struct Case { EngineString got; const char* want; } cases[] = {
      {ConcatCStringDouble("score ", 1500), "score 1500"},
      {ConcatCStringDouble("x", 2.5), "x2.5"},
      {ConcatCStringDouble("x", -0.25), "x-0.25"},
      {ConcatCStringDouble("", 1.0 / 3), "0.3333333333"},
      {ConcatCStringFloat("x", 0.1f), "x0.1000000015"},
      {ConcatCStringDouble("x", 0.1), "x0.1"},
      {ConcatCStringInt("abc", -5), "abc-5"},
      {ConcatCStringInt(nullptr, INT32_MIN), "-2147483648"},
      {ConcatIntCString(7, "x"), "7x"},
      {ConcatIntCString(7, nullptr), "7"},
      {ConcatFloatCString(0.5f, "x"), "0.5x"},
      {ConcatDoubleCString(1e10, "!"), "1e+10!"},
      {ConcatCStrings(nullptr, "a"), "a"},
      {ConcatCStrings("a", nullptr), "a"},
      {S("abc") + 12, "abc12"},
      {S("abc") + 0, "abc0"},
      {S("v") + 0.25f, "v0.25"},
      {S("v") + 2.0 / 3, "v0.6666666667"},
      {3 + S("rd"), "3rd"},
      {0.1f + S(""), "0.1000000015"},
      {-1.5 + S("m"), "-1.5m"},
      {S("a") + S("b"), "ab"},
      {"a" + S("b"), "ab"},
      {S("a") + "b", "ab"},
      {S("a") + (const char*)nullptr, "a"},
      {(const char*)nullptr + S("a"), "a"},
      {ConcatStringInt(S(""), 0), "0"},
      {ConcatStringDouble(S("q"), -0.0), "q-0"},
      {ConcatIntString(-2, S("")), "-2"},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    EXPECT_EQ(Text(cases[i].got), cases[i].want) << i;
    EXPECT_EQ(size_t(cases[i].got.length), strlen(cases[i].want)) << i;
  }
  // The sign of a NaN depends on how it was made.
  EngineString nan = ConcatDoubleString(kNaN, S("!"));
  EXPECT_TRUE(Text(nan) == "nan!" || Text(nan) == "-nan!") << Text(nan);
}

TEST(StringOperators, JoiningLeavesOperandsAlone) {
  EngineString s("xy");
  EngineString doubled = s + s;
  EXPECT_EQ(Text(doubled), "xyxy");
  EXPECT_EQ(Text(s), "xy");
  EngineString withNumber = s + 5;
  EXPECT_EQ(Text(s), "xy");
  EXPECT_EQ(Text(withNumber), "xy5");
}

// Checks all six operators of all four text pairings against the sign of the order.
void ExpectTextOrder(const EngineString& l, const EngineString& r, int sign, const char* what) {
  const char* lc = l.data;
  const char* rc = r.data;
  int32_t lt = sign < 0, le = sign <= 0, gt = sign > 0, ge = sign >= 0, ne = sign != 0;
  // Equality by strcmp, kept apart from eqExact below: the two differ for texts with a NUL inside.
  int32_t eqText = sign == 0;
  SCOPED_TRACE(what);
  EXPECT_EQ(EqualsCStrings(lc, rc), eqText);
  EXPECT_EQ(NotEqualCStrings(lc, rc), ne);
  EXPECT_EQ(LessCStrings(lc, rc), lt);
  EXPECT_EQ(LessEqualCStrings(lc, rc), le);
  EXPECT_EQ(GreaterCStrings(lc, rc), gt);
  EXPECT_EQ(GreaterEqualCStrings(lc, rc), ge);

  EXPECT_EQ(lc == r, eqText);
  EXPECT_EQ(lc != r, ne);
  EXPECT_EQ(lc < r, lt);
  EXPECT_EQ(lc <= r, le);
  EXPECT_EQ(lc > r, gt);
  EXPECT_EQ(lc >= r, ge);

  EXPECT_EQ(EqualsStringCString(l, rc), eqText);
  EXPECT_EQ(NotEqualStringCString(l, rc), ne);
  EXPECT_EQ(LessEqualStringCString(l, rc), le);
  EXPECT_EQ(GreaterEqualStringCString(l, rc), ge);
  EXPECT_EQ(l == rc, eqText);
  EXPECT_EQ(l != rc, ne);
  EXPECT_EQ(l < rc, lt);
  EXPECT_EQ(l <= rc, le);
  EXPECT_EQ(l > rc, gt);
  EXPECT_EQ(l >= rc, ge);

  // Worked out from length and bytes, not from sign. The length test comes first so that memcmp
  // never reads past the shorter text.
  int32_t eqExact = l.length == r.length && memcmp(l.data, r.data, size_t(l.length)) == 0;
  EXPECT_EQ(l == r, eqExact);
  EXPECT_EQ(l != r, ne);
  EXPECT_EQ(l < r, lt);
  EXPECT_EQ(l <= r, le);
  EXPECT_EQ(l > r, gt);
  EXPECT_EQ(l >= r, ge);

  int32_t three = CompareStringCString(l, rc);
  // strcmp promises a sign but no particular size, so the result is reduced to -1, 0 or 1 first.
  EXPECT_EQ((three > 0) - (three < 0), sign);
}

TEST(StringOperators, TextComparisonTable) {
  struct Case { const char* l; const char* r; int sign; } cases[] = {
      {"B", "a", -1}, {"", "a", -1}, {"a", "", 1}, {"", "", 0}, {"abc", "abc", 0},
      {"abc", "abd", -1}, {"abc", "ab", 1}, {"ab", "abc", -1}, {"Z", "a", -1},
      {"\xE9", "z", 1}, {"\x80", "\x7F", 1}, {"a", "A", 1}, {"10", "9", -1},
  };
  // The row with the bytes 0x80 and 0x7F catches a signed char comparison, which would turn their
  // order round: -128 against 127.
  for (auto c : cases) ExpectTextOrder(S(c.l), S(c.r), c.sign, c.l);
}

TEST(StringOperators, EqualsOfTwoStringsIsExactWhileTheRestStopAtNul) {
  // The count 4 takes in the NUL and the c; read as a plain C string this would end after ab.
  EngineString longer = EngineString::FromBytes("ab\0c", 4);
  EngineString shorter("ab");
  EXPECT_EQ(longer == shorter, 0);
  EXPECT_EQ(longer != shorter, 0);
  EXPECT_EQ(longer <= shorter, 1);
  EXPECT_EQ(longer >= shorter, 1);
  EXPECT_EQ(longer < shorter, 0);
  EXPECT_EQ(longer > shorter, 0);
  EXPECT_EQ(longer == "ab", 1);  // the C-string forms stop at the NUL too
  EXPECT_EQ(CompareStringCString(longer, "ab"), 0);

  // Same bytes past the NUL, same length: exactly equal.
  EngineString same = EngineString::FromBytes("ab\0c", 4);
  EXPECT_EQ(longer == same, 1);
  EngineString differs = EngineString::FromBytes("ab\0d", 4);
  // Both results are 0: the lengths match and the bytes differ at d, while strcmp stops at the NUL
  // before it.
  EXPECT_EQ(longer == differs, 0);
  EXPECT_EQ(longer != differs, 0);
}

// Every operator, both orders, EngineString and C string, against the reference relation.
template <typename N, typename V>
void ExpectNumberOrder(const char* text, N number, V textValue) {
  // V is the type the text is read as. For a float number V is double, so this is the same exact
  // widening the operators do.
  const V n = V(number);
  EngineString s(text);
  SCOPED_TRACE(std::string(text) + " vs " + std::to_string(n));
  // The text stands left in the first six checks and right in the last six; the reference keeps
  // the operands in the same order, so that a swapped < and > is caught.
  EXPECT_EQ(s == number, int32_t(textValue == n));
  EXPECT_EQ(s != number, int32_t(textValue != n));
  EXPECT_EQ(s < number, int32_t(textValue < n));
  EXPECT_EQ(s <= number, int32_t(textValue <= n));
  EXPECT_EQ(s > number, int32_t(textValue > n));
  EXPECT_EQ(s >= number, int32_t(textValue >= n));
  EXPECT_EQ(number == s, int32_t(n == textValue));
  EXPECT_EQ(number != s, int32_t(n != textValue));
  EXPECT_EQ(number < s, int32_t(n < textValue));
  EXPECT_EQ(number <= s, int32_t(n <= textValue));
  EXPECT_EQ(number > s, int32_t(n > textValue));
  EXPECT_EQ(number >= s, int32_t(n >= textValue));
}

TEST(StringOperators, TextWithDoubleTable) {
  struct Case { const char* text; double number; double reads; } cases[] = {
      {"1e3", 1000, 1000}, {"12abc", 12, 12}, {"abc", 0, 0}, {" 7", 7, 7}, {"2", 10, 2},
      {"10", 2, 10}, {"-0.25", -0.25, -0.25}, {"0x10", 16, 0}, {"inf", 0, 0},
      {"1e999", 1e308, std::numeric_limits<double>::infinity()}, {"5", kNaN, 5},
  };
  // In the row "1e999" the reading is infinity, which is greater than 1e308; in the row with kNaN
  // the reference relations themselves give 0 except for !=.
  for (auto c : cases) ExpectNumberOrder(c.text, c.number, c.reads);

  // The C-string forms, the ones the game's high-score code leans on among them.
  EXPECT_EQ(EqualsCStringDouble("1e3", 1000.0), 1);
  EXPECT_EQ(NotEqualCStringDouble("5", kNaN), 1);
  EXPECT_EQ(EqualsCStringDouble("5", kNaN), 0);
  EXPECT_EQ(LessEqualCStringDouble("5", kNaN), 0);
  EXPECT_EQ(GreaterEqualDoubleCString(kNaN, "5"), 0);
  EXPECT_EQ(LessCStringDouble("2", 10.0), 1);
  EXPECT_EQ(GreaterDoubleCString(10.0, "2"), 1);
  EXPECT_EQ(GreaterEqualCStringDouble("2.5", 2.5), 1);
  EXPECT_EQ(LessEqualDoubleCString(3.0, "2.5"), 0);
}

TEST(StringOperators, TextWithFloatWidensTheFloat) {
  ExpectNumberOrder("0.1", 0.1f, 0.1);
  ExpectNumberOrder("0.5", 0.5f, 0.5);
  EXPECT_EQ(S("0.1") == 0.1f, 0);
  EXPECT_EQ(S("0.5") == 0.5f, 1);
  EXPECT_EQ(S("0.1000000015") == 0.1f, 0);  // ten digits are not the exact value
  // These digits spell the exact value of 0.1f, so reading them as a double gives the widened
  // float bit for bit.
  EXPECT_EQ(EqualsCStringFloat("0.100000001490116119384765625", 0.1f), 1);
  EXPECT_EQ(LessFloatCString(0.1f, "0.1"), 0);  // the float is a little above 0.1
  EXPECT_EQ(GreaterFloatCString(0.1f, "0.1"), 1);
  EXPECT_EQ(NotEqualCStringFloat("0.25", 0.25f), 0);
}

TEST(StringOperators, TextWithIntTable) {
  struct Case { const char* text; int32_t number; int32_t reads; } cases[] = {
      {"12abc", 12, 12}, {"abc", 0, 0}, {" 7", 7, 7}, {"1e3", 1, 1}, {"42.9", 42, 42},
      {"-3", -3, -3}, {"-3", 2, -3}, {"99999999999", INT32_MAX, INT32_MAX},
      {"-99999999999", INT32_MIN, INT32_MIN}, {"+8", 9, 8},
  };
  // The rows with 99999999999 expect the reading to stop at the i32 limits instead of wrapping.
  for (auto c : cases) ExpectNumberOrder(c.text, c.number, c.reads);
  EXPECT_EQ(EqualsCStringInt("1e3", 1), 1);
  EXPECT_EQ(EqualsIntCString(12, "12abc"), 1);
  EXPECT_EQ(LessIntCString(-4, "-3"), 1);
  // The reading stops at the x and gives 0, and 0 >= 1 is false.
  EXPECT_EQ(GreaterEqualCStringInt("0x10", 1), 0);
}

TEST(StringOperators, ThreeWayComparisons) {
  struct Case { const char* text; double d; int32_t i; int wantD; int wantI; } cases[] = {
      {"2", 10, 10, -1, -1}, {"10", 2, 2, 1, 1}, {"abc", 0, 0, 0, 0}, {"-3", -3, -3, 0, 0},
      {"-3", -2.5, -2, -1, -1}, {"1e3", 999, 1, 1, 0}, {"7", kNaN, 8, 0, -1},
  };
  // The row "1e3" shows the two readers apart: as a double it is 1000, above 999, and as an i32 it
  // is 1, equal to 1. The row with kNaN wants 0 from the double form, while the i32 form puts 7
  // below 8 and gives -1.
  for (auto c : cases) {
    EngineString s(c.text);
    EXPECT_EQ(CompareStringDouble(s, c.d), c.wantD) << c.text;
    EXPECT_EQ(CompareStringInt(s, c.i), c.wantI) << c.text;
  }
  EXPECT_LT(CompareStringCString(S("B"), "a"), 0);
  EXPECT_GT(CompareStringCString(S("b"), "a"), 0);
  EXPECT_EQ(CompareStringCString(S(""), ""), 0);
}

TEST(StringOperators, TextToNumberConversions) {
  EXPECT_EQ(EngineString().ToDouble(), 0);
  EXPECT_EQ(EngineString().ToInt(), 0);
  EXPECT_EQ(S("42.9").ToInt(), 42);
  EXPECT_EQ(S("42.9").ToDouble(), 42.9);
  // Leading blanks are skipped and the reading ends before the word.
  EXPECT_EQ(S(" -17 points").ToInt(), -17);
  EXPECT_EQ(S("1e3").ToInt(), 1);
  EXPECT_EQ(S("1e3").ToDouble(), 1000);
  // The reading stops at a NUL inside the text, as the C run time's does.
  EXPECT_EQ(EngineString::FromBytes("1\0" "5", 3).ToDouble(), 1);
}

}  // namespace
