// Colour values, as every drawing command, the clear colour and the colour keys take them:
// 0xBBGGRR, red in the low byte, green in the next, blue in the third. Written as a hex
// number the channels read backwards, so 0x0000FF is red and 0xFF0000 is blue. Pixel
// arrays put the alpha in the top byte; everywhere else it is 0.
#pragma once
#include <cstdint>

// The colour of three channels 0..255; each takes only its low 8 bits.
constexpr int32_t RgbColour(int32_t red, int32_t green, int32_t blue) {
  return (red & 0xFF) | (green & 0xFF) << 8 | (blue & 0xFF) << 16;
}

// SetClearColour's value that stops clearing the screen at the frame end.
constexpr int32_t kNoClearColour = -1;
