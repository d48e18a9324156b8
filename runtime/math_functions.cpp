/*
 * Computes the number commands as independent functions. Angles are scaled between degrees and
 * radians around the C library calls, and arguments that would trap or give NaN in a division, a
 * remainder or an inverse function get fixed results beforehand. Text lengths come from really
 * formatting the number, so they can't drift from the text itself. The box test turns each side
 * into an inclusive 64-bit range and compares the ranges one axis at a time.
 */
#include "runtime/math_functions.h"

#include <cmath>

#include "runtime/number_text.h"

double SinDegrees(double angle) {
  double radians = angle * kRadiansPerDegree;
  return std::sin(radians);
}

double CosDegrees(double angle) {
  double radians = angle * kRadiansPerDegree;
  return std::cos(radians);
}

double TanDegrees(double angle) {
  double radians = angle * kRadiansPerDegree;
  return std::tan(radians);
}

double Atan2Degrees(double y, double x) { return std::atan2(y, x) * kDegreesPerRadian; }

double AsinDegrees(double x) {
  // NaN fails both comparisons and passes through asin as NaN.
  if (x >= 1) return 90.0;
  if (x <= -1) return -90.0;
  return std::asin(x) * kDegreesPerRadian;
}

double AcosDegrees(double x) {
  if (x >= 1) return 0.0;
  if (x <= -1) return 180.0;
  return std::acos(x) * kDegreesPerRadian;
}

double SquareRoot(double x) { return std::sqrt(x); }
double NaturalLog(double x) { return std::log(x); }
double Power(double x, double y) { return std::pow(x, y); }

int32_t IntModulo(int32_t a, int32_t b) {
  // b = -1 always leaves 0, and INT32_MIN / -1 would trap in the divide instruction.
  if (b == 0 || b == -1) return 0;
  return a % b;
}

double FloatModulo(double x, double y) {
  // fmod would return NaN here; the comparison also catches -0.0.
  if (y == 0) return 0.0;
  return std::fmod(x, y);
}

int32_t NumberTextLength(double v) {
  char buffer[32];
  return FormatNumberText(v, buffer);
}

int32_t IntTextLength(int32_t n) {
  // The longest text, "-2147483648", has 11 characters, plus the terminator.
  char buffer[12];
  return FormatIntText(n, buffer);
}

namespace {

struct Span {
  int64_t first;
  int64_t last;
};

// 64-bit: origin + size can leave the 32-bit range.
Span Cover(int32_t origin, int32_t size) {
  int64_t o = origin;
  int64_t far = o;
  // Both ends are inclusive: origin 10 with size 5 covers 10 to 14, with -5 it covers 6 to 10, and
  // with 0 just 10.
  if (size > 0) far = o + size - 1;
  if (size < 0) far = o + size + 1;
  return o <= far ? Span{o, far} : Span{far, o};
}

bool SpansMeet(Span a, Span b) {
  // The shared part runs from the later start to the earlier end. Ranges 0 to 9 and 9 to 18 meet
  // at 9; 0 to 9 and 10 to 19 don't.
  int64_t start = a.first > b.first ? a.first : b.first;
  int64_t end = a.last < b.last ? a.last : b.last;
  return start <= end;
}

}  // namespace

int32_t BoxesOverlap(int32_t x1, int32_t y1, int32_t w1, int32_t h1, int32_t x2, int32_t y2, int32_t w2,
                     int32_t h2) {
  if (!SpansMeet(Cover(x1, w1), Cover(x2, w2))) return 0;
  return SpansMeet(Cover(y1, h1), Cover(y2, h2)) ? 1 : 0;
}
