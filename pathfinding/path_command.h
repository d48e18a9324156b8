// The path-finding command in its three array forms. The grid's first dimension is x
// (the width), its second y (the height); a cell ≤ 0 is blocked, a positive one costs in
// proportion to its value. The path comes back n × 2 (element (i, 0) the x, (i, 1) the y
// of point i), start first, goal last, each point an axis step from the one before.
// weight 0..1: 0 and 0.5 find a cheapest path, towards 1 the search is greedier.
// Each returns n, the number of points; 0 when there is no path or the request is refused
// (start or goal outside the grid, start equal to goal, no open cell). A refusal leaves the
// path as it was in FindPathOnGrid and FindPathIntGrid; no path empties it, and
// FindPathNumbers empties it in both cases.
#pragma once
#include <cstdint>

#include "../runtime/engine_array.h"

int32_t FindPathOnGrid(const NumberArray& grid, IntArray& path, double weight, int32_t startX, int32_t startY,
                       int32_t goalX, int32_t goalY);
int32_t FindPathNumbers(const NumberArray& grid, NumberArray& path, double weight, int32_t startX, int32_t startY,
                        int32_t goalX, int32_t goalY);
int32_t FindPathIntGrid(const IntArray& grid, IntArray& path, double weight, int32_t startX, int32_t startY,
                        int32_t goalX, int32_t goalY);
