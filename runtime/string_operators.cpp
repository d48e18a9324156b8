/*
 * Implements appending, joining and comparing for engine strings. A join builds a fresh string
 * from its left operand and appends the right one, so the operands stay unchanged; float forms
 * widen to double and share the double path. Two texts are compared through TextOrder, apart from
 * the exact equality of two EngineStrings. A text against a number is first read as a number and
 * then compared with the plain C++ operator.
 */
#include "runtime/string_operators.h"

#include <cstring>

#include "runtime/number_text.h"

namespace {

// A number's text goes through a stack buffer: the same bytes and the same growth as a
// temporary string appended, without the allocation.
void AppendInt(EngineString& s, int32_t v) {
  // The longest i32 text, -2147483648, has 11 characters, so 16 bytes leave room.
  char buffer[16];
  int n = FormatIntText(v, buffer);
  s.AppendBytes(buffer, n);
}

void AppendDouble(EngineString& s, double v) {
  char buffer[32];
  int n = FormatNumberText(v, buffer);
  s.AppendBytes(buffer, n);
}

// Folds the strcmp result to -1, 0 or 1, so that a comparison is the wanted operator applied to
// this and 0: "B" against "a" gives -1, and -1 < 0 yields 1 for Less.
int32_t TextOrder(const char* left, const char* right) {
  int r = strcmp(left, right);
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

}  // namespace

EngineString& operator+=(EngineString& left, int32_t right) {
  AppendInt(left, right);
  return left;
}

EngineString& operator+=(EngineString& left, float right) {
  // Widening keeps the float's exact value, so 0.1f is appended as 0.1000000015 and not as 0.1.
  AppendDouble(left, double(right));
  return left;
}

EngineString& operator+=(EngineString& left, double right) {
  AppendDouble(left, right);
  return left;
}

EngineString& operator+=(EngineString& left, const char* right) {
  left.AppendCString(right);
  return left;
}

EngineString& operator+=(EngineString& left, const EngineString& right) {
  // left and right may be one object here, so Append has to cope with a source that is its own
  // buffer.
  left.Append(right);
  return left;
}

EngineString ConcatCStringInt(const char* left, int32_t right) {
  // The left text is in place before the number is appended; a null left starts from an empty
  // string, so the result is just the number's text.
  EngineString s = EngineString::FromCString(left);
  AppendInt(s, right);
  return s;
}

EngineString ConcatCStringFloat(const char* left, float right) {
  return ConcatCStringDouble(left, double(right));
}

EngineString ConcatCStringDouble(const char* left, double right) {
  EngineString s = EngineString::FromCString(left);
  AppendDouble(s, right);
  return s;
}

EngineString ConcatIntCString(int32_t left, const char* right) {
  EngineString s = EngineString::FromInt(left);
  s.AppendCString(right);
  return s;
}

EngineString ConcatFloatCString(float left, const char* right) {
  return ConcatDoubleCString(double(left), right);
}

EngineString ConcatDoubleCString(double left, const char* right) {
  EngineString s = EngineString::FromDouble(left);
  s.AppendCString(right);
  return s;
}

EngineString ConcatStringInt(const EngineString& left, int32_t right) {
  EngineString s = EngineString::CopyFrom(left);
  AppendInt(s, right);
  return s;
}

EngineString ConcatStringFloat(const EngineString& left, float right) {
  return ConcatStringDouble(left, double(right));
}

EngineString ConcatStringDouble(const EngineString& left, double right) {
  EngineString s = EngineString::CopyFrom(left);
  AppendDouble(s, right);
  return s;
}

EngineString ConcatIntString(int32_t left, const EngineString& right) {
  EngineString s = EngineString::FromInt(left);
  s.Append(right);
  return s;
}

EngineString ConcatFloatString(float left, const EngineString& right) {
  return ConcatDoubleString(double(left), right);
}

EngineString ConcatDoubleString(double left, const EngineString& right) {
  EngineString s = EngineString::FromDouble(left);
  s.Append(right);
  return s;
}

// Text with text. Only == of two EngineStrings compares stored lengths; != of two
// EngineStrings stays strcmp-based, so both can be 0 for bytes equal up to a NUL.
#define BRINDLE_TEXT_COMPARISONS(Name, op)                                             \
  int32_t Name##CStrings(const char* l, const char* r) { return TextOrder(l, r) op 0; } \
  int32_t Name##CStringString(const char* l, const EngineString& r) {                  \
    return TextOrder(l, r.data) op 0;                                                   \
  }                                                                                     \
  int32_t Name##StringCString(const EngineString& l, const char* r) {                  \
    return TextOrder(l.data, r) op 0;                                                   \
  }

