// The operator families of engine strings: appending, joining with texts and numbers,
// and comparing with texts and numbers. Forms without a class operand (a C string with a
// C string or with a number) cannot be C++ operators; they are the named functions here.
// Every comparison gives 1 or 0. Nothing here reports errors or keeps state.
#pragma once
#include <cstdint>

#include "engine_string.h"

// Appending; a null C string counts as empty. A string appended to itself doubles.
EngineString& operator+=(EngineString& left, int32_t right);
// The three number overloads match i32, float and double exactly. An unsigned or 64-bit integer
// converts to each of them equally well, so such a call is ambiguous until the argument is cast.
EngineString& operator+=(EngineString& left, float right);
EngineString& operator+=(EngineString& left, double right);
// A quoted text comes here, but a single char such as ' ' is promoted to i32 and appends its code,
// 32.
EngineString& operator+=(EngineString& left, const char* right);
EngineString& operator+=(EngineString& left, const EngineString& right);

// Joining a text with a number, either way round. The text-with-text primitives
// (ConcatStrings, ConcatCStringString, ConcatStringCString, ConcatCStrings) live with
// the string itself. Numbers become text by FromInt / FromDouble (a float is widened).
EngineString ConcatCStringInt(const char* left, int32_t right);
// The widened value shows in the text: "x" with 0.1f gives x0.1000000015, while the double form
// with 0.1 gives x0.1.
EngineString ConcatCStringFloat(const char* left, float right);
EngineString ConcatCStringDouble(const char* left, double right);
EngineString ConcatIntCString(int32_t left, const char* right);
EngineString ConcatFloatCString(float left, const char* right);
// Large values may come out in exponent form: 1e10 with "!" gives 1e+10!.
EngineString ConcatDoubleCString(double left, const char* right);
EngineString ConcatStringInt(const EngineString& left, int32_t right);
EngineString ConcatStringFloat(const EngineString& left, float right);
// The sign of a negative zero survives: "q" with -0.0 gives q-0.
EngineString ConcatStringDouble(const EngineString& left, double right);
EngineString ConcatIntString(int32_t left, const EngineString& right);
EngineString ConcatFloatString(float left, const EngineString& right);
// A NaN is joined as nan or -nan, depending on its sign.
EngineString ConcatDoubleString(double left, const EngineString& right);

// The operators return a new string and leave both operands as they were, so s + s works with the
// same object on both sides.
inline EngineString operator+(const EngineString& l, const EngineString& r) { return ConcatStrings(l, r); }
inline EngineString operator+(const char* l, const EngineString& r) { return ConcatCStringString(l, r); }
inline EngineString operator+(const EngineString& l, const char* r) { return ConcatStringCString(l, r); }
// A literal 0 is an int and matches this overload exactly, ahead of the null pointer conversion to
// const char*: a string abc plus 0 gives abc0.
inline EngineString operator+(const EngineString& l, int32_t r) { return ConcatStringInt(l, r); }
inline EngineString operator+(const EngineString& l, float r) { return ConcatStringFloat(l, r); }
inline EngineString operator+(const EngineString& l, double r) { return ConcatStringDouble(l, r); }
inline EngineString operator+(int32_t l, const EngineString& r) { return ConcatIntString(l, r); }
inline EngineString operator+(float l, const EngineString& r) { return ConcatFloatString(l, r); }
inline EngineString operator+(double l, const EngineString& r) { return ConcatDoubleString(l, r); }

