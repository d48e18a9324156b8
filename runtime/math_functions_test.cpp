/*
 * Pins the number commands down with tables of inputs and results, one loop per table. Results
 * that are exact in binary are compared for equality, and the other trigonometric ones within a
 * small tolerance. Edge cases get the most room: zero and negative divisors, arguments outside a
 * function's domain, and boxes whose far edge leaves the 32-bit range.
 */
#include "runtime/math_functions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// The sign follows the dividend: -7 by 3 leaves -1 and 7 by -3 leaves 1. INT32_MIN by 3 leaves -2,
// since 3 * 715827882 is 2147483646.
TEST(MathFunctions, IntModuloTable) {
  struct Case { int32_t a, b, expected; } cases[] = {
      {7, 0, 0},          {-7, 3, -1},        {7, -3, 1},          {-7, -3, -1},
      {6, 3, 0},          {0, 5, 0},          {INT32_MIN, -1, 0},  {INT32_MAX, -1, 0},
      {INT32_MIN, 0, 0},  {INT32_MIN, 3, -2}, {INT32_MAX, INT32_MIN, INT32_MAX},
      {INT32_MIN, INT32_MAX, -1}, {5, 1, 0},
  };
  for (auto c : cases) EXPECT_EQ(IntModulo(c.a, c.b), c.expected) << c.a << " % " << c.b;
}

TEST(MathFunctions, FloatModuloTable) {
  struct Case { double x, y, expected; } cases[] = {
      {5, 0, 0}, {5, -0.0, 0}, {-7, 3, -1}, {7, -3, 1}, {7.5, 2, 1.5}, {-0.5, 1, -0.5},
  };
  // Equality can't tell -0.0 from 0.0, so the sign of a zero result is checked separately below.
  for (auto c : cases) EXPECT_EQ(FloatModulo(c.x, c.y), c.expected) << c.x << " % " << c.y;
  EXPECT_TRUE(std::signbit(FloatModulo(-6, 3)));  // sign of x, as fmod gives it
  EXPECT_TRUE(std::isnan(FloatModulo(INFINITY, 3)));
}

// Only the values that come out exact are compared exactly.
TEST(MathFunctions, DegreeFunctionsExactValues) {
  // The functions share one signature, so a plain function pointer lets a single loop run them
  // all; the name identifies a failing row.
  struct Case { double (*f)(double); double x, expected; const char* name; } cases[] = {
      {AsinDegrees, 1, 90, "asin 1"},      {AsinDegrees, 2, 90, "asin 2"},
      {AsinDegrees, -3, -90, "asin -3"},   {AsinDegrees, -1, -90, "asin -1"},
      {AsinDegrees, 0, 0, "asin 0"},       {AcosDegrees, 1, 0, "acos 1"},
      {AcosDegrees, -1.5, 180, "acos -1.5"}, {AcosDegrees, -1, 180, "acos -1"},
      {AcosDegrees, 7, 0, "acos 7"},       {SinDegrees, 0, 0, "sin 0"},
      {CosDegrees, 0, 1, "cos 0"},         {TanDegrees, 0, 0, "tan 0"},
  };
  for (auto c : cases) EXPECT_EQ(c.f(c.x), c.expected) << c.name;
  EXPECT_EQ(Atan2Degrees(1, 1), 45.0);
  // y comes first: (0, -1) points along the negative x axis, which is 180 degrees.
  EXPECT_EQ(Atan2Degrees(0, -1), 180.0);
  EXPECT_EQ(Atan2Degrees(0, 1), 0.0);
}

TEST(MathFunctions, DegreeFunctionsNearValues) {
  // The degree factor is itself rounded, so even the sine of 30 degrees may miss 0.5 by a last
  // bit. 390 is a full turn plus 30 and has to agree with it.
  struct Case { double (*f)(double); double x, expected; } cases[] = {
      {SinDegrees, 30, 0.5},   {SinDegrees, 90, 1},     {SinDegrees, -90, -1}, {CosDegrees, 60, 0.5},
      {CosDegrees, 180, -1},   {TanDegrees, 45, 1},     {AsinDegrees, 0.5, 30}, {AcosDegrees, 0.5, 60},
      {SinDegrees, 390, 0.5},
  };
  for (auto c : cases) EXPECT_NEAR(c.f(c.x), c.expected, 1e-12) << c.x;
  EXPECT_NEAR(Atan2Degrees(1, 0), 90, 1e-12);
  EXPECT_NEAR(Atan2Degrees(-1, -1), -135, 1e-12);
  // The product is rounded to a double before the library function sees it.
  double radians = 30 * 0.017453292519943295;
  // The literal repeats the header's factor, so a changed constant or a different order of
  // rounding fails this exact comparison.
  EXPECT_EQ(SinDegrees(30), std::sin(radians));
}

