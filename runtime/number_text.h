// Number-to-text and text-to-number rules shared by the whole engine.
#pragma once
#include <cstdint>

// Writes v with 10 significant digits ("%.10g" in the C locale), then exactly ".0"
// becomes "0" and a trailing "." is removed. buffer must hold 32 bytes; returns the length.
int FormatNumberText(double v, char* buffer);
// Plain decimal text of an int; buffer of 12 bytes; returns the length.
int FormatIntText(int32_t v, char* buffer);

// The longest leading decimal number (C white space, sign, digits, point, digits,
// exponent); 0 when there is none. Hexadecimal, "inf" and "nan" read as 0.
// When consumed is given it receives the count of bytes the number took (0 for none).
double ParseNumberPrefix(const char* text, int* consumed = nullptr);
// White space, sign, decimal digits; saturates at the 32-bit limits; 0 without digits.
int32_t ParseIntPrefix(const char* text);

// The one float-to-integer conversion: truncates toward zero in range, saturates at the
// 32-bit limits outside it, NaN gives INT32_MIN.
int32_t SaturateToInt32(double v);
