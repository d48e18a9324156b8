/*
 * Declares one global function on a single line, without a body.
 */
#pragma once
#include <cstdint>
int32_t FindWidgetPath(int32_t from, int32_t to);
