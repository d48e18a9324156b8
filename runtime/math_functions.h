// The number commands: trigonometry in degrees, roots, powers, remainders, the
// length of number texts and the overlap of two integer boxes.
#pragma once
#include <cstdint>

// The doubles nearest pi/180 and 180/pi.
constexpr double kRadiansPerDegree = 0.017453292519943295;
constexpr double kDegreesPerRadian = 57.29577951308232;

double SinDegrees(double angle);
double CosDegrees(double angle);
double TanDegrees(double angle);
double Atan2Degrees(double y, double x);
// Out-of-domain arguments clamp: 90 / -90 and 0 / 180.
double AsinDegrees(double x);
double AcosDegrees(double x);
double SquareRoot(double x);
double NaturalLog(double x);
double Power(double x, double y);

// Remainder truncated toward zero (sign of a); 0 for a zero divisor, and for
// INT32_MIN by -1, whose quotient does not fit.
int32_t IntModulo(int32_t a, int32_t b);
// fmod (sign of x); 0 when y is 0 of either sign.
double FloatModulo(double x, double y);

// Lengths of the texts EngineString::FromDouble and FromInt make.
int32_t NumberTextLength(double v);
int32_t IntTextLength(int32_t n);

// 1 when the boxes (origin and signed size on each axis) share an integer point.
int32_t BoxesOverlap(int32_t x1, int32_t y1, int32_t w1, int32_t h1, int32_t x2, int32_t y2, int32_t w2,
                     int32_t h2);