TEST(MathFunctions, LibraryFunctionsKeepTheirSpecialResults) {
  EXPECT_TRUE(std::isnan(SquareRoot(-1)));
  EXPECT_EQ(SquareRoot(2.25), 1.5);
  EXPECT_TRUE(std::isnan(NaturalLog(-1)));
  // Zero is a pole, giving minus infinity, whereas a negative argument gives NaN.
  EXPECT_EQ(NaturalLog(0), -INFINITY);
  EXPECT_EQ(NaturalLog(1), 0);
  EXPECT_EQ(Power(2, 10), 1024);
  EXPECT_EQ(Power(2, -1), 0.5);
  EXPECT_EQ(Power(0, 0), 1);
}

TEST(MathFunctions, TextLengths) {
  // The lengths follow from ten significant digits: 2/3 is "0.6666666667", 12 characters; 1e10
  // needs an eleventh digit and turns into "1e+10"; 12345678901 becomes "1.23456789e+10", 14
  // characters. Negative zero keeps its sign as "-0".
  struct Case { double v; int32_t length; } numbers[] = {
      {1500, 4}, {2.5, 3}, {0, 1}, {-0.25, 5}, {2.0 / 3.0, 12}, {1e10, 5}, {12345678901.0, 14},
      {-0.0, 2}, {INFINITY, 3}, {1e-5, 5},
  };
  for (auto c : numbers) EXPECT_EQ(NumberTextLength(c.v), c.length) << c.v;
  struct IntCase { int32_t n; int32_t length; } ints[] = {
      {-42, 3}, {0, 1}, {7, 1}, {INT32_MIN, 11}, {INT32_MAX, 10}, {100, 3},
  };
  for (auto c : ints) EXPECT_EQ(IntTextLength(c.n), c.length) << c.n;
}

TEST(MathFunctions, BoxesOverlapTable) {
  // Each row holds x, y, width and height of the first box, then of the second. In the last two
  // rows the first box starts at INT32_MIN with size INT32_MAX, so its far edge is -2: a box at -2
  // meets it and one at -1 doesn't.
  struct Case { int32_t b[8]; int32_t expected; } cases[] = {
      {{0, 0, 10, 10, 10, 0, 10, 10}, 0},  // touching edges share no point
      {{0, 0, 10, 10, 9, 9, 10, 10}, 1},
      {{5, 5, 0, 0, 5, 5, 1, 1}, 1},       // size 0 covers its origin
      {{5, 5, 0, 0, 6, 5, 1, 1}, 0},
      {{10, 0, -5, 1, 6, 0, 1, 1}, 1},     // x from 6 to 10
      {{10, 0, -5, 1, 5, 0, 1, 1}, 0},
      {{10, 0, -5, 1, 10, 0, 1, 1}, 1},
      {{10, 0, -5, 1, 11, 0, 1, 1}, 0},
      {{0, 0, 10, 10, 0, 10, 10, 10}, 0},  // y axis decides
      {{0, 0, 10, 10, 3, 9, 1, 1}, 1},
      {{0, 0, 10, -10, 0, -9, 1, 1}, 1},
      {{0, 0, 10, -10, 0, -10, 1, 1}, 0},
      // Far edges outside the 32-bit range.
      {{INT32_MAX, 0, INT32_MAX, 1, INT32_MAX, 0, 1, 1}, 1},
      {{INT32_MAX, 0, INT32_MAX, 1, 0, 0, 1, 1}, 0},
      {{INT32_MIN, 0, INT32_MIN, 1, INT32_MIN, 0, 1, 1}, 1},
      {{INT32_MIN, 0, INT32_MIN, 1, INT32_MAX, 0, 1, 1}, 0},
      {{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, -2, -2, 1, 1}, 1},
      {{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, -1, -1, 1, 1}, 0},
  };
  for (auto c : cases) {
    const int32_t* b = c.b;
    EXPECT_EQ(BoxesOverlap(b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7]), c.expected)
        << b[0] << "," << b[1] << "," << b[2] << "," << b[3] << " / " << b[4] << "," << b[5] << "," << b[6]
        << "," << b[7];
    // The test is symmetric in the two boxes.
    EXPECT_EQ(BoxesOverlap(b[4], b[5], b[6], b[7], b[0], b[1], b[2], b[3]), c.expected);
  }
}

}  // namespace
