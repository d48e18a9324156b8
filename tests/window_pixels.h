// A window's pixels as the X server shows them.
#pragma once
#include <cstdint>
#include <vector>

// w x h colour values (R | G << 8 | B << 16) of the window's top-left corner, rows from the
// top; false when there is no display or the window cannot be read.
bool ReadWindowPixels(uint64_t xWindow, int w, int h, std::vector<uint32_t>& out);
