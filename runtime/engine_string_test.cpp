/*
 * Pins down the buffer, length and conversion rules of EngineString with worked values. Two
 * helpers serve the tests: Text turns a string into a std::string by its length, and ExpectValid
 * checks the rules that must hold after a change. The last test runs its code in a child process,
 * because the fatal path does not return.
 */
#include "runtime/engine_string.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

// Built from length, so embedded NULs take part in the comparison.
std::string Text(const EngineString& s) { return std::string(s.data, size_t(s.length)); }

// A failed ASSERT_NE leaves only this helper; the calling test goes on.
void ExpectValid(const EngineString& s) {
  ASSERT_NE(s.data, nullptr);
  EXPECT_EQ(s.capacity == 0, s.data == SharedEmptyBuffer);
  if (s.capacity) {
    EXPECT_GE(s.capacity, uint32_t(s.length) + 1);
  }
  EXPECT_EQ(s.data[s.length], 0);
}

TEST(EngineString, EmptyStringsShareTheEmptyBuffer) {
  EngineString a;
  EngineString b = EngineString::FromCString("");
  EngineString c = EngineString::FromCString(nullptr);
  for (const EngineString* s : {&a, &b, &c}) {
    EXPECT_EQ(s->data, SharedEmptyBuffer);
    EXPECT_EQ(s->capacity, 0u);
    EXPECT_EQ(s->length, 0);
  }
  a.~EngineString();  // destroying twice is harmless
  EXPECT_EQ(a.data, SharedEmptyBuffer);
}

TEST(EngineString, GrowthRuleGivesTheWorkedCapacities) {
  // 14 characters need 15 bytes: 15 & ~15 is 0, and adding 16 gives 16. For 15 the need is 16
  // bytes, which gives 16 + 16 = 32; 4095 gives 4096 + 16 = 4112.
  struct Case { uint32_t n; uint32_t capacity; } cases[] = {
      {1, 16}, {14, 16}, {15, 32}, {16, 32}, {31, 48}, {63, 80}, {128, 144}, {4095, 4112}};
  for (auto c : cases) {
    EngineString s;
    s.Reserve(c.n, false);
    EXPECT_EQ(s.capacity, c.capacity) << c.n;
    ExpectValid(s);
  }
  EngineString s;
  s.Reserve(0, false);
  EXPECT_EQ(s.capacity, 0u);
}

TEST(EngineString, CapacityNeverShrinksAndAppendReallocatesEvery16) {
  EngineString s;
  int reallocations = 0;
  char* last = s.data;
  for (int i = 0; i < 160; ++i) {
    s.AppendChar(char('a' + i % 26));
    // Reserve allocates the new buffer before it frees the old one, so a reallocation always shows
    // as a new address.
    if (s.data != last) ++reallocations, last = s.data;
    ExpectValid(s);
  }
  EXPECT_EQ(s.length, 160);
  // The first character allocates, then numbers 16, 32 and so on up to 160, because the terminator
  // needs a byte as well: 1 + 10.
  EXPECT_EQ(reallocations, 11);  // 16, 32, ... 176
  uint32_t cap = s.capacity;
  s.Truncate(3);
  s.Assign(EngineString("xy"));
  EXPECT_EQ(s.capacity, cap);
  EXPECT_EQ(Text(s), "xy");
}

TEST(EngineString, IntegersBecomeDecimalText) {
  EngineString zero = EngineString::FromInt(0);
  EXPECT_EQ(Text(zero), "0");
  EXPECT_EQ(zero.capacity, 32u);
  // The longest result: ten digits and the sign.
  EngineString min = EngineString::FromInt(std::numeric_limits<int32_t>::min());
  EXPECT_EQ(Text(min), "-2147483648");
  EXPECT_EQ(min.length, 11);
  EXPECT_EQ(Text(EngineString::FromInt(-42)), "-42");
}

TEST(EngineString, NumberToTextTable) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The rows show ten significant digits with trailing zeros dropped: 1234567890 just fits,
  // 12345678901 rounds to 1.234567890e+10 and loses its last zero, and 9999999999.5 rounds up to
  // an eleventh digit and so takes the exponent form.
  struct Case { double v; const char* text; } cases[] = {
      {0.0, "0"}, {1.0, "1"}, {0.5, "0.5"}, {100.0, "100"}, {-0.25, "-0.25"}, {1500.0, "1500"},
      {2.0 / 3.0, "0.6666666667"}, {double(0.1f), "0.1000000015"}, {1234567890.0, "1234567890"},
      {12345678901.0, "1.23456789e+10"}, {1e10, "1e+10"}, {9999999999.5, "1e+10"}, {0.05, "0.05"},
      {1e-5, "1e-05"}, {-0.0, "-0"}, {nan, "nan"}, {-nan, "-nan"}, {inf, "inf"}, {-inf, "-inf"}};
  for (auto c : cases) {
    EngineString s = EngineString::FromDouble(c.v);
    EXPECT_EQ(Text(s), c.text) << c.v;
    EXPECT_EQ(s.capacity, 80u);
    ExpectValid(s);
  }
  EXPECT_EQ(Text(EngineString::FromFloat(0.1f)), "0.1000000015");
}

TEST(EngineString, AppendingToItselfDoubles) {
  EngineString s("abcdefghij");
  // 20 characters and the terminator exceed the first 16 bytes, so the source itself moves during
  // the append.
  s.Append(s);
  EXPECT_EQ(Text(s), "abcdefghijabcdefghij");
  s.Append(s);
  EXPECT_EQ(s.length, 40);
  ExpectValid(s);
}

