/*
 * Runs the number parsers and the saturating conversion over tables of inputs. Every parsing row
 * goes through both ParseNumberPrefix and ParseIntPrefix, which shows where the two part: the
 * integer reader stops at a point or an exponent. Signs of zero and null text have a test of their
 * own, because equality can't see the first and a std::string can't hold the second.
 */
#include "runtime/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace {

const double kInf = std::numeric_limits<double>::infinity();

TEST(NumberText, ParsingTable) {
  // In these three the exponent's sign alone would mislead: a negative one overflows, a positive
  // one underflows, and a large positive one lands on an ordinary value.
  const std::string longOverflow = "1" + std::string(400, '0') + "e-10";     // 1e390
  const std::string longUnderflow = "0." + std::string(400, '0') + "1e50";   // 1e-351
  const std::string longNormal = "0." + std::string(400, '0') + "1e500";     // 1e99
  // consumed belongs to the floating-point reader and includes white space and sign; integer is
  // what the other reader makes of the same text. "1e3" is thus 1000 over 3 bytes, but 1 as an
  // integer.
  struct Case {
    std::string text;
    double value;
    int consumed;
    int32_t integer;
  } cases[] = {
      {" 7", 7, 2, 7},
      {"12abc", 12, 2, 12},
      {"1e3", 1000, 3, 1},
      {".5", 0.5, 2, 0},
      {"5.", 5, 2, 5},
      {"1e", 1, 1, 1},
      {"1e+", 1, 1, 1},
      {"1E-2x", 0.01, 4, 1},
      {"+5", 5, 2, 5},
      {"-", 0, 0, 0},
      {"+", 0, 0, 0},
      {".", 0, 0, 0},
      {"-.e5", 0, 0, 0},
      {"", 0, 0, 0},
      {"abc", 0, 0, 0},
      {"0x10", 0, 1, 0},
      {"inf", 0, 0, 0},
      {"-infinity", 0, 0, 0},
      {"nan", 0, 0, 0},
      {"NAN(1)", 0, 0, 0},
      {"  -2.5e1 ", -25, 8, -2},
      {"\t\n\v\f\r3", 3, 6, 3},
      {"1,5", 1, 1, 1},
      {"007", 7, 3, 7},
      {"42.9", 42.9, 4, 42},
      {"- 5", 0, 0, 0},
      {"1e999", kInf, 5, 1},
      {"-1e999", -kInf, 6, -1},
      {"1e-400", 0, 6, 1},
      {"1e99999999999999999999", kInf, 22, 1},
      {longOverflow, kInf, int(longOverflow.size()), INT32_MAX},
      {longUnderflow, 0, int(longUnderflow.size()), 0},
      {longNormal, 1e99, int(longNormal.size()), 0},
      {"4.9e-324", 4.9e-324, 8, 4},
      {"1.7976931348623157e308", 1.7976931348623157e308, 22, 1},
      {"2147483647", 2147483647.0, 10, INT32_MAX},
      {"2147483648", 2147483648.0, 10, INT32_MAX},
      {"-2147483648", -2147483648.0, 11, INT32_MIN},
      {"-2147483649", -2147483649.0, 11, INT32_MIN},
      {"99999999999", 99999999999.0, 11, INT32_MAX},
      {"-99999999999", -99999999999.0, 12, INT32_MIN},
  };
  for (const Case& c : cases) {
    // Starts at a value no row expects, so a count that was never written is noticed.
    int consumed = -1;
    double v = ParseNumberPrefix(c.text.c_str(), &consumed);
    EXPECT_EQ(v, c.value) << '"' << c.text << '"';
    EXPECT_EQ(consumed, c.consumed) << '"' << c.text << '"';
    EXPECT_EQ(ParseIntPrefix(c.text.c_str()), c.integer) << '"' << c.text << '"';
  }
}

TEST(NumberText, SignsOfZeroAndNullText) {
  EXPECT_TRUE(std::signbit(ParseNumberPrefix("-0")));
  // A number that underflows still keeps its minus sign.
  EXPECT_TRUE(std::signbit(ParseNumberPrefix("-1e-400")));
  EXPECT_FALSE(std::signbit(ParseNumberPrefix("0")));
  // A sign without digits is no number, so the result is plain zero, not negative zero.
  EXPECT_FALSE(std::signbit(ParseNumberPrefix("-")));
  int consumed = 7;
  EXPECT_EQ(ParseNumberPrefix(nullptr, &consumed), 0);
  EXPECT_EQ(consumed, 0);
  EXPECT_EQ(ParseIntPrefix(nullptr), 0);
}

TEST(NumberText, SaturatingConversionTable) {
  // The fractions just past each limit, such as 2147483647.9, saturate like far larger values;
  // inside the range the fraction is dropped toward zero, so -42.9 gives -42.
  struct Case { double in; int32_t out; } cases[] = {
      {0.0, 0}, {-0.7, 0}, {0.7, 0}, {42.9, 42}, {-42.9, -42},
      {2147483647.0, INT32_MAX}, {2147483647.9, INT32_MAX}, {3e9, INT32_MAX}, {kInf, INT32_MAX},
      {-2147483648.0, INT32_MIN}, {-2147483648.9, INT32_MIN}, {-3e9, INT32_MIN}, {-kInf, INT32_MIN},
      {std::nan(""), INT32_MIN},
  };
  for (auto c : cases) EXPECT_EQ(SaturateToInt32(c.in), c.out) << c.in;
}

}  // namespace
