// The path-finding command in its three array forms. The grid's first dimension is x
// (the width), its second y (the height); a cell ≤ 0 is blocked. The path comes back
// n × 2, start first, each point an axis step from the one before.
#pragma once
#include <cstdint>

#include "runtime/engine_array.h"

int32_t FindPathOnGrid(const NumberArray& grid, IntArray& path, double weight, int32_t startX, int32_t startY,
                       int32_t goalX, int32_t goalY);
int32_t FindPathNumbers(const NumberArray& grid, NumberArray& path, double weight, int32_t startX, int32_t startY,
                        int32_t goalX, int32_t goalY);
int32_t FindPathIntGrid(const IntArray& grid, IntArray& path, double weight, int32_t startX, int32_t startY,
                        int32_t goalX, int32_t goalY);