TEST(EngineString, CStringsFromTheOwnBufferSurviveEveryAssignment) {
  EngineString s("0123456789abcdef");  // capacity 32: a growth to 24 reallocates
  // The source is the tail "89abcdef". Together 16 + 8 characters and the terminator need 25 of
  // the 32 bytes, so the bytes are copied within one buffer.
  s.AppendCString(s.data + 8);
  EXPECT_EQ(Text(s), "0123456789abcdef89abcdef");
  EngineString t("hello world");
  t.AssignCStringExact(t.data + 6);
  EXPECT_EQ(Text(t), "world");
  EXPECT_EQ(t.capacity, 6u);
  EngineString u("hello world");
  u.AssignCString(u.data + 6);
  EXPECT_EQ(Text(u), "world");
  EngineString v("abc");
  v.AppendBytes(v.data, v.length);
  EXPECT_EQ(Text(v), "abcabc");
}

TEST(EngineString, ExactAssignmentThenGrowth) {
  EngineString s;
  s.AssignCStringExact("0123456789abcdef");
  EXPECT_EQ(s.capacity, 17u);
  // 18 bytes are needed and 17 are there; growth goes back to the usual rounding and gives 32.
  s.AppendChar('g');
  EXPECT_EQ(s.capacity, 32u);
  EXPECT_EQ(Text(s), "0123456789abcdefg");
  s.AssignCStringExact("");
  EXPECT_EQ(s.data, SharedEmptyBuffer);
}

TEST(EngineString, AssignKeepsBuffers) {
  EngineString s("some text here");
  char* buffer = s.data;
  uint32_t cap = s.capacity;
  s.Assign(EngineString());
  EXPECT_EQ(s.data, buffer);
  EXPECT_EQ(s.capacity, cap);
  EXPECT_EQ(s.length, 0);
  EXPECT_EQ(s.data[0], 0);
  EngineString t("same");
  t.Assign(t);
  EXPECT_EQ(Text(t), "same");
  EngineString copy(t);
  EXPECT_NE(copy.data, t.data);
  EXPECT_EQ(Text(copy), "same");
}

TEST(EngineString, TruncateRules) {
  EngineString s("abcdef");
  s.Truncate(-1);
  s.Truncate(6);
  s.Truncate(99);
  EXPECT_EQ(Text(s), "abcdef");
  s.Truncate(2);
  EXPECT_EQ(Text(s), "ab");
  uint32_t cap = s.capacity;
  s.Truncate(0);
  EXPECT_EQ(s.length, 0);
  EXPECT_EQ(s.capacity, cap);
}

TEST(EngineString, BufferAccessAndSyncLength) {
  EngineString s;
  char* p = s.GetBuffer(1024);
  memcpy(p, "xyz", 4);
  s.SyncLength();
  EXPECT_EQ(s.length, 3);
  // The 1040 bytes from the first call suffice, so nothing is reallocated and length ends at 1039.
  p = s.GetBuffer(20);
  memset(p, 'q', s.capacity);  // no NUL anywhere in the buffer
  s.SyncLength();
  EXPECT_EQ(s.length, int32_t(s.capacity) - 1);
  EXPECT_EQ(s.data[s.length], 0);
  EngineString e;
  char* w = e.GetBuffer(0);
  EXPECT_NE(w, SharedEmptyBuffer);
  w[0] = 'x';
  EXPECT_EQ(SharedEmptyBuffer[0], 0);
}

TEST(EngineString, EmbeddedNulBytes) {
  EngineString s("a");
  s.AppendChar(0);
  s.AppendChar('b');
  EXPECT_EQ(s.length, 3);
  EXPECT_EQ(s.ScanLength(), 1);
  EngineString t("a");
  t.AppendChar(0);
  t.AppendChar('c');
  // Both texts are equal up to the NUL; only the third byte, 'b' against 'c', tells them apart.
  EXPECT_EQ(s.EqualsExact(t), 0);
  t.Truncate(2);
  t.AppendChar('b');
  EXPECT_EQ(s.EqualsExact(t), 1);
  EXPECT_EQ(EngineString().EqualsExact(EngineString("")), 1);
  EngineString copy(s);
  EXPECT_EQ(copy.length, 3);
  EXPECT_EQ(copy.data[2], 'b');
}

TEST(EngineString, ConcatenationPrimitives) {
  EngineString a("ab"), b("cd");
  EXPECT_EQ(Text(ConcatStrings(a, b)), "abcd");
  EXPECT_EQ(Text(ConcatCStringString("x", b)), "xcd");
  EXPECT_EQ(Text(ConcatStringCString(a, nullptr)), "ab");
  EXPECT_EQ(Text(ConcatCStrings(nullptr, "z")), "z");
  EXPECT_EQ(ConcatCStrings("", "").data, SharedEmptyBuffer);
}

TEST(EngineString, WideTextsMapLatin1) {
  EngineString s = EngineString::FromWide(L"abc");
  EXPECT_EQ(s.length, 3);
  EngineString t("h\xe9llo");
  const wchar_t* w = t.ToWide();
  EXPECT_EQ(w[1], wchar_t(0xe9));
  EXPECT_EQ(w[5], 0);
  std::string longText(700, 'x');
  EngineString l(longText.c_str());
  // This call overwrites the array that w points to, so the checks on w must come first.
  EXPECT_EQ(std::wcslen(l.ToWide()), 511u);
}

TEST(EngineStringDeath, LengthBeyondThirtyTwoBitsEndsTheProcess) {
  // The size worked out in 64 bits is 0x100000000, above INT32_MAX; in 32 bits it would be 0 and
  // pass the check.
  EXPECT_EXIT(
      {
        EngineString s;
        s.Reserve(0xFFFFFFF8u, false);
      },
      ::testing::ExitedWithCode(1), "");
}

}  // namespace