// Text with text, by strcmp over the data (stops at the first NUL, unsigned bytes).
// Equality of two EngineStrings alone compares the stored lengths and bytes.
int32_t EqualsCStrings(const char* left, const char* right);
// Does negate EqualsCStrings, since both read the same strcmp order; the forms for two
// EngineStrings differ here.
int32_t NotEqualCStrings(const char* left, const char* right);
// The order is by byte value and not by alphabet or number: "B" is less than "a", and "10" is less
// than "9".
int32_t LessCStrings(const char* left, const char* right);
int32_t LessEqualCStrings(const char* left, const char* right);
// Bytes above 0x7F sort after ASCII: the byte 0xE9 is greater than "z".
int32_t GreaterCStrings(const char* left, const char* right);
int32_t GreaterEqualCStrings(const char* left, const char* right);
// The stored length of the EngineString plays no part: one holding a, b, NUL, c equals the C
// string "ab".
int32_t EqualsCStringString(const char* left, const EngineString& right);
int32_t NotEqualCStringString(const char* left, const EngineString& right);
int32_t LessCStringString(const char* left, const EngineString& right);
int32_t LessEqualCStringString(const char* left, const EngineString& right);
int32_t GreaterCStringString(const char* left, const EngineString& right);
int32_t GreaterEqualCStringString(const char* left, const EngineString& right);
int32_t EqualsStringCString(const EngineString& left, const char* right);
int32_t NotEqualStringCString(const EngineString& left, const char* right);
int32_t LessStringCString(const EngineString& left, const char* right);
int32_t LessEqualStringCString(const EngineString& left, const char* right);
int32_t GreaterStringCString(const EngineString& left, const char* right);
int32_t GreaterEqualStringCString(const EngineString& left, const char* right);
int32_t EqualsStrings(const EngineString& left, const EngineString& right);
// Must not be replaced by the negation of EqualsStrings. Texts that differ past a NUL, or in
// length with the same bytes before it, give 0 from both.
int32_t NotEqualStrings(const EngineString& left, const EngineString& right);
int32_t LessStrings(const EngineString& left, const EngineString& right);
int32_t LessEqualStrings(const EngineString& left, const EngineString& right);
int32_t GreaterStrings(const EngineString& left, const EngineString& right);
int32_t GreaterEqualStrings(const EngineString& left, const EngineString& right);

// One operand must be an EngineString: two C strings under == would compare addresses, hence the
// named EqualsCStrings.
inline int32_t operator==(const char* l, const EngineString& r) { return EqualsCStringString(l, r); }
inline int32_t operator!=(const char* l, const EngineString& r) { return NotEqualCStringString(l, r); }
inline int32_t operator<(const char* l, const EngineString& r) { return LessCStringString(l, r); }
inline int32_t operator<=(const char* l, const EngineString& r) { return LessEqualCStringString(l, r); }
inline int32_t operator>(const char* l, const EngineString& r) { return GreaterCStringString(l, r); }
inline int32_t operator>=(const char* l, const EngineString& r) { return GreaterEqualCStringString(l, r); }
inline int32_t operator==(const EngineString& l, const char* r) { return EqualsStringCString(l, r); }
inline int32_t operator!=(const EngineString& l, const char* r) { return NotEqualStringCString(l, r); }
inline int32_t operator<(const EngineString& l, const char* r) { return LessStringCString(l, r); }
inline int32_t operator<=(const EngineString& l, const char* r) { return LessEqualStringCString(l, r); }
inline int32_t operator>(const EngineString& l, const char* r) { return GreaterStringCString(l, r); }
inline int32_t operator>=(const EngineString& l, const char* r) { return GreaterEqualStringCString(l, r); }
// The exact form: a, b, NUL, c equals a string of the same four bytes but not one ending in d,
// which the ordering operators treat as equal.
inline int32_t operator==(const EngineString& l, const EngineString& r) { return EqualsStrings(l, r); }
inline int32_t operator!=(const EngineString& l, const EngineString& r) { return NotEqualStrings(l, r); }
inline int32_t operator<(const EngineString& l, const EngineString& r) { return LessStrings(l, r); }
inline int32_t operator<=(const EngineString& l, const EngineString& r) { return LessEqualStrings(l, r); }
inline int32_t operator>(const EngineString& l, const EngineString& r) { return GreaterStrings(l, r); }
inline int32_t operator>=(const EngineString& l, const EngineString& r) { return GreaterEqualStrings(l, r); }

