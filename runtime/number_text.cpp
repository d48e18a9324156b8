/*
 * Converts between numbers and text without consulting the locale. Formatting goes through
 * to_chars and adds the terminator itself. Parsing first scans the text by hand to settle where
 * the number ends, and from_chars only sees that stretch, so its own grammar for "inf", "nan" and
 * signs never comes into play. Results too large for their type saturate or become infinity.
 */
#include "runtime/number_text.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

int FormatNumberText(double v, char* buffer) {
  // to_chars with a precision is "%.10g" in the C locale byte for byte and ignores setlocale.
  auto r = std::to_chars(buffer, buffer + 31, v, std::chars_format::general, 10);
  // to_chars writes no terminator, which is why it was offered only 31 of the 32 bytes.
  int n = int(r.ptr - buffer);
  buffer[n] = 0;
  if (n == 2 && buffer[0] == '.' && buffer[1] == '0') {
    buffer[0] = '0';
    buffer[1] = 0;
    return 1;
  }
  if (n > 0 && buffer[n - 1] == '.') buffer[--n] = 0;
  return n;
}

int FormatIntText(int32_t v, char* buffer) {
  auto r = std::to_chars(buffer, buffer + 11, v);
  *r.ptr = 0;
  return int(r.ptr - buffer);
}

namespace {
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

double ParseNumberPrefix(const char* text, int* consumed) {
  // Set before any early return, so null text and text without a number both report 0.
  if (consumed) *consumed = 0;
  if (!text) return 0;
  const char* p = text;
  while (IsSpace(*p)) ++p;
  bool negative = false;
  // The sign is taken off here because from_chars rejects a leading plus.
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  const char* digits = p;
  int64_t integerDigits = 0;
  int64_t fractionDigits = 0;
  while (IsDigit(*p)) ++p, ++integerDigits;
  if (*p == '.') {
    ++p;
    while (IsDigit(*p)) ++p, ++fractionDigits;
  }
  if (integerDigits + fractionDigits == 0) return 0;
  const char* mantissaEnd = p;
  // The end moves past an "e" only when a digit follows it, so "1e+" is read as 1 with one byte
  // consumed.
  const char* end = p;
  int64_t exponent = 0;
  if (*p == 'e' || *p == 'E') {
    const char* q = p + 1;
    bool negativeExponent = false;
    if (*q == '+' || *q == '-') negativeExponent = *q++ == '-';
    if (IsDigit(*q)) {
      while (IsDigit(*q)) {
        // Stops growing at a billion so that endless digits can't overflow, while the loop still
        // consumes them.
        if (exponent < 1000000000) exponent = exponent * 10 + (*q - '0');
        ++q;
      }
      if (negativeExponent) exponent = -exponent;
      end = q;
    }
  }
  double value = 0;
  auto r = std::from_chars(digits, end, value, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) {
    // from_chars writes nothing here. The decimal exponent of the leading non-zero
    // digit tells overflow from underflow; the exponent's sign alone does not
    // ("1000...0e-5" with 400 zeros still overflows).
    int64_t index = 0;
    int64_t leading = -1;
    for (const char* d = digits; d < mantissaEnd; ++d) {
      if (*d == '.') continue;
      if (*d != '0') {
        leading = index;
        break;
      }
      ++index;
    }
    if (leading < 0) {
      value = 0;
    } else {
      // For "0.", 400 zeros and "1e50" the leading digit has index 401, so 1 - 1 - 401 + 50 gives
      // -351: underflow.
      int64_t magnitude = integerDigits - 1 - leading + exponent;
      value = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    }
  } else if (r.ec != std::errc()) {
    value = 0;
  }
  // White space and sign count too: " 7" takes 2 bytes.
  if (consumed) *consumed = int(end - text);
  return negative ? -value : value;
}

int32_t ParseIntPrefix(const char* text) {
  if (!text) return 0;
  const char* p = text;
  while (IsSpace(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  int64_t v = 0;
  while (IsDigit(*p)) {
    v = v * 10 + (*p++ - '0');
    // Clamped after each digit, so v stays far from the 64-bit limit. The cap is 2^31 rather than
    // INT32_MAX so that INT32_MIN can still be reached by negation.
    if (v > int64_t(INT32_MAX) + 1) v = int64_t(INT32_MAX) + 1;
  }
  if (negative) v = -v;
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return int32_t(v);
}

int32_t SaturateToInt32(double v) {
  // All three checks precede the cast, which is undefined for NaN and for values outside the
  // range.
  if (std::isnan(v)) return INT32_MIN;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return int32_t(v);
}