// Each line defines three functions, for Equals: EqualsCStrings, EqualsCStringString and
// EqualsStringCString. The forms for two EngineStrings are written out below, where equality
// follows another rule.
BRINDLE_TEXT_COMPARISONS(Equals, ==)
BRINDLE_TEXT_COMPARISONS(NotEqual, !=)
BRINDLE_TEXT_COMPARISONS(Less, <)
BRINDLE_TEXT_COMPARISONS(LessEqual, <=)
BRINDLE_TEXT_COMPARISONS(Greater, >)
BRINDLE_TEXT_COMPARISONS(GreaterEqual, >=)
#undef BRINDLE_TEXT_COMPARISONS

int32_t EqualsStrings(const EngineString& l, const EngineString& r) { return l.EqualsExact(r); }
// Not the negation of EqualsStrings: the 4 bytes a, b, NUL, c against "ab" have different lengths,
// yet strcmp sees the same text, so both give 0.
int32_t NotEqualStrings(const EngineString& l, const EngineString& r) { return TextOrder(l.data, r.data) != 0; }
int32_t LessStrings(const EngineString& l, const EngineString& r) { return TextOrder(l.data, r.data) < 0; }
int32_t LessEqualStrings(const EngineString& l, const EngineString& r) { return TextOrder(l.data, r.data) <= 0; }
int32_t GreaterStrings(const EngineString& l, const EngineString& r) { return TextOrder(l.data, r.data) > 0; }
int32_t GreaterEqualStrings(const EngineString& l, const EngineString& r) {
  return TextOrder(l.data, r.data) >= 0;
}

// Text with number. A double or float reads the text as a double (the float widened
// exactly, so IEEE rules hold: NaN makes all but != false); an i32 reads it as an i32.
#define BRINDLE_NUMBER_COMPARISONS(Name, op, Kind, Type, Read)                                   \
  int32_t Name##CString##Kind(const char* l, Type r) { return Read(l) op r; }                    \
  int32_t Name##Kind##CString(Type l, const char* r) { return l op Read(r); }                    \
  int32_t operator op(const EngineString& l, Type r) { return Read(l.data) op r; }               \
  int32_t operator op(Type l, const EngineString& r) { return l op Read(r.data); }

// One use expands to six operators with four operand forms each, 24 functions. Read decides how
// the text is understood.
#define BRINDLE_NUMBER_KIND(Kind, Type, Read)                        \
  BRINDLE_NUMBER_COMPARISONS(Equals, ==, Kind, Type, Read)           \
  BRINDLE_NUMBER_COMPARISONS(NotEqual, !=, Kind, Type, Read)         \
  BRINDLE_NUMBER_COMPARISONS(Less, <, Kind, Type, Read)              \
  BRINDLE_NUMBER_COMPARISONS(LessEqual, <=, Kind, Type, Read)        \
  BRINDLE_NUMBER_COMPARISONS(Greater, >, Kind, Type, Read)           \
  BRINDLE_NUMBER_COMPARISONS(GreaterEqual, >=, Kind, Type, Read)

namespace {
double ReadDouble(const char* text) { return ParseNumberPrefix(text); }
int32_t ReadInt(const char* text) { return ParseIntPrefix(text); }
}  // namespace

// The kind of the number picks the reader: "1e3" equals 1 here, since the i32 reading stops at the
// e, but equals 1000 in the double and float forms.
BRINDLE_NUMBER_KIND(Int, int32_t, ReadInt)
BRINDLE_NUMBER_KIND(Double, double, ReadDouble)
// The float widens to double in the comparison itself.
BRINDLE_NUMBER_KIND(Float, float, ReadDouble)
#undef BRINDLE_NUMBER_KIND
#undef BRINDLE_NUMBER_COMPARISONS

int32_t CompareStringCString(const EngineString& left, const char* right) { return strcmp(left.data, right); }

int32_t CompareStringDouble(const EngineString& left, const double& right) {
  double value = ParseNumberPrefix(left.data);
  // Both tests are false for a NaN, which is how it falls through to 0.
  if (right > value) return -1;
  if (value > right) return 1;
  return 0;
}

int32_t CompareStringInt(const EngineString& left, const int32_t& right) {
  int32_t value = ParseIntPrefix(left.data);
  // Comparing avoids the overflow a subtraction could meet, as with 2147483647 and -1.
  if (right > value) return -1;
  if (value > right) return 1;
  return 0;
}
