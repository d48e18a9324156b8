// The one shape of the play screen, a filled regular polygon with Level + 4 corners turned
// by RotationAngle, and the game's small numeric helpers.
#pragma once
#include <cstdint>

// A parabola per half turn with a correction term: no library call, no table. Within
// 0.0015 of the true sine for magnitudes below 11796480 degrees; 0 beyond.
double FastSinDegrees(double angle);
double FastCosDegrees(double angle);
// 1 when (r1 + r2)^2 > the squared distance; touching circles and NaNs give 0.
double CirclesOverlap(double x1, double y1, double r1, double x2, double y2, double r2);
double ReturnZero();
// A fan of the centre, the corners and a closing vertex at 360 degrees.
void DrawLevelPolygon(double x, double y, double rx, double ry, int32_t colour);