// Text with number: the text is read as a number (double and float: ToDouble's rule,
// the float widened exactly; i32: ToInt's rule) and compared in the order written.
int32_t EqualsCStringInt(const char* left, int32_t right);
int32_t NotEqualCStringInt(const char* left, int32_t right);
int32_t LessCStringInt(const char* left, int32_t right);
int32_t LessEqualCStringInt(const char* left, int32_t right);
// A number too large for i32 is read as the nearest limit, so "99999999999" is not greater than
// 2147483647.
int32_t GreaterCStringInt(const char* left, int32_t right);
int32_t GreaterEqualCStringInt(const char* left, int32_t right);
// Trailing characters after the number are ignored: 12 equals "12abc".
int32_t EqualsIntCString(int32_t left, const char* right);
int32_t NotEqualIntCString(int32_t left, const char* right);
int32_t LessIntCString(int32_t left, const char* right);
int32_t LessEqualIntCString(int32_t left, const char* right);
int32_t GreaterIntCString(int32_t left, const char* right);
int32_t GreaterEqualIntCString(int32_t left, const char* right);
int32_t EqualsCStringFloat(const char* left, float right);
int32_t NotEqualCStringFloat(const char* left, float right);
int32_t LessCStringFloat(const char* left, float right);
int32_t LessEqualCStringFloat(const char* left, float right);
int32_t GreaterCStringFloat(const char* left, float right);
int32_t GreaterEqualCStringFloat(const char* left, float right);
int32_t EqualsFloatCString(float left, const char* right);
int32_t NotEqualFloatCString(float left, const char* right);
// 0.1f widens to about 0.1000000015, so it is not less than the text "0.1".
int32_t LessFloatCString(float left, const char* right);
int32_t LessEqualFloatCString(float left, const char* right);
int32_t GreaterFloatCString(float left, const char* right);
int32_t GreaterEqualFloatCString(float left, const char* right);
// A text with no leading number reads as 0, so "abc" equals 0.0; "1e3" equals 1000.0.
int32_t EqualsCStringDouble(const char* left, double right);
int32_t NotEqualCStringDouble(const char* left, double right);
int32_t LessCStringDouble(const char* left, double right);
// With a NaN this gives 0, and so does GreaterCStringDouble; neither can stand for the negation of
// the other.
int32_t LessEqualCStringDouble(const char* left, double right);
int32_t GreaterCStringDouble(const char* left, double right);
int32_t GreaterEqualCStringDouble(const char* left, double right);
// Hexadecimal is not understood: "0x10" reads as 0, so it does not equal 16.0.
int32_t EqualsDoubleCString(double left, const char* right);
int32_t NotEqualDoubleCString(double left, const char* right);
int32_t LessDoubleCString(double left, const char* right);
int32_t LessEqualDoubleCString(double left, const char* right);
int32_t GreaterDoubleCString(double left, const char* right);
int32_t GreaterEqualDoubleCString(double left, const char* right);

int32_t operator==(const EngineString& left, int32_t right);
int32_t operator!=(const EngineString& left, int32_t right);
int32_t operator<(const EngineString& left, int32_t right);
int32_t operator<=(const EngineString& left, int32_t right);
int32_t operator>(const EngineString& left, int32_t right);
int32_t operator>=(const EngineString& left, int32_t right);
// Both orders are declared so that the number stays on the side where it was written; n < s is
// tested as n < value.
int32_t operator==(int32_t left, const EngineString& right);
int32_t operator!=(int32_t left, const EngineString& right);
int32_t operator<(int32_t left, const EngineString& right);
int32_t operator<=(int32_t left, const EngineString& right);
int32_t operator>(int32_t left, const EngineString& right);
int32_t operator>=(int32_t left, const EngineString& right);
int32_t operator==(const EngineString& left, float right);
int32_t operator!=(const EngineString& left, float right);
int32_t operator<(const EngineString& left, float right);
int32_t operator<=(const EngineString& left, float right);
int32_t operator>(const EngineString& left, float right);
int32_t operator>=(const EngineString& left, float right);
int32_t operator==(float left, const EngineString& right);
int32_t operator!=(float left, const EngineString& right);
int32_t operator<(float left, const EngineString& right);
int32_t operator<=(float left, const EngineString& right);
int32_t operator>(float left, const EngineString& right);
int32_t operator>=(float left, const EngineString& right);
// A text beyond the range of double reads as infinity: "1e999" is greater than 1e308. The word inf
// reads as 0.
int32_t operator==(const EngineString& left, double right);
int32_t operator!=(const EngineString& left, double right);
int32_t operator<(const EngineString& left, double right);
int32_t operator<=(const EngineString& left, double right);
int32_t operator>(const EngineString& left, double right);
int32_t operator>=(const EngineString& left, double right);
int32_t operator==(double left, const EngineString& right);
// With a NaN on the left this is the one of the six that gives 1.
int32_t operator!=(double left, const EngineString& right);
int32_t operator<(double left, const EngineString& right);
int32_t operator<=(double left, const EngineString& right);
int32_t operator>(double left, const EngineString& right);
int32_t operator>=(double left, const EngineString& right);

// Three-way comparisons: the sign tells the order. CompareStringCString hands back the
// strcmp result itself; the number forms give -1, 0 or 1 (0 also when a NaN is involved).
int32_t CompareStringCString(const EngineString& left, const char* right);
// The sign is that of left against right: "2" with 10 gives -1. A 0 does not prove equality, since
// with a NaN the == operator gives 0 as well.
int32_t CompareStringDouble(const EngineString& left, const double& right);
// Follows the i32 reading: "1e3" against 1 gives 0, whereas the double form against 999 gives 1
// because it reads 1000.
int32_t CompareStringInt(const EngineString& left, const int32_t& right);
